#pragma once
// What every request handler of the client thread is given, and the reply
// rule of the handlers that make one HTTP exchange.
//
// A handler answers its own request: at most one reply on the response
// channel, never one sent on its behalf by the request loop. It completes
// with nothing (the loop takes the next request) or fails with a
// `VeltoClientError`, which ends the client thread without a reply.
//
// The reply rule, for an exchange through `send_recv_http_request`:
//   - the exchange failed or the device refused it: the answer of
//     reply_rule.hpp (`ErrorResponse`, `HTTPFailureResponse`), logged there;
//   - otherwise
//       the expected record: reply `HTTPSuccessResponse` with it (or
//         `EmptyResponse` where the expected record is `EmptyResponse`);
//       neither (2xx without content): what the handler's `WithoutContent`
//         says: reply `EmptyResponse`, or log its error line and send nothing.
// The lines carry the handler's own log target. A reply that cannot be sent
// (the command line has gone) fails the handler with the converted error.
//
//   // A query answered with a record:
//   return handler_context::exchange_and_reply<SystemInfoResponse>(
//       context, {log_target, handler_context::unexpected_empty}, http_client::Method::Get, "v1/system/info");

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <velto_client/api_requests.hpp>
#include <velto_client/api_responses.hpp>
#include <velto_client/channel.hpp>
#include <velto_client/error.hpp>
#include <velto_client/events.hpp>
#include <velto_client/http_client.hpp>
#include <velto_client/log.hpp>
#include <velto_client/shared/client_data.hpp>
#include <velto_types/debug.hpp>
#include <velto_types/http_queries.hpp>
#include <velto_types/http_requests.hpp>
#include <velto_types/http_responses.hpp>
#include <velto_types/result.hpp>

#include "reply_rule.hpp"
#include "shared/http_requests.hpp"

namespace velto_client::handler_context {

// How a handler completes: nothing, or the error that ends the client thread.
using HandlerResult = velto_types::Result<velto_types::Ok, error::VeltoClientError>;

// Made afresh by the request loop for each request: clones of its channel
// ends and a new reference to the shared client data. The exit flag is never
// passed on. A handler's payload, when its kind has one, comes as a separate
// argument, the handler's own copy.
struct HandlerContext {
  // Read only by the handlers that wait for events, to notice a command line
  // that has gone.
  channel::Receiver<api_requests::ApiRequest> request_receiver;
  channel::Sender<api_responses::ApiResponse> response_sender;
  channel::Sender<events::Event> event_sender;
  shared::ClientData client_data;
};

// Sends `reply`; when the command line has dropped its receiving end, gives
// the converted send error (logged as "Send API response error: ...").
HandlerResult send_reply(const channel::Sender<api_responses::ApiResponse>& responses,
                         api_responses::ApiResponse reply);

// What a 2xx reply without content becomes.
struct WithoutContent {
  // None: reply `EmptyResponse`. A line: log it at error level, reply nothing
  // (the command line's own deadline then ends its wait).
  std::optional<std::string_view> error_line;

  static constexpr WithoutContent reply_empty() { return {std::nullopt}; }
  static constexpr WithoutContent log_error(std::string_view line) { return {line}; }
};

// The usual case: a record was expected and none came.
inline constexpr WithoutContent unexpected_empty = WithoutContent::log_error("Unexpected empty http response");

struct ReplyRule {
  std::string_view log_target;  // the handler's module, "velto_client::system_handlers"
  WithoutContent without_content;
};

// The first part of the rule, for handlers that go on with the record (a
// request UUID to wait for, say): logs the outcome, answers every outcome
// but the record itself, and gives the record when there is one. An answer
// that cannot be sent is the error.
template <class Reply>
velto_types::Result<std::optional<Reply>, error::VeltoClientError> take_record(
    const channel::Sender<api_responses::ApiResponse>& responses, const ReplyRule& rule,
    shared::HttpResult<Reply> outcome) {
  if (auto failed = reply_rule::failure_reply(rule.log_target, outcome)) {
    auto sent = send_reply(responses, std::move(*failed));
    if (!sent) return velto_types::Unexpected{std::move(sent).error()};
    return std::optional<Reply>();
  }
  if (outcome->reply) return std::move(outcome->reply);
  if (rule.without_content.error_line) {
    VELTO_LOG_ERROR(rule.log_target, "{}", *rule.without_content.error_line);
    return std::optional<Reply>();
  }
  auto sent = send_reply(responses, api_responses::EmptyResponse{});
  if (!sent) return velto_types::Unexpected{std::move(sent).error()};
  return std::optional<Reply>();
}

// The success reply for a record: `EmptyResponse` for the field-less
// `EmptyResponse`, else `HTTPSuccessResponse` holding the record.
template <class Reply>
api_responses::ApiResponse success_reply(Reply record) {
  if constexpr (std::is_same_v<Reply, velto_types::http_responses::EmptyResponse>) {
    return api_responses::EmptyResponse{};
  } else {
    return api_responses::HTTPSuccessResponse{velto_types::http_responses::HTTPResponse(std::move(record))};
  }
}

// The whole rule for an exchange's outcome.
template <class Reply>
HandlerResult reply_to_outcome(const channel::Sender<api_responses::ApiResponse>& responses, const ReplyRule& rule,
                               shared::HttpResult<Reply> outcome) {
  auto record = take_record(responses, rule, std::move(outcome));
  if (!record) return velto_types::Unexpected{std::move(record).error()};
  if (!*record) return velto_types::Ok{};
  return send_reply(responses, success_reply(std::move(**record)));
}

// One exchange through `send_recv_http_request` (no body unless given, no
// query unless given) answered by the rule.
template <class Reply, class Body = velto_types::http_requests::Empty, class Query = velto_types::http_queries::Empty>
HandlerResult exchange_and_reply(const HandlerContext& context, const ReplyRule& rule, http_client::Method method,
                                 std::string path, const std::optional<Body>& body = std::nullopt,
                                 const Query& query = Query{}) {
  return reply_to_outcome(
      context.response_sender, rule,
      shared::send_recv_http_request<Reply, Body, Query>(context.client_data, method, std::move(path), body, query));
}

}  // namespace velto_client::handler_context
