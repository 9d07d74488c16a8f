#include "handlers/test_suite_run_handlers.hpp"

#include "handlers/family_commands.hpp"

namespace velto::test_suite_run_handlers {

namespace {
namespace requests = velto_client::api_requests;
using requests::ApiRequest;
using Reply = shared::HTTPResponse::Kind;
constexpr std::string_view log_target = "velto::test_suite_run_handlers";
}  // namespace

HandlerResult get(const cli_commands::suite_run::Get& command, const HandlerChannels& channels) {
  requests::TestSuiteRunGet payload{family_commands::selected_uuid(command), command.filter, command.all,
                                    command.long_};
  return shared::request_and_print(channels, log_target, "Getting test suite run(s)...",
                                   ApiRequest::make<ApiRequest::Kind::TestSuiteRunGet>(std::move(payload)),
                                   std::nullopt, {{Reply::TestSuiteRunsResponse, Reply::TestSuiteRunsDataResponse}});
}

HandlerResult remove(const cli_commands::suite_run::Remove& command, const HandlerChannels& channels) {
  requests::TestSuiteRunRemove payload{family_commands::selected_uuid(command), command.filter, command.all};
  return shared::request_and_print(channels, log_target, "Remove test suite run(s)...",
                                   ApiRequest::make<ApiRequest::Kind::TestSuiteRunRemove>(std::move(payload)),
                                   std::nullopt, family_commands::acknowledged());
}

}  // namespace velto::test_suite_run_handlers
