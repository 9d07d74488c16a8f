#pragma once
// The `suite` commands.

#include "cli/cli_commands.hpp"
#include "handlers/exchange.hpp"

namespace velto::test_suite_handlers {

using shared::HandlerChannels;
using shared::HandlerResult;

HandlerResult tag(const cli_commands::Tag& command, const HandlerChannels& channels);
HandlerResult remove(const cli_commands::suite::Remove& command, const HandlerChannels& channels);

}  // namespace velto::test_suite_handlers
