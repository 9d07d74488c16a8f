#pragma once
// What the tag, removal and run commands of several families share: the
// selected UUID, and the requests built from the same-shaped command records.

#include <optional>
#include <utility>

#include <velto_client/api_requests.hpp>
#include <velto_types/types.hpp>

#include "cli/cli_commands.hpp"
#include "handlers/exchange.hpp"

namespace velto::family_commands {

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

// The expectation of the commands the device acknowledges without content:
// "Ok".
inline shared::Expected acknowledged() { return {{shared::HTTPResponse::Kind::EmptyResponse}}; }

}  // namespace velto::family_commands
