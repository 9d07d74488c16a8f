#include "handlers/binary_image_handlers.hpp"

#include "handlers/family_commands.hpp"

namespace velto::binary_image_handlers {

namespace {
namespace requests = velto_client::api_requests;
using requests::ApiRequest;
constexpr std::string_view log_target = "velto::binary_image_handlers";
}  // namespace

HandlerResult tag(const cli_commands::Tag& command, const HandlerChannels& channels) {
  return shared::request_and_print(
      channels, log_target, "Adjusting tags on binary image...",
      family_commands::tag_request<ApiRequest::Kind::BinaryImageTag, requests::BinaryImageTag>(command), std::nullopt,
      family_commands::acknowledged());
}

HandlerResult remove(const cli_commands::ObjectRemove& command, const HandlerChannels& channels) {
  requests::BinaryImageRemove payload{command.filter, family_commands::selected_uuid(command), command.all};
  return shared::request_and_print(channels, log_target, "Remove binary image(s)...",
                                   ApiRequest::make<ApiRequest::Kind::BinaryImageRemove>(std::move(payload)),
                                   std::nullopt, family_commands::acknowledged());
}

}  // namespace velto::binary_image_handlers
