#pragma once
// Which command handler serves a parsed command: every family and every
// subcommand is matched by the compiler, so a command without a handler does
// not build.

#include "cli/cli_commands.hpp"
#include "shared/command_handler.hpp"

namespace velto::command_dispatch {

// Runs the handler of `command`. `config` has none here (the program entry
// serves it before any channel exists): it is reported as unimplemented.
shared::CommandOutcome dispatch(const cli_commands::CLICommands& command, const shared::HandlerChannels& channels);

}  // namespace velto::command_dispatch
