#pragma once
// The outcome of a request that the device carries out asynchronously: it
// answers the request with a request UUID alone, and the result follows as
// events. Shared by the handlers that upload, replace, check, program or run
// something, so that one outcome is answered alike whatever the command:
//
//   // The command accepted with `request_uuid`; its effect event is the reply:
//   return command_outcomes::complete_and_reply<events::TestScriptRunCompleted>(context, request_uuid);
//
// For the device's answer the reply rule of handler_context.hpp holds, with
// one difference: an answer without content is left to the caller, which
// decides what it means for its request (an upload fails the handler with
// "Unexpected empty response"; a change waits for the first change event).

#include <optional>
#include <string_view>
#include <utility>

#include <velto_client/api_responses.hpp>
#include <velto_client/channel.hpp>
#include <velto_client/error.hpp>
#include <velto_types/events.hpp>
#include <velto_types/http_responses.hpp>
#include <velto_types/result.hpp>
#include <velto_types/types.hpp>

#include "handler_context.hpp"
#include "shared/event_waits.hpp"
#include "shared/http_requests.hpp"

namespace velto_client::command_outcomes {

using AcceptOutcome = shared::HttpResult<velto_types::http_responses::RequestResponse>;

// How the device answered a request whose outcome comes as events.
struct Answer {
  enum class Kind {
    Replied,   // a failure or a refusal, already answered; the handler is done
    Empty,     // a success without content: no request UUID
    Accepted,  // the request UUID to follow
  } kind = Kind::Replied;
  velto_types::Uuid request_uuid;
};

// Logs the outcome under `log_target` and answers a failure (`ErrorResponse`)
// or a refusal (`HTTPFailureResponse`); a request UUID or an answer without
// content is left to the caller. An answer that cannot be sent is the error.
velto_types::Result<Answer, error::VeltoClientError> answer_of(
    const channel::Sender<api_responses::ApiResponse>& response_sender, std::string_view log_target,
    AcceptOutcome outcome);

// The reply after a completion wait: the request's effect event; nothing
// when the wait has answered the command's error itself; otherwise
// `EmptyResponse`: the command is done, only the event that names its
// result never came.
template <class E>
handler_context::HandlerResult reply_completion(const handler_context::HandlerContext& context,
                                                shared::CommandCompleteWith<E> waited) {
  if (waited.answered) return velto_types::Ok{};
  if (!waited.event) return handler_context::send_reply(context.response_sender, api_responses::EmptyResponse{});
  return handler_context::send_reply(
      context.response_sender,
      api_responses::WebsocketSuccessResponse{velto_types::events::Event(std::move(*waited.event))});
}

// The completion wait of `request_uuid`, keeping its event of kind E, then
// its reply.
template <class E>
handler_context::HandlerResult complete_and_reply(const handler_context::HandlerContext& context,
                                                  const velto_types::Uuid& request_uuid) {
  auto waited = shared::wait_on_command_complete<E>(context.client_data, context.request_receiver,
                                                    context.response_sender, request_uuid);
  if (!waited) return velto_types::Unexpected{std::move(waited).error()};
  return reply_completion(context, std::move(waited).value());
}

// The start wait of `request_uuid` for its event of kind E, then the reply:
// the event; the command's error when it failed before it started; nothing
// when the wait ended without either (no event stream, the command line gone).
template <class E>
handler_context::HandlerResult start_and_reply(const handler_context::HandlerContext& context,
                                               const velto_types::Uuid& request_uuid) {
  auto started = shared::wait_on_websocket_event<E>(context.client_data, context.request_receiver, request_uuid);
  if (!started) return velto_types::Unexpected{std::move(started).error()};
  if (started->device_error) {
    return handler_context::send_reply(context.response_sender,
                                       api_responses::WebsocketErrorResponse{std::move(*started->device_error)});
  }
  if (started->event) {
    return handler_context::send_reply(
        context.response_sender,
        api_responses::WebsocketSuccessResponse{velto_types::events::Event(std::move(*started->event))});
  }
  return velto_types::Ok{};
}

// An upload that adds something (E names what was added): the device's
// answer, then the completion. An answer without content fails the handler
// with "Unexpected empty response" at `empty_site`, without a reply.
template <class E>
handler_context::HandlerResult add_and_complete(const handler_context::HandlerContext& context,
                                                std::string_view log_target, AcceptOutcome outcome,
                                                const error::ErrorSite& empty_site) {
  auto answer = answer_of(context.response_sender, log_target, std::move(outcome));
  if (!answer) return velto_types::Unexpected{std::move(answer).error()};
  switch (answer->kind) {
    case Answer::Kind::Replied: return velto_types::Ok{};
    case Answer::Kind::Empty:
      return velto_types::Unexpected{error::client_error("Unexpected empty response", empty_site)};
    case Answer::Kind::Accepted: break;
  }
  return complete_and_reply<E>(context, answer->request_uuid);
}

// One step of a replacement (a PUT of the content or a PATCH of the
// metadata): its answer, then, once the device accepted it, the wait for its
// change event of kind E.
template <class E>
struct ChangeStep {
  bool accepted = false;  // false: the step failed and that was answered
  shared::Change<E> change;
};

template <class E>
velto_types::Result<ChangeStep<E>, error::VeltoClientError> change_step(const handler_context::HandlerContext& context,
                                                                        std::string_view log_target,
                                                                        AcceptOutcome outcome) {
  auto answer = answer_of(context.response_sender, log_target, std::move(outcome));
  if (!answer) return velto_types::Unexpected{std::move(answer).error()};
  if (answer->kind == Answer::Kind::Replied) return ChangeStep<E>{};
  std::optional<velto_types::Uuid> request_uuid;
  if (answer->kind == Answer::Kind::Accepted) request_uuid = answer->request_uuid;
  auto changed = shared::wait_on_change<E>(context.client_data, context.request_receiver, request_uuid);
  if (!changed) return velto_types::Unexpected{std::move(changed).error()};
  return ChangeStep<E>{true, std::move(*changed)};
}

// A step's change event is its reply; a step without one has none.
template <class E>
handler_context::HandlerResult reply_change(const handler_context::HandlerContext& context, std::optional<E> change) {
  if (!change) return velto_types::Ok{};
  return handler_context::send_reply(
      context.response_sender, api_responses::WebsocketSuccessResponse{velto_types::events::Event(std::move(*change))});
}

// A replacement: the content step when `with_content`, then the metadata
// step, which is made for every request; each step's change event is its
// reply. The metadata request goes out only after the content step has
// ended well: not after a failed content step, not when the content step's
// reply could not be delivered, and not once the command line has gone
// during the content step's wait. The command line, for its part, waits for
// the metadata step after a delivered first reply before it shuts down.
// `content` and `metadata` send their request and give its outcome.
template <class E, class Content, class Metadata>
handler_context::HandlerResult replace_and_change(const handler_context::HandlerContext& context,
                                                  std::string_view log_target, bool with_content, Content&& content,
                                                  Metadata&& metadata) {
  if (with_content) {
    auto step = change_step<E>(context, log_target, content());
    if (!step) return velto_types::Unexpected{std::move(step).error()};
    if (!step->accepted || step->change.command_line_gone) return velto_types::Ok{};
    if (auto sent = reply_change(context, std::move(step->change.event)); !sent) return sent;
  }
  auto step = change_step<E>(context, log_target, metadata());
  if (!step) return velto_types::Unexpected{std::move(step).error()};
  return reply_change(context, std::move(step->change.event));
}

}  // namespace velto_client::command_outcomes
