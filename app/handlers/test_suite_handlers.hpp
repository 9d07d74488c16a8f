#pragma once
// The `suite` commands: add a suite from a bundle, list suites or fetch one,
// build a bundle locally (in the client thread), run a suite, change its
// tags and remove suites.

#include "cli/cli_commands.hpp"
#include "shared/command_handler.hpp"

namespace velto::test_suite_handlers {

using shared::CommandOutcome;
using shared::HandlerChannels;

CommandOutcome tag(const cli_commands::Tag& command, const HandlerChannels& channels);
CommandOutcome remove(const cli_commands::suite::Remove& command, const HandlerChannels& channels);
CommandOutcome add(const cli_commands::suite::Add& command, const HandlerChannels& channels);
CommandOutcome get(const cli_commands::suite::Get& command, const HandlerChannels& channels);
CommandOutcome build(const cli_commands::suite::Build& command, const HandlerChannels& channels);
CommandOutcome run(const cli_commands::suite::Run& command, const HandlerChannels& channels);

}  // namespace velto::test_suite_handlers
