#pragma once
// What ends a request whose exchange with the device did not succeed: a
// client failure (transport, TLS, a reply that cannot be read) is answered
// with `ErrorResponse`, the device's error record with `HTTPFailureResponse`.
// Every handler and helper that answers an exchange takes that answer from
// here, so what a failure becomes is decided in this one place.
//
//   auto outcome = shared::send_recv_http_request<Reply>(...);
//   if (auto failed = reply_rule::failure_reply(log_target, outcome)) return send(std::move(*failed));
//   // the device took the request: outcome->reply holds its record, if any

#include <optional>
#include <string_view>
#include <utility>

#include <velto_client/api_responses.hpp>
#include <velto_client/error.hpp>
#include <velto_client/log.hpp>
#include <velto_types/debug.hpp>
#include <velto_types/http_responses.hpp>

#include "shared/http_requests.hpp"

namespace velto_client::reply_rule {

// The answer to a client failure.
inline api_responses::ApiResponse client_failure(error::VeltoClientError failure) {
  return api_responses::ErrorResponse{std::move(failure)};
}

// The answer to the device's error record.
inline api_responses::ApiResponse device_error(velto_types::http_responses::ErrorResponse record) {
  return api_responses::HTTPFailureResponse{velto_types::http_responses::HTTPResponse(std::move(record))};
}

// Logs the outcome under `log_target` (debug: "Got error response, passing
// along: ..." for a failure, else "Got response (error response=...),
// passing along: ...") and gives the answer that ends the request when the
// exchange failed or the device refused it, taking the failure out of
// `outcome`. None when the device took the request: `outcome->reply` then
// holds its record, or nothing for a reply without content.
template <class Reply>
std::optional<api_responses::ApiResponse> failure_reply(std::string_view log_target,
                                                        shared::HttpResult<Reply>& outcome) {
  if (!outcome) {
    VELTO_LOG_DEBUG(log_target, "Got error response, passing along: {}", velto_types::to_debug(outcome.error()));
    return client_failure(std::move(outcome).error());
  }
  VELTO_LOG_DEBUG(log_target, "Got response (error response={}), passing along: {}",
                  velto_types::to_debug(outcome->error), velto_types::to_debug(outcome->reply));
  if (outcome->error) return device_error(std::move(*outcome->error));
  return std::nullopt;
}

}  // namespace velto_client::reply_rule
