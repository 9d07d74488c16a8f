#pragma once
// The `script-run` commands: test-script runs listed, their output and
// results, their removal.

#include "cli/cli_commands.hpp"
#include "shared/command_handler.hpp"

namespace velto::test_script_run_handlers {

using shared::CommandOutcome;
using shared::HandlerChannels;

CommandOutcome get(const cli_commands::script_run::Get& command, const HandlerChannels& channels);
CommandOutcome stdout(const cli_commands::Stdout& command, const HandlerChannels& channels);
CommandOutcome results(const cli_commands::script_run::Results& command, const HandlerChannels& channels);
CommandOutcome remove(const cli_commands::script_run::Remove& command, const HandlerChannels& channels);

}  // namespace velto::test_script_run_handlers
