/*
 * Checks command-line values against their declared kind and builds the refusal text users see.
 * refusal sends each kind to its own check. Path only needs non-empty text. Every other kind must
 * first be valid UTF-8, and then Uuid, GpioIndex and U64 go to their parsers while InOut and OnOff
 * are compared against a fixed pair of words. Text, Flag, Count and List fall to the default and
 * pass. A failed parse is wrapped as "invalid value 'x' for 'shown': reason".
 */
#include "cli/value_parsers.hpp"

#include <limits>

#include <velto_types/text.hpp>
#include <velto_types/types.hpp>

namespace velto::cli::value_parsers {
namespace {

std::string invalid_value(std::string_view value, std::string_view shown) {
  return "invalid value '" + std::string(value) + "' for '" + std::string(shown) + "'";
}

}  // namespace

velto_types::Result<std::uint64_t, std::string> parse_u64(std::string_view text) {
  std::string_view digits = text;
  // The plus is stripped before the empty checks, so "" reports an empty string while "+" alone
  // reports an invalid digit.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (text.empty()) return velto_types::Unexpected{std::string("cannot parse integer from empty string")};
  if (digits.empty()) return velto_types::Unexpected{std::string("invalid digit found in string")};
  std::uint64_t value = 0;
  bool overflow = false;
  // Overflow is only remembered, not returned, so a later non-digit still wins:
  // "99999999999999999999x" reports an invalid digit rather than a number too large.
  for (const char c : digits) {
    if (c < '0' || c > '9') return velto_types::Unexpected{std::string("invalid digit found in string")};
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // This passes exactly when value*10+digit stays within the maximum. With value
    // 1844674407370955161 the limit is 1844674407370955161 for digit 5, which passes and gives the
    // maximum, and 1844674407370955160 for digit 6, which fails.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
    value = value * 10 + digit;
  }
  if (overflow) return velto_types::Unexpected{std::string("number too large to fit in target type")};
  return value;
}

velto_types::Result<std::size_t, std::string> parse_gpio_index(std::string_view text) {
  static_assert(sizeof(std::size_t) == sizeof(std::uint64_t), "the index is read as a 64-bit machine word");
  const auto number = parse_u64(text);
  // Every reading failure, overflow included, collapses into this one message; "+3" gives 3, while
  // "4" parses and then gets the range message.
  if (!number) return velto_types::Unexpected{std::string("Please enter a valid integer")};
  if (*number >= 4) return velto_types::Unexpected{std::string("GPIO index must be in the range 0-3")};
  return static_cast<std::size_t>(*number);
}

std::string_view possible_values(Kind kind) {
  switch (kind) {
    case Kind::InOut: return "in, out";
    case Kind::OnOff: return "on, off";
    default: return {};
  }
}

std::optional<std::string> refusal(Kind kind, std::string_view value, std::string_view shown) {
  if (kind == Kind::Path) {
    if (value.empty()) return "a value is required for '" + std::string(shown) + "' but none was supplied";
    return std::nullopt;
  }
  // Path has already returned, so only it accepts bytes that are not UTF-8; for every other kind
  // the UTF-8 message comes before any kind-specific one.
  if (!velto_types::text::valid_utf8(value)) return std::string("invalid UTF-8 was detected in one or more arguments");
  switch (kind) {
    case Kind::Uuid: {
      const auto uuid = velto_types::Uuid::parse(value);
      if (!uuid) return invalid_value(value, shown) + ": " + uuid.error();
      break;
    }
    case Kind::GpioIndex: {
      const auto index = parse_gpio_index(value);
      if (!index) return invalid_value(value, shown) + ": " + index.error();
      break;
    }
    case Kind::U64: {
      const auto number = parse_u64(value);
      if (!number) return invalid_value(value, shown) + ": " + number.error();
      break;
    }
    case Kind::InOut:
      if (value != "in" && value != "out") {
        return invalid_value(value, shown) + "\n  [possible values: " + std::string(possible_values(kind)) + "]";
      }
      break;
    case Kind::OnOff:
      if (value != "on" && value != "off") {
        return invalid_value(value, shown) + "\n  [possible values: " + std::string(possible_values(kind)) + "]";
      }
      break;
    default: break;
  }
  return std::nullopt;
}

}  // namespace velto::cli::value_parsers
