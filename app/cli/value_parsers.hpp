#pragma once
// The strict readers of argument values: what a value of each kind must look
// like, and the message that refuses one that does not. They accept less than
// CLI11's own conversions would (no sign but a leading plus, no spaces, no
// other bases, no other letter case), and their messages are the ones users
// see after "error: ".

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velto_types/result.hpp"

namespace velto::cli::value_parsers {

// What an argument takes: a value of one kind, or no value at all.
enum class Kind : std::uint8_t {
  Text,       // any UTF-8 text, the empty text included
  Path,       // any non-empty argument, UTF-8 or not
  Uuid,       // a UUID text
  Flag,       // no value; refuses a repeat
  Count,      // no value; repeatable
  GpioIndex,  // 0..3
  InOut,      // "in" or "out"
  OnOff,      // "on" or "off"
  U64,        // unsigned 64-bit
  List,       // one or more values per occurrence, each split at spaces; repeatable
};

// Reads the value of `--index`: decimal digits with an optional leading plus,
// nothing else, in 0..3. The error is the message shown to the user.
velto_types::Result<std::size_t, std::string> parse_gpio_index(std::string_view text);

// Reads a time-out: decimal digits with an optional leading plus, up to
// 18446744073709551615. The error is the reason shown to the user.
velto_types::Result<std::uint64_t, std::string> parse_u64(std::string_view text);

// The values a kind accepts, in declaration order, as help and refusals list
// them ("in, out"); empty for a kind that accepts more than a fixed few.
std::string_view possible_values(Kind kind);

// Checks one value of an argument of `kind` as typed on the command line.
// `shown` is the argument as messages name it ("--index <INDEX>"). Nothing
// when the value is accepted, else the message of the usage error.
std::optional<std::string> refusal(Kind kind, std::string_view value, std::string_view shown);

}  // namespace velto::cli::value_parsers
