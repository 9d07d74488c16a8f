/*
 * Handlers for the suite-run commands, built like the script-run ones. Each one builds a payload
 * from the command, wraps it with ApiRequest::make of the matching kind, and hands it to
 * shared::request_and_print without a timeout.
 */
#include "handlers/test_suite_run_handlers.hpp"

#include "handlers/command_arguments.hpp"
#include "shared/request_and_print.hpp"

namespace velto::test_suite_run_handlers {

namespace {
namespace requests = velto_client::api_requests;
using requests::ApiRequest;
using Reply = velto_types::http_responses::HTTPResponse::Kind;
constexpr std::string_view log_target = "velto::test_suite_run_handlers";
}  // namespace

CommandOutcome get(const cli_commands::suite_run::Get& command, const HandlerChannels& channels) {
  // Selects one run by uuid, or many runs by filter or all. Either of the two reply kinds listed
  // below is accepted.
  requests::TestSuiteRunGet payload{command_arguments::selected_uuid(command), command.filter, command.all,
                                    command.long_};
  return shared::request_and_print(channels, log_target, "Getting test suite run(s)...",
                                   ApiRequest::make<ApiRequest::Kind::TestSuiteRunGet>(std::move(payload)),
                                   std::nullopt, {{Reply::TestSuiteRunsResponse, Reply::TestSuiteRunsDataResponse}});
}

CommandOutcome remove(const cli_commands::suite_run::Remove& command, const HandlerChannels& channels) {
  // Uses the same selection as get, without long_. The reply must satisfy shared::acknowledged().
  requests::TestSuiteRunRemove payload{command_arguments::selected_uuid(command), command.filter, command.all};
  return shared::request_and_print(channels, log_target, "Remove test suite run(s)...",
                                   ApiRequest::make<ApiRequest::Kind::TestSuiteRunRemove>(std::move(payload)),
                                   std::nullopt, shared::acknowledged());
}

}  // namespace velto::test_suite_run_handlers
