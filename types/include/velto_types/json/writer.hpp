#pragma once
// The JSON writers: compact (no white space at all, for request bodies) and
// pretty (two-space indent, for everything printed).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velto_types {
// u128, written in full decimal.
__extension__ typedef unsigned __int128 U128;
}  // namespace velto_types

namespace velto_types::json {

class Writer {
 public:
  enum class Style : std::uint8_t { Compact, Pretty };

  Writer(std::string& out, Style style) : out_(out), pretty_(style == Style::Pretty) {}

  void null() { out_ += "null"; }
  void boolean(bool b) { out_ += b ? "true" : "false"; }
  void unsigned_integer(std::uint64_t v);
  void unsigned_integer(U128 v);
  void string(std::string_view s);

  void begin_object() { open('{'); }
  void key(std::string_view k);
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void element();
  void end_array() { close(']'); }

 private:
  void open(char c);
  void close(char c);
  void separator();

  std::string& out_;
  bool pretty_;
  std::vector<bool> has_value_;  // per open container
};

// Escapes `s` as the text of a JSON string (without the quotes).
void append_escaped(std::string& out, std::string_view s);

}  // namespace velto_types::json
