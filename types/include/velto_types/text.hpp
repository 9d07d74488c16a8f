#pragma once
// The small text helpers every library needs: strict UTF-8 reading and
// lossy decoding, ASCII case, hex digits, UTF-8 writing, debug quoting and
// base64. Bytes are bytes here: nothing depends on the locale.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <velto_types/result.hpp>

namespace velto_types::text {

// ---- UTF-8 ------------------------------------------------------------------

// Decodes the sequence at `i` strictly (no overlong forms, no surrogates,
// nothing beyond U+10FFFF) into `cp`; gives its length, or 0 when the bytes
// at `i` are no valid sequence.
std::size_t decode_utf8(std::string_view s, std::size_t i, std::uint32_t& cp);

// Whether the whole text is valid UTF-8 by the rules of decode_utf8.
bool valid_utf8(std::string_view s);

// U+FFFD REPLACEMENT CHARACTER in UTF-8.
inline constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// The text with valid UTF-8 kept and each maximal invalid subsequence (the
// longest start of a sequence that could still have become valid, or else a
// single byte) replaced by one U+FFFD.
std::string utf8_lossy(std::string_view s);

// Appends the code point `cp` (at most U+10FFFF) in UTF-8.
void append_utf8(std::string& out, std::uint32_t cp);

// ---- ASCII case ---------------------------------------------------------------

// 'A' to 'Z' as 'a' to 'z'; every other byte as it is.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The text with its ASCII letters in lower case.
std::string ascii_lowercase(std::string_view s);

// Whether the two texts are equal but for the case of ASCII letters.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// ---- hex digits -----------------------------------------------------------------

// The value of a hex digit (either case), or -1 for any other byte.
constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

enum class HexCase : std::uint8_t { Lower, Upper };

namespace detail {
// The two hex digits of every byte, lower case first, then upper case: a
// byte is written with one copy (UUIDs are printed by the hundred thousand).
inline constexpr auto hex_pairs = [] {
  constexpr char lower[] = "0123456789abcdef";
  constexpr char upper[] = "0123456789ABCDEF";
  std::array<char, 1024> pairs{};
  for (std::size_t b = 0; b < 256; ++b) {
    pairs[2 * b] = lower[b >> 4];
    pairs[2 * b + 1] = lower[b & 0x0F];
    pairs[512 + 2 * b] = upper[b >> 4];
    pairs[512 + 2 * b + 1] = upper[b & 0x0F];
  }
  return pairs;
}();
}  // namespace detail

// Writes the byte as two hex digits at `out`; returns their end.
inline char* put_hex_byte(char* out, std::uint8_t byte, HexCase letters) {
  std::memcpy(out, &detail::hex_pairs[(letters == HexCase::Upper ? 512 : 0) + 2 * std::size_t{byte}], 2);
  return out + 2;
}

// Appends the byte as two hex digits.
inline void append_hex_byte(std::string& out, std::uint8_t byte, HexCase letters) {
  char digits[2];
  out.append(digits, put_hex_byte(digits, byte, letters));
}

// ---- debug quoting ----------------------------------------------------------------

// Appends the text in double quotes as a debug text shows it: `"`, `\`, tab,
// CR, LF and NUL as \" \\ \t \r \n \0, other control and invisible format
// characters as \u{hex}, bytes that are no valid UTF-8 as \xHH; everything
// else as it is.
void append_debug_quoted(std::string& out, std::string_view s);

// The same, as a new string.
std::string debug_quoted(std::string_view s);

// ---- base64 ---------------------------------------------------------------------

// Standard base64 (RFC 4648 section 4) with padding.
std::string encode_base64(std::string_view bytes);

// Reads standard base64 with its padding; white space between symbols is
// ignored. The failure says what is wrong: "invalid base64 symbol" and the
// symbol debug-quoted, "invalid base64 length", "data after base64 padding"
// or "invalid base64 trailing bits".
Result<std::string, std::string> decode_base64(std::string_view text);

}  // namespace velto_types::text
