#include "handlers/test_script_handlers.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include <velto_client/api_requests.hpp>

#include "handlers/family_commands.hpp"

namespace velto::test_script_handlers {

namespace {

constexpr std::string_view log_target = "velto::test_script_handlers";

using velto_client::api_requests::ApiRequest;
using Reply = shared::HTTPResponse::Kind;
namespace requests = velto_client::api_requests;

}  // namespace

HandlerResult add(const cli_commands::script::Add& args, const HandlerChannels& channels) {
  return shared::request_and_print(channels, log_target, "Adding test script...",
                                   requests::TestScriptAdd{args.label, args.version, args.string, args.file},
                                   std::nullopt, Reply::RequestResponse);
}

HandlerResult get(const cli_commands::ObjectGet& args, const HandlerChannels& channels) {
  const auto uuid = family_commands::selected_uuid(args);
  const bool long_form = args.long_.value_or(false);
  if (family_commands::get_by_uuid_without_file(args)) return family_commands::refuse_get_by_uuid_without_file();
  // The client thread picks the operation from the same fields, so the record
  // that answers it follows from them too; a download answers with the plain
  // empty reply, which the exchange prints itself.
  const Reply expected = uuid        ? Reply::FixtureGetTestScriptMetadataResponse
                         : long_form ? Reply::FixtureGetTestScriptsMetadataResponse
                                     : Reply::FixtureGetTestScriptsResponse;
  return shared::request_and_print(channels, log_target, "Getting test script(s)...",
                                   requests::TestScriptGet{uuid, args.tag, args.all, args.long_, args.file},
                                   std::nullopt, expected);
}

HandlerResult set(const cli_commands::script::Set& args, const HandlerChannels& channels) {
  return shared::request_and_print(channels, log_target, "Setting test script...",
                                   requests::TestScriptSet{args.uuid, args.label, args.version, args.string, args.file},
                                   std::nullopt, Reply::RequestResponse);
}

HandlerResult check(const cli_commands::script::Check& args, const HandlerChannels& channels) {
  return shared::request_and_print(channels, log_target, "Check test script...",
                                   requests::TestScriptCheck{args.string, args.file}, std::nullopt,
                                   Reply::RequestResponse);
}

HandlerResult run(const cli_commands::script::Run& args, const HandlerChannels& channels) {
  return shared::request_and_print(
      channels, log_target, "Run test script...",
      requests::TestScriptRun{family_commands::selected_uuid(args), args.string, args.file, args.timeout}, args.timeout,
      Reply::RequestResponse);
}

HandlerResult tag(const cli_commands::Tag& command, const HandlerChannels& channels) {
  return shared::request_and_print(
      channels, log_target, "Adjusting tags on test script...",
      family_commands::tag_request<ApiRequest::Kind::TestScriptTag, requests::TestScriptTag>(command), std::nullopt,
      family_commands::acknowledged());
}

HandlerResult remove(const cli_commands::ObjectRemove& command, const HandlerChannels& channels) {
  requests::TestScriptRemove payload{command.filter, family_commands::selected_uuid(command), command.all};
  return shared::request_and_print(channels, log_target, "Remove test script(s)...",
                                   ApiRequest::make<ApiRequest::Kind::TestScriptRemove>(std::move(payload)),
                                   std::nullopt, family_commands::acknowledged());
}

}  // namespace velto::test_script_handlers
