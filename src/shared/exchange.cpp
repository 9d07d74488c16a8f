/*
 * Shared pieces of the HTTP helpers: builders of the logged client errors, the URL for a path, and
 * send_mapped, which sends a request and sorts the reply by status. From the reply head,
 * send_mapped tells the HTTP client whether to keep, skip or pipe the body. It then turns the
 * reply into one of four things: a body, an empty outcome, a device error record read by
 * read_error_record, or a client error.
 */
#include "shared/exchange.hpp"

#include <fmt/format.h>

#include <velto_client/log.hpp>
#include <velto_types/debug.hpp>
#include <velto_types/error.hpp>
#include <velto_types/json/value.hpp>

#include "http_status.hpp"
#include "text_decoding.hpp"

namespace velto_client::shared::exchange {

using error::VeltoClientError;
using velto_types::Unexpected;
using velto_types::http_responses::ErrorResponse;

VeltoClientError no_client(const Sites& sites) {
  VELTO_LOG_ERROR(log_target, "HTTP client is not set");
  return error::client_error("HTTP client is not set", sites.no_client);
}

VeltoClientError other_status(std::uint16_t status, const Sites& sites) {
  std::string message = fmt::format("Other HTTP ({}) failure", http_status::status_text(status));
  VELTO_LOG_ERROR(log_target, "{}", message);
  return error::client_error(std::move(message), sites.other_status);
}

std::string make_url(const Config& config, std::string_view path) {
  return fmt::format("https://{}/{}", config.hostname, path);
}

bool device_error_status(std::uint16_t status) {
  return status == 400 || status == 401 || status == 403 || status == 404 || status == 409;
}

velto_types::Result<ErrorResponse, VeltoClientError> read_error_record(std::uint16_t status,
                                                                       const http_client::Response& response) {
  // The body is decoded as text using the reply's Content-Type and then parsed as JSON. A body
  // that is not JSON, or JSON that is no error record for this status, becomes the client error.
  const std::string text = text_decoding::decode_text(response.body, response.head.find("Content-Type"));
  auto value = velto_types::json::parse_value(text);
  if (!value) return Unexpected{VeltoClientError::from(std::move(value).error())};
  auto record = velto_types::error::read_http_error(status, *value);
  if (!record) return Unexpected{VeltoClientError::from(std::move(record).error())};
  VELTO_LOG_DEBUG(log_target, "Extracted error HTTP response: {}",
                  std::visit([](const auto& r) { return velto_types::to_debug(r); }, record->value));
  return ErrorResponse{std::move(record).value()};
}

detail::RawResult send_mapped(const http_client::HttpClient& client, const http_client::Request& request,
                              const Sites& sites, http_client::PipedBody* piped) {
  // With a pipe, a successful reply's body is handed to it as it arrives. Without one, the body is
  // kept whole.
  const auto success = [piped] { return piped != nullptr ? piped->start() : http_client::BodyPlan::keep(); };
  auto response = client.send(request, [&](const http_client::ResponseHead& head) {
    VELTO_LOG_DEBUG(log_target, "HTTP status is {}", http_status::status_text(head.status));
    switch (head.status) {
      case 200:
      case 201: return success();
      case 202: VELTO_LOG_INFO(log_target, "Request accepted but processing not complete"); return success();
      case 204:
        VELTO_LOG_INFO(log_target, "Request successful but no content to return");
        return http_client::BodyPlan::skip();
      // Bodies of statuses that are neither a success nor a device error are skipped, since only
      // their status is reported.
      default: return device_error_status(head.status) ? http_client::BodyPlan::keep() : http_client::BodyPlan::skip();
    }
  });
  if (!response) {
    // Its reader refused the body, and that ended the transfer: the caller
    // reports what the reader found, not a failed transfer.
    if (piped != nullptr && piped->refused()) return detail::RawOutcome{std::string(), std::nullopt};
    return Unexpected{VeltoClientError::from(std::move(response).error())};
  }
  const std::uint16_t status = response->head.status;
  switch (status) {
    case 200:
    case 201:
    case 202: return detail::RawOutcome{std::move(response->body), std::nullopt};
    // A 204 carries neither body nor record, so callers see an empty outcome.
    case 204: return detail::RawOutcome{};
    default: break;
  }
  // For example, a 500 becomes the "Other HTTP (...) failure" client error, and its body is never
  // read.
  if (!device_error_status(status)) return Unexpected{other_status(status, sites)};
  auto record = read_error_record(status, *response);
  if (!record) return Unexpected{std::move(record).error()};
  return detail::RawOutcome{std::nullopt, std::move(record).value()};
}

}  // namespace velto_client::shared::exchange
