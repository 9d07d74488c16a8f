#pragma once
// The JSON writers: compact (no white space at all, for request bodies) and
// pretty (two-space indent, for everything printed).
//
// Text is written through a pointer into a buffer, with one check for room
// per value rather than per character: a listing of tens of megabytes is
// printed value by value, and its keys, UUIDs and instants are copied or
// formatted straight into the buffer.

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace velto_types {
// u128, written in full decimal.
__extension__ typedef unsigned __int128 U128;
}  // namespace velto_types

namespace velto_types::json {

// Whether `text` holds a byte that a JSON string escapes (a control
// character, '"' or '\\').
constexpr bool needs_escape(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || c == '"' || c == '\\') return true;
  }
  return false;
}

namespace detail {
// A line end and then the indentation of the deepest levels one line takes
// in a single copy; deeper lines take it in several.
inline constexpr auto line_start = [] {
  std::array<char, 129> text{};
  text[0] = '\n';
  for (std::size_t i = 1; i < text.size(); ++i) text[i] = ' ';
  return text;
}();
}  // namespace detail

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

  // The room every buffer keeps for one value of bounded size (a number, a
  // UUID, an instant, a short key with its indentation): such a value is
  // written after a single check.
  static constexpr std::size_t piece_room = 128;

  // Appends the text to `out`. `out` holds all of it whenever no object or
  // array is open (after each whole value) and after `flush()`; while one is
  // open, its tail is the writer's work space.
  Writer(std::string& out, Style style);

  // Streams through a buffer of its own of `buffer_size` bytes (at least
  // `piece_room`), handed to `sink` whenever the next value does not fit, so
  // a large value never exists as one text and memory stays flat. `flush()`
  // hands over the rest.
  Writer(Style style, Sink& sink, std::size_t buffer_size);

  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer();

  void null() { fixed("null", 4); }
  void boolean(bool b) { b ? fixed("true", 4) : fixed("false", 5); }
  void unsigned_integer(std::uint64_t v);
  void unsigned_integer(U128 v);
  void signed_integer(std::int64_t v);
  // The shortest text that reads back as `v` ("2.5", "-0.0", "1e21").
  void floating_point(double v);
  void string(std::string_view s);
  // A string whose text needs no escape (`needs_escape` is false, known to
  // the caller when it is compiled): copied as it is.
  void unescaped_string(std::string_view s);
  // A string of at most `Max` bytes that needs no escape, formatted in place
  // by `put(char* at)`, which returns the end of what it wrote.
  template <std::size_t Max, class Put>
  void formatted_string(Put&& put);

  void begin_object() { open('{'); }
  void key(std::string_view k);
  // A key that needs no escape, like `unescaped_string`.
  void unescaped_key(std::string_view k);
  // A key of at most `Max` bytes that needs no escape, formatted in place
  // like `formatted_string`.
  template <std::size_t Max, class Put>
  void formatted_key(Put&& put);
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void element() { separator(); }
  void end_array() { close(']'); }

  // Appends `text` as it is, outside any value (a line end after one).
  void raw(std::string_view text);

  // Hands what is buffered to the sink; settles the text of `out`.
  void flush();

 private:
  // At least `n` bytes of room at `pos_` (`n` at most the buffer's size when
  // streaming): hands the buffer over, or grows `out`, when there is less.
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - pos_) < n) [[unlikely]]
      make_room(n);
    return pos_;
  }
  void make_room(std::size_t n);
  // Copies `n` bytes of any length, across as many hand-overs as it takes.
  void put(const char* data, std::size_t n);
  void fixed(const char* text, std::size_t n) {
    std::memcpy(room(n), text, n);
    pos_ += n;
    value_done();
  }
  // After every value: a whole value at the top level settles `out`.
  void value_done() {
    if (depth_ == 0) [[unlikely]]
      settle();
  }
  void settle();

  void open(char c);
  void close(char c);
  void separator() {
    const std::size_t n = separator_size();
    if (n > piece_room) [[unlikely]]
      return deep_separator();
    pos_ = put_separator(room(n));
  }
  void deep_separator();
  // Writes the separator before a member or element (a comma unless it is
  // the first, and in pretty text a line end and the indentation) at `p`,
  // which has room for it; returns its end.
  char* put_separator(char* p) {
    if (!first_) *p++ = ',';
    first_ = false;
    if (pretty_) {
      const std::size_t n = 1 + 2 * depth_;
      std::memcpy(p, detail::line_start.data(), n);
      p += n;
    }
    return p;
  }
  void long_key(std::string_view k);
  std::size_t separator_size() const { return 1 + (pretty_ ? 1 + 2 * depth_ : 0); }
  // A line end and the indentation of the current depth, however deep.
  void line_break();
  // The colon after a key (with a space in pretty text) at `p`, which has
  // room for it; returns its end.
  char* put_colon(char* p) const {
    *p++ = ':';
    if (pretty_) *p++ = ' ';
    return p;
  }

  char* pos_ = nullptr;  // where the next byte goes
  char* end_ = nullptr;  // end of the room
  std::size_t depth_ = 0;
  bool first_ = true;  // the innermost open container has no member or element yet
  bool pretty_;
  std::string* out_ = nullptr;  // the text appended to, when not streaming
  Sink* sink_ = nullptr;
  std::unique_ptr<char[]> buffer_;  // when streaming
  std::size_t buffer_size_ = 0;
  // Strings longer than this are written in slices of this many bytes, each
  // with room for every byte escaped.
  std::size_t slice_ = 0;
};

inline void Writer::unescaped_key(std::string_view k) {
  assert(!needs_escape(k));
  const std::size_t n = separator_size() + k.size() + 4;
  if (n > piece_room) [[unlikely]]
    return long_key(k);
  char* p = put_separator(room(n));
  *p++ = '"';
  std::memcpy(p, k.data(), k.size());
  p += k.size();
  *p++ = '"';
  pos_ = put_colon(p);
}

template <std::size_t Max, class Put>
void Writer::formatted_string(Put&& put) {
  static_assert(Max + 2 <= piece_room);
  char* p = room(Max + 2);
  *p++ = '"';
  p = put(p);
  *p++ = '"';
  pos_ = p;
  value_done();
}

template <std::size_t Max, class Put>
void Writer::formatted_key(Put&& put) {
  static_assert(Max + 4 <= piece_room);
  const std::size_t separator = separator_size();
  char* p = nullptr;
  if (separator + Max + 4 > piece_room) [[unlikely]] {
    this->separator();
    p = room(Max + 4);
  } else {
    p = put_separator(room(separator + Max + 4));
  }
  *p++ = '"';
  p = put(p);
  *p++ = '"';
  pos_ = put_colon(p);
}

// Escapes `s` as the text of a JSON string (without the quotes).
void append_escaped(std::string& out, std::string_view s);

class Value;

// Writes a parsed tree (json/value.hpp); object members come out in ascending
// byte order of their keys, whatever order they were read in.
void write_tree(Writer& w, const Value& value);

}  // namespace velto_types::json
