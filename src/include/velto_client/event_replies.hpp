#pragma once
// How a handler that follows its command on the event stream answers with
// what the wait found. Shared by every handler of that kind, so that one
// outcome is answered alike whatever the command.
//
//   // The command accepted with `request_uuid`; its effect event is the reply:
//   return handlers::complete_and_reply<events::TestScriptRunCompleted>(context, request_uuid);

#include <utility>

#include <velto_client/api_responses.hpp>
#include <velto_client/event_waits.hpp>
#include <velto_client/handler_context.hpp>
#include <velto_types/events.hpp>
#include <velto_types/types.hpp>

namespace velto_client::handlers {

// The reply after a completion wait: the request's effect event; nothing
// when the wait has answered the command's error itself; otherwise
// `EmptyResponse`: the command is done, only the event that names its
// result never came.
template <class E>
HandlerResult reply_completion(const HandlerContext& context, shared::CommandCompleteWith<E> waited) {
  if (waited.answered) return velto_types::Ok{};
  if (!waited.event) return send_reply(context.response_sender, api_responses::EmptyResponse{});
  return send_reply(context.response_sender,
                    api_responses::WebsocketSuccessResponse{velto_types::events::Event(std::move(*waited.event))});
}

// The completion wait of `request_uuid`, keeping its event of kind E, then
// its reply.
template <class E>
HandlerResult complete_and_reply(const HandlerContext& context, const velto_types::Uuid& request_uuid) {
  auto waited = shared::wait_on_command_complete<E>(context.client_data, context.request_receiver,
                                                     context.response_sender, request_uuid);
  if (!waited) return velto_types::Unexpected{std::move(waited).error()};
  return reply_completion(context, std::move(waited).value());
}

// The start wait of `request_uuid` for its event of kind E, then the reply:
// the event; the command's error when it failed before it started; nothing
// when the wait ended without either (no event stream, the command line gone).
template <class E>
HandlerResult start_and_reply(const HandlerContext& context, const velto_types::Uuid& request_uuid) {
  auto started = shared::wait_on_websocket_event<E>(context.client_data, context.request_receiver, request_uuid);
  if (!started) return velto_types::Unexpected{std::move(started).error()};
  if (started->device_error) {
    return send_reply(context.response_sender, api_responses::WebsocketErrorResponse{std::move(*started->device_error)});
  }
  if (started->event) {
    return send_reply(context.response_sender,
                      api_responses::WebsocketSuccessResponse{velto_types::events::Event(std::move(*started->event))});
  }
  return velto_types::Ok{};
}

}  // namespace velto_client::handlers
