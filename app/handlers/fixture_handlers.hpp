#pragma once
// The `fixture` commands: direction and level of the four GPIO lines, and
// the restart.

#include "cli/cli_commands.hpp"
#include "shared/command_handler.hpp"

namespace velto::fixture_handlers {

using shared::CommandOutcome;
using shared::HandlerChannels;

CommandOutcome set_gpio_direction(const cli_commands::fixture::SetGpioDirection& command,
                                  const HandlerChannels& channels);
CommandOutcome get_gpio_direction(const cli_commands::fixture::GetGpioDirection& command,
                                  const HandlerChannels& channels);
CommandOutcome set_gpio(const cli_commands::fixture::SetGpio& command, const HandlerChannels& channels);
CommandOutcome get_gpio(const cli_commands::fixture::GetGpio& command, const HandlerChannels& channels);
CommandOutcome restart(const HandlerChannels& channels);

}  // namespace velto::fixture_handlers
