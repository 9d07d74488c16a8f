#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "velto_types/json/reader.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "velto_types/debug.hpp"
#include "velto_types/json/value.hpp"
#include "velto_types/text.hpp"

namespace velto_types::json {

namespace {

// Bytes that end the fast scan of a string: the quote, the backslash and
// control characters.
constexpr std::array<bool, 256> make_string_stops() {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  t['"'] = true;
  t['\\'] = true;
  return t;
}
constexpr auto kStringStops = make_string_stops();

// The bytes that end a plain ASCII run in a string: the stops above and every
// byte from 0x80 on.
constexpr std::array<bool, 256> make_plain_stops() {
  std::array<bool, 256> t = make_string_stops();
  for (int c = 0x80; c < 0x100; ++c) t[static_cast<std::size_t>(c)] = true;
  return t;
}
constexpr auto kPlainStops = make_plain_stops();

// The first byte from `p` on that ends a plain ASCII run, or `end`. Sixteen
// bytes at a time where SSE2 is there: a stop is a quote, a backslash, or a
// byte that is below 0x20 as a signed byte (control characters, and every
// byte from 0x80 on). Then eight at a time: a word has a stop when one of its
// bytes is a quote or a backslash (a zero byte once XORed with it), is below
// 0x20, or has its high bit set.
[[gnu::always_inline]] inline const unsigned char* plain_ascii_end(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
  const __m128i quote16 = _mm_set1_epi8('"');
  const __m128i backslash16 = _mm_set1_epi8('\\');
  const __m128i space16 = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote16), _mm_cmpeq_epi8(v, backslash16)),
                                       _mm_cmplt_epi8(v, space16));
    const int mask = _mm_movemask_epi8(stops);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    const std::uint64_t quote = w ^ (ones * '"');
    const std::uint64_t backslash = w ^ (ones * '\\');
    const std::uint64_t stops =
        ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | ((w - ones * 0x20) & ~w) | w;
    if (stops & highs) break;
    p += 8;
  }
  while (p != end && !kPlainStops[*p]) ++p;
  return p;
}

constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string Expected::text() const {
  std::string s;
  s.reserve(prefix.size() + name.size() + suffix.size());
  s.append(prefix).append(name).append(suffix);
  return s;
}

std::string Error::to_string() const {
  if (!position_) return message_;
  return fmt::format("{} at line {} column {}", message_, position_->line, position_->column);
}

namespace msg {
std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }
std::string duplicate_field(std::string_view key) { return fmt::format("duplicate field `{}`", key); }
std::string invalid_length(std::uint64_t count, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", count, expected);
}
std::string invalid_type(std::string_view unexpected, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", unexpected, expected);
}
std::string invalid_value(std::string_view unexpected, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", unexpected, expected);
}
std::string unknown_variant(std::string_view text, const std::string_view* names, std::size_t count) {
  std::string s = fmt::format("unknown variant `{}`, expected ", text);
  if (count == 0) {
    s += "nothing";
  } else if (count == 1) {
    s += fmt::format("`{}`", names[0]);
  } else if (count == 2) {
    s += fmt::format("`{}` or `{}`", names[0], names[1]);
  } else {
    s += "one of ";
    for (std::size_t i = 0; i < count; ++i) {
      if (i) s += ", ";
      s += fmt::format("`{}`", names[i]);
    }
  }
  return s;
}
}  // namespace msg

std::string format_float(double value) {
  if (!std::isfinite(value)) return fmt::format("{}", value);
  std::string s = fmt::format("{}", value);
  if (auto e = s.find("e+"); e != std::string::npos) s.erase(e + 1, 1);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

std::string Number::unexpected() const {
  switch (kind) {
    case Kind::U64: return fmt::format("integer `{}`", u);
    case Kind::I64: return fmt::format("integer `{}`", i);
    case Kind::F64: break;
  }
  return fmt::format("floating point `{}`", format_float(f));
}

// A buffered file or descriptor: the reader sees one chunk at a time.
struct TextReader::FileSource {
  std::FILE* file = nullptr;  // else `fd`
  int fd = -1;
  std::unique_ptr<unsigned char[]> buffer;
  static constexpr std::size_t size = file_buffer_size;

  // Fills the buffer (a file) or takes what has arrived (a descriptor); 0 at
  // the end of the input.
  std::size_t read() {
    if (file != nullptr) {
      const std::size_t n = std::fread(buffer.get(), 1, size, file);
      if (n == 0 && std::ferror(file)) failed();
      return n;
    }
    for (;;) {
      const ssize_t n = ::read(fd, buffer.get(), size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) failed();
    }
  }

  [[noreturn]] static void failed() {
    throw ReadFailure{Error(fmt::format("I/O error while reading: {}", std::strerror(errno)))};
  }
};

TextReader::TextReader(std::string_view document)
    : begin_(reinterpret_cast<const unsigned char*>(document.data())), cur_(begin_), end_(begin_ + document.size()) {}

TextReader::TextReader(std::FILE* file) : file_(std::make_unique<FileSource>()) {
  file_->file = file;
  file_->buffer = std::make_unique<unsigned char[]>(FileSource::size);
  begin_ = cur_ = end_ = file_->buffer.get();
}

TextReader::TextReader(Descriptor source) : file_(std::make_unique<FileSource>()) {
  file_->fd = source.fd;
  file_->buffer = std::make_unique<unsigned char[]>(FileSource::size);
  begin_ = cur_ = end_ = file_->buffer.get();
}

TextReader::~TextReader() = default;

bool TextReader::refill() {
  if (!file_ || cur_ != end_) return cur_ != end_;
  base_ += static_cast<std::uint64_t>(end_ - begin_);
  begin_ = cur_ = end_ = file_->buffer.get();
  const std::size_t n = file_->read();
  end_ = begin_ + n;
  return n != 0;
}

Position TextReader::position_consumed() const { return {line_, offset() - line_start_}; }

Position TextReader::position_peeked() {
  const int c = peek();
  if (c < 0) return position_consumed();
  if (c == '\n') return {line_ + 1, 0};
  return {line_, offset() - line_start_ + 1};
}

void TextReader::fail_at_consumed(std::string_view message) {
  throw ReadFailure{Error(std::string(message), position_consumed())};
}

void TextReader::fail_at_peeked(std::string_view message) {
  throw ReadFailure{Error(std::string(message), position_peeked())};
}

void TextReader::fail(std::string message) { throw ReadFailure{Error(std::move(message), position_consumed())}; }

void TextReader::fail_missing_field(std::string_view key) { fail(msg::missing_field(key)); }

void TextReader::fail_duplicate_field(std::string_view key) {
  peek_ws();
  fail(msg::duplicate_field(key));
}

void TextReader::fail_short_array(std::uint64_t count, std::string expected) {
  // The closing bracket has been seen; it belongs to the failing value.
  if (peek_ws() == ']') ++cur_;
  fail(msg::invalid_length(count, expected));
}

void TextReader::enter_nested() {
  if (--remaining_depth_ == 0) fail_at_peeked(msg::recursion_limit);
}

void TextReader::parse_ident(std::string_view rest) {
  for (const char expected : rest) {
    const int c = next();
    if (c < 0) fail_at_consumed(msg::eof_value);
    if (c != static_cast<unsigned char>(expected)) fail_at_consumed(msg::expected_ident);
  }
}

void TextReader::fail_invalid_type_at_peek(const Expected& expected) {
  const int c = peek_ws();
  std::string unexpected;
  switch (c) {
    case 'n':
      ++cur_;
      parse_ident("ull");
      unexpected = "null";
      break;
    case 't':
      ++cur_;
      parse_ident("rue");
      unexpected = "boolean `true`";
      break;
    case 'f':
      ++cur_;
      parse_ident("alse");
      unexpected = "boolean `false`";
      break;
    case '"':
      ++cur_;
      unexpected = "string ";
      debug::append_str(unexpected, parse_string());
      break;
    case '[':
    case '{':
      // Seen but not taken: the opening byte counts in the position.
      throw ReadFailure{Error(msg::invalid_type(c == '[' ? "sequence" : "map", expected.text()), position_peeked())};
    default:
      if (c == '-' || is_digit(c)) {
        unexpected = parse_number(true).unexpected();
        break;
      }
      fail_at_peeked(msg::expected_value);
  }
  fail(msg::invalid_type(unexpected, expected.text()));
}

std::string_view TextReader::read_string(const Expected& expected) {
  const int c = peek_ws();
  if (c == '"') {
    ++cur_;
    return parse_string();
  }
  if (c < 0) fail_at_peeked(msg::eof_value);
  fail_invalid_type_at_peek(expected);
}

std::string_view TextReader::read_string(const Expected& expected, std::size_t max, LongString long_string) {
  const int c = peek_ws();
  if (c == '"') {
    ++cur_;
    return parse_string(max, long_string);
  }
  if (c < 0) fail_at_peeked(msg::eof_value);
  fail_invalid_type_at_peek(expected);
}

bool TextReader::read_bool(const Expected& expected) {
  const int c = peek_ws();
  if (c == 't') {
    ++cur_;
    parse_ident("rue");
    return true;
  }
  if (c == 'f') {
    ++cur_;
    parse_ident("alse");
    return false;
  }
  if (c < 0) fail_at_peeked(msg::eof_value);
  fail_invalid_type_at_peek(expected);
}

Number TextReader::read_number(const Expected& expected) {
  const int c = peek_ws();
  if (c == '-' || is_digit(c)) return parse_number(true);
  if (c < 0) fail_at_peeked(msg::eof_value);
  fail_invalid_type_at_peek(expected);
}

std::uint64_t TextReader::read_unsigned(std::uint64_t max, const Expected& expected) {
  const Number n = read_number(expected);
  switch (n.kind) {
    case Number::Kind::U64:
      if (n.u <= max) return n.u;
      [[fallthrough]];
    case Number::Kind::I64: fail(msg::invalid_value(n.unexpected(), expected.text()));
    case Number::Kind::F64: break;
  }
  fail(msg::invalid_type(n.unexpected(), expected.text()));
}

bool TextReader::take_null() {
  if (peek_ws() != 'n') return false;
  ++cur_;
  parse_ident("ull");
  return true;
}

void TextReader::read_unit() {
  const int c = peek_ws();
  if (c == 'n') {
    ++cur_;
    parse_ident("ull");
    return;
  }
  if (c < 0) fail_at_peeked(msg::eof_value);
  fail_invalid_type_at_peek(Expected{"unit"});
}

// Opens the container whose opening byte is one of `accepted`.
int TextReader::open_container(std::string_view accepted, const Expected& expected) {
  const int c = peek_ws();
  if (c >= 0 && accepted.find(static_cast<char>(c)) != std::string_view::npos) {
    enter_nested();
    ++cur_;
    return c;
  }
  if (c < 0) fail_at_peeked(msg::eof_value);
  fail_invalid_type_at_peek(expected);
}

Form TextReader::begin_record(const Expected& expected) {
  return open_container("{[", expected) == '{' ? Form::Object : Form::Array;
}

void TextReader::begin_array(const Expected& expected) { open_container("[", expected); }

void TextReader::begin_object(const Expected& expected) { open_container("{", expected); }

[[gnu::always_inline]] inline bool TextReader::take_key_quote(bool& first) {
  int c = peek_ws();
  if (c == '}') return false;
  if (c == ',' && !first) {
    ++cur_;
    c = peek_ws();
  } else if (c >= 0) {
    if (!first) fail_at_peeked(msg::expected_object_comma_or_end);
    first = false;
  } else {
    fail_at_peeked(msg::eof_object);
  }
  if (c == '"') {
    ++cur_;
    return true;
  }
  if (c == '}') fail_at_peeked(msg::trailing_comma);
  if (c < 0) fail_at_peeked(msg::eof_value);
  fail_at_peeked(msg::key_must_be_string);
}

bool TextReader::next_key(bool& first, std::string_view& key) {
  if (!take_key_quote(first)) return false;
  key = parse_string();
  return true;
}

bool TextReader::next_key(bool& first, std::string_view& key, std::size_t max, LongString long_key) {
  if (!take_key_quote(first)) return false;
  key = parse_string(max, long_key);
  return true;
}

void TextReader::colon() {
  const int c = peek_ws();
  if (c == ':') {
    ++cur_;
    return;
  }
  fail_at_peeked(c < 0 ? msg::eof_object : msg::expected_colon);
}

void TextReader::end_object() {
  const int c = peek_ws();
  if (c == '}') {
    ++cur_;
    leave_nested();
    return;
  }
  if (c == ',') fail_at_peeked(msg::trailing_comma);
  fail_at_peeked(c < 0 ? msg::eof_object : msg::trailing_characters);
}

bool TextReader::next_element_carefully(bool& first) {
  int c = peek_ws();
  if (c == ']') return false;
  if (c == ',' && !first) {
    ++cur_;
    c = peek_ws();
  } else if (c >= 0) {
    if (!first) fail_at_peeked(msg::expected_list_comma_or_end);
    first = false;
  } else {
    fail_at_peeked(msg::eof_list);
  }
  if (c == ']') fail_at_peeked(msg::trailing_comma);
  if (c < 0) fail_at_peeked(msg::eof_value);
  return true;
}

void TextReader::end_array() {
  const int c = peek_ws();
  if (c == ']') {
    ++cur_;
    leave_nested();
    return;
  }
  if (c == ',') {
    ++cur_;
    fail_at_peeked(peek_ws() == ']' ? msg::trailing_comma : msg::trailing_characters);
  }
  fail_at_peeked(c < 0 ? msg::eof_list : msg::trailing_characters);
}

EnumForm TextReader::begin_enum(std::string_view& variant) {
  const int c = peek_ws();
  if (c == '"') {
    ++cur_;
    variant = parse_string();
    return EnumForm::String;
  }
  if (c == '{') {
    enter_nested();
    ++cur_;
    variant = read_string(Expected{"variant identifier"});
    return EnumForm::Object;
  }
  fail_at_peeked(c < 0 ? msg::eof_value : msg::expected_value);
}

void TextReader::end_enum_object() {
  const int c = peek_ws();
  if (c == '}') {
    ++cur_;
    leave_nested();
    return;
  }
  // The peeked character (a comma, a second key) counts, as in every other
  // failure at a character looked at and not taken.
  fail_at_peeked(c < 0 ? msg::eof_object : msg::expected_value);
}

void TextReader::end_document() {
  if (peek_ws() >= 0) fail_at_peeked(msg::trailing_characters);
}

namespace {

// The bytes after the `u` of a \u escape: the end of a well-formed escape
// (a trailing surrogate's escape included after a leading one), or null.
const unsigned char* unicode_escape_end(const unsigned char* p, const unsigned char* end) {
  const auto hex4 = [&](const unsigned char* at) -> int {
    if (end - at < 4) return -1;
    int n = 0;
    for (int k = 0; k < 4; ++k) {
      const int h = text::hex_value(static_cast<char>(at[k]));
      if (h < 0) return -1;
      n = n << 4 | h;
    }
    return n;
  };
  const int n1 = hex4(p);
  if (n1 < 0 || (n1 >= 0xDC00 && n1 <= 0xDFFF)) return nullptr;
  if (n1 < 0xD800 || n1 > 0xDBFF) return p + 4;
  if (end - p < 6 || p[4] != '\\' || p[5] != 'u') return nullptr;
  const int n2 = hex4(p + 6);
  if (n2 < 0xDC00 || n2 > 0xDFFF) return nullptr;
  return p + 10;
}

// The byte after the closing quote of the string whose opening quote is
// before `p`, when the whole string is there and well-formed; else null.
const unsigned char* string_end(const unsigned char* p, const unsigned char* end) {
  for (;;) {
    p = plain_ascii_end(p, end);
    if (p == end) return nullptr;
    const unsigned char c = *p;
    if (c == '"') return p + 1;
    if (c == '\\') {
      if (end - p < 2) return nullptr;
      switch (p[1]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't': p += 2; continue;
        case 'u':
          p = unicode_escape_end(p + 2, end);
          if (p == nullptr) return nullptr;
          continue;
        default: return nullptr;
      }
    }
    if (c < 0x20) return nullptr;
    std::uint32_t cp = 0;
    const std::size_t length =
        text::decode_utf8({reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p)}, 0, cp);
    if (length == 0) return nullptr;
    p += length;
  }
}

// The byte after the number at `p`, when it is all there, well-formed and
// surely finite; else null.
const unsigned char* number_end(const unsigned char* p, const unsigned char* end) {
  if (*p == '-') ++p;
  if (p == end) return nullptr;
  std::int64_t magnitude = 0;  // digits before the point, plus the exponent
  if (*p == '0') {
    ++p;
  } else if (*p >= '1' && *p <= '9') {
    const unsigned char* const digits = p;
    while (p != end && is_digit(*p)) ++p;
    magnitude = p - digits;
  } else {
    return nullptr;
  }
  if (p != end && *p == '.') {
    const unsigned char* const digits = ++p;
    while (p != end && is_digit(*p)) ++p;
    if (p == digits) return nullptr;
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    const unsigned char* const digits = p;
    std::int64_t exponent = 0;
    for (; p != end && is_digit(*p); ++p) {
      if (exponent < 1'000'000) exponent = exponent * 10 + (*p - '0');
    }
    if (p == digits) return nullptr;
    magnitude += negative ? -exponent : exponent;
  }
  // A digit may follow in the next chunk of a file; a leading zero followed
  // by a digit is the careful reader's to report.
  if (p == end || is_digit(*p) || magnitude > 308) return nullptr;
  return p;
}

// The byte after the literal at `p` (null, true or false), when it is all
// there and a byte follows it; else null. Compared as one word.
const unsigned char* literal_end(const unsigned char* p, const unsigned char* end) {
  const auto word = [](const void* at) {
    std::uint32_t w;
    std::memcpy(&w, at, 4);
    return w;
  };
  if (end - p < 5) return nullptr;
  const std::uint32_t w = word(p);
  if (w == word("null") || w == word("true")) return p + 4;
  if (w == word("fals") && p[4] == 'e' && end - p > 5) return p + 5;
  return nullptr;
}

// The end of a short plain string, the common case, found with one load:
// the byte after its closing quote when the sixteen bytes from `p` (just
// after the opening quote) hold the whole string and it is plain ASCII;
// else null, and the full scan takes over.
[[gnu::always_inline]] inline const unsigned char* short_string_end(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
  if (end - p < 16) return nullptr;
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i quotes = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
  const __m128i stops = _mm_or_si128(_mm_or_si128(quotes, _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                                     _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
  const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
  // The first stop, when it is a quote, ends the string.
  const unsigned first = mask & (0u - mask);
  if ((first & static_cast<unsigned>(_mm_movemask_epi8(quotes))) == 0) return nullptr;
  return p + __builtin_ctz(first) + 1;
#else
  (void)p;
  (void)end;
  return nullptr;
#endif
}

}  // namespace

// Skips a value that lies wholly in the buffer in one quick pass: plain
// string runs sixteen bytes at a time, every other byte once, with the same
// checks as a read. Whatever it cannot vouch for (a failure, the end of the
// buffer, a number that may be out of range, the depth limit) leaves the
// reader untouched and returns false, for the careful reader to redo with its
// exact message and position.
bool TextReader::skip_value_quickly() {
  const unsigned char* p = cur_;
  const unsigned char* const end = end_;
  std::uint64_t line = line_;
  const unsigned char* line_start = nullptr;    // after the last line feed passed
  std::array<unsigned char, max_depth> open{};  // the closing byte per open container
  int depth = 0;

  // The helpers are inlined: called, they would keep the position in memory.
  // Compact bodies have no white space between tokens, pretty ones a little:
  // the first byte decides most often.
  const auto skip_ws = [&]() __attribute__((always_inline)) {
    for (; p != end; ++p) {
      const unsigned char c = *p;
      if (c > ' ') return true;
      if (c == '\n') {
        ++line;
        line_start = p + 1;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        return true;
      }
    }
    return false;
  };
  // The string whose opening quote is at `p`.
  const auto skip_string = [&]() __attribute__((always_inline)) {
    const unsigned char* const q = short_string_end(p + 1, end);
    p = q != nullptr ? q : string_end(p + 1, end);
    return p != nullptr;
  };
  // A key, its colon, and the white space up to its value.
  const auto skip_key = [&]() __attribute__((always_inline)) {
    if (!skip_ws() || *p != '"' || !skip_string() || !skip_ws() || *p != ':') return false;
    ++p;
    return true;
  };

  for (;;) {
    // A value.
    if (!skip_ws()) return false;
    const unsigned char c = *p;
    switch (c) {
      case '"':
        if (!skip_string()) return false;
        break;
      case '{':
      case '[': {
        if (depth + 1 >= remaining_depth_) return false;
        const unsigned char close = c == '{' ? '}' : ']';
        ++p;
        if (!skip_ws()) return false;
        if (*p == close) {
          ++p;
          break;
        }
        open[static_cast<std::size_t>(depth++)] = close;
        if (c == '{' && !skip_key()) return false;
        continue;
      }
      case 'n':
      case 't':
      case 'f':
        p = literal_end(p, end);
        if (p == nullptr) return false;
        break;
      default:
        if (c != '-' && !is_digit(c)) return false;
        p = number_end(p, end);
        if (p == nullptr) return false;
    }
    // Close what ends here, then find the next value.
    for (;;) {
      if (depth == 0) {
        cur_ = p;
        line_ = line;
        if (line_start != nullptr) line_start_ = base_ + static_cast<std::uint64_t>(line_start - begin_);
        return true;
      }
      if (!skip_ws()) return false;
      const unsigned char close = open[static_cast<std::size_t>(depth - 1)];
      if (*p == ',') {
        ++p;
        if (close == '}' && !skip_key()) return false;
        break;
      }
      if (*p != close) return false;
      ++p;
      --depth;
    }
  }
}

#if defined(__SSE2__)
namespace {

// The bytes that continue a number or a literal: every byte that is no white
// space, no structural byte, no quote, no backslash, no control character and
// below 0x80.
constexpr std::array<bool, 256> make_scalar_bytes() {
  std::array<bool, 256> t{};
  for (int c = 0x21; c < 0x80; ++c) t[static_cast<std::size_t>(c)] = true;
  for (const char c : std::string_view("{}[]:,\"\\")) t[static_cast<unsigned char>(c)] = false;
  return t;
}
constexpr auto kScalarBytes = make_scalar_bytes();

// What 64 bytes hold, one bit per byte (the first byte the lowest bit).
struct Block {
  std::uint64_t quote = 0;
  std::uint64_t backslash = 0;
  std::uint64_t control_or_high = 0;  // below 0x20 or from 0x80 on
  std::uint64_t space = 0;            // white space
  std::uint64_t newline = 0;
  std::uint64_t structural = 0;  // { } [ ] : ,
};

[[gnu::always_inline]] inline std::uint64_t bits(__m128i m, int at) {
  return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(m))) << at;
}

[[gnu::always_inline]] inline Block classify(const unsigned char* p) {
  Block b;
  for (int at = 0; at < 64; at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    // '[' and ']' differ from '{' and '}' only in the bit 0x20.
    const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
    const __m128i newline = _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'));
    b.quote |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), at);
    b.backslash |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')), at);
    b.control_or_high |= bits(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)), at);
    b.newline |= bits(newline, at);
    b.space |=
        bits(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), newline),
                          _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')))),
             at);
    b.structural |=
        bits(_mm_or_si128(
                 _mm_or_si128(_mm_cmpeq_epi8(folded, _mm_set1_epi8('{')), _mm_cmpeq_epi8(folded, _mm_set1_epi8('}'))),
                 _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(':')), _mm_cmpeq_epi8(v, _mm_set1_epi8(',')))),
             at);
  }
  return b;
}

// Bit i set when an odd number of the bits 0..i of x are.
[[gnu::always_inline]] inline std::uint64_t prefix_xor(std::uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

}  // namespace

// Skips an object or an array that lies wholly in the buffer, 64 bytes at a
// time: every byte is classified at once, which bytes are in strings follows
// from the quotes, and only the bytes that start something (a bracket, a
// colon, a comma, a string, a number or a literal) are visited, each checked
// against what may stand there. Numbers and literals are checked as a read
// checks them. What it does not vouch for (escapes, bytes from 0x80 on, any
// failure, the end of the buffer, the depth limit) leaves the reader
// untouched and returns false, for the token-by-token skip to redo.
bool TextReader::skip_container_quickly() {
  const unsigned char* const end = end_;
  std::array<unsigned char, max_depth> open{};  // the closing byte per open container
  int depth = 0;
  std::uint64_t lines = 0;
  const unsigned char* line_start = nullptr;  // after the last line feed passed
  // The block being visited (64 bytes from `base`), and its tokens not
  // visited yet: the first bytes of strings, numbers and literals, the
  // structural bytes outside strings, and the bytes the quick skip refuses.
  const unsigned char* base = nullptr;
  std::uint64_t tokens = 0;
  std::uint64_t newlines = 0;
  std::uint64_t in_string = 0;  // all ones when the next block starts inside a string
  std::uint64_t in_scalar = 0;  // 1 when it starts within a number or a literal
  alignas(16) unsigned char tail[64];
  const auto count_lines = [&](std::uint64_t passed) __attribute__((always_inline)) {
    if (passed == 0) return;
    line_start = base + (63 - __builtin_clzll(passed)) + 1;
    for (; passed != 0; passed &= passed - 1) ++lines;
  };
  // The next token, or null at the end of the buffer.
  const auto next = [&]() __attribute__((always_inline))->const unsigned char* {
    while (tokens == 0) {
      count_lines(newlines);
      if (base == nullptr) {
        base = cur_;
      } else if (end - base > 64) {
        base += 64;
      } else {
        return nullptr;
      }
      // The last bytes, fewer than 64, are classified from a copy padded
      // with white space.
      const unsigned char* bytes = base;
      if (end - base < 64) {
        std::memset(tail, ' ', sizeof tail);
        std::memcpy(tail, base, static_cast<std::size_t>(end - base));
        bytes = tail;
      }
      const Block b = classify(bytes);
      const std::uint64_t quoted = prefix_xor(b.quote) ^ in_string;  // opening quotes and string bodies
      in_string = 0 - (quoted >> 63);
      const std::uint64_t outside = ~quoted & ~b.quote;
      const std::uint64_t scalar = outside & ~(b.structural | b.space | b.control_or_high | b.backslash);
      const std::uint64_t scalar_starts = scalar & ~(scalar << 1 | in_scalar);
      in_scalar = scalar >> 63;
      // Escapes, and bytes that neither a plain string nor the space between
      // values holds, are visited too: they end the quick skip.
      const std::uint64_t refused = b.backslash | (b.control_or_high & ~(b.space & outside));
      tokens = (b.structural & outside) | (b.quote & quoted) | scalar_starts | refused;
      newlines = b.newline;
    }
    const int at = __builtin_ctzll(tokens);
    tokens &= tokens - 1;
    return base + at;
  };
  // The key at `p`, its colon, and the first token of its value.
  const unsigned char* p = nullptr;
  const auto take_key = [&]() __attribute__((always_inline)) {
    if (*p != '"' || (p = next()) == nullptr || *p != ':') return false;
    return (p = next()) != nullptr;
  };
  if ((p = next()) == nullptr) return false;
  for (;;) {
    // A value, at its first token.
    const unsigned char c = *p;
    if (c == '{' || c == '[') {
      if (depth + 1 >= remaining_depth_) return false;
      const auto close = static_cast<unsigned char>(c + 2);  // '}' or ']'
      open[static_cast<std::size_t>(depth++)] = close;
      if ((p = next()) == nullptr) return false;
      if (*p != close) {
        if (close == '}' && !take_key()) return false;
        continue;
      }
      --depth;
    } else if (c != '"') {
      // A number or a literal, whole, and nothing of its kind after it.
      const unsigned char* after = nullptr;
      if (c >= '1' && c <= '9') {
        // Plain integers, the most common numbers, are checked in place;
        // anything more (a fraction, an exponent, a digit run too long to be
        // a finite number) by the number's full check.
        const unsigned char* q = p + 1;
        while (q != end && is_digit(*q)) ++q;
        after = q != end && !kScalarBytes[*q] && q - p <= 308 ? q : number_end(p, end);
      } else if (c == '-' || c == '0') {
        after = number_end(p, end);
      } else if (c == 't' || c == 'n' || c == 'f') {
        after = literal_end(p, end);
      }
      if (after == nullptr || after == end || kScalarBytes[*after]) return false;
    }
    // Close every container that ends here, then find the next value.
    for (;;) {
      if (depth == 0) {
        // Done: the line feeds before `p` in its block move the position.
        count_lines(newlines & (~std::uint64_t{0} >> (63 - (p - base))));
        cur_ = p + 1;
        line_ += lines;
        if (line_start != nullptr) line_start_ = base_ + static_cast<std::uint64_t>(line_start - begin_);
        return true;
      }
      if ((p = next()) == nullptr) return false;
      const unsigned char close = open[static_cast<std::size_t>(depth - 1)];
      if (*p == ',') {
        if ((p = next()) == nullptr) return false;
        if (close == '}' && !take_key()) return false;
        break;
      }
      if (*p != close) return false;
      --depth;
    }
  }
}
#else
bool TextReader::skip_container_quickly() { return false; }
#endif

// Skips one value without building it. Nesting is tracked with a stack of
// frames, never by recursion, and counts against the depth limit.
void TextReader::skip_value() {
  if (const int c = peek_ws(); (c == '{' || c == '[') && skip_container_quickly()) return;
  if (skip_value_quickly()) return;
  std::string frames;  // '[' or '{' per open container
  for (;;) {
    // A value.
    int c = peek_ws();
    switch (c) {
      case 'n':
        ++cur_;
        parse_ident("ull");
        break;
      case 't':
        ++cur_;
        parse_ident("rue");
        break;
      case 'f':
        ++cur_;
        parse_ident("alse");
        break;
      case '"':
        ++cur_;
        skip_string();
        break;
      case '[':
      case '{':
        enter_nested();
        ++cur_;
        frames.push_back(static_cast<char>(c));
        break;
      default:
        if (c == '-' || is_digit(c)) {
          parse_number(false);
          break;
        }
        fail_at_peeked(c < 0 ? msg::eof_value : msg::expected_value);
    }
    // Close every container that ends here, then find the next value.
    bool just_opened = (c == '[' || c == '{');
    for (;;) {
      if (frames.empty()) return;
      const char frame = frames.back();
      c = peek_ws();
      const char close = frame == '[' ? ']' : '}';
      if (c == close) {
        ++cur_;
        leave_nested();
        frames.pop_back();
        just_opened = false;
        continue;
      }
      if (!just_opened) {
        if (c == ',') {
          ++cur_;
          if (peek_ws() == close) fail_at_peeked(msg::trailing_comma);
        } else if (c < 0) {
          fail_at_peeked(frame == '[' ? msg::eof_list : msg::eof_object);
        } else {
          fail_at_peeked(frame == '[' ? msg::expected_list_comma_or_end : msg::expected_object_comma_or_end);
        }
      } else if (c < 0) {
        fail_at_peeked(frame == '[' ? msg::eof_list : msg::eof_object);
      }
      if (frame == '{') {
        c = peek_ws();
        if (c != '"') fail_at_peeked(c < 0 ? msg::eof_object : msg::key_must_be_string);
        ++cur_;
        skip_string();
        colon();
      }
      break;
    }
  }
}

namespace {

// No bound: a string of any length is held.
constexpr std::size_t unbounded = std::numeric_limits<std::size_t>::max() - 1;

}  // namespace

std::string_view TextReader::parse_string() {
  // Most strings are plain ASCII without escapes, wholly in the buffer: they
  // are read where they stand, and are valid UTF-8 as they are.
  const unsigned char* const start = cur_;
  const unsigned char* const p = plain_ascii_end(start, end_);
  if (p != end_ && *p == '"') {
    cur_ = p + 1;
    return {reinterpret_cast<const char*>(start), static_cast<std::size_t>(p - start)};
  }
  return parse_string_slowly(start, p, unbounded, LongString::Skip);
}

std::string_view TextReader::parse_string(std::size_t max, LongString long_string) {
  const unsigned char* const start = cur_;
  const unsigned char* const p = plain_ascii_end(start, end_);
  if (p != end_ && *p == '"') {
    const auto size = static_cast<std::size_t>(p - start);
    if (size > max && long_string == LongString::Stop) [[unlikely]] {
      cur_ = start + max + 1;
      return {reinterpret_cast<const char*>(start), max + 1};
    }
    // Seen where it stands, even when too long: nothing is held.
    cur_ = p + 1;
    return {reinterpret_cast<const char*>(start), size};
  }
  return parse_string_slowly(start, p, max, long_string);
}

// UTF-8 checked byte by byte, for strings that are skipped and never held
// whole: a sequence may straddle a buffer refill.
class TextReader::Utf8Check {
 public:
  void feed(const unsigned char* p, const unsigned char* end) {
    for (; p != end; ++p) {
      const unsigned char b = *p;
      if (pending_ == 0) {
        if (b < 0x80) continue;
        start(b);
      } else if (b < low_ || b > high_) {
        valid_ = false;
        pending_ = 0;
      } else {
        --pending_;
        low_ = 0x80;
        high_ = 0xBF;
      }
    }
  }
  // An escape or the closing quote: no sequence may be left open.
  void boundary() {
    if (pending_ != 0) valid_ = false;
    pending_ = 0;
  }
  bool valid() const { return valid_; }

 private:
  void start(unsigned char b) {
    low_ = 0x80;
    high_ = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      pending_ = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      pending_ = 2;
      if (b == 0xE0) low_ = 0xA0;   // no overlong form
      if (b == 0xED) high_ = 0x9F;  // no surrogate
    } else if (b >= 0xF0 && b <= 0xF4) {
      pending_ = 3;
      if (b == 0xF0) low_ = 0x90;   // no overlong form
      if (b == 0xF4) high_ = 0x8F;  // nothing beyond U+10FFFF
    } else {
      valid_ = false;
    }
  }

  int pending_ = 0;
  unsigned char low_ = 0x80;
  unsigned char high_ = 0xBF;
  bool valid_ = true;
};

// The string is held in scratch_ as it is read, as long as it fits in `max`
// bytes. Once it does not, only its first max + 1 bytes are held, and the
// rest is either left unread (Stop) or passed over (Skip) with the checks,
// failures and positions the whole string would have. The bytes held are
// then checked as UTF-8 together with the rest: an escape gives whole
// characters, so the bytes it stands for check as the escape would.
std::string_view TextReader::parse_string_slowly(const unsigned char* start, const unsigned char* run_end,
                                                 std::size_t max, LongString long_string) {
  scratch_.clear();
  cur_ = start;
  // Past `max`: scratch_ holds at most max bytes and the run from cur_ takes
  // it past them, or it holds more after an escape and cur_ is past that.
  const auto too_long = [&]() -> std::string_view {
    const std::size_t room = scratch_.size() <= max ? max + 1 - scratch_.size() : 0;
    if (long_string == LongString::Stop) {
      scratch_.append(reinterpret_cast<const char*>(cur_), room);
      cur_ += room;
      scratch_.resize(max + 1);
      return scratch_;
    }
    Utf8Check utf8;
    utf8.feed(reinterpret_cast<const unsigned char*>(scratch_.data()),
              reinterpret_cast<const unsigned char*>(scratch_.data()) + scratch_.size());
    // Held, and checked with the rest from cur_ on.
    scratch_.append(reinterpret_cast<const char*>(cur_), room);
    scratch_.resize(max + 1);
    skip_string_rest(utf8);
    return scratch_;
  };
  // The run from cur_ to q holds no stop (its plain ASCII start is known).
  const unsigned char* q = run_end;
  while (q != end_ && !kStringStops[*q]) ++q;
  for (;;) {
    if (static_cast<std::size_t>(q - cur_) > max - scratch_.size()) return too_long();
    scratch_.append(reinterpret_cast<const char*>(cur_), static_cast<std::size_t>(q - cur_));
    cur_ = q;
    if (q == end_) {
      if (!refill()) fail_at_consumed(msg::eof_string);
    } else {
      const unsigned char c = *q;
      ++cur_;
      if (c == '"') break;
      if (c == '\\') {
        parse_escape(scratch_);
        if (scratch_.size() > max) return too_long();
      } else if (c == '\n') {
        throw ReadFailure{Error(std::string(msg::control_character), {line_ + 1, 0})};
      } else {
        fail_at_consumed(msg::control_character);
      }
    }
    q = cur_;
    while (q != end_ && !kStringStops[*q]) ++q;
  }
  if (!text::valid_utf8(scratch_)) fail_at_consumed(msg::invalid_unicode);
  return scratch_;
}

// Checks UTF-8 like a read string does, and fails at the same point: after
// the closing quote.
void TextReader::skip_string() {
  // A plain ASCII string without escapes is passed over at once.
  const unsigned char* const p = plain_ascii_end(cur_, end_);
  cur_ = p;
  if (p != end_ && *p == '"') {
    ++cur_;
    return;
  }
  Utf8Check utf8;
  skip_string_rest(utf8);
}

void TextReader::skip_string_rest(Utf8Check& utf8) {
  for (;;) {
    const unsigned char* p = cur_;
    while (p != end_ && !kStringStops[*p]) ++p;
    utf8.feed(cur_, p);
    cur_ = p;
    if (p == end_) {
      if (!refill()) fail_at_consumed(msg::eof_string);
      continue;
    }
    const unsigned char c = *p;
    ++cur_;
    utf8.boundary();
    if (c == '"') {
      if (!utf8.valid()) fail_at_consumed(msg::invalid_unicode);
      return;
    }
    if (c == '\\') {
      skip_escape();
      continue;
    }
    if (c == '\n') throw ReadFailure{Error(std::string(msg::control_character), {line_ + 1, 0})};
    fail_at_consumed(msg::control_character);
  }
}

std::uint16_t TextReader::parse_hex4() {
  std::uint16_t n = 0;
  for (int k = 0; k < 4; ++k) {
    const int c = next();
    if (c < 0) fail_at_consumed(msg::eof_string);
    const int h = text::hex_value(static_cast<char>(c));
    if (h < 0) fail_at_consumed(msg::invalid_escape);
    n = static_cast<std::uint16_t>((n << 4) | h);
  }
  return n;
}

void TextReader::parse_escape(std::string& out) {
  const int c = next();
  switch (c) {
    case '"': out.push_back('"'); return;
    case '\\': out.push_back('\\'); return;
    case '/': out.push_back('/'); return;
    case 'b': out.push_back('\b'); return;
    case 'f': out.push_back('\f'); return;
    case 'n': out.push_back('\n'); return;
    case 'r': out.push_back('\r'); return;
    case 't': out.push_back('\t'); return;
    case 'u': break;
    case -1: fail_at_consumed(msg::eof_string);
    default: fail_at_consumed(msg::invalid_escape);
  }
  text::append_utf8(out, parse_unicode_escape());
}

// The code point of a \u escape whose `u` was taken; a leading surrogate must
// be followed by the escape of a trailing one.
std::uint32_t TextReader::parse_unicode_escape() {
  const std::uint16_t n1 = parse_hex4();
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) fail_at_consumed(msg::lone_surrogate);
  if (n1 < 0xD800 || n1 > 0xDBFF) return n1;
  for (const char expected : std::string_view("\\u")) {
    const int d = peek();
    if (d < 0) fail_at_consumed(msg::eof_string);
    ++cur_;
    if (d != expected) fail_at_consumed(msg::unexpected_end_of_hex);
  }
  const std::uint16_t n2 = parse_hex4();
  if (n2 < 0xDC00 || n2 > 0xDFFF) fail_at_consumed(msg::lone_surrogate);
  return 0x10000 + ((static_cast<std::uint32_t>(n1 - 0xD800) << 10) | (n2 - 0xDC00));
}

void TextReader::skip_escape() {
  const int c = next();
  switch (c) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't': return;
    case 'u': parse_unicode_escape(); return;
    case -1: fail_at_consumed(msg::eof_string);
    default: fail_at_consumed(msg::invalid_escape);
  }
}

// A number that is not `compute`d (a skipped one) is still checked for range:
// it is computed only when its decimal magnitude could exceed a double's.
Number TextReader::parse_number(bool compute) {
  // The text is needed only for a floating-point value that is computed. In
  // memory it is read where it stands; from a file it is kept as it goes, as
  // a refill may come in the middle of it.
  const unsigned char* const start = cur_;
  const bool keep_text = file_ != nullptr;
  number_text_.clear();
  const auto keep = [&](char c) {
    if (keep_text) number_text_.push_back(c);
  };
  bool positive = true;
  if (peek() == '-') {
    ++cur_;
    positive = false;
    keep('-');
  }
  std::uint64_t significand = 0;
  bool is_float = false;
  std::int64_t magnitude = 0;  // digits before the point, plus the exponent
  const int first = next();
  if (first < 0) fail_at_consumed(msg::eof_value);
  if (first == '0') {
    keep('0');
    if (is_digit(peek())) fail_at_peeked(msg::invalid_number);
  } else if (first >= '1' && first <= '9') {
    keep(static_cast<char>(first));
    significand = static_cast<std::uint64_t>(first - '0');
    magnitude = 1;
    for (int c = peek(); is_digit(c); c = peek()) {
      ++cur_;
      keep(static_cast<char>(c));
      ++magnitude;
      const auto digit = static_cast<std::uint64_t>(c - '0');
      if (!is_float) {
        if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
          is_float = true;  // too long for any integer: read as floating point
        } else {
          significand = significand * 10 + digit;
        }
      }
    }
  } else {
    fail_at_consumed(msg::invalid_number);
  }
  if (peek() == '.') {
    ++cur_;
    keep('.');
    bool any = false;
    for (int c = peek(); is_digit(c); c = peek()) {
      ++cur_;
      keep(static_cast<char>(c));
      any = true;
    }
    if (!any) fail_at_peeked(peek() < 0 ? msg::eof_value : msg::invalid_number);
    is_float = true;
  }
  if (const int e = peek(); e == 'e' || e == 'E') {
    ++cur_;
    keep('e');
    bool negative = false;
    if (const int sign = peek(); sign == '+' || sign == '-') {
      ++cur_;
      keep(static_cast<char>(sign));
      negative = sign == '-';
    }
    const int d = next();
    if (d < 0) fail_at_consumed(msg::eof_value);
    if (!is_digit(d)) fail_at_consumed(msg::invalid_number);
    keep(static_cast<char>(d));
    std::int64_t exponent = d - '0';
    for (int c = peek(); is_digit(c); c = peek()) {
      ++cur_;
      keep(static_cast<char>(c));
      if (exponent < 1'000'000) exponent = exponent * 10 + (c - '0');
    }
    magnitude += negative ? -exponent : exponent;
    is_float = true;
  }
  if (!is_float) {
    if (positive) return Number::from_u64(significand);
    if (significand != 0 && significand <= (std::uint64_t{1} << 63)) {
      return Number::from_i64(static_cast<std::int64_t>(0 - significand));
    }
    return Number::from_f64(-static_cast<double>(significand));
  }
  // Below 10^308 a value is finite, whatever its digits.
  if (!compute && magnitude <= 308) return Number::from_f64(0.0);
  if (!keep_text) number_text_.assign(reinterpret_cast<const char*>(start), static_cast<std::size_t>(cur_ - start));
  double value = 0.0;
  const char* b = number_text_.data();
  const char* e = b + number_text_.size();
  const auto [ptr, ec] = std::from_chars(b, e, value);
  if (ec == std::errc::result_out_of_range) {
    // Out of range either way: overflow is an error, underflow reads as zero.
    value = std::strtod(number_text_.c_str(), nullptr);
    if (std::isinf(value)) fail_at_consumed(msg::number_out_of_range);
  } else if (ec != std::errc() || ptr != e) {
    fail_at_consumed(msg::invalid_number);
  }
  if (std::isinf(value)) fail_at_consumed(msg::number_out_of_range);
  return Number::from_f64(value);
}

Value TextReader::read_tree(bool keep_duplicate_keys) { return parse_tree(keep_duplicate_keys); }

// Depth is bounded by the depth limit, so this recursion is too.
Value TextReader::parse_tree(bool keep_duplicate_keys) {
  const int c = peek_ws();
  switch (c) {
    case 'n':
      ++cur_;
      parse_ident("ull");
      return Value();
    case 't':
      ++cur_;
      parse_ident("rue");
      return Value(true);
    case 'f':
      ++cur_;
      parse_ident("alse");
      return Value(false);
    case '"': ++cur_; return Value(std::string(parse_string()));
    case '[': {
      enter_nested();
      ++cur_;
      Value::Array items;
      bool first = true;
      while (next_element(first)) items.push_back(parse_tree(keep_duplicate_keys));
      end_array();
      return Value(std::move(items));
    }
    case '{': {
      enter_nested();
      ++cur_;
      Value::Object members;
      // Where each key stands, so that a repeated key is found in constant
      // time: a body of many keys must not cost their square.
      std::unordered_map<std::string, std::size_t> index;
      bool first = true;
      std::string_view key;
      while (next_key(first, key)) {
        std::string name(key);
        colon();
        Value v = parse_tree(keep_duplicate_keys);
        if (!keep_duplicate_keys) {
          const auto [at, added] = index.try_emplace(name, members.size());
          if (!added) {
            members[at->second].second = std::move(v);
            continue;
          }
        }
        members.emplace_back(std::move(name), std::move(v));
      }
      end_object();
      return Value(std::move(members));
    }
    default:
      if (c == '-' || is_digit(c)) return Value(parse_number(true));
      fail_at_peeked(c < 0 ? msg::eof_value : msg::expected_value);
  }
}

}  // namespace velto_types::json
