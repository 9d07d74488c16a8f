// Copying of `Command`. Each copy member compiles a copy of every one of the
// 129 payloads into the variant, so they have a source file of their own;
// the moving members are in commands_move.cpp.

#include "velto_types/commands.hpp"

namespace velto_types::commands {

VELTO_UNION_COPY_MEMBERS(Command)

}  // namespace velto_types::commands
