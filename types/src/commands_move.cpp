// Moving, destruction and comparison of `Command`; see commands_copy.cpp.

#include "velto_types/commands.hpp"

namespace velto_types::commands {

VELTO_UNION_MOVE_MEMBERS(Command)

}  // namespace velto_types::commands
