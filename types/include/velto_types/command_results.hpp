#pragma once
// The outcome of a finished command and the completion record that ties it to
// the command. Completions arrive as events and inside request-status replies.

#include <string>

#include "velto_types/commands.hpp"
#include "velto_types/error.hpp"
#include "velto_types/json/codec.hpp"

namespace velto_types::enums {

#define VELTO_COMMAND_RESULT_VARIANTS(X) \
  X(Success, std::string)                \
  X(Error, ::velto_types::error::VeltoError)

// Success with a text, or failure with the device's error record. On the wire
// {"success": text} or {"error": record}; the variant names print as declared.
struct CommandResult {
  VELTO_UNION_OUT_OF_LINE(CommandResult, External, VELTO_COMMAND_RESULT_VARIANTS)

  // The wire keys, in declaration order.
  static constexpr std::string_view wire_keys[] = {"success", "error"};
};

}  // namespace velto_types::enums

namespace velto_types::events {

// `event_type` is never read: every read record holds "commandCompleted".
struct CommandCompleted {
  std::string event_type = "commandCompleted";
  commands::Command command;
  enums::CommandResult result;

  VELTO_RECORD(CommandCompleted, (event_type, "eventType", json::not_read), (command, "command"), (result, "result"))
};

}  // namespace velto_types::events

namespace velto_types::json {

// Tagged by the lower-case wire keys, unlike the generic tagged union, which
// uses the variant names on the wire too.
template <>
struct Codec<enums::CommandResult> {
  static Expected expected() { return {"enum CommandResult"}; }
  static void read(TextReader& r, enums::CommandResult& out);
  static void read(ValueReader& r, enums::CommandResult& out);
  static void write(Writer& w, const enums::CommandResult& v);
  static void debug(debug::Writer& d, const enums::CommandResult& v);
};

}  // namespace velto_types::json
