#include <velto_client/command_outcomes.hpp>
#include <velto_types/debug.hpp>

namespace velto_client::handlers {

velto_types::Result<Answer, error::VeltoClientError> answer_of(
    const channel::Sender<api_responses::ApiResponse>& response_sender, std::string_view log_target,
    AcceptOutcome outcome) {
  using velto_types::http_responses::HTTPResponse;
  if (!outcome) {
    VELTO_LOG_DEBUG(log_target, "Got error response, passing along: {}", velto_types::to_debug(outcome.error()));
    auto sent = send_reply(response_sender, api_responses::ErrorResponse{std::move(outcome).error()});
    if (!sent) return velto_types::Unexpected{std::move(sent).error()};
    return Answer{};
  }
  VELTO_LOG_DEBUG(log_target, "Got response (error response={}), passing along: {}",
                  velto_types::to_debug(outcome->error), velto_types::to_debug(outcome->reply));
  if (outcome->error) {
    auto sent =
        send_reply(response_sender, api_responses::HTTPFailureResponse{HTTPResponse(std::move(*outcome->error))});
    if (!sent) return velto_types::Unexpected{std::move(sent).error()};
    return Answer{};
  }
  if (!outcome->reply) return Answer{Answer::Kind::Empty, {}};
  return Answer{Answer::Kind::Accepted, outcome->reply->request_uuid};
}

}  // namespace velto_client::handlers
