#include "handlers/test_script_handlers.hpp"

#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

#include <velto_client/api_requests.hpp>

namespace velto::test_script_handlers {

namespace {

constexpr std::string_view log_target = "velto::test_script_handlers";

using velto_client::api_requests::ApiRequest;
using Reply = shared::HTTPResponse::Kind;
namespace requests = velto_client::api_requests;

// The UUID a command names: the positional one first, then the option's.
std::optional<velto_types::Uuid> selected(const std::optional<velto_types::Uuid>& positional,
                                          const std::optional<velto_types::Uuid>& option) {
  return positional ? positional : option;
}

}  // namespace

HandlerResult add(const cli_commands::script::Add& args, const HandlerChannels& channels) {
  return shared::request_and_print(channels, log_target, "Adding test script...",
                                   requests::TestScriptAdd{args.label, args.version, args.string, args.file},
                                   std::nullopt, Reply::RequestResponse);
}

HandlerResult get(const cli_commands::ObjectGet& args, const HandlerChannels& channels) {
  const auto uuid = selected(args.uuid_positional, args.uuid);
  const bool long_form = args.long_.value_or(false);
  if (uuid && !args.file && !long_form) {
    constexpr std::string_view refusal =
        "ERROR: File name must be specified when getting by UUID and not viewing long output\n";
    std::fwrite(refusal.data(), 1, refusal.size(), stderr);
    std::fflush(stderr);
    return 3u;
  }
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
  return shared::request_and_print(
      channels, log_target, "Setting test script...",
      requests::TestScriptSet{args.uuid, args.label, args.version, args.string, args.file}, std::nullopt,
      Reply::RequestResponse);
}

HandlerResult check(const cli_commands::script::Check& args, const HandlerChannels& channels) {
  return shared::request_and_print(channels, log_target, "Check test script...",
                                   requests::TestScriptCheck{args.string, args.file}, std::nullopt,
                                   Reply::RequestResponse);
}

HandlerResult run(const cli_commands::script::Run& args, const HandlerChannels& channels) {
  return shared::request_and_print(
      channels, log_target, "Run test script...",
      requests::TestScriptRun{selected(args.uuid_positional, args.uuid), args.string, args.file, args.timeout},
      args.timeout, Reply::RequestResponse);
}

}  // namespace velto::test_script_handlers
