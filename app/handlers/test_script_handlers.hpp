#pragma once
// The `script` commands: upload, tags, listing and download, replacement,
// removal, check and run of test scripts.

#include "cli/cli_commands.hpp"
#include "shared/command_handler.hpp"

namespace velto::test_script_handlers {

using shared::CommandOutcome;
using shared::HandlerChannels;

CommandOutcome tag(const cli_commands::Tag& command, const HandlerChannels& channels);
CommandOutcome remove(const cli_commands::ObjectRemove& command, const HandlerChannels& channels);
CommandOutcome add(const cli_commands::script::Add& args, const HandlerChannels& channels);
// A UUID without `--file` and without `--long` is refused before anything is
// sent: "ERROR: File name must be specified ..." and exit code 3.
CommandOutcome get(const cli_commands::ObjectGet& args, const HandlerChannels& channels);
CommandOutcome set(const cli_commands::script::Set& args, const HandlerChannels& channels);
CommandOutcome check(const cli_commands::script::Check& args, const HandlerChannels& channels);
// The only `script` command with a time-out: it sets the reply's deadline.
CommandOutcome run(const cli_commands::script::Run& args, const HandlerChannels& channels);

}  // namespace velto::test_script_handlers
