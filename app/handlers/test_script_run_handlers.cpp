/*
 * Handlers for the script-run commands. Each one builds a single request payload from the parsed
 * command and wraps it as an ApiRequest of the matching kind. It then hands the request to
 * shared::request_and_print along with a progress message and the reply kinds it accepts. No
 * handler here passes a timeout; each gives std::nullopt in that place.
 */
#include "handlers/test_script_run_handlers.hpp"

#include "handlers/command_arguments.hpp"
#include "shared/request_and_print.hpp"

namespace velto::test_script_run_handlers {

namespace {
namespace requests = velto_client::api_requests;
using requests::ApiRequest;
using Reply = velto_types::http_responses::HTTPResponse::Kind;
constexpr std::string_view log_target = "velto::test_script_run_handlers";
// Shared by stdout and results as the last part of their expectation, next to the only reply kind
// they accept, EmptyResponse.
constexpr std::string_view unexpected_http = "Unexpected http reply";
}  // namespace

CommandOutcome get(const cli_commands::script_run::Get& command, const HandlerChannels& channels) {
  // Selects either one run through selected_uuid, or the runs matched by filter or all. long_
  // travels in the same payload. Either of the two reply kinds listed below is accepted, whichever
  // one the device sends for these arguments.
  requests::TestScriptRunGet payload{command_arguments::selected_uuid(command), command.filter, command.all,
                                     command.long_};
  return shared::request_and_print(channels, log_target, "Getting test script run(s)...",
                                   ApiRequest::make<ApiRequest::Kind::TestScriptRunGet>(std::move(payload)),
                                   std::nullopt, {{Reply::TestScriptRunsResponse, Reply::TestScriptRunsDataResponse}});
}

CommandOutcome stdout(const cli_commands::Stdout& command, const HandlerChannels& channels) {
  // The output comes as a text reply, which the exchange prints.
  return shared::request_and_print(
      channels, log_target, "Getting test script run stdout...",
      ApiRequest::make<ApiRequest::Kind::TestScriptRunStdout>(requests::TestScriptRunStdout{command.uuid}),
      std::nullopt, {{Reply::EmptyResponse}, shared::EmptyShown::Nothing, unexpected_http});
}

CommandOutcome results(const cli_commands::script_run::Results& command, const HandlerChannels& channels) {
  // Without a file the results come as a text reply, which the exchange prints.
  const auto empty = command.file ? shared::EmptyShown::Ok : shared::EmptyShown::Nothing;
  // The file, when given, goes in the request together with the run's uuid, and it also decides
  // which EmptyShown mode the expectation carries.
  return shared::request_and_print(channels, log_target, "Getting test script run results...",
                                   ApiRequest::make<ApiRequest::Kind::TestScriptRunResults>(
                                       requests::TestScriptRunResults{command.uuid, command.file}),
                                   std::nullopt, {{Reply::EmptyResponse}, empty, unexpected_http});
}

CommandOutcome remove(const cli_commands::script_run::Remove& command, const HandlerChannels& channels) {
  // Uses the same selection as get, without long_.
  requests::TestScriptRunRemove payload{command_arguments::selected_uuid(command), command.filter, command.all};
  // Its expectation comes from shared::acknowledged(), as for the suite and suite-run removals.
  return shared::request_and_print(channels, log_target, "Remove test script run(s)...",
                                   ApiRequest::make<ApiRequest::Kind::TestScriptRunRemove>(std::move(payload)),
                                   std::nullopt, shared::acknowledged());
}

}  // namespace velto::test_script_run_handlers
