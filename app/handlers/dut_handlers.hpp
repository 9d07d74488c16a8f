#pragma once
// The `dut` commands.

#include "shared/command_handler.hpp"

namespace velto::dut_handlers {

using shared::CommandOutcome;
using shared::HandlerChannels;

CommandOutcome restart(const HandlerChannels& channels);

}  // namespace velto::dut_handlers
