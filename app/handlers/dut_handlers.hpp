#pragma once
// The `dut` commands.

#include "handlers/exchange.hpp"

namespace velto::dut_handlers {

using shared::HandlerChannels;
using shared::HandlerResult;

HandlerResult restart(const HandlerChannels& channels);

}  // namespace velto::dut_handlers
