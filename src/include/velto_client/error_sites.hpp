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

// src/test_suite_handlers
inline constexpr ErrorSite test_suite_add_empty_response{"src/test_suite_handlers", 89};
inline constexpr ErrorSite test_suite_add_unimplemented{"src/test_suite_handlers", 104};
inline constexpr ErrorSite test_suite_get_invalid_combination{"src/test_suite_handlers", 483};
// Bundle build refusals, found before anything is written.
inline constexpr ErrorSite test_suite_build_no_file_name{"src/test_suite_handlers", 531};
inline constexpr ErrorSite test_suite_build_special_file{"src/test_suite_handlers", 547};
inline constexpr ErrorSite test_suite_build_output_is_input{"src/test_suite_handlers", 562};

// ---- app: the program ------------------------------------------------------

// An internal fault while the command executor runs (a worker thread that
// ended by an escaped exception, an unusable token).
inline constexpr ErrorSite app_executor_fault{"app/app", 250};

}  // namespace sites
}  // namespace velto_client::error
