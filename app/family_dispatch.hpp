#pragma once
// Which command handler serves a subcommand of the resource families.

#include <optional>

#include "cli/cli_commands.hpp"
#include "handlers/exchange.hpp"

namespace velto {

// Runs the handler of `command`; none for `system` and `config`, which are
// not served here.
std::optional<shared::HandlerResult> run_family_command(const cli_commands::CLICommands& command,
                                                        const shared::HandlerChannels& channels);

}  // namespace velto
