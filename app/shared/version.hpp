#pragma once
// The program's version text.

#include <string_view>

namespace velto::shared {

// The version shown by -V/--version: release and short commit id.
inline constexpr std::string_view VERSION = VELTO_VERSION " (" VELTO_VERSION_SHA ")";

}  // namespace velto::shared
