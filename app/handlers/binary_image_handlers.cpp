#include "handlers/binary_image_handlers.hpp"

#include <velto_client/api_requests.hpp>
#include <velto_client/log.hpp>

#include "handlers/command_arguments.hpp"
#include "shared/request_and_print.hpp"

namespace velto::binary_image_handlers {

namespace {
namespace requests = velto_client::api_requests;
using requests::ApiRequest;
constexpr std::string_view log_target = "velto::binary_image_handlers";
}  // namespace

// The upload's reply is the event that names the images added.
CommandOutcome add(const cli_commands::binary::Add& command, const HandlerChannels& channels) {
  return shared::request_and_print(channels, log_target, "Adding binary image...",
                                   requests::BinaryImageAdd{command.label, command.file, command.version}, std::nullopt,
                                   velto_types::http_responses::HTTPResponse::Kind::RequestResponse);
}

// The reply is the change event of the first step (the content's when a file
// is given, else the metadata's).
CommandOutcome set(const cli_commands::binary::Set& command, const HandlerChannels& channels) {
  return shared::request_and_print(channels, log_target, "Setting binary image...",
                                   requests::BinaryImageSet{command.uuid, command.label, command.version, command.file},
                                   std::nullopt, velto_types::http_responses::HTTPResponse::Kind::RequestResponse);
}

CommandOutcome tag(const cli_commands::Tag& command, const HandlerChannels& channels) {
  return shared::request_and_print(
      channels, log_target, "Adjusting tags on binary image...",
      command_arguments::tag_request<ApiRequest::Kind::BinaryImageTag, requests::BinaryImageTag>(command), std::nullopt,
      shared::acknowledged());
}

CommandOutcome remove(const cli_commands::ObjectRemove& command, const HandlerChannels& channels) {
  requests::BinaryImageRemove payload{command.filter, command_arguments::selected_uuid(command), command.all};
  return shared::request_and_print(channels, log_target, "Remove binary image(s)...",
                                   ApiRequest::make<ApiRequest::Kind::BinaryImageRemove>(std::move(payload)),
                                   std::nullopt, shared::acknowledged());
}

CommandOutcome get(const cli_commands::ObjectGet& command, const HandlerChannels& channels) {
  constexpr std::string_view debug_text = "Getting binary image(s)...";
  if (command_arguments::get_by_uuid_without_file(command)) {
    VELTO_LOG_DEBUG(log_target, "{}", debug_text);
    return command_arguments::refuse_get_by_uuid_without_file();
  }
  const auto uuid = command_arguments::selected_uuid(command);
  // The client thread picks the operation from the same fields, so the record
  // that answers it follows from them too; a download answers with the plain
  // empty reply, which the exchange prints itself.
  using Reply = velto_types::http_responses::HTTPResponse::Kind;
  const Reply expected = uuid                            ? Reply::DUTGetBinaryImageMetadataResponse
                         : command.long_.value_or(false) ? Reply::DUTGetBinaryImagesMetadataResponse
                                                         : Reply::DUTGetBinaryImagesResponse;
  return shared::request_and_print(
      channels, log_target, debug_text,
      requests::BinaryImageGet{uuid, command.tag, command.all, command.long_, command.file}, std::nullopt, expected);
}

CommandOutcome program(const cli_commands::binary::Program& command, const HandlerChannels& channels) {
  // The reply is the programming's start or completion event, which the
  // exchange prints itself.
  return shared::request_and_print(
      channels, log_target, "Program binary image...",
      requests::BinaryImageProgramStart{.maybe_uuid = command_arguments::selected_uuid(command),
                                        .maybe_file = command.file,
                                        .maybe_timeout = command.timeout},
      command.timeout, velto_types::http_responses::HTTPResponse::Kind::RequestResponse);
}

}  // namespace velto::binary_image_handlers
