#pragma once
// Every place that raises a client error, by name. A client error record
// carries its site's source path and line in its codes and report link, which
// users quote, so each pair is fixed here once and never derived from where
// the code happens to stand. A new check that raises a client error adds its
// site to the section of its module.

#include <cstdint>
#include <string_view>

namespace velto_client::error {

struct ErrorSite {
  std::string_view source;  // "src/shared", "app/app", ...
  std::uint16_t line;
};

namespace sites {

// ---- src/error: the conversions ------------------------------------------

// ---- src/shared: request helpers and event waits -------------------------

// The event stream ended before a replacement's change event came.
inline constexpr ErrorSite change_stream_closed{"src/shared", 712};

// ---- src/lib: the client object, the event stream, the login ------------

// ---- the request handlers, one section per family ------------------------

// A request kind whose handler this build does not have; raised for every
// such kind by one helper, so one site.
inline constexpr ErrorSite request_not_in_this_build{"src/handler_context", 24};

// test_script_handlers
// The device accepted an upload with an answer that has no content.
inline constexpr ErrorSite test_script_add_empty_response{"src/test_script_handlers", 141};
// A download by UUID without a local file to write to.
inline constexpr ErrorSite test_script_get_file_missing{"src/test_script_handlers", 358};
// A listing request whose fields select no operation.
inline constexpr ErrorSite test_script_get_invalid_combination{"src/test_script_handlers", 364};

// ---- app: the program ------------------------------------------------------

// An internal fault while the command executor runs (a worker thread that
// ended by an escaped exception, an unusable token).
inline constexpr ErrorSite app_executor_fault{"app/app", 250};

}  // namespace sites
}  // namespace velto_client::error
