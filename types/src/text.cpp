/*
 * Provides text helpers for UTF-8 and base64. decode_utf8 strictly reads one code point, and
 * valid_utf8 and append_debug_quoted are built on it. utf8_lossy replaces bad sequences with
 * replacement characters, and append_utf8 encodes a single code point. encode_base64 and
 * decode_base64 handle standard padded base64, and there are also ASCII-only case helpers.
 */
#include "velto_types/text.hpp"

#include <fmt/format.h>

namespace velto_types::text {

namespace {

// Control and format characters that a debug text shows escaped.
bool printable(std::uint32_t cp) {
  if (cp < 0x20 || cp == 0x7F) return false;
  if (cp >= 0x80 && cp <= 0x9F) return false;
  if (cp == 0xAD) return false;
  if ((cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2064)) return false;
  if (cp == 0xFEFF) return false;
  if (cp >= 0xE000 && cp <= 0xF8FF) return false;  // private use
  return true;
}

constexpr std::string_view base64_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of base64_alphabet; returns -1 for every other character, including '='.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// Requires i < s.size(). Returns the byte length of the code point at i and stores it in cp, or 0
// for a bad lead byte, a truncated sequence, a bad continuation byte, an overlong form, a
// surrogate, or anything above U+10FFFF. Example: C3 A9 gives cp = (0x03 << 6) | 0x29 = 0xE9, and
// the function returns 2.
std::size_t decode_utf8(std::string_view s, std::size_t i, std::uint32_t& cp) {
  const auto c = static_cast<unsigned char>(s[i]);
  std::size_t len;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (s.size() - i < len) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Two-byte overlong forms are already excluded by the 0xC2 lower bound on their lead byte, so
  // only the longer forms are checked here.
  if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return 0;
  return len;
}

// ASCII bytes are skipped without a decode. An empty view is valid.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::uint32_t cp = 0;
    const std::size_t len = decode_utf8(s, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// A broken sequence costs one replacement character for its longest valid prefix, and a byte that
// cannot start any sequence costs one for itself. Example: E2 82 followed by 'A' has length 3, but
// the check stops at 'A' with valid = 2, so one replacement is written, i advances by 2, and 'A'
// is then copied.
std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    // The first continuation byte has a narrower range after some leads
    // (no overlong forms, no surrogates, nothing beyond U+10FFFF).
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    }
    std::size_t valid = length == 0 ? 0 : 1;
    // Also stops at the end of input, so a sequence truncated there becomes a single replacement.
    while (valid > 0 && valid < length && i + valid < s.size()) {
      const auto next = static_cast<unsigned char>(s[i + valid]);
      const unsigned char lo = valid == 1 ? low : 0x80;
      const unsigned char hi = valid == 1 ? high : 0xBF;
      if (next < lo || next > hi) break;
      ++valid;
    }
    if (length != 0 && valid == length) {
      out.append(s.substr(i, length));
      i += length;
    } else {
      out.append(replacement_character);
      i += valid == 0 ? 1 : valid;
    }
  }
  return out;
}

// Chooses 1 to 4 bytes from the size of cp. Example: U+20AC gives E2, then 0x80 | (0x82 & 0x3F) =
// 82, then 0x80 | 0x2C = AC.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string ascii_lowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// Only ASCII letters are folded, and strings of different lengths never compare equal.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

void append_debug_quoted(std::string& out, std::string_view s) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    std::uint32_t cp = 0;
    const std::size_t len = decode_utf8(s, i, cp);
    if (len == 0) {
      out += "\\x";
      append_hex_byte(out, static_cast<std::uint8_t>(s[i]), HexCase::Upper);
      ++i;
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      default:
        if (printable(cp)) {
          out.append(s.substr(i, len));
        } else {
          out += fmt::format("\\u{{{:x}}}", cp);
        }
    }
    i += len;
  }
  out.push_back('"');
}

std::string debug_quoted(std::string_view s) {
  std::string out;
  append_debug_quoted(out, s);
  return out;
}

// Every full 3 bytes become 4 symbols. One leftover byte gives 2 symbols plus "==", and two
// leftover bytes give 3 symbols plus "=", so the reserved size is exact. Example: "Ma" gives n =
// 0x4D6100, which encodes as "TWE=".
std::string encode_base64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t n = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    for (const int shift : {18, 12, 6, 0}) out.push_back(base64_alphabet[(n >> shift) & 63]);
  }
  const std::size_t left = bytes.size() - i;
  if (left > 0) {
    const std::uint32_t n = at(i) << 16 | (left == 2 ? at(i + 1) << 8 : 0);
    out.push_back(base64_alphabet[(n >> 18) & 63]);
    out.push_back(base64_alphabet[(n >> 12) & 63]);
    out.push_back(left == 2 ? base64_alphabet[(n >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

// Whitespace is skipped. Each symbol adds 6 bits, and a byte is emitted whenever 8 bits are held.
// For "TWE=", the 18 bits from the three symbols give two bytes and leave 2 bits, which must be
// zero.
Result<std::string, std::string> decode_base64(std::string_view text) {
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  std::size_t padding = 0;
  std::size_t symbols = 0;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++padding;
      ++symbols;
      continue;
    }
    // Once a '=' has been seen, only more '=' or whitespace may follow.
    if (padding > 0) return Unexpected{std::string("data after base64 padding")};
    const int value = base64_value(c);
    if (value < 0) return Unexpected{"invalid base64 symbol " + debug_quoted(std::string_view(&c, 1))};
    ++symbols;
    buffer = (buffer << 6) | static_cast<unsigned>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  // Padding counts as a symbol, so unpadded "TWE" (3 symbols) is rejected.
  if (symbols % 4 != 0 || padding > 2) return Unexpected{std::string("invalid base64 length")};
  // Rejects leftover bits that are not zero: "TWF=" fails here because F's low two bits are 01.
  if ((buffer & ((1u << bits) - 1u)) != 0) return Unexpected{std::string("invalid base64 trailing bits")};
  return out;
}

}  // namespace velto_types::text
