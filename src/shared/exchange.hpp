#pragma once
// What the request helpers and the downloads share: the client errors of a
// missing HTTP client and of an unexpected status, the URL of a path, and the
// reading of the device's error record out of an error reply.

#include <cstdint>
#include <string>
#include <string_view>

#include <velto_client/error.hpp>
#include <velto_client/error_sites.hpp>
#include <velto_client/http_client.hpp>
#include <velto_client/shared/client_data.hpp>
#include <velto_types/http_responses.hpp>
#include <velto_types/result.hpp>

#include "shared/http_requests.hpp"

namespace velto_client::shared::exchange {

inline constexpr std::string_view log_target = "velto_client::shared";

// The sites of a helper's client errors.
struct Sites {
  error::ErrorSite no_client;
  error::ErrorSite other_status;
};
inline constexpr Sites json_sites{error::sites::json_no_client, error::sites::json_other_status};
inline constexpr Sites download_file_sites{error::sites::download_file_no_client,
                                           error::sites::download_file_other_status};
inline constexpr Sites download_string_sites{error::sites::download_string_no_client,
                                             error::sites::download_string_other_status};
inline constexpr Sites upload_sites{error::sites::upload_no_client, error::sites::upload_other_status};

// "HTTP client is not set", logged.
error::VeltoClientError no_client(const Sites& sites);
// "Other HTTP (<status>) failure", logged.
error::VeltoClientError other_status(std::uint16_t status, const Sites& sites);

// "https://" host "/" path.
std::string make_url(const Config& config, std::string_view path);

// The statuses whose body is the device's error record.
bool device_error_status(std::uint16_t status);

// Reads the device's error record out of an error reply's body.
velto_types::Result<velto_types::http_responses::ErrorResponse, error::VeltoClientError> read_error_record(
    std::uint16_t status, const http_client::Response& response);

// Sends a JSON or upload request and maps the reply's status (the statuses of
// the request helper). With `piped`, the body of a 200, 201 or 202 reply is
// handed to it as it arrives rather than kept (unless it could not start);
// a body its reader refused is such a reply too, however its transfer ended.
detail::RawResult send_mapped(const http_client::HttpClient& client, const http_client::Request& request,
                              const Sites& sites, http_client::PipedBody* piped = nullptr);

}  // namespace velto_client::shared::exchange
