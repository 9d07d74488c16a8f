/*
 * Implements the binary-program handlers. Each builds its request from the command record and
 * hands it to request_and_print, which sends it, waits for the reply and prints the reply kinds
 * listed as expected.
 */
#include "handlers/binary_image_program_handlers.hpp"

#include "handlers/command_arguments.hpp"
#include "shared/request_and_print.hpp"

namespace velto::binary_image_program_handlers {

namespace {
namespace requests = velto_client::api_requests;
using requests::ApiRequest;
using Reply = velto_types::http_responses::HTTPResponse::Kind;
constexpr std::string_view log_target = "velto::binary_image_program_handlers";
}  // namespace

// The UUID comes from the positional argument or else the option; either of the two program
// listing kinds is accepted and printed as JSON.
CommandOutcome get(const cli_commands::binary_program::Get& command, const HandlerChannels& channels) {
  requests::BinaryImageProgramGet payload{command_arguments::selected_uuid(command), command.filter, command.all,
                                          command.long_};
  return shared::request_and_print(channels, log_target, "Getting binary image run(s)...",
                                   ApiRequest::make<ApiRequest::Kind::BinaryImageProgramGet>(std::move(payload)),
                                   std::nullopt,
                                   {{Reply::BinaryImageProgramsResponse, Reply::BinaryImageProgramsDataResponse}});
}

// Only an empty HTTP reply is expected, and EmptyShown::Nothing keeps it from printing Ok after
// the text.
CommandOutcome stdout(const cli_commands::Stdout& command, const HandlerChannels& channels) {
  // The output comes as a text reply, which the exchange prints.
  return shared::request_and_print(
      channels, log_target, "Getting binary image run stdout...",
      ApiRequest::make<ApiRequest::Kind::BinaryImageProgramStdout>(requests::BinaryImageProgramStdout{command.uuid}),
      std::nullopt, {{Reply::EmptyResponse}, shared::EmptyShown::Nothing});
}

// Success is judged against shared::acknowledged(), the same expectation the binary removal and
// tag commands use.
CommandOutcome remove(const cli_commands::binary_program::Remove& command, const HandlerChannels& channels) {
  requests::BinaryImageProgramRemove payload{command_arguments::selected_uuid(command), command.filter, command.all};
  return shared::request_and_print(channels, log_target, "Remove binary image program(s)...",
                                   ApiRequest::make<ApiRequest::Kind::BinaryImageProgramRemove>(std::move(payload)),
                                   std::nullopt, shared::acknowledged());
}

}  // namespace velto::binary_image_program_handlers
