#pragma once
// The `suite-run` commands: test-suite runs listed and removed.

#include "cli/cli_commands.hpp"
#include "shared/command_handler.hpp"

namespace velto::test_suite_run_handlers {

using shared::CommandOutcome;
using shared::HandlerChannels;

CommandOutcome get(const cli_commands::suite_run::Get& command, const HandlerChannels& channels);
CommandOutcome remove(const cli_commands::suite_run::Remove& command, const HandlerChannels& channels);

}  // namespace velto::test_suite_run_handlers
