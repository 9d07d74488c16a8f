#pragma once
// The `suite-run` commands: test-suite runs listed and removed.

#include "cli/cli_commands.hpp"
#include "handlers/exchange.hpp"

namespace velto::test_suite_run_handlers {

using shared::HandlerChannels;
using shared::HandlerResult;

HandlerResult get(const cli_commands::suite_run::Get& command, const HandlerChannels& channels);
HandlerResult remove(const cli_commands::suite_run::Remove& command, const HandlerChannels& channels);

}  // namespace velto::test_suite_run_handlers
