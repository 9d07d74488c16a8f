#pragma once
// The `binary` commands.

#include "cli/cli_commands.hpp"
#include "handlers/exchange.hpp"

namespace velto::binary_image_handlers {

using shared::HandlerChannels;
using shared::HandlerResult;

HandlerResult add(const cli_commands::binary::Add& command, const HandlerChannels& channels);
HandlerResult tag(const cli_commands::Tag& command, const HandlerChannels& channels);
HandlerResult get(const cli_commands::ObjectGet& command, const HandlerChannels& channels);
HandlerResult program(const cli_commands::binary::Program& command, const HandlerChannels& channels);
HandlerResult set(const cli_commands::binary::Set& command, const HandlerChannels& channels);
HandlerResult remove(const cli_commands::ObjectRemove& command, const HandlerChannels& channels);

}  // namespace velto::binary_image_handlers
