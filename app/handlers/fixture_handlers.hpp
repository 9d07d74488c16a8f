#pragma once
// The `fixture` commands: direction and level of the four GPIO lines, and
// the restart.

#include "cli/cli_commands.hpp"
#include "handlers/exchange.hpp"

namespace velto::fixture_handlers {

using shared::HandlerChannels;
using shared::HandlerResult;

HandlerResult set_gpio_direction(const cli_commands::fixture::SetGpioDirection& command,
                                 const HandlerChannels& channels);
HandlerResult get_gpio_direction(const cli_commands::fixture::GetGpioDirection& command,
                                 const HandlerChannels& channels);
HandlerResult set_gpio(const cli_commands::fixture::SetGpio& command, const HandlerChannels& channels);
HandlerResult get_gpio(const cli_commands::fixture::GetGpio& command, const HandlerChannels& channels);
HandlerResult restart(const HandlerChannels& channels);

}  // namespace velto::fixture_handlers
