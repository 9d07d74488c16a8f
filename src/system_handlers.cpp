/*
 * Handles the system requests. Each query is one HTTP exchange handed to exchange_and_reply with a
 * reply rule. The four commands post to their path, then wait for the completion event of the
 * request UUID the device returned. watch relays websocket text as client events until the channel
 * disconnects, holding the client data's lock while it runs.
 */
#include "system_handlers.hpp"

#include <chrono>
#include <string>
#include <utility>
#include <variant>

#include <velto_client/log.hpp>
#include <velto_client/websocket.hpp>

#include "shared/event_waits.hpp"

namespace velto_client::system_handlers {

namespace {

namespace replies = velto_types::http_responses;
using handler_context::ReplyRule;
using handler_context::WithoutContent;
using velto_types::Unexpected;

constexpr std::string_view log_target = "velto_client::system_handlers";
// The reply rule used by every handler here except get_state, whose rule carries its own message.
constexpr ReplyRule expect_record{log_target, handler_context::unexpected_empty};

}  // namespace

// ---------------------------------------------------------------------------
// Queries

HandlerResult get_info(HandlerContext context) {
  return handler_context::exchange_and_reply<replies::SystemInfoResponse>(context, expect_record,
                                                                          http_client::Method::Get, "v1/system/info");
}

HandlerResult get_requests(HandlerContext context) {
  return handler_context::exchange_and_reply<replies::GetRequestsResponse>(
      context, expect_record, http_client::Method::Get, "v1/system/requests");
}

HandlerResult get_request_status(HandlerContext context, api_requests::SystemGetRequestStatus payload) {
  return handler_context::exchange_and_reply<replies::GetRequestStatusResponse>(
      context, expect_record, http_client::Method::Get, "v1/system/requests/" + payload.uuid.to_string());
}

HandlerResult get_state(HandlerContext context) {
  return handler_context::exchange_and_reply<replies::SystemStateResponse>(
      context, {log_target, WithoutContent::log_error("Unexpected empty response")}, http_client::Method::Get,
      "v1/system/state");
}

HandlerResult send_logs(HandlerContext context) {
  return handler_context::exchange_and_reply<replies::EmptyResponse>(context, expect_record, http_client::Method::Post,
                                                                     "v1/system/send-logs");
}

// ---------------------------------------------------------------------------
// System commands

HandlerResult do_system_command(std::string_view path, const shared::ClientData& client_data,
                                const channel::Receiver<api_requests::ApiRequest>& request_receiver,
                                const channel::Sender<api_responses::ApiResponse>& response_sender) {
  // A failed result ends the handler with that error. An empty record means the reply rule has
  // already dealt with the response, so the handler ends with Ok.
  auto accepted = handler_context::take_record(
      response_sender, expect_record,
      shared::send_recv_http_request<replies::RequestResponse, velto_types::http_requests::Empty>(
          client_data, http_client::Method::Post, std::string(path), std::nullopt, velto_types::http_queries::Empty{}));
  if (!accepted) return Unexpected{std::move(accepted).error()};
  if (!*accepted) return velto_types::Ok{};

  // The same line for all four commands.
  VELTO_LOG_INFO(log_target, "Waiting for pause to be complete");
  // The UUID from the accepted record is what the wait matches against completion events.
  auto waited =
      shared::wait_on_command_complete_only(client_data, request_receiver, response_sender, (*accepted)->request_uuid);
  if (!waited) return Unexpected{std::move(waited).error()};
  // If the wait already sent a reply, nothing more is sent; otherwise EmptyResponse is sent here,
  // so the request still gets its answer.
  if (waited->answered) return velto_types::Ok{};
  return handler_context::send_reply(response_sender, api_responses::EmptyResponse{});
}

HandlerResult pause(HandlerContext context) {
  // The four commands differ only in the path that is posted.
  return do_system_command("v1/system/pause", context.client_data, context.request_receiver, context.response_sender);
}

HandlerResult resume(HandlerContext context) {
  return do_system_command("v1/system/resume", context.client_data, context.request_receiver, context.response_sender);
}

HandlerResult stop(HandlerContext context) {
  return do_system_command("v1/system/stop", context.client_data, context.request_receiver, context.response_sender);
}

HandlerResult abort(HandlerContext context) {
  return do_system_command("v1/system/abort", context.client_data, context.request_receiver, context.response_sender);
}

// ---------------------------------------------------------------------------
// Watch

HandlerResult watch(HandlerContext context) {
  using events::Event;
  // The lock is taken once and held for the whole loop, so other users of the client data wait
  // until watch returns.
  const auto data = context.client_data->lock();
  // Without an event stream there is nothing to relay, and not even Shutdown is sent.
  if (!data->ws_receiver) return velto_types::Ok{};
  const channel::Receiver<websocket_message::Message>& messages = *data->ws_receiver;
  for (;;) {
    // The one-second timeout keeps the loop turning. A timeout just retries, and only a disconnect
    // ends the loop.
    auto message = messages.recv_timeout(std::chrono::seconds(1));
    if (message) {
      if (auto* text = std::get_if<websocket_message::Text>(&*message)) {
        // Secrets are masked in the log line only; the event carries the text unchanged.
        VELTO_LOG_DEBUG(log_target, "Got textual data here: {}", secret_mask::mask_secrets(text->text));
        auto sent = context.event_sender.send(Event::make<Event::Kind::WebsocketText>(std::move(text->text)));
        if (!sent) return Unexpected{error::VeltoClientError::from(std::move(sent).error())};
      } else {
        VELTO_LOG_WARN(log_target, "Unexpected non-textual event data");
      }
      continue;
    }
    if (message.error() == channel::RecvTimeoutError::Timeout) continue;
    VELTO_LOG_WARN(log_target, "Channel disconnected, quitting");
    // A closed stream is reported as a Shutdown event and the handler ends with Ok. Failing to
    // send either event fails the handler.
    auto sent = context.event_sender.send(Event::make<Event::Kind::Shutdown>());
    if (!sent) return Unexpected{error::VeltoClientError::from(std::move(sent).error())};
    return velto_types::Ok{};
  }
}

}  // namespace velto_client::system_handlers
