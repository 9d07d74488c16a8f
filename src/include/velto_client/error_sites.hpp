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

// ---- src/lib: the client object, the event stream, the login ------------

// ---- the request handlers, one section per family ------------------------

// A request kind whose handler this build does not have; raised for every
// such kind by one helper, so one site.
inline constexpr ErrorSite request_not_in_this_build{"src/handler_context", 24};

// src/test_script_handlers
// A tag to remove that is no path segment of its own ("", "." or "..").
inline constexpr ErrorSite test_script_refused_tag{"src/test_script_handlers", 61};

// src/test_script_run_handlers
// A run listing whose fields match no row of the selection table.
inline constexpr ErrorSite test_script_run_invalid_combination{"src/test_script_run_handlers", 114};

// src/binary_image_handlers
inline constexpr ErrorSite binary_image_refused_tag{"src/binary_image_handlers", 61};

// src/binary_image_program_handlers
inline constexpr ErrorSite binary_image_program_invalid_combination{"src/binary_image_program_handlers", 114};

// src/test_suite_handlers
inline constexpr ErrorSite test_suite_refused_tag{"src/test_suite_handlers", 61};

// src/test_suite_run_handlers
inline constexpr ErrorSite test_suite_run_invalid_combination{"src/test_suite_run_handlers", 119};

// ---- app: the program ------------------------------------------------------

// An internal fault while the command executor runs (a worker thread that
// ended by an escaped exception, an unusable token).
inline constexpr ErrorSite app_executor_fault{"app/app", 250};

}  // namespace sites
}  // namespace velto_client::error
