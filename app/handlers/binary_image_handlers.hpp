/*
 * Declares the binary-image handlers; each takes its parsed command record and the shared channels
 * and returns the command's outcome.
 */
#pragma once
// The `binary` commands.

#include "cli/cli_commands.hpp"
#include "shared/command_handler.hpp"

namespace velto::binary_image_handlers {

using shared::CommandOutcome;
using shared::HandlerChannels;

CommandOutcome add(const cli_commands::binary::Add& command, const HandlerChannels& channels);
// tag, get and remove take the records shared with other families (Tag, ObjectGet, ObjectRemove)
// rather than binary-specific ones.
CommandOutcome tag(const cli_commands::Tag& command, const HandlerChannels& channels);
CommandOutcome get(const cli_commands::ObjectGet& command, const HandlerChannels& channels);
CommandOutcome program(const cli_commands::binary::Program& command, const HandlerChannels& channels);
CommandOutcome set(const cli_commands::binary::Set& command, const HandlerChannels& channels);
CommandOutcome remove(const cli_commands::ObjectRemove& command, const HandlerChannels& channels);

}  // namespace velto::binary_image_handlers
