#include "handlers/test_suite_handlers.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include <velto_client/api_requests.hpp>

#include "handlers/family_commands.hpp"

namespace velto::test_suite_handlers {

namespace {

namespace requests = velto_client::api_requests;
using requests::ApiRequest;
using Reply = shared::HTTPResponse::Kind;

constexpr std::string_view log_target = "velto::test_suite_handlers";

}  // namespace

HandlerResult add(const cli_commands::suite::Add& command, const HandlerChannels& channels) {
  return shared::request_and_print(channels, log_target, "Adding test suite...",
                                   requests::TestSuiteAdd{command.bundle, command.spec}, std::nullopt,
                                   Reply::RequestResponse);
}

HandlerResult tag(const cli_commands::Tag& command, const HandlerChannels& channels) {
  return shared::request_and_print(
      channels, log_target, "Adjusting tags on test suite...",
      family_commands::tag_request<ApiRequest::Kind::TestSuiteTag, requests::TestSuiteTag>(command), std::nullopt,
      family_commands::acknowledged());
}

// A suite listing answers with one of several records, by what was asked.
HandlerResult get(const cli_commands::suite::Get& command, const HandlerChannels& channels) {
  return shared::request_and_print(
      channels, log_target, "Getting test suite(s)...",
      requests::TestSuiteGet{family_commands::selected_uuid(command), command.filter, command.all, command.long_},
      std::nullopt,
      shared::Expected{{Reply::TestSuiteGetSpecificationResponse, Reply::TestSuiteMetadataResponse,
                        Reply::TestSuiteListResponse, Reply::TestSuiteDataListResponse,
                        Reply::TestCaseDataListResponse}});
}

HandlerResult build(const cli_commands::suite::Build& command, const HandlerChannels& channels) {
  return shared::request_and_print(
      channels, log_target, "Building test suite...",
      requests::TestSuiteBuild{command.label, command.output, command.spec, command.binaries, command.scripts},
      std::nullopt, Reply::RequestResponse);
}

HandlerResult remove(const cli_commands::suite::Remove& command, const HandlerChannels& channels) {
  requests::TestSuiteRemove payload{command.tag, family_commands::selected_uuid(command), command.all,
                                    command.keep_linked};
  return shared::request_and_print(channels, log_target, "Remove test suite(s)...",
                                   ApiRequest::make<ApiRequest::Kind::TestSuiteRemove>(std::move(payload)),
                                   std::nullopt, family_commands::acknowledged());
}

HandlerResult run(const cli_commands::suite::Run& command, const HandlerChannels& channels) {
  return shared::request_and_print(channels, log_target, "Run test suite...",
                                   requests::TestSuiteRunStart{command.uuid, command.timeout}, command.timeout,
                                   Reply::RequestResponse);
}

}  // namespace velto::test_suite_handlers
