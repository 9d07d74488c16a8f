#pragma once
// The `script-run` commands: test-script runs listed, their output and
// results, their removal.

#include "cli/cli_commands.hpp"
#include "handlers/exchange.hpp"

namespace velto::test_script_run_handlers {

using shared::HandlerChannels;
using shared::HandlerResult;

HandlerResult get(const cli_commands::script_run::Get& command, const HandlerChannels& channels);
HandlerResult stdout(const cli_commands::Stdout& command, const HandlerChannels& channels);
HandlerResult results(const cli_commands::script_run::Results& command, const HandlerChannels& channels);
HandlerResult remove(const cli_commands::script_run::Remove& command, const HandlerChannels& channels);

}  // namespace velto::test_script_run_handlers
