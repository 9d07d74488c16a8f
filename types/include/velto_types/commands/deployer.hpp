#pragma once
// Payloads of the commands on the named deployer configurations: the same
// records as the DUT configuration commands, as types of their own.

#include "velto_types/commands/dut.hpp"

namespace velto_types::commands::deployer {

struct Family;
using SetConfig = detail::SetConfig<Family>;
using GetConfig = detail::GetConfig<Family>;
using RemoveConfig = detail::RemoveConfig<Family>;
using AddConfig = detail::AddConfig<Family>;
using GetConfigs = detail::GetConfigs<Family>;
using RemoveConfigs = detail::RemoveConfigs<Family>;

}  // namespace velto_types::commands::deployer
