#include "handlers/test_suite_handlers.hpp"

#include "handlers/family_commands.hpp"

namespace velto::test_suite_handlers {

namespace {
namespace requests = velto_client::api_requests;
using requests::ApiRequest;
constexpr std::string_view log_target = "velto::test_suite_handlers";
}  // namespace

HandlerResult tag(const cli_commands::Tag& command, const HandlerChannels& channels) {
  return shared::request_and_print(
      channels, log_target, "Adjusting tags on test suite...",
      family_commands::tag_request<ApiRequest::Kind::TestSuiteTag, requests::TestSuiteTag>(command), std::nullopt,
      family_commands::acknowledged());
}

HandlerResult remove(const cli_commands::suite::Remove& command, const HandlerChannels& channels) {
  requests::TestSuiteRemove payload{command.tag, family_commands::selected_uuid(command), command.all,
                                    command.keep_linked};
  return shared::request_and_print(channels, log_target, "Remove test suite(s)...",
                                   ApiRequest::make<ApiRequest::Kind::TestSuiteRemove>(std::move(payload)),
                                   std::nullopt, family_commands::acknowledged());
}

}  // namespace velto::test_suite_handlers
