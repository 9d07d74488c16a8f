#pragma once
// What the commands of several families read alike from their same-shaped
// command records: the selected UUID, the tag request, and the refusal of a
// get by UUID that names no file.

#include <cstdint>
#include <optional>

#include <velto_client/api_requests.hpp>
#include <velto_types/types.hpp>

#include "cli/cli_commands.hpp"
#include "shared/print.hpp"
#include "shared/return_code.hpp"

namespace velto::command_arguments {

// The UUID a get or remove acts on: the positional one when given, else the
// option's, else none.
template <class Command>
std::optional<velto_types::Uuid> selected_uuid(const Command& command) {
  return command.uuid_positional ? command.uuid_positional : command.uuid;
}

// The tag request of a family (`TestScriptTag`, ...), lists in command-line order.
template <velto_client::api_requests::ApiRequest::Kind K, class Payload>
velto_client::api_requests::ApiRequest tag_request(const cli_commands::Tag& command) {
  return velto_client::api_requests::ApiRequest::make<K>(Payload{command.uuid, command.add, command.remove});
}

// A get by UUID names either a file to download into or the long form; a
// command line with neither is refused before any request.
template <class Command>
bool get_by_uuid_without_file(const Command& command) {
  return selected_uuid(command) && !command.file && !command.long_.value_or(false);
}

// The refusal: its line on standard error, and exit code 3.
inline std::uint32_t refuse_get_by_uuid_without_file() {
  shared::write_stderr("ERROR: File name must be specified when getting by UUID and not viewing long output\n");
  return shared::outcome_code(shared::Ending::Refused);
}

}  // namespace velto::command_arguments
