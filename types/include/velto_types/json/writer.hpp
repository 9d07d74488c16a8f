#pragma once
// The JSON writers: compact (no white space at all, for request bodies) and
// pretty (two-space indent, for everything printed).

#include <cstddef>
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

  // Where a streaming writer hands its text, in order, piece by piece.
  class Sink {
   public:
    virtual void write(std::string_view text) = 0;

   protected:
    ~Sink() = default;
  };

  // Appends all of the text to `out`.
  Writer(std::string& out, Style style) : out_(out), pretty_(style == Style::Pretty) {}

  // Streams: `buffer` collects the text and is handed to `sink` and emptied
  // whenever it holds `flush_at` bytes or more, so a large value never exists
  // as one text. `flush()` hands over the rest.
  Writer(std::string& buffer, Style style, Sink& sink, std::size_t flush_at)
      : out_(buffer), pretty_(style == Style::Pretty), sink_(&sink), flush_at_(flush_at) {}

  void null() { out_ += "null"; }
  void boolean(bool b) { out_ += b ? "true" : "false"; }
  void unsigned_integer(std::uint64_t v);
  void unsigned_integer(U128 v);
  void signed_integer(std::int64_t v);
  // The shortest text that reads back as `v` ("2.5", "-0.0", "1e21").
  void floating_point(double v);
  void string(std::string_view s);

  void begin_object() { open('{'); }
  void key(std::string_view k);
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void element();
  void end_array() { close(']'); }

  // Hands what is buffered to the sink (nothing to do without one).
  void flush();

 private:
  void open(char c);
  void close(char c);
  void separator();

  std::string& out_;
  bool pretty_;
  Sink* sink_ = nullptr;
  std::size_t flush_at_ = 0;
  std::vector<bool> has_value_;  // per open container
};

// Escapes `s` as the text of a JSON string (without the quotes).
void append_escaped(std::string& out, std::string_view s);

class Value;

// Writes a parsed tree (json/value.hpp); object members come out in ascending
// byte order of their keys, whatever order they were read in.
void write_tree(Writer& w, const Value& value);

}  // namespace velto_types::json
