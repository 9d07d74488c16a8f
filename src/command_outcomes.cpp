/*
 * Turns the device's answer to an asynchronous request into an Answer, sending the failure reply
 * itself when there is one.
 */
#include "command_outcomes.hpp"

#include "reply_rule.hpp"

namespace velto_client::command_outcomes {

velto_types::Result<Answer, error::VeltoClientError> answer_of(
    const channel::Sender<api_responses::ApiResponse>& response_sender, std::string_view log_target,
    AcceptOutcome outcome) {
  // An answered failure yields the default Answer, whose kind is Replied, so the caller stops
  // without a second reply.
  if (auto failed = reply_rule::failure_reply(log_target, outcome)) {
    auto sent = handler_context::send_reply(response_sender, std::move(*failed));
    if (!sent) return velto_types::Unexpected{std::move(sent).error()};
    return Answer{};
  }
  if (!outcome->reply) return Answer{Answer::Kind::Empty, {}};
  return Answer{Answer::Kind::Accepted, outcome->reply->request_uuid};
}

}  // namespace velto_client::command_outcomes
