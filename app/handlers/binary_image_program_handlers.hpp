#pragma once
// The `binary-program` commands: programming runs listed, their output, their
// removal.

#include "cli/cli_commands.hpp"
#include "handlers/exchange.hpp"

namespace velto::binary_image_program_handlers {

using shared::HandlerChannels;
using shared::HandlerResult;

HandlerResult get(const cli_commands::binary_program::Get& command, const HandlerChannels& channels);
HandlerResult stdout(const cli_commands::Stdout& command, const HandlerChannels& channels);
HandlerResult remove(const cli_commands::binary_program::Remove& command, const HandlerChannels& channels);

}  // namespace velto::binary_image_program_handlers
