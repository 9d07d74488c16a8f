#pragma once
// The `binary-program` commands: programming runs listed, their output, their
// removal.

#include "cli/cli_commands.hpp"
#include "shared/command_handler.hpp"

namespace velto::binary_image_program_handlers {

using shared::CommandOutcome;
using shared::HandlerChannels;

CommandOutcome get(const cli_commands::binary_program::Get& command, const HandlerChannels& channels);
CommandOutcome stdout(const cli_commands::Stdout& command, const HandlerChannels& channels);
CommandOutcome remove(const cli_commands::binary_program::Remove& command, const HandlerChannels& channels);

}  // namespace velto::binary_image_program_handlers
