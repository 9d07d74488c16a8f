#include "handlers/test_script_handlers.hpp"

#include "handlers/family_commands.hpp"

namespace velto::test_script_handlers {

namespace {
namespace requests = velto_client::api_requests;
using requests::ApiRequest;
constexpr std::string_view log_target = "velto::test_script_handlers";
}  // namespace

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
