#pragma once
// Every place that raises a client error, by name. A client error record
// carries its site's source path and line in its codes and report link, which
// users quote, so each pair is fixed here once and never derived from where
// the code happens to stand. A new check that raises a client error adds its
// site to the section of its module.
//
// The source paths are the ones users already know; they name the part of the
// client a site belongs to, not the file it happens to be written in today
// (the login and the event stream record "src/lib", the request helpers and
// the event waits "src/shared").

#include <cstdint>
#include <string_view>

namespace velto_client::error {

struct ErrorSite {
  std::string_view source;  // "src/shared", "app/app", ...
  std::uint16_t line;
};

namespace sites {

inline constexpr std::string_view error_source = "src/error";
inline constexpr std::string_view shared_source = "src/shared";
inline constexpr std::string_view lib_source = "src/lib";

// ---- src/error: the conversions ------------------------------------------

inline constexpr ErrorSite io_error{error_source, 200};
inline constexpr ErrorSite send_event{error_source, 250};
inline constexpr ErrorSite send_api_response{error_source, 259};
inline constexpr ErrorSite send_api_request{error_source, 268};
inline constexpr ErrorSite toml_error{error_source, 297};
inline constexpr ErrorSite json_error{error_source, 298};
inline constexpr ErrorSite yaml_error{error_source, 299};
inline constexpr ErrorSite invalid_header_value{error_source, 303};
inline constexpr ErrorSite header_to_str{error_source, 304};

// ---- src/shared: request helpers and event waits -------------------------
// Raised in shared/ (http_requests, downloads, event_waits), the "HTTP client
// is not set" and "Other HTTP (...) failure" errors through shared/exchange.

// The JSON exchange (send_recv_http_request and the list-and-fetch helper).
inline constexpr ErrorSite json_other_status{shared_source, 172};
inline constexpr ErrorSite json_no_client{shared_source, 179};
// download_file.
inline constexpr ErrorSite download_file_other_status{shared_source, 257};
inline constexpr ErrorSite download_file_no_client{shared_source, 264};
// download_file: a piece of the body could not be written.
inline constexpr ErrorSite download_file_write_failure{shared_source, 287};
// download_string.
inline constexpr ErrorSite download_string_other_status{shared_source, 313};
inline constexpr ErrorSite download_string_no_client{shared_source, 320};
// The multipart upload.
inline constexpr ErrorSite upload_other_status{shared_source, 428};
inline constexpr ErrorSite upload_no_client{shared_source, 435};
// The multipart upload: a source that is no regular file, refused before
// anything is sent; a file whose size changed while it was being sent.
inline constexpr ErrorSite upload_not_regular_file{shared_source, 441};
inline constexpr ErrorSite upload_size_changed{shared_source, 452};
// The event stream closed during wait_on_command_complete (with an effect
// record) or wait_on_command_complete_only.
inline constexpr ErrorSite command_complete_stream_closed{shared_source, 533};
inline constexpr ErrorSite command_complete_only_stream_closed{shared_source, 618};
// The event stream closed during wait_on_websocket_event.
inline constexpr ErrorSite websocket_event_stream_closed{shared_source, 668};
// The event stream ended before a replacement's change event came.
inline constexpr ErrorSite change_stream_closed{shared_source, 712};

// ---- src/lib: the client object, the event stream, the login ------------

// The event stream's settings, found before any connection is attempted.
inline constexpr ErrorSite root_ca_section_unreadable{lib_source, 261};
inline constexpr ErrorSite root_ca_section_unterminated{lib_source, 287};
inline constexpr ErrorSite websocket_url_invalid{lib_source, 729};
inline constexpr ErrorSite websocket_token_invalid{lib_source, 733};
// The login's unexpected replies.
inline constexpr ErrorSite login_failed{lib_source, 885};
inline constexpr ErrorSite add_token_failed{lib_source, 926};

// ---- the request handlers, one section per family ------------------------

// src/test_script_handlers
// A tag to remove that is no path segment of its own ("", "." or "..").
inline constexpr ErrorSite test_script_refused_tag{"src/test_script_handlers", 61};
// The device accepted an upload with an answer that has no content.
inline constexpr ErrorSite test_script_add_empty_response{"src/test_script_handlers", 141};
// A download by UUID without a local file to write to.
inline constexpr ErrorSite test_script_get_file_missing{"src/test_script_handlers", 358};
// A listing request whose fields select no operation.
inline constexpr ErrorSite test_script_get_invalid_combination{"src/test_script_handlers", 364};

// src/test_script_run_handlers
// A run listing whose fields match no row of the selection table.
inline constexpr ErrorSite test_script_run_invalid_combination{"src/test_script_run_handlers", 114};

// src/binary_image_handlers
inline constexpr ErrorSite binary_image_refused_tag{"src/binary_image_handlers", 61};
// The device accepted an upload with an answer that has no content.
inline constexpr ErrorSite binary_image_add_empty_response{"src/binary_image_handlers", 93};
// A download by UUID without a local file to write to.
inline constexpr ErrorSite binary_image_get_file_missing{"src/binary_image_handlers", 335};
// A listing request whose fields select no operation.
inline constexpr ErrorSite binary_image_get_invalid_combination{"src/binary_image_handlers", 341};

// src/binary_image_program_handlers
inline constexpr ErrorSite binary_image_program_invalid_combination{"src/binary_image_program_handlers", 114};

// src/test_suite_handlers
inline constexpr ErrorSite test_suite_refused_tag{"src/test_suite_handlers", 61};
inline constexpr ErrorSite test_suite_add_empty_response{"src/test_suite_handlers", 89};
inline constexpr ErrorSite test_suite_add_unimplemented{"src/test_suite_handlers", 104};
inline constexpr ErrorSite test_suite_get_invalid_combination{"src/test_suite_handlers", 483};
// Bundle build refusals, found before anything is written (raised by
// suite_bundle, which builds the bundle for the test-suite handlers).
inline constexpr ErrorSite test_suite_build_no_file_name{"src/test_suite_handlers", 531};
inline constexpr ErrorSite test_suite_build_special_file{"src/test_suite_handlers", 547};
inline constexpr ErrorSite test_suite_build_output_is_input{"src/test_suite_handlers", 562};

// src/test_suite_run_handlers
inline constexpr ErrorSite test_suite_run_invalid_combination{"src/test_suite_run_handlers", 119};

// ---- app: the program ------------------------------------------------------

// An internal fault while the command executor runs (a worker thread that
// ended by an escaped exception, an unusable token).
inline constexpr ErrorSite app_executor_fault{"app/app", 250};

// app/config
// The configuration path names something other than a regular file (a FIFO,
// a directory, a device).
inline constexpr ErrorSite config_not_regular_file{"app/config", 337};

}  // namespace sites
}  // namespace velto_client::error
