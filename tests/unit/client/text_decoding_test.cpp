#include "text_decoding.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace text_decoding_test {

namespace {

namespace shared = velto_client::shared;

TEST(ClientHttpUnits, BodiesAsText) {
  const std::string latin1 = "text/plain; charset=\"latin1\"";
  const std::string utf8 = "text/plain; charset=utf-8";
  EXPECT_EQ(velto_client::text_decoding::decode_text("\xE9\x80", &latin1), "\xC3\xA9\xE2\x82\xAC");
  // One U+FFFD per maximal invalid subpart: E9 80 is the start of a
  // three-byte sequence cut short, so one; two stray continuation bytes are
  // two.
  EXPECT_EQ(velto_client::text_decoding::decode_text("\xE9\x80", &utf8), "\xEF\xBF\xBD");
  EXPECT_EQ(velto_client::text_decoding::decode_text("\xE9\x80x\x80\x80", &utf8),
            "\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD");
  // A truncated sequence is one replacement; valid text is kept as it is.
  EXPECT_EQ(velto_client::text_decoding::decode_text("a\xE2\x82 b\xF0\x9F\x98\x80", nullptr),
            "a\xEF\xBF\xBD b\xF0\x9F\x98\x80");
  EXPECT_EQ(velto_client::text_decoding::decode_text("\xED\xA0\x80", nullptr), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");

  // Other charsets by the label; what does not decode is replaced, and a
  // label nobody knows (or one carrying converter flags) reads as UTF-8.
  struct Charset {
    std::string content_type;
    std::string body;
    std::string text;
  };
  const std::vector<Charset> charsets = {
      {"text/plain; charset=UTF-16", std::string("A\0\xE9\0", 4), "A\xC3\xA9"},
      {"text/plain; charset=utf-16", std::string("A\0B", 3), "A\xEF\xBF\xBD"},
      {"text/plain; charset=utf-16be", std::string("\0A\x20\xAC", 4), "A\xE2\x82\xAC"},
      {"text/plain; charset=iso-8859-2", "\xB1x", "\xC4\x85x"},
      {"text/plain; charset=shift_jis",
       "\x82\xA0\xFF"
       "a",
       "\xE3\x81\x82\xEF\xBF\xBD"
       "a"},
      {"text/plain; charset=x-no-such-charset", "\xC3\xA9\xFF", "\xC3\xA9\xEF\xBF\xBD"},
      {"text/plain; charset=\"utf-16//IGNORE\"", "ab\xFF", "ab\xEF\xBF\xBD"},
  };
  for (const Charset& c : charsets) {
    EXPECT_EQ(velto_client::text_decoding::decode_text(c.body, &c.content_type), c.text) << c.content_type;
  }
}

}  // namespace

}  // namespace text_decoding_test
