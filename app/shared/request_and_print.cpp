#include "shared/request_and_print.hpp"

#include <algorithm>
#include <utility>

#include <velto_client/log.hpp>
#include <velto_types/json/codec.hpp>

#include "shared/exchange.hpp"
#include "shared/return_code.hpp"

namespace velto::shared {

namespace {

// The answer a command printed last. A command ends with its answer, and the
// program ends without tearing anything down: freeing a listing's records
// one by one just before the exit would be the slowest step of a large one.
// Keeping the last answer (and freeing the one before it) holds no more
// than one answer at a time.
void keep_to_the_end(velto_types::http_responses::HTTPResponse response) {
  static std::optional<velto_types::http_responses::HTTPResponse> last;
  last = std::move(response);
}

}  // namespace

CommandOutcome request_and_print(const HandlerChannels& channels, std::string_view log_target,
                                 std::string_view debug_text, velto_client::api_requests::ApiRequest request,
                                 std::optional<std::uint64_t> timeout,
                                 velto_types::http_responses::HTTPResponse::Kind expected,
                                 std::string_view unexpected) {
  return request_and_print(channels, log_target, debug_text, std::move(request), timeout,
                           Expected{{expected}, EmptyShown::Ok, unexpected});
}

CommandOutcome request_and_print(const HandlerChannels& channels, std::string_view log_target,
                                 std::string_view debug_text, velto_client::api_requests::ApiRequest request,
                                 std::optional<std::uint64_t> timeout, const Expected& expected) {
  using velto_types::http_responses::HTTPResponse;
  VELTO_LOG_DEBUG(log_target, "{}", debug_text);
  if (channels.before_send) {
    if (auto refused = channels.before_send(request)) return velto_types::Unexpected{std::move(*refused)};
  }
  auto exchanged = send_recv_direct_command(channels.requests, channels.responses, std::move(request), timeout);
  if (!exchanged) return velto_types::Unexpected{std::move(exchanged).error()};
  if (!exchanged->response) return exchanged->code;

  const HTTPResponse& response = *exchanged->response;
  const HTTPResponse::Kind kind = response.kind();
  if (std::find(expected.kinds.begin(), expected.kinds.end(), kind) != expected.kinds.end()) {
    print_reply(response, expected.empty);
    keep_to_the_end(std::move(*exchanged->response));
    return exchanged->code;
  }
  if (kind == HTTPResponse::Kind::ErrorResponse) return exchanged->code;
  VELTO_LOG_ERROR(log_target, "{}: {}", expected.unexpected, velto_types::to_debug(response));
  return outcome_code(Ending::UnexpectedReply);
}

}  // namespace velto::shared
