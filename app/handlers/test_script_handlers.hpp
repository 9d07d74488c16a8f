#pragma once
// The `script` commands.

#include "cli/cli_commands.hpp"
#include "handlers/exchange.hpp"

namespace velto::test_script_handlers {

using shared::HandlerChannels;
using shared::HandlerResult;

HandlerResult tag(const cli_commands::Tag& command, const HandlerChannels& channels);
HandlerResult remove(const cli_commands::ObjectRemove& command, const HandlerChannels& channels);

}  // namespace velto::test_script_handlers
