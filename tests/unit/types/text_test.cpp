// The text helpers, as tables of input -> exact output.

#include "velto_types/text.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace text_test {

namespace text = velto_types::text;
using namespace std::string_literals;

namespace {

// decode_utf8 returns the length of the sequence at the given offset and stores its code point,
// and valid_utf8 must agree with it. The rows cover both ends of each length's range, and each way
// a sequence can be invalid.
TEST(Text, Utf8Sequences) {
  struct Case {
    std::string bytes;
    std::size_t length;  // 0: invalid at the start
    // Rows with length 0 leave cp at 0 and never check it.
    std::uint32_t cp = 0;
  };
  const std::vector<Case> cases = {
      {"A", 1, 0x41},
      {"\x7F", 1, 0x7F},
      {"\xC2\x80", 2, 0x80},
      {"\xDF\xBF", 2, 0x7FF},
      {"\xE0\xA0\x80", 3, 0x800},
      {"\xED\x9F\xBF", 3, 0xD7FF},
      {"\xEE\x80\x80", 3, 0xE000},
      {"\xEF\xBF\xBF", 3, 0xFFFF},
      {"\xF0\x90\x80\x80", 4, 0x10000},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\x80", 0},              // a continuation byte alone
      {"\xC0\x80", 0},          // overlong NUL
      {"\xC1\xBF", 0},          // overlong
      {"\xE0\x9F\xBF", 0},      // overlong three-byte form
      {"\xED\xA0\x80", 0},      // a surrogate
      {"\xF0\x8F\xBF\xBF", 0},  // overlong four-byte form
      {"\xF4\x90\x80\x80", 0},  // beyond U+10FFFF
      {"\xF5\x80\x80\x80", 0},  // no such lead byte
      {"\xE2\x82", 0},          // cut short
      {"\xE2\x28\xA1", 0},      // not a continuation
  };
  for (const Case& c : cases) {
    std::uint32_t cp = 0;
    EXPECT_EQ(text::decode_utf8(c.bytes, 0, cp), c.length) << testing::PrintToString(c.bytes);
    EXPECT_EQ(text::valid_utf8(c.bytes), c.length != 0) << testing::PrintToString(c.bytes);
    // Only valid rows are re-encoded, and append_utf8 must give back the exact input bytes, which
    // are always the shortest form.
    if (c.length != 0) {
      EXPECT_EQ(cp, c.cp) << testing::PrintToString(c.bytes);
      std::string written;
      text::append_utf8(written, c.cp);
      EXPECT_EQ(written, c.bytes);
    }
  }
  // A valid sequence in the middle is read where it stands.
  std::uint32_t cp = 0;
  // At offset 2, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9. The result is a length, 2, not an end
  // offset.
  EXPECT_EQ(text::decode_utf8("ab\xC3\xA9", 2, cp), 2u);
  EXPECT_EQ(cp, 0xE9u);
  EXPECT_TRUE(text::valid_utf8(""));
  EXPECT_TRUE(text::valid_utf8("gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80"));
  EXPECT_FALSE(text::valid_utf8("fine until \xFF"));
}

// An invalid part stops at the first byte that cannot continue it. E2 82 has a right start, so it
// becomes one replacement. C0 can never start a sequence, so C0 and 80 each become one. F4 needs
// 80 to 8F next, so F4 90 80 80 makes four.
TEST(Text, LossyUtf8ReplacesEachMaximalInvalidPart) {
  const std::string r(text::replacement_character);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"plain \xC3\xA9", "plain \xC3\xA9"},
      {"\xFF", r},
      {"a\x80\x80z", "a" + r + r + "z"},
      {"\xE2\x82", r},  // one cut-short sequence, one replacement
      {"\xE2\x82z", r + "z"},
      {"\xF0\x9F\x98", r},
      {"\xC0\x80", r + r},                  // overlong lead: each byte
      {"\xED\xA0\x80", r + r + r},          // surrogate: the second byte is out of range
      {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {"\xE0\xA0", r},
      {"x\xF0\x90\x80\x80y", "x\xF0\x90\x80\x80y"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(text::utf8_lossy(in), out) << testing::PrintToString(in);
}

// Only 'A' to 'Z' change. '@', '[', '`' and '{' sit just outside the two letter ranges, and the
// UTF-8 bytes of "Ä" are kept.
TEST(Text, AsciiCase) {
  EXPECT_EQ(text::ascii_lowercase("Content-Type: TEXT/Plain; Charset=UTF-8"),
            "content-type: text/plain; charset=utf-8");
  // Only ASCII letters change; other bytes (a UTF-8 "Ä" among them) stay.
  EXPECT_EQ(text::ascii_lowercase("\xC3\x84@[`{Z"), "\xC3\x84@[`{z");
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  // Texts of different lengths are unequal, and "@" and "`" stay unequal because case folding
  // applies to letters only.
  for (const Case& c : std::vector<Case>{{"Set-Cookie", "set-cookie", true},
                                         {"", "", true},
                                         {"GMT", "gmt", true},
                                         {"abc", "abd", false},
                                         {"abc", "abcd", false},
                                         {"@", "`", false},  // 0x40 and 0x60 differ by the case bit alone
                                         {"[", "{", false}}) {
    EXPECT_EQ(text::equal_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " ~ " << c.b;
  }
}

TEST(Text, HexDigits) {
  const std::string_view digits = "0123456789abcdefABCDEF";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // Digits sit at indexes 0 to 15 and map to themselves. Upper-case letters sit at 16 to 21 and
    // map through i - 6, so 'A' at 16 gives 10.
    EXPECT_EQ(text::hex_value(digits[i]), static_cast<int>(i < 16 ? i : i - 6)) << digits[i];
  }
  // The explicit length 9 keeps the NUL inside the view. '/', ':', '@' and '`' are the neighbours
  // of the digit and letter ranges.
  for (const char c : std::string_view("gG/:@`\0 \xFF", 9)) EXPECT_EQ(text::hex_value(c), -1) << int(c);

  std::string out;
  // append_hex_byte always writes two digits, so 0x00 gives "00", in the case chosen by HexCase.
  text::append_hex_byte(out, 0x00, text::HexCase::Lower);
  text::append_hex_byte(out, 0xAB, text::HexCase::Lower);
  text::append_hex_byte(out, 0xAB, text::HexCase::Upper);
  text::append_hex_byte(out, 0xF0, text::HexCase::Upper);
  EXPECT_EQ(out, "00abABF0");
}

TEST(Text, DebugQuoting) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"say \"hi\"\\", R"("say \"hi\"\\")"},
      {"\t\r\n"s + '\0', R"("\t\r\n\0")"},
      {"\x01\x1F\x7F", R"("\u{1}\u{1f}\u{7f}")"},
      {"\xC2\x85\xC2\xAD", R"("\u{85}\u{ad}")"},  // C1 control, soft hyphen
      {"a\xE2\x80\x8B"
       "b\xEF\xBB\xBF",
       R"("a\u{200b}b\u{feff}")"},        // invisible format characters
      {"\xEE\x80\x80", R"("\u{e000}")"},  // private use
      {"gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80", "\"gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80\""},
      {"bad \xFF\xC3", R"("bad \xFF\xC3")"},
      {"\xED\xA0\x80", R"("\xED\xA0\x80")"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(text::debug_quoted(in), out) << testing::PrintToString(in);
    // The appending form must give the same text after any prefix already in the string.
    std::string appended = "x=";
    text::append_debug_quoted(appended, in);
    EXPECT_EQ(appended, "x=" + out);
  }
}

TEST(Text, Base64) {
  // "\xFB\xFF" encodes to the two symbols beyond letters and digits, '+' and '/'. Every pair must
  // round-trip both ways.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\x00\x01\xFF"s, "AAH/"},
      {"\xFB\xFF", "+/8="},
  };
  for (const auto& [bytes, encoded] : pairs) {
    EXPECT_EQ(text::encode_base64(bytes), encoded);
    const auto decoded = text::decode_base64(encoded);
    ASSERT_TRUE(decoded.has_value()) << encoded << ": " << decoded.error();
    EXPECT_EQ(*decoded, bytes);
  }
  std::string every_byte;
  // Every byte value from 0 to 255 round-trips.
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  EXPECT_EQ(text::decode_base64(text::encode_base64(every_byte)).value(), every_byte);

  // White space between symbols, as in a PEM body, is ignored.
  EXPECT_EQ(text::decode_base64(" Zm9v\r\nYmFy\t").value(), "foobar");

  // The URL-safe '-' is refused. After white space, the length must be a multiple of 4, with at
  // most two '=' and only at the end. Unused bits must be zero: Z and g give 011001 100000, which
  // is 0x66 'f' plus 0000, but h leaves 0001.
  const std::vector<std::pair<std::string, std::string>> failures = {
      {"Zm9v@", R"(invalid base64 symbol "@")"}, {"Zm9-", R"(invalid base64 symbol "-")"},
      {"Zm9", "invalid base64 length"},          {"Zg=", "invalid base64 length"},
      {"Z===", "invalid base64 length"},         {"Zg==Zg==", "data after base64 padding"},
      {"Zh==", "invalid base64 trailing bits"},  {"Zm9=", "invalid base64 trailing bits"},
  };
  for (const auto& [in, message] : failures) {
    const auto decoded = text::decode_base64(in);
    // Asserting failure first means error() is only read when there is one.
    ASSERT_FALSE(decoded.has_value()) << in;
    EXPECT_EQ(decoded.error(), message) << in;
  }
}

}  // namespace

}  // namespace text_test
