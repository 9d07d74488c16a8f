#include "handlers/test_suite_handlers.hpp"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <utility>

#include <velto_client/api_requests.hpp>
#include <velto_client/log.hpp>
#include <velto_types/json/codec.hpp>

namespace velto::test_suite_handlers {

namespace {

namespace requests = velto_client::api_requests;
using requests::ApiRequest;
using Reply = shared::HTTPResponse::Kind;

constexpr std::string_view log_target = "velto::test_suite_handlers";

// The handler pattern with more than one reply record to print: a suite
// listing answers with one of several, by what was asked.
HandlerResult request_and_print_any(const HandlerChannels& channels, std::string_view debug_text, ApiRequest request,
                                    std::initializer_list<Reply> expected) {
  VELTO_LOG_DEBUG(log_target, "{}", debug_text);
  if (channels.before_send) {
    if (auto refused = channels.before_send(request)) return velto_types::Unexpected{std::move(*refused)};
  }
  auto exchanged = shared::send_recv_direct_command(channels.requests, channels.responses, std::move(request),
                                                    std::nullopt);
  if (!exchanged) return velto_types::Unexpected{std::move(exchanged).error()};
  if (!exchanged->response) return exchanged->code;
  const shared::HTTPResponse& response = *exchanged->response;
  if (std::find(expected.begin(), expected.end(), response.kind()) != expected.end()) {
    shared::velto_print(velto_types::json::to_string_pretty(response) + "\n", shared::TextStyle::Bold);
    return exchanged->code;
  }
  if (response.kind() == Reply::ErrorResponse) return exchanged->code;
  VELTO_LOG_ERROR(log_target, "Unexpected reply: {}", velto_types::to_debug(response));
  return 3u;
}

}  // namespace

HandlerResult add(const cli_commands::suite::Add& command, const HandlerChannels& channels) {
  return shared::request_and_print(channels, log_target, "Adding test suite...",
                                   requests::TestSuiteAdd{command.bundle, command.spec}, std::nullopt,
                                   Reply::RequestResponse);
}

HandlerResult get(const cli_commands::suite::Get& command, const HandlerChannels& channels) {
  const auto uuid = command.uuid_positional ? command.uuid_positional : command.uuid;
  return request_and_print_any(channels, "Getting test suite(s)...",
                               requests::TestSuiteGet{uuid, command.filter, command.all, command.long_},
                               {Reply::TestSuiteGetSpecificationResponse, Reply::TestSuiteMetadataResponse,
                                Reply::TestSuiteListResponse, Reply::TestSuiteDataListResponse,
                                Reply::TestCaseDataListResponse});
}

HandlerResult build(const cli_commands::suite::Build& command, const HandlerChannels& channels) {
  return shared::request_and_print(
      channels, log_target, "Building test suite...",
      requests::TestSuiteBuild{command.label, command.output, command.spec, command.binaries, command.scripts},
      std::nullopt, Reply::RequestResponse);
}

HandlerResult run(const cli_commands::suite::Run& command, const HandlerChannels& channels) {
  return shared::request_and_print(channels, log_target, "Run test suite...",
                                   requests::TestSuiteRunStart{command.uuid, command.timeout}, command.timeout,
                                   Reply::RequestResponse);
}

}  // namespace velto::test_suite_handlers
