#pragma once
// The strict one-pass pull reader over a byte buffer, a text or a buffered file.
//
// Record, list and enum readers (see codec.hpp) drive it through a small set of
// operations; a tree reader (value.hpp) offers the same operations over an
// already parsed value, so one record reader serves both. Every failure throws
// ReadFailure with the exact message and the position of the point where the
// reader noticed it; the entry points turn it into an Error value.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "velto_types/json/error.hpp"
#include "velto_types/json/number.hpp"

namespace velto_types::json {

class Value;

enum class Form : std::uint8_t { Object, Array };
enum class EnumForm : std::uint8_t { String, Object };

// What becomes of a string longer than its reader can use (see
// TextReader::read_string with a bound).
enum class LongString : std::uint8_t {
  Skip,  // passed over to its closing quote, checked as a skipped string is
  Stop,  // left just after the byte that made it too long: the caller fails there
};

// A text a failed read names as what it expected; built only on failure.
struct Expected {
  std::string_view prefix;
  std::string_view name = {};
  std::string_view suffix = {};
  std::string text() const;
};

// An open file descriptor to read a document from (a pipe).
struct Descriptor {
  int fd = -1;
};

class TextReader {
 public:
  static constexpr bool positioned = true;
  static constexpr int max_depth = 128;
  // A file is read through a buffer of this many bytes, refilled as it empties.
  static constexpr std::size_t file_buffer_size = 64 * 1024;

  // A document held in memory. Strings must be valid UTF-8.
  explicit TextReader(std::string_view document);
  // A document read through a buffer, never whole.
  explicit TextReader(std::FILE* file);
  // The same from a descriptor, except that each refill takes what has
  // arrived rather than waiting for the buffer to fill: a stream is judged on
  // its first bytes while the rest is still on its way.
  explicit TextReader(Descriptor source);
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // Skips white space; the next byte, or -1 at the end of the input.
  int peek_ws() {
    for (;;) {
      if (cur_ == end_ && !refill()) return -1;
      const unsigned char c = *cur_;
      if (c > ' ') return c;  // most often no white space at all
      if (c == ' ' || c == '\t' || c == '\r') {
        ++cur_;
      } else if (c == '\n') {
        ++cur_;
        ++line_;
        line_start_ = offset();
        skip_indent();
      } else {
        return c;
      }
    }
  }

  // Scalars. Each reads the next value, or fails naming `expected`.
  std::string_view read_string(const Expected& expected);
  // A string its reader can use only up to `max` bytes long (a UUID's text).
  // A longer one is never held whole, however long it is: the view is then
  // longer than `max` (it holds the first max + 1 bytes, or views a plain
  // string where it stands in the input), and `long_string` says where the
  // reader is left.
  std::string_view read_string(const Expected& expected, std::size_t max, LongString long_string);
  bool read_bool(const Expected& expected);
  std::uint64_t read_unsigned(std::uint64_t max, const Expected& expected);
  // Reads a number of any kind (for wide integers).
  Number read_number(const Expected& expected);
  // Consumes a null literal when one is next.
  bool take_null();
  // Reads null, or fails with the invalid-type error expecting "unit".
  void read_unit();

  // The string of exactly `size` bytes that comes next, when it lies whole in
  // the buffer: its bytes after the opening quote, nothing taken; else null.
  // Only for a caller that checks every byte itself: none may be a quote, a
  // backslash, a control character or outside ASCII, or the string is not
  // this. Taken then with take_string_body.
  const char* peek_string_body(std::size_t size) {
    if (peek_ws() != '"' || static_cast<std::size_t>(end_ - cur_) < size + 2 || cur_[size + 1] != '"') return nullptr;
    return reinterpret_cast<const char*>(cur_ + 1);
  }
  void take_string_body(std::size_t size) { cur_ += size + 2; }

  // Records, lists and maps.
  Form begin_record(const Expected& expected);
  void begin_array(const Expected& expected);
  void begin_object(const Expected& expected);
  bool next_key(bool& first, std::string_view& key);
  // A key its reader can use only up to `max` bytes long (a record's member
  // names, a UUID), taken as the bounded read_string takes a string.
  bool next_key(bool& first, std::string_view& key, std::size_t max, LongString long_key);
  void colon();
  void end_object();
  bool next_element(bool& first) {
    // Most often a comma with the next value right after it.
    if (!first && end_ - cur_ >= 2 && cur_[0] == ',' && cur_[1] > ' ' && cur_[1] != ']') {
      ++cur_;
      return true;
    }
    return next_element_carefully(first);
  }
  void end_array();
  void skip_value();

  // Enums: the variant text of either form. In the object form the key has been
  // read; the caller then calls colon(), reads the payload and end_enum_object().
  EnumForm begin_enum(std::string_view& variant);
  void end_enum_object();

  // The neutral tree of the next value (only the untagged reader needs one).
  Value read_tree(bool keep_duplicate_keys);

  // Only white space may follow the document's value.
  void end_document();

  // Failures named by the record and enum readers.
  [[noreturn]] void fail_missing_field(std::string_view key);
  [[noreturn]] void fail_duplicate_field(std::string_view key);
  [[noreturn]] void fail_short_array(std::uint64_t count, std::string expected);
  // A failure found after the current value was consumed.
  [[noreturn]] void fail(std::string message);

 private:
  struct FileSource;
  class Utf8Check;

  std::uint64_t offset() const { return base_ + static_cast<std::uint64_t>(cur_ - begin_); }
  // The spaces that indent a line of a pretty document, up to eight at once.
  void skip_indent() {
    if constexpr (std::endian::native == std::endian::little) {
      while (end_ - cur_ >= 8) {
        std::uint64_t w;
        std::memcpy(&w, cur_, sizeof w);
        const std::uint64_t other = w ^ 0x2020202020202020ull;  // zero bytes where the spaces are
        if (other != 0) {
          cur_ += __builtin_ctzll(other) / 8;
          return;
        }
        cur_ += 8;
      }
    }
  }
  bool refill();
  int peek() { return (cur_ != end_ || refill()) ? *cur_ : -1; }
  int next() {
    const int c = peek();
    if (c >= 0) ++cur_;
    return c;
  }

  Position position_consumed() const;
  Position position_peeked();
  [[noreturn]] void fail_at_consumed(std::string_view message);
  [[noreturn]] void fail_at_peeked(std::string_view message);
  [[noreturn]] void fail_invalid_type_at_peek(const Expected& expected);

  int open_container(std::string_view accepted, const Expected& expected);
  void enter_nested();
  void leave_nested() { ++remaining_depth_; }
  void parse_ident(std::string_view rest);
  // The string whose opening quote was taken: a view of the input where it
  // stands, or of scratch_ when it had to be unescaped or crossed a refill.
  // Valid until the reader's next call.
  std::string_view parse_string();
  // The same, for a string of at most `max` bytes (see the bounded read_string).
  std::string_view parse_string(std::size_t max, LongString long_string);
  // Both, past the plain ASCII run [start, run_end) that did not end the string.
  std::string_view parse_string_slowly(const unsigned char* start, const unsigned char* run_end, std::size_t max,
                                       LongString long_string);
  // A key's opening quote, after the comma or the object's opening brace;
  // false at the end of the object.
  bool take_key_quote(bool& first);
  bool next_element_carefully(bool& first);
  bool skip_container_quickly();
  bool skip_value_quickly();
  void skip_string();
  // The rest of a skipped string, its bytes so far checked by `utf8`.
  void skip_string_rest(Utf8Check& utf8);
  void parse_escape(std::string& out);
  void skip_escape();
  std::uint32_t parse_unicode_escape();
  std::uint16_t parse_hex4();
  Number parse_number(bool compute);
  Value parse_tree(bool keep_duplicate_keys);

  const unsigned char* begin_ = nullptr;
  const unsigned char* cur_ = nullptr;
  const unsigned char* end_ = nullptr;
  std::uint64_t base_ = 0;  // offset of begin_ in the whole input
  std::uint64_t line_ = 1;
  std::uint64_t line_start_ = 0;  // offset just after the last line feed
  int remaining_depth_ = max_depth;
  std::string scratch_;
  std::string number_text_;
  std::unique_ptr<FileSource> file_;
};

}  // namespace velto_types::json
