#pragma once
// The one error a JSON read or write can produce.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velto_types::json {

struct Position {
  std::uint64_t line;
  std::uint64_t column;
  friend bool operator==(const Position&, const Position&) = default;
};

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, Position position) : message_(std::move(message)), position_(position) {}

  // The message without its position.
  const std::string& message() const noexcept { return message_; }
  // Present when the value was read from a document (buffer, text or file).
  const std::optional<Position>& position() const noexcept { return position_; }
  // The full text: the message, then " at line L column C" when positioned.
  std::string to_string() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::string message_;
  std::optional<Position> position_;
};

// Raised inside a read and turned into an Error value at the read's entry point.
struct ReadFailure {
  Error error;
};

// The messages shared by every reader.
namespace msg {
inline constexpr std::string_view eof_list = "EOF while parsing a list";
inline constexpr std::string_view eof_object = "EOF while parsing an object";
inline constexpr std::string_view eof_string = "EOF while parsing a string";
inline constexpr std::string_view eof_value = "EOF while parsing a value";
inline constexpr std::string_view expected_colon = "expected `:`";
inline constexpr std::string_view expected_list_comma_or_end = "expected `,` or `]`";
inline constexpr std::string_view expected_object_comma_or_end = "expected `,` or `}`";
inline constexpr std::string_view expected_ident = "expected ident";
inline constexpr std::string_view expected_value = "expected value";
inline constexpr std::string_view invalid_escape = "invalid escape";
inline constexpr std::string_view invalid_number = "invalid number";
inline constexpr std::string_view number_out_of_range = "number out of range";
inline constexpr std::string_view invalid_unicode = "invalid unicode code point";
inline constexpr std::string_view control_character =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view key_must_be_string = "key must be a string";
inline constexpr std::string_view lone_surrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view trailing_comma = "trailing comma";
inline constexpr std::string_view trailing_characters = "trailing characters";
inline constexpr std::string_view unexpected_end_of_hex = "unexpected end of hex escape";
inline constexpr std::string_view recursion_limit = "recursion limit exceeded";

std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string invalid_length(std::uint64_t count, std::string_view expected);
std::string invalid_type(std::string_view unexpected, std::string_view expected);
std::string invalid_value(std::string_view unexpected, std::string_view expected);
// `names` lists every accepted text in declaration order.
std::string unknown_variant(std::string_view text, const std::string_view* names, std::size_t count);
}  // namespace msg

}  // namespace velto_types::json
