#include "velto_types/types.hpp"

#include <sys/random.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "uuid_sort.hpp"
#include "velto_types/text.hpp"

namespace velto_types {

namespace {

// Names the whole character found at byte `i` of `s`, so that the reason
// stays valid UTF-8; bytes that are no character show as U+FFFD.
std::string invalid_uuid_char(std::string_view s, std::size_t i, std::size_t index) {
  std::uint32_t cp = 0;
  const std::size_t len = text::decode_utf8(s, i, cp);
  const std::string_view found = len == 0 ? text::replacement_character : s.substr(i, len);
  return fmt::format(
      "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `{}` at {}", found,
      index + 1);
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

Civil civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

bool leap_year(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap_year(y) ? 29 : days[m - 1];
}

// The lenient RFC 3339 parser behind DateTime::parse.
class DateTimeParser {
 public:
  explicit DateTimeParser(std::string_view s) : s_(s) {}

  Result<DateTime, std::string> run() {
    std::int64_t year;
    unsigned month, day, hour, minute, second;
    std::uint32_t nanos = 0;
    if (!year_number(year) || !literal('-') || !number(2, month) || !literal('-') || !number(2, day)) return fail();
    if (at_end()) return premature();
    const char sep = s_[i_];
    if (sep != 'T' && sep != 't' && sep != ' ') return invalid();
    ++i_;
    if (!number(2, hour) || !literal(':') || !number(2, minute) || !literal(':') || !number(2, second)) return fail();
    if (!at_end() && s_[i_] == '.') {
      ++i_;
      std::size_t digits = 0;
      while (!at_end() && s_[i_] >= '0' && s_[i_] <= '9') {
        if (digits < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(s_[i_] - '0');
        ++digits;
        ++i_;
      }
      if (digits == 0) return at_end() ? premature() : invalid();
      for (std::size_t k = digits; k < 9; ++k) nanos *= 10;
    }
    skip_spaces();
    if (at_end()) return premature();
    std::int64_t offset = 0;
    const char z = s_[i_];
    if (z == 'Z' || z == 'z') {
      ++i_;
    } else if (z == '+' || z == '-') {
      ++i_;
      unsigned oh, om;
      if (!number(2, oh)) return fail();
      if (!at_end() && s_[i_] == ':') ++i_;
      if (!number(2, om)) return fail();
      if (oh > 23 || om > 59) return out_of_range();
      offset = (z == '-' ? -1 : 1) * static_cast<std::int64_t>(oh * 3600 + om * 60);
    } else if (s_.size() - i_ >= 3 && (s_[i_] | 0x20) == 'u' && (s_[i_ + 1] | 0x20) == 't' &&
               (s_[i_ + 2] | 0x20) == 'c') {
      i_ += 3;
    } else {
      return invalid();
    }
    skip_spaces();
    if (!at_end()) return Unexpected{std::string("trailing input")};
    if (month < 1 || month > 12 || hour > 23 || minute > 59 || second > 60) return out_of_range();
    if (day < 1 || day > days_in_month(year, month)) return out_of_range();
    std::uint32_t leap = 0;
    if (second == 60) {
      second = 59;
      leap = 1'000'000'000;
    }
    const DateTime local = DateTime::from_civil(year, month, day, hour, minute, second, nanos + leap);
    const DateTime utc(local.unix_seconds() - offset, local.nanos());
    // Kept to the years whose text this parser reads back, offsets included.
    static const DateTime earliest = DateTime::from_civil(-max_year, 1, 1, 0, 0, 0, 0);
    static const DateTime latest = DateTime::from_civil(max_year, 12, 31, 23, 59, 59, 1'999'999'999);
    if (utc < earliest || utc > latest) return out_of_range();
    return utc;
  }

 private:
  bool at_end() const { return i_ >= s_.size(); }
  void skip_spaces() {
    while (!at_end() && s_[i_] == ' ') ++i_;
  }
  static constexpr std::int64_t max_year = 262143;

  // Four digits, or the signed form of at least four digits that years
  // outside 0000-9999 are written in ("-0001", "+10000").
  bool year_number(std::int64_t& out) {
    skip_spaces();
    if (at_end() || (s_[i_] != '+' && s_[i_] != '-')) return number(4, out);
    const bool negative = s_[i_] == '-';
    ++i_;
    if (!number(4, out)) return false;
    while (!at_end() && s_[i_] >= '0' && s_[i_] <= '9') {
      if (out > max_year) {
        error_ = "input is out of range";
        return false;
      }
      out = out * 10 + (s_[i_] - '0');
      ++i_;
    }
    if (out > max_year) {
      error_ = "input is out of range";
      return false;
    }
    if (negative) out = -out;
    return true;
  }

  template <class N>
  bool number(std::size_t width, N& out) {
    skip_spaces();
    out = 0;
    for (std::size_t k = 0; k < width; ++k) {
      if (at_end()) {
        error_ = "premature end of input";
        return false;
      }
      const char c = s_[i_];
      if (c < '0' || c > '9') {
        error_ = "input contains invalid characters";
        return false;
      }
      out = static_cast<N>(out * 10 + static_cast<N>(c - '0'));
      ++i_;
    }
    return true;
  }
  bool literal(char c) {
    if (at_end()) {
      error_ = "premature end of input";
      return false;
    }
    if (s_[i_] != c) {
      error_ = "input contains invalid characters";
      return false;
    }
    ++i_;
    return true;
  }
  Result<DateTime, std::string> fail() { return Unexpected{error_}; }
  Result<DateTime, std::string> premature() { return Unexpected{std::string("premature end of input")}; }
  Result<DateTime, std::string> invalid() { return Unexpected{std::string("input contains invalid characters")}; }
  Result<DateTime, std::string> out_of_range() { return Unexpected{std::string("input is out of range")}; }

  std::string_view s_;
  std::size_t i_ = 0;
  std::string error_;
};

#if !defined(__SSE2__)
// Eight hex digits, one per byte of `w` (the first digit in the lowest byte,
// as loaded from memory on a little-endian machine), as the four bytes they
// spell, in memory order; false when any byte is no hex digit (`out` is then
// of no use). All eight are checked and converted at once, without a branch
// per digit: random digits defeat the branch predictor, and a table load per
// digit cost a quarter of the time of reading a long UUID list.
[[gnu::always_inline]] inline bool hex8(std::uint64_t w, std::uint32_t& out) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = ones * 0x80;
  // With every byte below 0x80, adding (0x80 - lo) sets a byte's high bit
  // exactly when it is at least lo, and no carry crosses into the next byte.
  const auto at_least = [](std::uint64_t x, unsigned lo) { return (x + ones * (0x80 - lo)) & highs; };
  const auto at_most = [](std::uint64_t x, unsigned hi) { return ~(x + ones * (0x7F - hi)) & highs; };
  const std::uint64_t ascii = ~w & highs;
  const std::uint64_t low7 = w & ~highs;
  const std::uint64_t folded = low7 | (ones * 0x20);  // 'A'..'F' as 'a'..'f'
  const std::uint64_t digit = at_least(low7, '0') & at_most(low7, '9');
  const std::uint64_t letter = at_least(folded, 'a') & at_most(folded, 'f');
  // A digit's value is its low nibble; a letter's is its low nibble plus 9.
  std::uint64_t v = (w & (ones * 0x0F)) + (letter >> 7) * 9;
  if constexpr (std::endian::native == std::endian::little) {
    v = ((v << 4) | (v >> 8)) & 0x00FF00FF00FF00FFull;  // pairs of digits as bytes, one per 16 bits
    v = (v | (v >> 8)) & 0x0000FFFF0000FFFFull;
    v = v | (v >> 16);
    out = static_cast<std::uint32_t>(v);
  } else {
    std::uint32_t r = 0;
    for (int i = 7; i >= 0; --i) r = r << 4 | static_cast<std::uint32_t>((v >> (8 * i)) & 0x0F);
    out = r;  // stored big-endian: the first byte first
  }
  return ((digit | letter) & ascii) == highs;
}

std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

// Two groups of four digits as one word of eight.
std::uint64_t load4x2(const char* a, const char* b) {
  std::uint32_t x, y;
  std::memcpy(&x, a, 4);
  std::memcpy(&y, b, 4);
  if constexpr (std::endian::native == std::endian::big) {
    x = __builtin_bswap32(x);
    y = __builtin_bswap32(y);
  }
  return std::uint64_t{x} | std::uint64_t{y} << 32;
}
#endif

#if defined(__SSE2__)
// Sixteen hex digits as the eight bytes they spell, one in the low byte of
// each 16-bit lane (the first digit of a pair its high nibble); the bits of
// `valid` of the bytes that are no hex digit are cleared.
[[gnu::always_inline]] inline __m128i hex16(__m128i v, int& valid) {
  // Signed compares: every byte from 0x80 on is below '0' and below 'a'.
  const __m128i digit =
      _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
  const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));  // 'A'..'F' as 'a'..'f'; digits stay
  const __m128i letter =
      _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(folded, _mm_set1_epi8('f' + 1)));
  valid &= _mm_movemask_epi8(_mm_or_si128(digit, letter));
  // A digit's value is its low nibble; a letter's is its low nibble plus 9.
  const __m128i nibbles = _mm_add_epi8(_mm_and_si128(v, _mm_set1_epi8(0x0F)), _mm_and_si128(letter, _mm_set1_epi8(9)));
  // Each 16-bit lane holds two digits, the first in its low byte.
  return _mm_or_si128(_mm_slli_epi16(_mm_and_si128(nibbles, _mm_set1_epi16(0x00FF)), 4), _mm_srli_epi16(nibbles, 8));
}
#endif

// The bytes of the hyphenated form, the one devices send, when the 36 bytes
// at `p` are exactly that form (hyphens after 8, 12, 16 and 20 digits, hex
// digits elsewhere); false otherwise, and the full reader then says why.
bool hyphenated_bytes(const char* p, Uuid::Bytes& bytes) {
  if (p[8] != '-' || p[13] != '-' || p[18] != '-' || p[23] != '-') return false;
#if defined(__SSE2__)
  // The 32 digits gathered into two vectors without the hyphens, checked and
  // converted sixteen at a time, with no branch per digit: random digits
  // defeat the branch predictor.
  const auto load = [p](int at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)); };
  // Masks of bytes, in memory order.
  const __m128i first8 = _mm_setr_epi32(-1, -1, 0, 0);
  const __m128i next4 = _mm_setr_epi32(0, 0, -1, 0);
  const __m128i next2 = _mm_setr_epi16(0, 0, 0, 0, 0, 0, -1, 0);
  const __m128i first4 = _mm_setr_epi32(-1, 0, 0, 0);
  const __m128i last12 = _mm_setr_epi32(0, -1, -1, -1);
  const __m128i head = load(0);
  // Digits 0-7 where they stand, 8-11 one byte on, 12-13 two bytes on,
  // 14-15 the first two bytes from 16 on.
  const __m128i low =
      _mm_or_si128(_mm_or_si128(_mm_and_si128(head, first8), _mm_and_si128(_mm_srli_si128(head, 1), next4)),
                   _mm_or_si128(_mm_and_si128(_mm_srli_si128(head, 2), next2), _mm_slli_si128(load(16), 14)));
  // Digits 16-19 from 19 on, 20-31 from 24 on (bytes 4-15 of a load at 20).
  const __m128i high = _mm_or_si128(_mm_and_si128(load(19), first4), _mm_and_si128(load(20), last12));
  int valid = 0xFFFF;
  const __m128i value = _mm_packus_epi16(hex16(low, valid), hex16(high, valid));
  if (valid != 0xFFFF) return false;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes.data()), value);
  return true;
#else
  std::uint32_t w0, w1, w2, w3;
  // All four words converted before one test: no early exit to mispredict.
  const unsigned ok = unsigned{hex8(load8(p), w0)} & unsigned{hex8(load4x2(p + 9, p + 14), w1)} &
                      unsigned{hex8(load4x2(p + 19, p + 24), w2)} & unsigned{hex8(load8(p + 28), w3)};
  const std::uint32_t words[4] = {w0, w1, w2, w3};
  std::memcpy(bytes.data(), words, 16);
  return ok != 0;
#endif
}

}  // namespace

bool Uuid::read_hyphenated(const char* text, Uuid& out) {
  Bytes bytes;
  if (!hyphenated_bytes(text, bytes)) return false;
  out = Uuid(bytes);
  return true;
}

Result<Uuid, std::string> Uuid::parse(std::string_view text) {
  std::string_view s = text;
  if (s.size() == 45 && s.substr(0, 9) == "urn:uuid:") s.remove_prefix(9);
  Bytes bytes{};
  if (s.size() == 36 && hyphenated_bytes(s.data(), bytes)) return Uuid(bytes);
  bytes = {};
  const std::size_t offset = text.size() - s.size();
  if (s.size() == 32) {
    for (std::size_t i = 0; i < 32; ++i) {
      const int h = text::hex_value(s[i]);
      if (h < 0) return Unexpected{invalid_uuid_char(s, i, offset + i)};
      bytes[i / 2] = static_cast<std::uint8_t>(bytes[i / 2] << 4 | h);
    }
    return Uuid(bytes);
  }
  if (s.size() != 36) {
    return Unexpected{fmt::format("invalid length: expected length 32 for simple format, found {}", text.size())};
  }
  static constexpr std::size_t group_lengths[] = {8, 4, 4, 4, 12};
  std::size_t groups = 1;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '-') {
      ++groups;
    } else if (text::hex_value(c) < 0) {
      return Unexpected{invalid_uuid_char(s, i, offset + i)};
    }
  }
  if (groups != 5) return Unexpected{fmt::format("invalid group count: expected 5, found {}", groups)};
  std::size_t start = 0, digit = 0;
  for (std::size_t g = 0; g < 5; ++g) {
    const std::size_t end = g == 4 ? s.size() : s.find('-', start);
    if (end - start != group_lengths[g]) {
      return Unexpected{
          fmt::format("invalid group length in group {}: expected {}, found {}", g, group_lengths[g], end - start)};
    }
    for (std::size_t i = start; i < end; ++i, ++digit) {
      bytes[digit / 2] = static_cast<std::uint8_t>(bytes[digit / 2] << 4 | text::hex_value(s[i]));
    }
    start = end + 1;
  }
  return Uuid(bytes);
}

Uuid Uuid::new_v4() {
  // Straight from the kernel's random source: std::random_device may be a
  // CPU instruction instead, depending on the library and the processor.
  Bytes bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    filled += static_cast<std::size_t>(got);
  }
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return Uuid(bytes);
}

char* Uuid::put_text(char* out) const {
  const auto pair = [&](std::size_t i) { out = text::put_hex_byte(out, bytes_[i], text::HexCase::Lower); };
  // 8-4-4-4-12 digits.
  pair(0), pair(1), pair(2), pair(3);
  for (std::size_t group = 4; group < 10; group += 2) {
    *out++ = '-';
    pair(group), pair(group + 1);
  }
  *out++ = '-';
  for (std::size_t i = 10; i < 16; ++i) pair(i);
  return out;
}

InlineText<36> Uuid::text() const {
  InlineText<36> text;
  text.resize(static_cast<std::size_t>(put_text(text.data()) - text.data()));
  return text;
}

std::string Uuid::to_string() const { return std::string(text().view()); }

Result<DateTime, std::string> DateTime::parse(std::string_view text) { return DateTimeParser(text).run(); }

DateTime DateTime::from_civil(std::int64_t year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                              unsigned second, std::uint32_t nanos) {
  const std::int64_t days = days_from_civil(year, month, day);
  return DateTime(days * 86400 + hour * 3600 + minute * 60 + second, nanos);
}

namespace {

// "00" to "99", so the fields of an instant are written two digits at a time.
constexpr auto decimal_pairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t n = 0; n < 100; ++n) {
    pairs[2 * n] = static_cast<char>('0' + n / 10);
    pairs[2 * n + 1] = static_cast<char>('0' + n % 10);
  }
  return pairs;
}();

// `value` (below 100) in two digits; returns the end.
char* put_two_digits(char* out, std::uint64_t value) {
  std::memcpy(out, &decimal_pairs[2 * value], 2);
  return out + 2;
}

// `value` in decimal, zero-padded to `width` digits; returns the end.
char* put_digits(char* out, std::uint64_t value, int width) {
  char reversed[20];
  int n = 0;
  do {
    reversed[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n < width) reversed[n++] = '0';
  while (n > 0) *out++ = reversed[--n];
  return out;
}

}  // namespace

char* DateTime::put_text(char* out) const {
  std::int64_t days = seconds_ / 86400;
  std::int64_t rem = seconds_ % 86400;
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  const Civil c = civil_from_days(days);
  std::uint32_t nanos = nanos_;
  auto second = static_cast<unsigned>(rem % 60);
  if (nanos >= 1'000'000'000) {
    nanos -= 1'000'000'000;
    ++second;  // a leap second is written as second 60
  }
  // Years beyond four digits carry their sign, and at least four digits.
  if (c.year >= 0 && c.year <= 9999) {
    const auto year = static_cast<std::uint64_t>(c.year);
    out = put_two_digits(out, year / 100);
    out = put_two_digits(out, year % 100);
  } else {
    *out++ = c.year < 0 ? '-' : '+';
    const auto year = static_cast<std::uint64_t>(c.year);
    const std::uint64_t magnitude = c.year < 0 ? 0 - year : year;
    out = put_digits(out, magnitude, 4);
  }
  const auto part = [&](char separator, std::uint64_t value) {
    *out++ = separator;
    out = put_two_digits(out, value);
  };
  part('-', c.month);
  part('-', c.day);
  part('T', static_cast<std::uint64_t>(rem / 3600));
  part(':', static_cast<std::uint64_t>(rem / 60 % 60));
  part(':', second);
  if (nanos != 0) {
    *out++ = '.';
    if (nanos % 1'000'000 == 0) {
      out = put_digits(out, nanos / 1'000'000, 3);
    } else if (nanos % 1'000 == 0) {
      out = put_digits(out, nanos / 1'000, 6);
    } else {
      out = put_digits(out, nanos, 9);
    }
  }
  *out++ = 'Z';
  return out;
}

InlineText<40> DateTime::text() const {
  InlineText<40> text;
  text.resize(static_cast<std::size_t>(put_text(text.data()) - text.data()));
  return text;
}

std::string DateTime::to_string() const { return std::string(text().view()); }

}  // namespace velto_types

namespace velto_types::json {

void sort_by_key(std::vector<KeyedEntry>& entries) {
  uuid_sort::sort_by_uuid(entries.begin(), entries.end(), [](const KeyedEntry& e) -> const Uuid& { return e.key; });
}

void Codec<U128>::debug(debug::Writer& d, U128 v) {
  std::string text;
  Writer w(text, Writer::Style::Compact);
  w.unsigned_integer(v);
  d.raw(text);
}

}  // namespace velto_types::json
