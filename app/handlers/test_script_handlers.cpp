/*
 * Builds the requests of the `script` commands and runs each through the shared request-and-print
 * exchange. Every handler names the reply record it expects; only `get` chooses it from its
 * options, and only `run` passes a time-out for the reply deadline. `tag` and `remove` reuse the
 * shared UUID selection and tag-request builder used by the other object families.
 */
#include "handlers/test_script_handlers.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include <velto_client/api_requests.hpp>

#include "handlers/command_arguments.hpp"
#include "shared/request_and_print.hpp"

namespace velto::test_script_handlers {

namespace {

constexpr std::string_view log_target = "velto::test_script_handlers";

using velto_client::api_requests::ApiRequest;
using Reply = velto_types::http_responses::HTTPResponse::Kind;
namespace requests = velto_client::api_requests;

}  // namespace

CommandOutcome add(const cli_commands::script::Add& args, const HandlerChannels& channels) {
  // Fields go to the payload in the command's order: label, version, inline string, file.
  return shared::request_and_print(channels, log_target, "Adding test script...",
                                   requests::TestScriptAdd{args.label, args.version, args.string, args.file},
                                   std::nullopt, Reply::RequestResponse);
}

CommandOutcome get(const cli_commands::ObjectGet& args, const HandlerChannels& channels) {
  // The positional UUID wins over the option's when both are given.
  const auto uuid = command_arguments::selected_uuid(args);
  // An absent `--long` counts as short form.
  const bool long_form = args.long_.value_or(false);
  // Checked before any request is built, so a refused get sends nothing to the device.
  if (command_arguments::get_by_uuid_without_file(args)) return command_arguments::refuse_get_by_uuid_without_file();
  // The client thread picks the operation from the same fields, so the record
  // that answers it follows from them too; a download answers with the plain
  // empty reply, which the exchange prints itself.
  const Reply expected = uuid        ? Reply::FixtureGetTestScriptMetadataResponse
                         : long_form ? Reply::FixtureGetTestScriptsMetadataResponse
                                     : Reply::FixtureGetTestScriptsResponse;
  // Example: `script get --long` with no UUID expects `FixtureGetTestScriptsMetadataResponse`;
  // with a UUID it expects the single script's metadata record.
  return shared::request_and_print(channels, log_target, "Getting test script(s)...",
                                   requests::TestScriptGet{uuid, args.tag, args.all, args.long_, args.file},
                                   std::nullopt, expected);
}

CommandOutcome set(const cli_commands::script::Set& args, const HandlerChannels& channels) {
  return shared::request_and_print(channels, log_target, "Setting test script...",
                                   requests::TestScriptSet{args.uuid, args.label, args.version, args.string, args.file},
                                   std::nullopt, Reply::RequestResponse);
}

CommandOutcome check(const cli_commands::script::Check& args, const HandlerChannels& channels) {
  return shared::request_and_print(channels, log_target, "Check test script...",
                                   requests::TestScriptCheck{args.string, args.file}, std::nullopt,
                                   Reply::RequestResponse);
}

// The time-out goes both into the payload and to the exchange as its deadline: none waits 60 s, 0
// waits 10 s, and `--timeout 30` waits 31 s, one second more than the device was given.
CommandOutcome run(const cli_commands::script::Run& args, const HandlerChannels& channels) {
  return shared::request_and_print(
      channels, log_target, "Run test script...",
      requests::TestScriptRun{command_arguments::selected_uuid(args), args.string, args.file, args.timeout},
      args.timeout, Reply::RequestResponse);
}

// Tag lists keep the order they were given on the command line; the reply expected is the
// content-less acknowledgement.
CommandOutcome tag(const cli_commands::Tag& command, const HandlerChannels& channels) {
  return shared::request_and_print(
      channels, log_target, "Adjusting tags on test script...",
      command_arguments::tag_request<ApiRequest::Kind::TestScriptTag, requests::TestScriptTag>(command), std::nullopt,
      shared::acknowledged());
}

CommandOutcome remove(const cli_commands::ObjectRemove& command, const HandlerChannels& channels) {
  // The payload's field order is filter, selected UUID, then the `all` flag.
  requests::TestScriptRemove payload{command.filter, command_arguments::selected_uuid(command), command.all};
  return shared::request_and_print(channels, log_target, "Remove test script(s)...",
                                   ApiRequest::make<ApiRequest::Kind::TestScriptRemove>(std::move(payload)),
                                   std::nullopt, shared::acknowledged());
}

}  // namespace velto::test_script_handlers
