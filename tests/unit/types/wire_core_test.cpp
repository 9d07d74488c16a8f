// The JSON core: reading, positions, writing, debug texts and the value
// vocabulary, checked as tables of input → exact value or exact message.

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <compare>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "velto_types/enums.hpp"
#include "velto_types/error.hpp"
#include "velto_types/http_queries.hpp"
#include "velto_types/http_requests.hpp"
#include "velto_types/json/value.hpp"
#include "velto_types/types.hpp"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own allocator, which malloc's statistics do not see.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace wire_core_test {

using namespace velto_types;

namespace {

struct Labelled {
  std::string label;
  VELTO_RECORD(Labelled, (label, "label"))
};

struct Sample {
  Uuid id;
  std::optional<std::string> note;
  std::uint32_t count = 0;
  VELTO_RECORD(Sample, (id, "id"), (note, "note"), (count, "count"))
};

struct Widths {
  std::uint16_t a = 0;
  std::uint32_t b = 0;
  std::uint64_t c = 0;
  Usize d;
  VELTO_RECORD(Widths, (a, "a"), (b, "b"), (c, "c"), (d, "d"))
};

struct Nested {
  std::vector<Uuid> ids;
  std::map<std::string, std::uint32_t> counts;
  std::set<std::string> tags;
  std::optional<enums::TestScriptFormat> format;
  VELTO_RECORD(Nested, (ids, "testScriptUuids"), (counts, "counts"), (tags, "tags"), (format, "format"))
};

struct Stamp {
  DateTime at;
  VELTO_RECORD(Stamp, (at, "at"))
};

// Keys that need an escape beside one that does not.
struct OddKeys {
  std::uint32_t plain = 1;
  std::string quoted;
  std::optional<bool> controls;
  std::vector<std::string> ok;
  VELTO_RECORD(OddKeys, (plain, "plain"), (quoted, "say \"hi\""), (controls, "tab\there\\"), (ok, "ok"))
};

// One of every kind of value the writers format.
struct Mixed {
  std::map<Uuid, Stamp> stamps;
  std::vector<std::string> texts;
  std::vector<std::vector<std::vector<Widths>>> lists;
  U128 huge = 0;
  std::optional<enums::TestScriptFormat> format = enums::TestScriptFormat::Python;
  VELTO_RECORD(Mixed, (stamps, "stamps"), (texts, "texts"), (lists, "lists"), (huge, "huge"), (format, "format"))
};

template <class T>
std::string read_error(std::string_view text) {
  auto r = json::from_str<T>(text);
  if (r) return "<read>";
  return r.error().to_string();
}

std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A `Labelled` read from a file and from memory, as "=" and its label or
// the failure's text, so that the two sources can be compared.
std::string label_from_file(const std::string& doc) {
  std::FILE* f = std::tmpfile();
  std::fwrite(doc.data(), 1, doc.size(), f);
  std::rewind(f);
  auto r = json::from_file<Labelled>(f);
  std::fclose(f);
  return r ? "=" + r->label : r.error().to_string();
}

std::string label_from_memory(const std::string& doc) {
  auto r = json::from_str<Labelled>(doc);
  return r ? "=" + r->label : r.error().to_string();
}

// The bytes the heap holds now.
std::size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

// A document made as it is read, as a streamed reply body arrives: pieces one
// after the other, each repeated as many times as it says, so that neither
// the test nor the reader need hold it whole. At each read it notes the most
// the heap has held beyond what it held when the document was opened.
class StreamedDocument {
 public:
  struct Piece {
    std::string text;
    std::size_t times = 1;
  };

  explicit StreamedDocument(std::vector<Piece> pieces) : pieces_(std::move(pieces)) {}
  StreamedDocument(const StreamedDocument&) = delete;
  StreamedDocument& operator=(const StreamedDocument&) = delete;
  ~StreamedDocument() {
    if (file_ != nullptr) std::fclose(file_);
  }

  std::FILE* open() {
    baseline_ = heap_in_use();
    file_ = ::fopencookie(this, "r", {&StreamedDocument::read, nullptr, nullptr, nullptr});
    return file_;
  }
  std::size_t size() const {
    std::size_t n = 0;
    for (const Piece& piece : pieces_) n += piece.text.size() * piece.times;
    return n;
  }
  std::size_t served() const { return served_; }
  std::size_t heap_growth() const { return growth_; }

 private:
  static ssize_t read(void* cookie, char* out, std::size_t size) {
    auto& self = *static_cast<StreamedDocument*>(cookie);
    if (const std::size_t now = heap_in_use(); now > self.baseline_) {
      self.growth_ = std::max(self.growth_, now - self.baseline_);
    }
    std::size_t n = 0;
    while (n < size && self.piece_ < self.pieces_.size()) {
      const Piece& piece = self.pieces_[self.piece_];
      const std::size_t take = std::min(size - n, piece.text.size() - self.offset_);
      std::memcpy(out + n, piece.text.data() + self.offset_, take);
      n += take;
      self.offset_ += take;
      if (self.offset_ == piece.text.size()) {
        self.offset_ = 0;
        if (++self.repeat_ >= piece.times) {
          self.repeat_ = 0;
          ++self.piece_;
        }
      }
    }
    self.served_ += n;
    return static_cast<ssize_t>(n);
  }

  std::vector<Piece> pieces_;
  std::size_t piece_ = 0, repeat_ = 0, offset_ = 0;
  std::size_t served_ = 0;
  std::size_t baseline_ = 0, growth_ = 0;
  std::FILE* file_ = nullptr;
};

}  // namespace

TEST(WireCore, ReadFailuresCarryExactMessagesAndPositions) {
  struct Case {
    std::string input;
    std::string message;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"{}", "missing field `label` at line 1 column 1"},
      {"{\n}", "missing field `label` at line 2 column 0"},
      {R"({"label":"a"})"
       "\nx",
       "trailing characters at line 2 column 1"},
      {R"({"label":"a","label":"a"})", "duplicate field `label` at line 1 column 20"},
      {R"({"label":"a","other":1,"other":2})", "<read>"},
      {"[]", "invalid length 0, expected struct Labelled with 1 element at line 1 column 2"},
      {R"(["a","b"])", "trailing characters at line 1 column 6"},
      {R"(["a",])", "trailing comma at line 1 column 6"},
      {R"({"label":null})", "invalid type: null, expected a string at line 1 column 13"},
      {R"({"label":1})", "invalid type: integer `1`, expected a string at line 1 column 10"},
      {R"({"label":[1]})", "invalid type: sequence, expected a string at line 1 column 10"},
      {"5", "invalid type: integer `5`, expected struct Labelled at line 1 column 1"},
      {"\"x\"", "invalid type: string \"x\", expected struct Labelled at line 1 column 3"},
      {"{\"label\":\"a\",}", "trailing comma at line 1 column 14"},
      {"{\"label\":\"a\" \"x\":1}", "expected `,` or `}` at line 1 column 14"},
      {"{\"label\" \"a\"}", "expected `:` at line 1 column 10"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"label\":\"a", "EOF while parsing a string at line 1 column 11"},
      {"{\"label\":\"a\"", "EOF while parsing an object at line 1 column 12"},
      {"{\"x\":[1,2", "EOF while parsing a list at line 1 column 9"},
      {"{\"x\":tru}", "expected ident at line 1 column 9"},
      {"{\"x\":nul", "EOF while parsing a value at line 1 column 8"},
      {"{\"x\":01}", "invalid number at line 1 column 7"},
      {"{\"x\":1.}", "invalid number at line 1 column 8"},
      {"{\"x\":-}", "invalid number at line 1 column 7"},
      {"{\"label\":1e400}", "number out of range at line 1 column 14"},
      {"{\"x\":1e400,\"label\":\"a\"}", "number out of range at line 1 column 10"},
      {"{\"x\":\"\\q\"}", "invalid escape at line 1 column 8"},
      {"{\"label\":\"\\ud800\"}", "unexpected end of hex escape at line 1 column 17"},
      {"{\"label\":\"\\udc00\"}", "lone leading surrogate in hex escape at line 1 column 16"},
      {"{\"label\":\"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 12"},
      {"{\"label\":\"\xff\"}", "invalid unicode code point at line 1 column 12"},
      {"{\"x\":}", "expected value at line 1 column 6"},
      // Lines indented by spaces, a few and many, and by other white space.
      {"{\n      \"label\": 1}", "invalid type: integer `1`, expected a string at line 2 column 16"},
      {"{\n" + std::string(19, ' ') + "\"label\":\n" + std::string(8, ' ') + "1}",
       "invalid type: integer `1`, expected a string at line 3 column 9"},
      {"{\n  \t \"label\":\n\n \r 1}", "invalid type: integer `1`, expected a string at line 4 column 4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_error<Labelled>(c.input), c.message) << "input: " << c.input;
  }
}

TEST(WireCore, DepthLimitCountsSkippedValuesToo) {
  // 127 levels of nesting are read, the 128th is refused at its bracket.
  EXPECT_EQ(json::parse_value(nested_arrays(127)).has_value(), true);
  auto deep = json::parse_value(nested_arrays(128));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().to_string(), "recursion limit exceeded at line 1 column 128");

  // Inside a skipped member the record itself is the first level.
  const std::string ok = "{\"x\":" + nested_arrays(126) + ",\"label\":\"a\"}";
  EXPECT_EQ(read_error<Labelled>(ok), "<read>");
  const std::string too_deep = "{\"x\":" + nested_arrays(127) + ",\"label\":\"a\"}";
  EXPECT_EQ(read_error<Labelled>(too_deep), "recursion limit exceeded at line 1 column 132");

  // No stack is consumed by a very deep input: it fails fast.
  EXPECT_EQ(read_error<Labelled>("{\"x\":" + std::string(1'000'000, '[')),
            "recursion limit exceeded at line 1 column 132");
}

TEST(WireCore, IntegerClassificationByWidth) {
  struct Case {
    std::string input;
    std::string result;
  };
  const Case cases[] = {
      {R"([65535,4294967295,18446744073709551615,18446744073709551615])", "<read>"},
      {R"([65536,0,0,0])", "invalid value: integer `65536`, expected u16 at line 1 column 6"},
      {R"([0,4294967296,0,0])", "invalid value: integer `4294967296`, expected u32 at line 1 column 13"},
      {R"([0,-1,0,0])", "invalid value: integer `-1`, expected u32 at line 1 column 5"},
      {R"([0,-0,0,0])", "invalid type: floating point `-0.0`, expected u32 at line 1 column 5"},
      {R"([0,1.0,0,0])", "invalid type: floating point `1.0`, expected u32 at line 1 column 6"},
      {R"([0,1e3,0,0])", "invalid type: floating point `1000.0`, expected u32 at line 1 column 6"},
      {R"([0,0,18446744073709551616,0])",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 25"},
      {R"([0,0,0,-5])", "invalid value: integer `-5`, expected usize at line 1 column 9"},
      {R"([0,0,0,"5"])", "invalid type: string \"5\", expected usize at line 1 column 10"},
      {R"([0,0,0,true])", "invalid type: boolean `true`, expected usize at line 1 column 11"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_error<Widths>(c.input), c.result) << "input: " << c.input;
  }
  auto max = json::from_str<Widths>(R"([65535,4294967295,18446744073709551615,18446744073709551615])");
  EXPECT_EQ(json::to_string(*max), R"({"a":65535,"b":4294967295,"c":18446744073709551615,"d":18446744073709551615})");
}

TEST(WireCore, UuidForms) {
  const std::string lower = "67e55044-10b1-426f-9247-bb680e5fe0c8";
  const std::string accepted[] = {
      lower,
      "67E55044-10B1-426F-9247-BB680E5FE0C8",
      "67e55044-10B1-426f-9247-Bb680E5fE0c8",
      "67e5504410b1426f9247bb680e5fe0c8",
      "67E5504410B1426F9247BB680E5FE0C8",
      "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8",
  };
  for (const std::string& form : accepted) {
    auto u = Uuid::parse(form);
    ASSERT_TRUE(u) << form << ": " << u.error();
    EXPECT_EQ(u->to_string(), lower);
  }
  const std::string bad_char =
      "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], ";
  struct Refused {
    std::string text;
    std::string reason;
  };
  const Refused refused[] = {
      // Hyphens out of place, too many or too few, in texts of the hyphenated length.
      {"67e5504-410b1-426f-9247-bb680e5fe0c8", "invalid group length in group 0: expected 8, found 7"},
      {"67e55044-10b1-426f-924-7bb680e5fe0c8", "invalid group length in group 3: expected 4, found 3"},
      {"67e55044-10b1-426f-9247-bb680e5fe0c-", "invalid group count: expected 5, found 6"},
      {"67e55044-10b1-426f-9247-bb68-e5fe0c8", "invalid group count: expected 5, found 6"},
      {"67e55044010b1-426f-9247-bb680e5fe0c8", "invalid group count: expected 5, found 4"},
      {"------------------------------------", "invalid group count: expected 5, found 37"},
      // A byte that is no hex digit, first, last, or where a hyphen belongs.
      {"g7e55044-10b1-426f-9247-bb680e5fe0c8", bad_char + "found `g` at 1"},
      {"67e55044-10b1-426f-9247-bb680e5fe0cg", bad_char + "found `g` at 36"},
      {"67e55044-10b1-426f-9247-bb680e5fe0c ", bad_char + "found ` ` at 36"},
      {"67e55044_10b1_426f_9247_bb680e5fe0c8", bad_char + "found `_` at 9"},
      {"67e5504410b1426f9247bb680e5fe0cZ", bad_char + "found `Z` at 32"},
      {"urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0cx", bad_char + "found `x` at 45"},
      // A character of several bytes is named whole (the lengths count bytes).
      {"67\xc3\xa9"
       "55044-10b1-426f-9247-bb680e5fe0c",
       bad_char + "found `\xc3\xa9` at 3"},
      {"67e55044-10b1-426f-9247-bb680e5f\xf0\x9f\x98\x80", bad_char + "found `\xf0\x9f\x98\x80` at 33"},
      {"67e5504410b1426f9247bb680e5f\xe2\x82\xac"
       "0",
       bad_char + "found `\xe2\x82\xac` at 29"},
      {"67e5504410b1426f9247bb680e5fe0\xff"
       "0",
       bad_char + "found `\xef\xbf\xbd` at 31"},
      // Other lengths; the prefix only in lower case and only before the hyphenated form.
      {"67e55044-10b1-426f-9247-bb680e5fe0c", "invalid length: expected length 32 for simple format, found 35"},
      {"{67e55044-10b1-426f-9247-bb680e5fe0c8}", "invalid length: expected length 32 for simple format, found 38"},
      {"", "invalid length: expected length 32 for simple format, found 0"},
      {"urn:uuid:67e5504410b1426f9247bb680e5fe0c8", "invalid length: expected length 32 for simple format, found 41"},
      {"URN:UUID:67e55044-10b1-426f-9247-bb680e5fe0c8",
       "invalid length: expected length 32 for simple format, found 45"},
  };
  for (const auto& r : refused) {
    auto u = Uuid::parse(r.text);
    ASSERT_FALSE(u) << r.text;
    EXPECT_EQ(u.error(), r.reason) << r.text;
  }
  EXPECT_EQ(read_error<Sample>(R"({"id":"67e55044-10b1-426f-9247","count":1})"),
            "UUID parsing failed: invalid length: expected length 32 for simple format, found 23 at line 1 "
            "column 31");
  EXPECT_EQ(read_error<Sample>(R"({"id":"67e55044-10b1-426f-9247-bb680e5fe0cz","count":1})"),
            "UUID parsing failed: invalid character: expected an optional prefix of `urn:uuid:` followed by "
            "[0-9a-fA-F-], found `z` at 36 at line 1 column 44");
  EXPECT_EQ(read_error<Sample>("{\"id\":\"67e55044-10b1-426f-9247-bb680e5f\xc3\xa9"
                               "cc\",\"count\":1}"),
            "UUID parsing failed: invalid character: expected an optional prefix of `urn:uuid:` followed by "
            "[0-9a-fA-F-], found `\xc3\xa9` at 33 at line 1 column 44");
  EXPECT_EQ(read_error<Sample>(R"({"id":null,"count":1})"),
            "invalid type: null, expected a UUID string at line 1 column 10");
  EXPECT_EQ(read_error<Sample>(R"({"note":null,"count":1})"), "missing field `id` at line 1 column 22");
  const Uuid v4 = Uuid::new_v4();
  EXPECT_EQ(v4.to_string()[14], '4');
  EXPECT_NE(v4, Uuid::new_v4());
}

// Every byte value in every place of the hyphenated form: a hex digit in
// either case is taken where a digit belongs and gives its value, anything
// else is refused, naming the byte and its place; only a hyphen is taken
// where one belongs.
TEST(WireCore, UuidHyphenatedFormEveryByteEverywhere) {
  const std::string base = "0123abcd-ef45-6789-ABCD-EF0123456789";
  const auto hex = [](int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  const std::string bad_char =
      "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `";
  for (std::size_t at = 0; at < base.size(); ++at) {
    const bool hyphen_place = at == 8 || at == 13 || at == 18 || at == 23;
    for (int byte = 0; byte < 256; ++byte) {
      std::string text = base;
      text[at] = static_cast<char>(byte);
      const auto u = Uuid::parse(text);
      const bool accepted = hyphen_place ? byte == '-' : hex(byte) >= 0;
      ASSERT_EQ(bool(u), accepted) << "byte " << byte << " at " << at;
      if (accepted) {
        // The bytes as the digits spell them, two digits a byte.
        Uuid::Bytes expected{};
        std::size_t digit = 0;
        for (const char c : text) {
          if (c == '-') continue;
          expected[digit / 2] = static_cast<std::uint8_t>(expected[digit / 2] << 4 | hex(c));
          ++digit;
        }
        EXPECT_EQ(u->bytes(), expected) << "byte " << byte << " at " << at;
      } else if (!hyphen_place && byte != '-' && byte < 0x80) {
        EXPECT_EQ(u.error(), bad_char + static_cast<char>(byte) + "` at " + std::to_string(at + 1))
            << "byte " << byte << " at " << at;
      }
    }
  }
}

// A UUID list is read as a list of the strings it holds: the hyphenated form
// read where it stands and every other text alike, from memory and from a
// file whose buffer refill falls anywhere in it; a refused element fails with
// the same message at the same point, one longer than every form at the byte
// that makes it so.
TEST(WireCore, UuidListsReadAsTheirStrings) {
  const std::string lower = "67e55044-10b1-426f-9247-bb680e5fe0c8";
  const std::string parse_failed = "UUID parsing failed: ";
  const std::string bad_char =
      parse_failed + "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], ";
  const std::string bad_length = parse_failed + "invalid length: expected length 32 for simple format, found ";
  const std::string too_long = bad_length + "more than 45";
  struct Case {
    std::string element;   // as written in the list
    std::string expected;  // the UUID read, or the failure
    std::size_t column;    // where it fails, counted within the element
  };
  const Case cases[] = {
      {'"' + lower + '"', lower, 0},
      {"\"67E55044-10B1-426F-9247-BB680E5FE0C8\"", lower, 0},
      {"\"urn:uuid:" + lower + '"', lower, 0},
      {"\"67e5504410b1426f9247bb680e5fe0c8\"", lower, 0},
      // An escape spells a character of the text like any other.
      {"\"\\u0036" + lower.substr(1) + '"', lower, 0},
      {'"' + lower.substr(0, 35) + "\\u0038\"", lower, 0},
      {'"' + lower.substr(0, 8) + "\\u002d" + lower.substr(9) + '"', lower, 0},
      // A quote, an escape, a control character or another byte among the 36.
      {'"' + lower.substr(0, 35) + "\",\"x\"", bad_length + "35", 37},
      {'"' + lower.substr(0, 20) + "\\n" + lower.substr(21) + '"', bad_char + "found `\n` at 21", 39},
      {'"' + lower.substr(0, 20) + "\x01" + lower.substr(21) + '"', std::string(json::msg::control_character), 22},
      {'"' + lower.substr(0, 34) + "\xc3\xa9\"", bad_char + "found `\xc3\xa9` at 35", 38},
      {'"' + lower.substr(0, 35) + "\xc3\"", "invalid unicode code point", 38},
      {'"' + lower.substr(0, 35) + "G\"", bad_char + "found `G` at 36", 38},
      {'"' + lower.substr(0, 8) + "_" + lower.substr(9) + '"', bad_char + "found `_` at 9", 38},
      {'"' + lower + "0\"", bad_length + "37", 39},
      {"null", "invalid type: null, expected a UUID string", 4},
      // Longer than every form ("urn:uuid:" and 36): refused at the byte, or
      // the escape, that makes it so; nothing after it is read.
      {'"' + lower + "012345678\"", bad_length + "45", 47},
      {'"' + lower + "0123456\\u00e9\"", bad_length + "45", 51},
      {'"' + lower + "0123456789\"", too_long, 47},
      {'"' + lower + "01234567\\u00e9\"", too_long, 51},
      {'"' + lower + "012345678\\n\"", too_long, 48},
      {'"' + lower + "0123456789\x01\\q\xff\"", too_long, 47},
      {'"' + lower + std::string(100'000, '0') + '"', too_long, 47},
  };
  const std::string head = "{\"testScriptUuids\":[\"" + lower + "\",";
  constexpr std::size_t buffer = json::TextReader::file_buffer_size;
  std::vector<std::size_t> offsets = {head.size()};
  for (std::size_t at = buffer - 40; at <= buffer + 1; ++at) offsets.push_back(at);
  const auto render = [](const Result<Nested, json::Error>& r) {
    if (!r) return r.error().to_string();
    return r->ids.size() == 3 && r->ids[0] == r->ids[2] ? "=" + r->ids[1].to_string() : std::string("?");
  };
  for (const Case& c : cases) {
    // The list's second element, its first byte at `at`, between two others.
    for (const std::size_t at : offsets) {
      const std::string doc =
          head + std::string(at - head.size(), ' ') + c.element + ",\"" + lower + "\"],\"counts\":{},\"tags\":[]}";
      const std::string expected =
          c.column == 0 ? "=" + c.expected : c.expected + " at line 1 column " + std::to_string(at + c.column);
      EXPECT_EQ(render(json::from_str<Nested>(doc)), expected) << c.element << " at " << at;
      std::FILE* f = ::fmemopen(const_cast<char*>(doc.data()), doc.size(), "r");
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(render(json::from_file<Nested>(f)), expected) << c.element << " at " << at;
      std::fclose(f);
    }
  }
}

// A record's fields in any order, with unknown keys between them, are read
// alike; a field given twice is refused wherever the second one stands.
TEST(WireCore, RecordFieldsInAnyOrder) {
  const std::string id = "\"67e55044-10b1-426f-9247-bb680e5fe0c8\"";
  struct Case {
    std::string input;
    std::string result;  // "count note": what was read, or the failure
  };
  const Case cases[] = {
      {"{\"id\":" + id + ",\"note\":\"n\",\"count\":3}", "3 n"},
      {"{\"count\":3,\"note\":\"n\",\"id\":" + id + "}", "3 n"},
      {"{\"note\":\"n\",\"x\":[1],\"count\":3,\"y\":{},\"id\":" + id + "}", "3 n"},
      {"{\"id\":" + id + ",\"count\":3}", "3 -"},
      {"{\"id\":" + id + ",\"id\":" + id + ",\"count\":3}", "duplicate field `id` at line 1 column 49"},
      {"{\"id\":" + id + ",\"note\":\"n\",\"id\":" + id + "}", "duplicate field `id` at line 1 column 60"},
      {"{\"count\":3,\"id\":" + id + ",\"count\":4}", "duplicate field `count` at line 1 column 62"},
  };
  for (const auto& c : cases) {
    auto r = json::from_str<Sample>(c.input);
    const std::string result = r ? std::to_string(r->count) + " " + r->note.value_or("-") : r.error().to_string();
    EXPECT_EQ(result, c.result) << c.input;
  }
}

// UUIDs order as their bytes do, whichever byte tells them apart.
TEST(WireCore, UuidOrderIsByteOrder) {
  std::vector<Uuid> ids;
  for (std::size_t at : {0u, 6u, 7u, 8u, 9u, 15u}) {
    for (std::uint8_t value : {0x00, 0x01, 0x7f, 0x80, 0xff}) {
      Uuid::Bytes b{};
      b.fill(0x80);
      b[at] = value;
      ids.emplace_back(b);
    }
  }
  for (std::size_t i = 0; i < ids.size(); ++i) {
    for (std::size_t j = 0; j < ids.size(); ++j) {
      EXPECT_EQ(ids[i] <=> ids[j], ids[i].bytes() <=> ids[j].bytes())
          << ids[i].to_string() << " " << ids[j].to_string();
    }
  }
}

TEST(WireCore, DateTimeReadingAndWriting) {
  struct Case {
    std::string input;
    std::string written;
  };
  const Case cases[] = {
      {"2024-05-06T10:11:12Z", "2024-05-06T10:11:12Z"},
      {"2024-05-06T10:11:12+02:00", "2024-05-06T08:11:12Z"},
      {"2024-05-06t10:11:12-0130", "2024-05-06T11:41:12Z"},
      {"2024-05-06 10:11:12 UTC", "2024-05-06T10:11:12Z"},
      {"2024-05-06T10:11:12.000Z", "2024-05-06T10:11:12Z"},
      {"2024-05-06T10:11:12.12Z", "2024-05-06T10:11:12.120Z"},
      {"2024-05-06T10:11:12.123456Z", "2024-05-06T10:11:12.123456Z"},
      {"2024-05-06T10:11:12.1234567891234z", "2024-05-06T10:11:12.123456789Z"},
      {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60Z"},
      {"2024-01-01T00:30:00+01:00", "2023-12-31T23:30:00Z"},
      // Offsets that move an instant out of years 0000-9999, and the signed
      // years written for it.
      {"0000-01-01T00:00:00+0100", "-0001-12-31T23:00:00Z"},
      {"9999-12-31T23:59:59-0100", "+10000-01-01T00:59:59Z"},
      {"-0001-12-31T23:00:00Z", "-0001-12-31T23:00:00Z"},
      {"+10000-01-01T00:59:59.5Z", "+10000-01-01T00:59:59.500Z"},
      {"+2024-05-06T10:11:12Z", "2024-05-06T10:11:12Z"},
      {"-262143-01-01T00:00:00Z", "-262143-01-01T00:00:00Z"},
      {"+262143-12-31T23:59:59Z", "+262143-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) {
    auto d = DateTime::parse(c.input);
    ASSERT_TRUE(d) << c.input << ": " << d.error();
    EXPECT_EQ(d->to_string(), c.written) << c.input;
    // Whatever is read can be written and read again.
    auto again = DateTime::parse(d->to_string());
    ASSERT_TRUE(again) << d->to_string() << ": " << again.error();
    EXPECT_EQ(*again, *d) << c.input;
  }
  struct Bad {
    std::string input;
    std::string reason;
  };
  const Bad bad[] = {
      {"2024-05-06", "premature end of input"},
      {"2024-05-06X10:11:12Z", "input contains invalid characters"},
      {"2024-05-06T10:11:12Z x", "trailing input"},
      {"2024-13-06T10:11:12Z", "input is out of range"},
      {"2023-02-29T10:11:12Z", "input is out of range"},
      {"+999-01-01T00:00:00Z", "input contains invalid characters"},
      {"-10000", "premature end of input"},
      {"+262144-01-01T00:00:00Z", "input is out of range"},
      {"+262143-12-31T23:59:59-01:00", "input is out of range"},
      {"-262143-01-01T00:00:00+00:01", "input is out of range"},
      {"+9999999999999999999999-01-01T00:00:00Z", "input is out of range"},
  };
  for (const auto& b : bad) {
    auto d = DateTime::parse(b.input);
    ASSERT_FALSE(d) << b.input;
    EXPECT_EQ(d.error(), b.reason) << b.input;
  }
  EXPECT_EQ(read_error<Stamp>(R"({"at":"2024"})"), "premature end of input at line 1 column 12");
  EXPECT_EQ(read_error<Stamp>(R"({"at":1})"),
            "invalid type: integer `1`, expected an RFC 3339 formatted date and time string at line 1 column 7");
  // A run record's placeholder date does not fail the read, and its text reads back.
  auto placeholder = json::from_str<Stamp>(R"({"at":"9999-12-31T23:59:59-0100"})");
  ASSERT_TRUE(placeholder) << placeholder.error().to_string();
  EXPECT_EQ(json::to_string(*placeholder), R"({"at":"+10000-01-01T00:59:59Z"})");
  auto reread = json::from_str<Stamp>(json::to_string(*placeholder));
  ASSERT_TRUE(reread) << reread.error().to_string();
  EXPECT_EQ(reread->at, placeholder->at);
  EXPECT_EQ(DateTime::from_civil(10000, 1, 1, 0, 0, 0, 0).to_string(), "+10000-01-01T00:00:00Z");
  EXPECT_EQ(DateTime::from_civil(-1, 1, 1, 0, 0, 0, 0).to_string(), "-0001-01-01T00:00:00Z");
}

TEST(WireCore, EscapesInAndOut) {
  auto r = json::from_str<Labelled>(R"({"label":"q\" b\\ s\/ \b\f\n\r\t \u0001 \u00e9 \ud83d\ude00 é"})");
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->label, "q\" b\\ s/ \b\f\n\r\t \x01 é 😀 é");
  EXPECT_EQ(json::to_string(*r), R"({"label":"q\" b\\ s/ \b\f\n\r\t \u0001 é 😀 é"})");
  EXPECT_EQ(to_debug(*r), R"(Labelled { label: "q\" b\\ s/ \u{8}\u{c}\n\r\t \u{1} é 😀 é" })");
  EXPECT_EQ(to_debug(Labelled{std::string("nul\0x", 5)}), R"(Labelled { label: "nul\0x" })");
  // Escaped keys match like plain ones.
  EXPECT_TRUE(json::from_str<Labelled>(R"({"l\u0061bel":"x"})"));
}

// Texts are scanned several bytes at a time: a byte that needs an escape is
// found wherever it stands, and its neighbours in the byte order pass as they are.
TEST(WireCore, EscapesFoundAtEveryPosition) {
  struct Case {
    std::string byte;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"\"", "\\\""},
      {"\\", "\\\\"},
      {"\n", "\\n"},
      {std::string(1, '\0'), "\\u0000"},
      {"\x01", "\\u0001"},
      {"\x1f", "\\u001f"},
      {" ", " "},
      {"!", "!"},
      {"#", "#"},
      {"[", "["},
      {"]", "]"},
      {"\x7f", "\x7f"},
      {"\xc3\xa9", "\xc3\xa9"},
  };
  for (const Case& c : cases) {
    for (std::size_t length = 1; length <= 19; ++length) {
      for (std::size_t at = 0; at < length; ++at) {
        const std::string text = std::string(at, 'a') + c.byte + std::string(length - at - 1, 'b');
        const std::string written = std::string(at, 'a') + c.written + std::string(length - at - 1, 'b');
        EXPECT_EQ(json::to_string(text), "\"" + written + "\"") << "byte " << c.written << " at " << at;
      }
    }
  }
}

TEST(WireCore, PrettyLayoutAndCompactWriter) {
  Nested n;
  n.ids = {*Uuid::parse("67e55044-10b1-426f-9247-bb680e5fe0c8")};
  EXPECT_EQ(json::to_string_pretty(n),
            "{\n"
            "  \"testScriptUuids\": [\n"
            "    \"67e55044-10b1-426f-9247-bb680e5fe0c8\"\n"
            "  ],\n"
            "  \"counts\": {},\n"
            "  \"tags\": [],\n"
            "  \"format\": null\n"
            "}");
  EXPECT_EQ(json::to_string(n),
            R"({"testScriptUuids":["67e55044-10b1-426f-9247-bb680e5fe0c8"],"counts":{},"tags":[],"format":null})");
}

// Collects what a streaming writer hands over, piece by piece.
struct Pieces final : json::Writer::Sink {
  std::string text;
  std::size_t count = 0;
  std::size_t largest = 0;
  void write(std::string_view piece) override {
    text += piece;
    ++count;
    largest = std::max(largest, piece.size());
  }
};

template <class T>
Pieces stream_pretty(const T& value, std::size_t flush_at) {
  Pieces pieces;
  json::Writer w(json::Writer::Style::Pretty, pieces, flush_at);
  json::Codec<T>::write(w, value);
  w.flush();
  return pieces;
}

TEST(WireCore, StreamingWriterGivesTheSameTextInBoundedPieces) {
  std::vector<Nested> listing(2000);
  for (std::size_t i = 0; i < listing.size(); ++i) {
    char id[64];
    std::snprintf(id, sizeof id, "%08zx-0000-4000-8000-%012zx", i, i * 7919);
    listing[i].ids = {*Uuid::parse(id), *Uuid::parse(id)};
    listing[i].counts = {{"runs", static_cast<std::uint32_t>(i)}, {"q\"uote", 1}};
    listing[i].tags = {"t" + std::to_string(i % 13)};
  }
  const std::string whole = json::to_string_pretty(listing);
  ASSERT_GT(whole.size(), 400000u);
  for (const std::size_t flush_at : {std::size_t{1}, std::size_t{100}, std::size_t{4096}, std::size_t{65536}}) {
    SCOPED_TRACE(flush_at);
    const Pieces pieces = stream_pretty(listing, flush_at);
    EXPECT_EQ(pieces.text, whole);
    // Never the whole text at once: a piece is at most the buffer's size,
    // which takes at least one value of bounded size.
    const std::size_t buffer_size = std::max(flush_at, json::Writer::piece_room);
    EXPECT_GT(pieces.count, whole.size() / buffer_size);
    EXPECT_LE(pieces.largest, buffer_size);
  }
  // A value smaller than the bound arrives in one piece, only when flushed.
  EXPECT_EQ(stream_pretty(listing[0], 1 << 20).count, 1u);
}

// Keys of records that need an escape (known when compiled) and keys of maps
// with an escaped byte anywhere are written like string values.
TEST(WireCore, KeysAreEscapedLikeStrings) {
  OddKeys odd;
  odd.quoted = "x";
  EXPECT_EQ(json::to_string(odd), R"({"plain":1,"say \"hi\"":"x","tab\there\\":null,"ok":[]})");
  EXPECT_EQ(json::to_string_pretty(odd),
            "{\n  \"plain\": 1,\n  \"say \\\"hi\\\"\": \"x\",\n  \"tab\\there\\\\\": null,\n  \"ok\": []\n}");

  const std::pair<std::string, std::string> bytes[] = {
      {"\"", "\\\""}, {"\\", "\\\\"}, {"\n", "\\n"}, {"\x1f", "\\u001f"}, {"\x7f", "\x7f"}, {"/", "/"},
  };
  for (const auto& [byte, written] : bytes) {
    for (std::size_t length = 1; length <= 17; ++length) {
      for (std::size_t at = 0; at < length; ++at) {
        const std::string key = std::string(at, 'k') + byte + std::string(length - at - 1, 'y');
        const std::string quoted = "\"" + std::string(at, 'k') + written + std::string(length - at - 1, 'y') + "\"";
        const std::map<std::string, std::uint32_t> map{{key, 7}};
        EXPECT_EQ(json::to_string(map), "{" + quoted + ":7}") << written << " at " << at;
        EXPECT_EQ(json::to_string_pretty(map), "{\n  " + quoted + ": 7\n}") << written << " at " << at;
      }
    }
  }
}

TEST(WireCore, EmptyContainersStayOnTheirLine) {
  using Lists = std::vector<std::vector<std::uint32_t>>;
  using Maps = std::map<std::string, std::map<std::string, std::uint32_t>>;
  struct Case {
    const char* name;
    std::string compact;
    std::string pretty;
    const char* want_compact;
    const char* want_pretty;
  };
  const Case cases[] = {
      {"no list", json::to_string(Lists{}), json::to_string_pretty(Lists{}), "[]", "[]"},
      {"no map", json::to_string(Maps{}), json::to_string_pretty(Maps{}), "{}", "{}"},
      {"lists", json::to_string(Lists{{}, {1}, {}}), json::to_string_pretty(Lists{{}, {1}, {}}), "[[],[1],[]]",
       "[\n  [],\n  [\n    1\n  ],\n  []\n]"},
      {"maps", json::to_string(Maps{{"a", {}}, {"b", {{"c", 2}}}}),
       json::to_string_pretty(Maps{{"a", {}}, {"b", {{"c", 2}}}}), R"({"a":{},"b":{"c":2}})",
       "{\n  \"a\": {},\n  \"b\": {\n    \"c\": 2\n  }\n}"},
      {"record", json::to_string(Nested{}), json::to_string_pretty(Nested{}),
       R"({"testScriptUuids":[],"counts":{},"tags":[],"format":null})",
       "{\n  \"testScriptUuids\": [],\n  \"counts\": {},\n  \"tags\": [],\n  \"format\": null\n}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.compact, c.want_compact) << c.name;
    EXPECT_EQ(c.pretty, c.want_pretty) << c.name;
  }
}

// Members deeper than one copy of indentation takes: record keys, UUID keys
// and closing brackets at every depth around that bound.
TEST(WireCore, DeepIndentationOfKnownAndFormattedKeys) {
  const Uuid id = *Uuid::parse("67e55044-10b1-426f-9247-bb680e5fe0c8");
  const std::map<Uuid, Stamp> stamps{{id, Stamp{DateTime(1, 500'000'000)}}};
  for (const std::size_t depth : {1, 2, 61, 62, 63, 64, 65, 66, 127, 128, 300}) {
    std::string expected;
    for (std::size_t level = 0; level < depth; ++level) expected += "{\n" + std::string(2 * level + 2, ' ') + "\"k\": ";
    const std::string inner(2 * depth + 2, ' ');
    expected += "{\n" + inner + "\"67e55044-10b1-426f-9247-bb680e5fe0c8\": {\n" + inner +
                "  \"at\": \"1970-01-01T00:00:01.500Z\"\n" + inner + "}\n" + std::string(2 * depth, ' ') + "}";
    for (std::size_t level = depth; level-- > 0;) expected += "\n" + std::string(2 * level, ' ') + "}";

    const auto write = [&](json::Writer& w) {
      for (std::size_t level = 0; level < depth; ++level) {
        w.begin_object();
        w.unescaped_key("k");
      }
      json::Codec<std::map<Uuid, Stamp>>::write(w, stamps);
      for (std::size_t level = 0; level < depth; ++level) w.end_object();
    };
    std::string whole;
    {
      json::Writer w(whole, json::Writer::Style::Pretty);
      write(w);
    }
    EXPECT_EQ(whole, expected) << depth;
    Pieces pieces;
    json::Writer streaming(json::Writer::Style::Pretty, pieces, 1);
    write(streaming);
    streaming.flush();
    EXPECT_EQ(pieces.text, expected) << depth;
  }
}

// A streaming writer hands over its buffer wherever it fills: inside a long
// string, between an escape's bytes, inside a number, a UUID, an instant, a
// key or an indentation. Every buffer size over a few hundred bytes puts the
// boundaries at every offset of the text.
TEST(WireCore, StreamedTextIsTheSameWhereverTheBufferFills) {
  Mixed mixed;
  for (std::uint8_t i = 0; i < 6; ++i) {
    Uuid::Bytes bytes{};
    bytes.fill(static_cast<std::uint8_t>(0x11 * i));
    mixed.stamps[Uuid(bytes)] = Stamp{DateTime(1'700'000'000 + i, i * 123'456'789u)};
  }
  std::string escapes;
  for (int c = 0; c < 0x80; ++c) escapes += static_cast<char>(c);
  mixed.texts = {"", "short", std::string(300, 'a') + escapes + std::string(300, 'b'), escapes + escapes + "\xc3\xa9"};
  mixed.lists = {{}, {{}, {Widths{1, 2, 18446744073709551615u, Usize{4}}}}};
  mixed.huge = ~U128{0};
  auto tree = json::parse_value(R"({"f":[2.5,-0.0,1e21,-9223372036854775808],"deep":[[[[{"a":[{}]}]]]],"e":{}})");
  ASSERT_TRUE(tree) << tree.error().to_string();
  const auto write = [&](json::Writer& w) {
    w.begin_array();
    w.element();
    json::Codec<Mixed>::write(w, mixed);
    w.element();
    json::write_tree(w, *tree);
    w.end_array();
  };
  for (const auto style : {json::Writer::Style::Pretty, json::Writer::Style::Compact}) {
    // Appended to what the text already holds.
    std::string whole = "before";
    {
      json::Writer w(whole, style);
      write(w);
    }
    ASSERT_TRUE(whole.starts_with("before["));
    whole.erase(0, 6);
    ASSERT_GT(whole.size(), 2000u);
    for (std::size_t size = json::Writer::piece_room; size <= json::Writer::piece_room + 400; ++size) {
      Pieces pieces;
      json::Writer w(style, pieces, size);
      write(w);
      w.flush();
      ASSERT_EQ(pieces.text, whole) << "buffer of " << size;
      EXPECT_LE(pieces.largest, size);
    }
  }
}

// A writer into a text settles it after every whole value: the text can be
// read, and added to, between two values.
TEST(WireCore, TextWriterSettlesAfterEachWholeValue) {
  std::string out = ">";
  json::Writer w(out, json::Writer::Style::Compact);
  w.unsigned_integer(std::uint64_t{1});
  EXPECT_EQ(out, ">1");
  out += ' ';
  w.string("a\"");
  EXPECT_EQ(out, ">1 \"a\\\"\"");
  w.raw("\n");
  w.begin_array();
  w.element();
  w.null();
  w.end_array();
  EXPECT_EQ(out, ">1 \"a\\\"\"\n[null]");
  out.clear();
  w.boolean(false);
  EXPECT_EQ(out, "false");
}

TEST(WireCore, ParsedTreesWriteSortedAtEveryDepth) {
  // The deepest nesting the reader takes, objects and arrays alternating.
  std::string deep;
  std::string expected;
  constexpr int depth = 127;
  for (int level = 0; level < depth; ++level) {
    const std::string indent(static_cast<std::size_t>(2 * (level + 1)), ' ');
    deep += level % 2 == 0 ? R"({"z":1,"a":)" : "[-2,";
    expected += level % 2 == 0 ? "{\n" + indent + "\"a\": " : "[\n" + indent + "-2,\n" + indent;
  }
  deep += "2.5";
  expected += "2.5";
  for (int level = depth - 1; level >= 0; --level) {
    const std::string indent(static_cast<std::size_t>(2 * (level + 1)), ' ');
    const std::string outer(static_cast<std::size_t>(2 * level), ' ');
    deep += level % 2 == 0 ? "}" : "]";
    expected += level % 2 == 0 ? ",\n" + indent + "\"z\": 1\n" + outer + "}" : "\n" + outer + "]";
  }
  auto tree = json::parse_value(deep);
  ASSERT_TRUE(tree) << tree.error().to_string();
  std::string whole;
  json::Writer w(whole, json::Writer::Style::Pretty);
  json::write_tree(w, *tree);
  EXPECT_EQ(whole, expected);

  for (const std::size_t flush_at : {std::size_t{1}, std::size_t{256}}) {
    Pieces pieces;
    json::Writer streaming(json::Writer::Style::Pretty, pieces, flush_at);
    json::write_tree(streaming, *tree);
    streaming.flush();
    EXPECT_EQ(pieces.text, expected) << flush_at;
  }

  const std::pair<const char*, const char*> cases[] = {
      {R"({"b":[1,-2,2.5,1e21,-0.0,{}],"a":{},"\u00e9":"x\ny","B":[]})",
       "{\n  \"B\": [],\n  \"a\": {},\n  \"b\": [\n    1,\n    -2,\n    2.5,\n    1e21,\n    -0.0,\n    {}\n  ],\n"
       "  \"é\": \"x\\ny\"\n}"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"18446744073709551615", "18446744073709551615"},
      {R"({"k":1,"k":2})", "{\n  \"k\": 2\n}"},
  };
  for (const auto& [text, written] : cases) {
    auto value = json::parse_value(text);
    ASSERT_TRUE(value) << text;
    std::string out;
    json::Writer pretty(out, json::Writer::Style::Pretty);
    json::write_tree(pretty, *value);
    EXPECT_EQ(out, written) << text;
  }
}

TEST(WireCore, CollectionsOrderAndCollapse) {
  auto n = json::from_str<Nested>(
      R"({"testScriptUuids":[],"counts":{"b":1,"a":2,"b":3},"tags":["z","a","z"],"format":{"python":null}})");
  ASSERT_TRUE(n) << n.error().to_string();
  EXPECT_EQ(json::to_string(*n), R"({"testScriptUuids":[],"counts":{"a":2,"b":3},"tags":["a","z"],"format":"python"})");
  EXPECT_EQ(to_debug(*n), R"(Nested { ids: [], counts: {"a": 2, "b": 3}, tags: {"a", "z"}, format: Some(Python) })");
  EXPECT_EQ(to_debug_alt(*n),
            "Nested {\n"
            "    ids: [],\n"
            "    counts: {\n"
            "        \"a\": 2,\n"
            "        \"b\": 3,\n"
            "    },\n"
            "    tags: {\n"
            "        \"a\",\n"
            "        \"z\",\n"
            "    },\n"
            "    format: Some(\n"
            "        Python,\n"
            "    ),\n"
            "}");
  EXPECT_EQ(read_error<Nested>(R"({"testScriptUuids":{},"counts":{},"tags":[]})"),
            "invalid type: map, expected a sequence at line 1 column 20");
  EXPECT_EQ(read_error<Nested>(R"({"testScriptUuids":[],"counts":[],"tags":[]})"),
            "invalid type: sequence, expected a map at line 1 column 32");
}

TEST(WireCore, UnitEnumForms) {
  using enums::DeployerType;
  using enums::TestScriptRunResult;
  struct Case {
    std::string input;
    std::string result;
  };
  const Case cases[] = {
      {R"("pass")", "Pass"},
      {R"({"pass":null})", "Pass"},
      {R"( { "pass" : null } )", "Pass"},
      {R"("Pass")",
       "unknown variant `Pass`, expected one of `unfinished`, `pass`, `passStopped`, `failAssertion`, "
       "`failException`, `abort`, `errorBytecode`, `errorStdoutBufferFull`, `errorResultsBufferFull`, "
       "`errorOutOfMemory`, `errorUnknown` at line 1 column 6"},
      {R"({"pass":0})", "invalid type: integer `0`, expected unit at line 1 column 9"},
      {R"({"pass":null,"fail":null})", "expected value at line 1 column 13"},
      {R"({})", "expected value at line 1 column 2"},
      {R"({"pass":null)", "EOF while parsing an object at line 1 column 12"},
      {R"({5:null})", "invalid type: integer `5`, expected variant identifier at line 1 column 2"},
      {"null", "expected value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    auto r = json::from_str<TestScriptRunResult>(c.input);
    EXPECT_EQ(r ? to_debug(*r) : r.error().to_string(), c.result) << c.input;
  }
  EXPECT_EQ(json::from_str<DeployerType>(R"("openOcd")").error().message(),
            "unknown variant `openOcd`, expected `openocd` or `avr`");
  EXPECT_EQ(json::from_str<enums::TestScriptFormat>(R"("lua")").error().message(),
            "unknown variant `lua`, expected `python`");
  EXPECT_EQ(json::to_string(enums::MetadataLevel::NoMetadata), R"("none")");
  EXPECT_EQ(to_debug(enums::BinaryImageProgramResult::FailDutCommunication), "FailDutCommunication");

  auto set = json::from_str<std::set<enums::ConfigurationValue>>(R"(["timezone","hostname",{"timezone":null}])");
  ASSERT_TRUE(set);
  EXPECT_EQ(json::to_string(*set), R"(["hostname","timezone"])");
  auto map = json::from_str<std::map<enums::ConfigurationValue, std::string>>(
      R"({"timezone":"a","hostname":"h","timezone":"b"})");
  ASSERT_TRUE(map);
  EXPECT_EQ(json::to_string(*map), R"({"hostname":"h","timezone":"b"})");
  using ConfigMap = std::map<enums::ConfigurationValue, std::string>;
  EXPECT_EQ(json::from_str<ConfigMap>(R"({"tz":"a"})").error().message(),
            "unknown variant `tz`, expected one of `hostname`, `eulaAccepted`, `defaultDeployerType`, "
            "`defaultDeployerConfig`, `defaultDutConfig`, `defaultTestCaseResultsFormat`, "
            "`defaultTestCaseResultsFile`, `ntpEnabled`, `timezone`");
}

TEST(WireCore, BufferedFileReadsLikeMemory) {
  // Large enough to cross several buffer refills, with the failure far in.
  std::string doc = "{\"x\":\"" + std::string(200'000, 'a') + "\",\n\"label\":\"ok\"}";
  std::FILE* f = std::tmpfile();
  std::fwrite(doc.data(), 1, doc.size(), f);
  std::rewind(f);
  auto r = json::from_file<Labelled>(f);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->label, "ok");
  std::fclose(f);

  doc += "\n  x";
  f = std::tmpfile();
  std::fwrite(doc.data(), 1, doc.size(), f);
  std::rewind(f);
  EXPECT_EQ(json::from_file<Labelled>(f).error().to_string(), "trailing characters at line 3 column 3");
  std::fclose(f);
}

// From a descriptor each refill takes what has arrived: a document that is
// wrong from its first byte fails on it while the writer still holds the
// rest back, and one that arrives in pieces reads as a whole.
TEST(WireCore, DescriptorIsJudgedOnTheBytesThatArrived) {
  const auto read_from = [](int fd) {
    return std::async(std::launch::async, [fd] {
      auto r = json::from_descriptor<Labelled>(fd);
      return r ? "=" + r->label : r.error().to_string();
    });
  };
  std::array<int, 2> ends{};
  ASSERT_EQ(::pipe(ends.data()), 0);
  auto verdict = read_from(ends[0]);
  ASSERT_EQ(::write(ends[1], "<html>", 6), 6);
  // A bound on the wait, not a timing: closing the pipe ends the read anyway.
  const bool before_the_end = verdict.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  ::close(ends[1]);
  EXPECT_TRUE(before_the_end);
  EXPECT_EQ(verdict.get(), "expected value at line 1 column 1");
  ::close(ends[0]);

  ASSERT_EQ(::pipe(ends.data()), 0);
  verdict = read_from(ends[0]);
  for (const std::string_view piece : {"{\"lab", "el\":\n \"o", "k\"}\n"}) {
    ASSERT_EQ(::write(ends[1], piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
  }
  ::close(ends[1]);
  EXPECT_EQ(verdict.get(), "=ok");
  ::close(ends[0]);
}

// Bytes that are not UTF-8 fail wherever they stand in a string: a read
// string, a skipped value or a skipped key, at the same point (after the
// closing quote).
TEST(WireCore, SkippedStringsAreCheckedForUtf8) {
  const std::string bad[] = {
      "\xff", "a\xc3", "\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82\\n", "\x80", "\xf0\x9f\x98",
  };
  for (const std::string& b : bad) {
    const std::string read = "{\"label\":\"" + b + "\"}";
    const std::string skipped = "{\"xxxxx\":\"" + b + "\",\"label\":\"a\"}";
    const std::string skipped_key = "{\"xxxx\":{\"" + b + "\":1},\"label\":\"a\"}";
    const std::string at = " at line 1 column " + std::to_string(11 + b.size());
    EXPECT_EQ(read_error<Labelled>(read), "invalid unicode code point" + at) << b;
    EXPECT_EQ(read_error<Labelled>(skipped), "invalid unicode code point" + at) << b;
    EXPECT_EQ(read_error<Labelled>(skipped_key), "invalid unicode code point" + at) << b;
  }
  const std::string good[] = {"\xc3\xa9", "\xe2\x82\xac\\n", "\xf0\x9f\x98\x80", "\xef\xbf\xbf", "\xf4\x8f\xbf\xbf"};
  for (const std::string& g : good) {
    EXPECT_EQ(read_error<Labelled>("{\"x\":{\"" + g + "\":\"" + g + "\"},\"label\":\"a\"}"), "<read>") << g;
  }

  // Through a file buffer, sequences straddle the refills.
  std::string many;
  for (int i = 0; i < 70'000; ++i) many += "\xe2\x82\xac";
  for (const bool broken : {false, true}) {
    const std::string doc = "{\"x\":\"" + many + (broken ? "\xe2\x82" : "") + "\",\"label\":\"ok\"}";
    std::FILE* f = std::tmpfile();
    std::fwrite(doc.data(), 1, doc.size(), f);
    std::rewind(f);
    auto r = json::from_file<Labelled>(f);
    std::fclose(f);
    if (broken) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().to_string(),
                "invalid unicode code point at line 1 column " + std::to_string(7 + many.size() + 2));
    } else {
      ASSERT_TRUE(r) << r.error().to_string();
      EXPECT_EQ(r->label, "ok");
    }
  }
}

// A member name longer than every key the record declares is no member's:
// passed over unheld, it is checked as any key is and fails, when it does,
// with the same message at the same point as a key read whole; its value is
// skipped. From memory and from a file, the long names crossing refills.
TEST(WireCore, LongMemberNamesAreSkippedLikeUnknownOnes) {
  const std::string control = std::string(json::msg::control_character);
  const std::string long_run(200'000, 'x');
  struct Case {
    std::string key;      // as written, `Labelled` declaring only "label"
    std::string message;  // empty: the record reads
    std::size_t column;   // where it fails, counted from the key's first byte
  };
  const Case cases[] = {
      {"label\\u0078", "", 0},
      {"labe\\u00e9", "", 0},
      {"labe\xc3\xa9", "", 0},
      {"lab\xe2\x82\xac", "", 0},
      {"label" + long_run, "", 0},
      {"label" + long_run + "\\n\xf0\x9f\x98\x80" + long_run, "", 0},
      // Its own five bytes through an escape: the member itself.
      {"labe\\u006c", "invalid type: integer `1`, expected a string", 13},
      // Bytes that are not UTF-8 fail after the closing quote, a sequence
      // left open at the bound included.
      {"labe\xc3\\u0041", "invalid unicode code point", 12},
      {"label\xc3\\n", "invalid unicode code point", 9},
      {"label\xe2\x82", "invalid unicode code point", 8},
      {"label" + long_run + "\xff", "invalid unicode code point", 200'007},
      {"labelabel\x01", control, 10},
      {"label\\q", "invalid escape", 7},
      {"label\\ud800", "unexpected end of hex escape", 12},
      {"label" + long_run + "\\u12", "invalid escape", 200'010},
  };
  for (const Case& c : cases) {
    const std::string doc = "{\"" + c.key + "\":1,\"label\":\"a\"}";
    const std::string expected =
        c.message.empty() ? "=a" : c.message + " at line 1 column " + std::to_string(2 + c.column);
    EXPECT_EQ(label_from_memory(doc), expected) << c.key.substr(0, 20);
    EXPECT_EQ(label_from_file(doc), expected) << c.key.substr(0, 20);
  }
}

// Megabytes of string where a reply allows only a short one, streamed as a
// listing's body is: the reader holds none of it. A UUID's text and a UUID
// map key fail at the byte past the longest form, without reading on; a
// member name is passed over, and the record reads.
TEST(WireCore, LongStringsStreamedAreNeverHeld) {
  constexpr std::size_t run = 8 << 20;
  const std::string uuid = "\"67e55044-10b1-426f-9247-bb680e5fe0c8\"";
  const std::string too_long =
      "UUID parsing failed: invalid length: expected length 32 for simple format, found more than 45 at line 1 "
      "column ";
  using Piece = StreamedDocument::Piece;
  // What each read gave: a value read, or the failure.
  struct Case {
    std::string name;
    std::vector<Piece> pieces;
    std::function<std::string(std::FILE*)> read;
    std::string expected;
    bool read_whole;  // whether the reader had to read to the end
  };
  const auto sample = [](std::FILE* f) {
    auto r = json::from_file<Sample>(f);
    return r ? "=" + std::to_string(r->count) : r.error().to_string();
  };
  const auto labelled = [](std::FILE* f) {
    auto r = json::from_file<Labelled>(f);
    return r ? "=" + r->label : r.error().to_string();
  };
  const auto uuid_map = [](std::FILE* f) {
    auto r = json::from_file<std::map<Uuid, std::uint32_t>>(f);
    return r ? "=" + std::to_string(r->size()) : r.error().to_string();
  };
  const Case cases[] = {
      {"a UUID's text", {{"{\"id\":\""}, {"a", run}, {"\",\"count\":1}"}}, sample, too_long + "53", false},
      {"a UUID's text with escapes", {{"{\"count\":1,\"id\":\""}, {"\\u00e9\\n", run / 8}, {"\"}"}},
       sample, too_long + "143", false},
      {"a member name", {{"{\""}, {"name", run / 4}, {"\":[1,{\"x\":\"y\"}],\"label\":\"ok\"}"}}, labelled, "=ok",
       true},
      {"a member name with escapes", {{"{\"label\":\"ok\",\""}, {"\xc3\xa9\\t\\u0041", run / 10}, {"\":null}"}},
       labelled, "=ok", true},
      {"a UUID map key", {{"{" + uuid + ":1,\""}, {"0", run}, {"\":2}"}}, uuid_map, too_long + "89", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamedDocument doc(c.pieces);
    std::FILE* f = doc.open();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(c.read(f), c.expected);
    // The reader's own buffer and the stream's, nothing near the string.
    EXPECT_LT(doc.heap_growth(), std::size_t{1} << 20);
    if (c.read_whole) {
      EXPECT_EQ(doc.served(), doc.size());
    } else {
      EXPECT_LT(doc.served(), std::size_t{1} << 20);
    }
  }
}

// An undeclared key's value is checked as strictly as a read one: the same
// message at the same point, from memory and from a file, at the top of the
// skipped value and nested in it.
TEST(WireCore, SkippedValuesFailLikeReadOnes) {
  struct Case {
    std::string value;
    std::string message;  // empty: the value is well-formed
    std::size_t column;   // where it fails, counted within the value
  };
  const Case cases[] = {
      {R"("\ude0b")", "lone leading surrogate in hex escape", 7},
      {R"("\ud800\u0041")", "lone leading surrogate in hex escape", 13},
      {R"("\ud800")", "unexpected end of hex escape", 8},
      {R"("\ud800x")", "unexpected end of hex escape", 8},
      {R"("\ud800\n")", "unexpected end of hex escape", 9},
      {R"("\u12")", "invalid escape", 6},
      {R"("\ud83d\ude00 \u00e9")", "", 0},
      {"7e777", "number out of range", 5},
      {"-1.5E+400", "number out of range", 9},
      {std::string(400, '9') + ".0", "number out of range", 402},
      {"1e-999", "", 0},
      {"1.7976931348623157e308", "", 0},
      {"1e308", "", 0},
      {"0.00001e310", "", 0},
      {"1.8e308", "number out of range", 7},
      {"01", "invalid number", 2},
      {"nul", "expected ident", 4},
      {"[1,]", "trailing comma", 4},
      {"[1 2]", "expected `,` or `]`", 4},
      {R"({"a" 1})", "expected `:`", 6},
      {R"({"a":1,})", "trailing comma", 8},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string", 3},
      {"[\"\xc3\xa9\", {\"\xf0\x9f\x98\x80\": [true, false, null, -0.5e-3]}, {}, []]", "", 0},
      // Too long for an integer, so read as a floating-point number.
      {std::string(400, '9'), "number out of range", 400},
  };
  for (const Case& c : cases) {
    for (const auto& [head, tail] : {std::pair<std::string, std::string>{"", ""}, {"[1,{\"k\":", "}]"}}) {
      const std::string value = head + c.value + tail;
      std::string expected = "=a";
      if (!c.message.empty()) {
        expected = c.message + " at line 1 column " + std::to_string(9 + head.size() + c.column);
      }
      // A read of the same value: the tree of the untagged reader.
      const std::string read = "{\"label\":" + value + "}";
      auto tree = json::parse_value(read);
      EXPECT_EQ(tree ? "=a" : tree.error().to_string(), expected) << read;
      const std::string skipped = "{\"xxxxx\":" + value + ",\"label\":\"a\"}";
      EXPECT_EQ(label_from_memory(skipped), expected) << skipped;
      EXPECT_EQ(label_from_file(skipped), expected) << skipped;
    }
  }
  // Line feeds inside a skipped value move the position of what follows.
  const std::string lines = "{\"xxxxx\": {\"a\":\n [1,\r\n  2],\n \"b\": {}\n},\n\"label\": 1}";
  const std::string failure = "invalid type: integer `1`, expected a string at line 6 column 10";
  EXPECT_EQ(label_from_memory(lines), failure);
  EXPECT_EQ(label_from_file(lines), failure);
}

// A string is scanned eight bytes at a time while it is plain ASCII: whatever
// ends the plain run (the quote, an escape, a control character, a byte
// from 0x80 on, the end of the input) is found at every offset, in a read
// string and a skipped one alike, from memory and from a file.
TEST(WireCore, StringScanFindsEveryStopAtEveryOffset) {
  const std::string control = std::string(json::msg::control_character);
  for (std::size_t n = 0; n <= 19; ++n) {
    const std::string prefix(n, 'a');
    const std::string at = " at line 1 column ";
    struct Case {
      std::string raw;       // between the quotes
      std::string expected;  // "=" and the value, or the failure
    };
    const Case cases[] = {
        {prefix, "=" + prefix},
        {prefix + "\\n\\\"b", "=" + prefix + "\n\"b"},
        {prefix + "\xc3\xa9" + prefix, "=" + prefix + "\xc3\xa9" + prefix},
        {prefix + "\xff", "invalid unicode code point" + at + std::to_string(11 + n + 1)},
        {prefix + "\x01", control + at + std::to_string(11 + n)},
        {prefix + "\x7f", "=" + prefix + "\x7f"},
    };
    for (const auto& c : cases) {
      const std::string read = "{\"label\":\"" + c.raw + "\"}";
      EXPECT_EQ(label_from_memory(read), c.expected) << n << " " << c.raw;
      EXPECT_EQ(label_from_file(read), c.expected) << n << " " << c.raw;
      // The same string skipped: a failure stands at the same column.
      const std::string skipped = "{\"xxxxx\":\"" + c.raw + "\",\"label\":\"" + prefix + "\"}";
      const std::string expected = c.expected[0] == '=' ? "=" + prefix : c.expected;
      EXPECT_EQ(label_from_memory(skipped), expected) << n << " " << c.raw;
      EXPECT_EQ(label_from_file(skipped), expected) << n << " " << c.raw;
    }
    EXPECT_EQ(label_from_memory("{\"label\":\"" + prefix), "EOF while parsing a string" + at + std::to_string(10 + n));
    EXPECT_EQ(label_from_memory("{\"xxxxx\":\"" + prefix), "EOF while parsing a string" + at + std::to_string(10 + n));
  }
  // A plain string and a number that straddle a refill of the file buffer.
  for (std::size_t shift = 0; shift < 16; ++shift) {
    const std::string head = "{\"x\":\"";
    const std::string pad(json::TextReader::file_buffer_size - head.size() - 12 - shift, 'p');
    const std::string doc = head + pad + "\",\"label\":\"abcdefghijklmnopqrstuvwxyz\"}";
    EXPECT_EQ(label_from_file(doc), "=abcdefghijklmnopqrstuvwxyz") << shift;
    const std::string number = head + pad + "\",\"n\":-12.5e+3,\"label\":\"ok\"}";
    EXPECT_EQ(label_from_file(number), "=ok") << shift;
    // A floating-point number computed for its failure message.
    const std::string count = "{\"note\":\"" + pad + "\",\"count\":-12.5e+3}";
    std::FILE* f = std::tmpfile();
    std::fwrite(count.data(), 1, count.size(), f);
    std::rewind(f);
    auto r = json::from_file<Sample>(f);
    std::fclose(f);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "invalid type: floating point `-12500.0`, expected u32 at line 1 column " +
                                         std::to_string(count.size() - 1))
        << shift;
    EXPECT_EQ(read_error<Sample>(count), r.error().to_string()) << shift;
  }
}

namespace {

// A read value as text: its kind and exact content, so that two reads compare
// byte for byte.
std::string render(const json::Value& v) {
  switch (v.kind()) {
    case json::Value::Kind::Null: return "null";
    case json::Value::Kind::Bool: return v.as_bool() ? "true" : "false";
    case json::Value::Kind::Number: return v.as_number().unexpected();
    case json::Value::Kind::String: return "s:" + v.as_string();
    case json::Value::Kind::Array: {
      std::string s = "[";
      for (const auto& item : v.as_array()) s += render(item) + ";";
      return s + "]";
    }
    case json::Value::Kind::Object: break;
  }
  std::string s = "{";
  for (const auto& [key, item] : v.as_object()) s += "k:" + key + "=" + render(item) + ";";
  return s + "}";
}

// One way of reading a value that stands between `lead` and `tail`.
struct ReadMode {
  const char* name;
  std::string lead;
  std::string tail;
  std::string (*read)(json::TextReader&);
};

const ReadMode kReadModes[] = {
    {"tree", "", "",
     [](json::TextReader& r) {
       std::string s = render(r.read_tree(false));
       r.end_document();
       return s;
     }},
    {"string", "", "",
     [](json::TextReader& r) {
       std::string s = "s:" + std::string(r.read_string(json::Expected{"a string"}));
       r.end_document();
       return s;
     }},
    // Every value that is no boolean fails naming what it is.
    {"bool", "", "",
     [](json::TextReader& r) {
       std::string s = r.read_bool(json::Expected{"a boolean"}) ? "true" : "false";
       r.end_document();
       return s;
     }},
    {"number", "", "",
     [](json::TextReader& r) {
       std::string s = r.read_number(json::Expected{"a number"}).unexpected();
       r.end_document();
       return s;
     }},
    {"skipped", "[", ",true]",
     [](json::TextReader& r) {
       r.begin_array(json::Expected{"a sequence"});
       bool first = true;
       r.next_element(first);
       r.skip_value();
       r.next_element(first);
       std::string s = r.read_bool(json::Expected{"a boolean"}) ? "after" : "?";
       r.end_array();
       r.end_document();
       return s;
     }},
    {"key", "{", ":-0.5}",
     [](json::TextReader& r) {
       r.begin_object(json::Expected{"a map"});
       bool first = true;
       std::string_view key;
       r.next_key(first, key);
       std::string s = "k:" + std::string(key);
       r.colon();
       s += "=" + r.read_number(json::Expected{"a number"}).unexpected();
       if (r.next_key(first, key)) s += "?";
       r.end_object();
       r.end_document();
       return s;
     }},
};

std::string read_with(json::TextReader& r, const ReadMode& mode) {
  try {
    return "=" + mode.read(r);
  } catch (json::ReadFailure& failure) {
    return failure.error.to_string();
  }
}

}  // namespace

// A value of every kind read from a file, standing anywhere around a refill of
// the file buffer (and at the first byte of the second and third buffers),
// reads exactly as the same document held in memory: the same value, or the
// same failure at the same position. The table's own column pins the result
// of the value read as a tree at the start of a document.
TEST(WireCore, FileReadsLikeMemoryAcrossEveryRefillOffset) {
  constexpr std::size_t buffer = json::TextReader::file_buffer_size;
  const std::string control = std::string(json::msg::control_character);
  struct Case {
    std::string json;
    std::string tree;  // "=" and the rendered value, or the failure at offset 0
  };
  const Case cases[] = {
      // Escapes, one and many, \u escapes and surrogate pairs.
      {R"("\n")", "=s:\n"},
      {R"("\"")", "=s:\""},
      {R"("ab\"cd")", "=s:ab\"cd"},
      {R"("\\\/\b\f\r\t")", "=s:\\/\b\f\r\t"},
      {R"("\u00e9")", "=s:\xc3\xa9"},
      {R"("x\u20ACy")", "=s:x\xe2\x82\xacy"},
      {R"("\ud83d\ude00")", "=s:\xf0\x9f\x98\x80"},
      {R"("a\uD83D\uDE00b\n")",
       "=s:a\xf0\x9f\x98\x80"
       "b\n"},
      // Raw UTF-8 of every length, alone and among ASCII and escapes.
      {"\"\xc3\xa9\"", "=s:\xc3\xa9"},
      {"\"ab\xe2\x82\xac"
       "cd\"",
       "=s:ab\xe2\x82\xac"
       "cd"},
      {"\"\xf0\x9f\x98\x80\"", "=s:\xf0\x9f\x98\x80"},
      {"\"\xc3\xa9\\n\xef\xbf\xbf\"", "=s:\xc3\xa9\n\xef\xbf\xbf"},
      {R"("plain ascii")", "=s:plain ascii"},
      {R"("")", "=s:"},
      // Bytes that are not UTF-8 fail after the closing quote.
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"\"a\xc3\"", "invalid unicode code point at line 1 column 4"},
      {"\"\xe2\x82\\n\"", "invalid unicode code point at line 1 column 6"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},
      {"\"\xf0\x9f\x98\"", "invalid unicode code point at line 1 column 5"},
      {"\"\xc0\x80xyz\"", "invalid unicode code point at line 1 column 7"},
      // Broken strings.
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\u12g4")", "invalid escape at line 1 column 6"},
      {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\ud800")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {R"("abc)", "EOF while parsing a string at line 1 column 4"},
      {R"("\u00)", "EOF while parsing a string at line 1 column 5"},
      {"\"a\x01\"", control + " at line 1 column 3"},
      {"\"a\nb\"", control + " at line 2 column 0"},
      // Numbers of every class.
      {"0", "=integer `0`"},
      {"7", "=integer `7`"},
      {"123456789", "=integer `123456789`"},
      {"18446744073709551615", "=integer `18446744073709551615`"},
      {"18446744073709551616", "=floating point `1.8446744073709552e19`"},
      {"-1", "=integer `-1`"},
      {"-9223372036854775808", "=integer `-9223372036854775808`"},
      {"-9223372036854775809", "=floating point `-9.223372036854776e18`"},
      {"-0", "=floating point `-0.0`"},
      {"0.1", "=floating point `0.1`"},
      {"-0.0", "=floating point `-0.0`"},
      {"-12.5e3", "=floating point `-12500.0`"},
      {"-12.5e+3", "=floating point `-12500.0`"},
      {"1E+2", "=floating point `100.0`"},
      {"2.5e-3", "=floating point `0.0025`"},
      {"123456.789012", "=floating point `123456.789012`"},
      {"1e-400", "=floating point `0.0`"},
      {"1e400", "number out of range at line 1 column 5"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      // Literals.
      {"true", "=true"},
      {"false", "=false"},
      {"null", "=null"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"falsy", "expected ident at line 1 column 5"},
      // Values inside containers.
      {R"([1,"\u00e9",-2.5,null])", "=[integer `1`;s:\xc3\xa9;floating point `-2.5`;null;]"},
      {R"({"k\n":0.5,"\u0041":"b"})", "={k:k\n=floating point `0.5`;k:A=s:b;}"},
  };
  for (const Case& c : cases) {
    // The value at the start of a document held in memory.
    {
      json::TextReader r(c.json);
      EXPECT_EQ(read_with(r, kReadModes[0]), c.tree) << c.json;
    }
    std::vector<std::size_t> offsets = {0, buffer * 2 - 1, buffer * 2, buffer * 2 + 1};
    const std::size_t reach = c.json.size() + 2;
    for (std::size_t at = buffer - reach; at <= buffer + reach; ++at) offsets.push_back(at);
    for (const ReadMode& mode : kReadModes) {
      for (const std::size_t at : offsets) {
        if (at < mode.lead.size()) continue;
        // White space in front puts the value's first byte at `at`.
        std::string doc(at - mode.lead.size(), ' ');
        doc += mode.lead + c.json + mode.tail;
        json::TextReader memory(doc);
        const std::string expected = read_with(memory, mode);
        std::FILE* f = ::fmemopen(doc.data(), doc.size(), "r");
        ASSERT_NE(f, nullptr);
        std::string got;
        {
          json::TextReader file(f);
          got = read_with(file, mode);
        }
        std::fclose(f);
        EXPECT_EQ(got, expected) << mode.name << " at offset " << at << ": " << c.json;
      }
    }
  }
}

// A skipped container is checked in blocks of bytes, not token by token.
// Every byte of a container of every kind of value, replaced by a byte that
// matters to the grammar or removed, wherever the blocks fall, is skipped as
// strictly as it is read: the same failure at the same point, or the same
// position after it.
TEST(WireCore, SkippedContainersFailLikeReadOnesWhereverBlocksFall) {
  // Plain strings only, and then escapes and bytes from 0x80 on.
  const std::string plain = "{\"a\": [1, -2.5e3, 0.25E-2, true, false, null, \"s\", \"\"], \"long\": \"" +
                            std::string(70, 'l') + "\", \"text\": \"[1, {}], " + std::string(50, '}') +
                            ", \", \"n\": {\"x\": [[], {}, 0, [[[-0]]]]},\r\n\t\"k\": 12345678}";
  const std::string escaped = "{\"e\": \"\\u00e9\\n\\\"\", \"u\": \"\xc3\xa9\", \"k\": 1}";
  const std::string bytes[] = {"\"", "\\", ",", ":", "[", "]",  "{",    "}",    "0",    "9",    "-", "+",
                               ".",  "e",  "t", "x", " ", "\n", "\x01", "\x7f", "\xc3", "\xff", ""};
  // The value as the second element of a list, its end told by the
  // failure of the third.
  const auto read = [](const std::string& v, bool skip) {
    const std::string doc = "[\"first\"," + v + ",\n 1]";
    json::TextReader r(doc);
    try {
      r.begin_array(json::Expected{"a sequence"});
      bool first = true;
      r.next_element(first);
      r.skip_value();
      r.next_element(first);
      if (skip) {
        r.skip_value();
      } else {
        (void)r.read_tree(false);
      }
      r.next_element(first);
      r.read_bool(json::Expected{"a boolean"});
      return std::string("?");
    } catch (json::ReadFailure& failure) {
      return failure.error.to_string();
    }
  };
  const std::string after = "invalid type: integer `1`, expected a boolean at line ";
  std::size_t accepted = 0;
  for (const std::string& value : {plain, escaped}) {
    for (std::size_t indent = 0; indent < 64; indent += 9) {
      for (std::size_t at = 0; at <= value.size(); ++at) {
        for (const std::string& byte : bytes) {
          // Each byte in place of the one at `at`; the empty one takes it away.
          std::string v = "[" + std::string(indent, ' ') + value + "]";
          if (at < value.size()) {
            v.replace(1 + indent + at, 1, byte);
          } else if (!byte.empty()) {
            continue;
          }
          const std::string expected = read(v, false);
          EXPECT_EQ(read(v, true), expected) << "byte " << byte << " at " << at << " indent " << indent;
          if (expected.starts_with(after)) ++accepted;
        }
      }
    }
  }
  // Enough of them well-formed to have been skipped and passed.
  EXPECT_GT(accepted, 8u * (plain.size() + escaped.size()));
  // Integers up to the length of the largest finite number, and longer.
  for (const std::size_t digits : {1u, 2u, 308u, 309u, 400u}) {
    const std::string v = "[" + std::string(digits, '7') + ", {\"k\": 1" + std::string(digits - 1, '0') + "}]";
    EXPECT_EQ(read(v, true), read(v, false)) << digits << " digits";
  }
}

TEST(WireCore, DeviceErrorsReadUntaggedWithTheMendedRule) {
  using error::VeltoError;
  const std::string general_array =
      R"([500,"Internal Server Error","67e55044-10b1-426f-9247-bb680e5fe0c8",1,2,3,"1.0","abc","c","https://r/b/d0?c=c","boom"])";
  struct Case {
    std::string input;
    std::string result;
  };
  const Case cases[] = {
      {R"({"statusCode":400,"reason":"Bad Request","message":"m"})",
       R"(BadArgument(BadArgument { status_code: 400, reason: "Bad Request", message: "m" }))"},
      {R"({"statusCode":404,"reason":"Not Found","message":"m","extra":1})",
       R"(NotFound(NotFound { status_code: 404, reason: "Not Found", message: "m" }))"},
      {R"({"statusCode":401,"reason":"r","message":"m"})",
       R"(Unauthorized(Unauthorized { status_code: 401, reason: "r", message: "m" }))"},
      {R"({"statusCode":403,"reason":"r","message":"m"})",
       R"(ResourceLimit(ResourceLimit { status_code: 403, reason: "r", message: "m" }))"},
      {R"({"statusCode":409,"reason":"r","message":"m"})",
       R"(Conflict(Conflict { status_code: 409, reason: "r", message: "m" }))"},
      {R"({"statusCode":413,"reason":"r","message":"m"})",
       R"(PayloadTooLarge(PayloadTooLarge { status_code: 413, reason: "r", message: "m" }))"},
      {R"({"statusCode":424,"reason":"r","message":"m"})",
       R"(FailedDependency(FailedDependency { status_code: 424, reason: "r", message: "m" }))"},
      {R"({"statusCode":501,"reason":"r","message":"m"})",
       R"(NotImplemented(NotImplemented { status_code: 501, reason: "r", message: "m" }))"},
      {R"({"statusCode":503,"reason":"Service Unavailable","message":"m"})",
       R"(ServiceUnavailable(ServiceUnavailable { status_code: 503, reason: "Service Unavailable", message: "m" }))"},
      {R"({"statusCode":418,"reason":"r","message":"m"})",
       R"(BadArgument(BadArgument { status_code: 418, reason: "r", message: "m" }))"},
      {R"({"statusCode":500,"reason":"r","message":"m"})",
       R"(BadArgument(BadArgument { status_code: 500, reason: "r", message: "m" }))"},
      {R"({"statusCode":500,"reason":"Internal Server Error","errorId":"67e55044-10b1-426f-9247-bb680e5fe0c8",)"
       R"("moduleCode":1,"locationCode":2,"locationSubCode":3,"version":"1.0","versionSha":"abc",)"
       R"("composite":"c","reportToUrl":"https://r/b/d0?c=c","message":"boom"})",
       R"(General(General { status_code: 500, reason: "Internal Server Error", )"
       R"(error_id: 67e55044-10b1-426f-9247-bb680e5fe0c8, module_code: 1, location_code: 2, )"
       R"(location_sub_code: 3, version: "1.0", version_sha: "abc", composite: "c", )"
       R"(report_to_url: "https://r/b/d0?c=c", message: "boom" }))"},
      {general_array, R"(General(General { status_code: 500, reason: "Internal Server Error", )"
                      R"(error_id: 67e55044-10b1-426f-9247-bb680e5fe0c8, module_code: 1, location_code: 2, )"
                      R"(location_sub_code: 3, version: "1.0", version_sha: "abc", composite: "c", )"
                      R"(report_to_url: "https://r/b/d0?c=c", message: "boom" }))"},
      {R"([1,"a","b","c"])", "data did not match any variant of untagged enum VeltoError at line 1 column 15"},
      {R"({"statusCode":"404","reason":"r","message":"m"})",
       "data did not match any variant of untagged enum VeltoError at line 1 column 47"},
      {R"({"statusCode":4294967296,"reason":"r","message":"m"})",
       "data did not match any variant of untagged enum VeltoError at line 1 column 52"},
      {R"({"statusCode":1,"reason":"r","reason":"r","message":"m"})",
       "data did not match any variant of untagged enum VeltoError at line 1 column 56"},
      {R"({"statusCode":1,)", "EOF while parsing a value at line 1 column 16"},
  };
  for (const auto& c : cases) {
    auto r = json::from_str<VeltoError>(c.input);
    EXPECT_EQ(r ? to_debug(*r) : r.error().to_string(), c.result) << c.input;
  }
  std::string big_sub = general_array;
  big_sub.replace(big_sub.find(",3,"), 3, ",65536,");
  EXPECT_FALSE(json::from_str<VeltoError>(big_sub));

  // All eleven keys are written, so a printed General reads back.
  auto general = json::from_str<VeltoError>(general_array);
  const std::string written = json::to_string(*general);
  EXPECT_EQ(written,
            R"({"statusCode":500,"reason":"Internal Server Error","errorId":"67e55044-10b1-426f-9247-bb680e5fe0c8",)"
            R"("moduleCode":1,"locationCode":2,"locationSubCode":3,"version":"1.0","versionSha":"abc",)"
            R"("composite":"c","reportToUrl":"https://r/b/d0?c=c","message":"boom"})");
  EXPECT_EQ(json::from_str<VeltoError>(written).value(), general.value());
  EXPECT_EQ(json::to_string(VeltoError(error::NotFound{404, "Not Found", "gone"})),
            R"({"statusCode":404,"reason":"Not Found","message":"gone"})");
  const VeltoError copy = *general;
  EXPECT_EQ(copy, *general);
}

TEST(WireCore, HttpErrorBodiesReadFromAParsedValueWithoutPosition) {
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string result;
  };
  const Case cases[] = {
      {404, R"({"error":{"statusCode":500,"reason":"r","message":"m"}})",
       R"(NotFound(NotFound { status_code: 500, reason: "r", message: "m" }))"},
      {400, R"({"error":{"message":"m","reason":"r","statusCode":400,"x":[1]}})",
       R"(BadArgument(BadArgument { status_code: 400, reason: "r", message: "m" }))"},
      {409, R"({"other":1})", "invalid type: null, expected struct Conflict"},
      {409, R"([1])", "invalid type: null, expected struct Conflict"},
      {400, R"({"error":[400,"r"]})", "invalid length 2, expected struct BadArgument with 3 elements"},
      {400, R"({"error":[400,"r","m","x"]})", "invalid length 4, expected fewer elements in array"},
      {401, R"({"error":{"reason":"r"}})", "missing field `statusCode`"},
      {403, R"({"error":{"statusCode":-1,"reason":"r","message":"m"}})", "invalid value: integer `-1`, expected u32"},
      {400,
       R"({"error":{"statusCode":1,"reason":"a","message":"m"},"error":{"statusCode":2,"reason":"b","message":"m"}})",
       R"(BadArgument(BadArgument { status_code: 2, reason: "b", message: "m" }))"},
  };
  for (const auto& c : cases) {
    auto body = json::parse_value(c.body);
    ASSERT_TRUE(body) << c.body;
    auto r = error::read_http_error(c.status, *body);
    EXPECT_EQ(r ? to_debug(*r) : r.error().to_string(), c.result) << c.body;
  }
}

// A large body of many keys, repeated ones among them (about 0.9 MB).
TEST(WireCore, HttpErrorBodyWithManyKeysKeepsEachKeyOnce) {
  std::string body = R"({"error":{"statusCode":1,"reason":"first","message":"m"})";
  for (int i = 0; i < 80'000; ++i) body += ",\"key" + std::to_string(i) + "\":" + std::to_string(i);
  for (int i = 0; i < 80'000; i += 1000) body += ",\"key" + std::to_string(i) + "\":\"again\"";
  body += R"(,"error":{"statusCode":404,"reason":"last","message":"m"}})";
  auto parsed = json::parse_value(body);
  ASSERT_TRUE(parsed);
  const auto& members = parsed->as_object();
  ASSERT_EQ(members.size(), 80'001u);
  // A repeated key keeps its first place and its last value.
  EXPECT_EQ(members[0].first, "error");
  EXPECT_EQ(members[1].first, "key0");
  EXPECT_EQ(members[1].second.as_string(), "again");
  EXPECT_EQ(members[2].second.as_number().u, 1u);
  EXPECT_EQ(members[80'000].first, "key79999");
  auto r = error::read_http_error(404, *parsed);
  ASSERT_TRUE(r);
  EXPECT_EQ(to_debug(*r), R"(NotFound(NotFound { status_code: 404, reason: "last", message: "m" }))");
}

TEST(WireCore, HashAndBadArgument) {
  EXPECT_EQ(error::hash_string(""), 2166136261u);
  EXPECT_EQ(error::hash_string("a"), 0xE40C292Cu);
  const auto bad = error::BadArgument::with_message("Root CA file was not found");
  EXPECT_EQ(to_debug(bad),
            R"(BadArgument { status_code: 400, reason: "Bad Request", message: "Root CA file was not found" })");
}

TEST(WireCore, RequestBodies) {
  using namespace http_requests;
  EXPECT_EQ(json::to_string(Empty{}), "{}");
  EXPECT_EQ(json::to_string(FixtureSetTestScriptMetadata{std::nullopt, std::nullopt, "new"}),
            R"({"requestUuid":null,"version":null,"label":"new"})");
  EXPECT_EQ(json::to_string(DUTSetBinaryImageMetadata{}), R"({"label":null,"version":null})");
  EXPECT_EQ(json::to_string(AddToken{"Velto CLI", 3600}), R"({"label":"Velto CLI","expires":3600})");
  EXPECT_EQ(json::to_string(SetDirection{true}), R"({"directionOut":true})");
  const AuthLogin login{"me", "s3cret"};
  EXPECT_EQ(json::to_string(login), R"({"username":"me","password":"s3cret"})");
  EXPECT_EQ(to_debug(login).find("s3cret"), std::string::npos);
}

TEST(WireCore, UrlQueries) {
  using namespace http_queries;
  struct Case {
    std::string url;
    std::string expected;
  };
  std::string url = "https://h/v1/test-suites";
  add_test_suite_remove_query(url, TestSuiteRemoveParams{});
  EXPECT_EQ(url, "https://h/v1/test-suites");
  add_test_suite_remove_query(url, TestSuiteRemoveParams{std::nullopt, false});
  EXPECT_EQ(url, "https://h/v1/test-suites?keep-linked=false");

  url = "https://h/v1/fixture/test-scripts";
  add_delete_test_scripts_query(url, DeleteTestScriptsQueryParams{"a b&c/d~*"});
  EXPECT_EQ(url, "https://h/v1/fixture/test-scripts?filter-by-tag=a+b%26c%2Fd%7E*");

  url = "https://h/v1/test-suites?x=1";
  add_test_suite_query(url, TestSuiteQueryParams{enums::MetadataLevel::Basic, std::nullopt,
                                                 *Uuid::parse("67E55044-10B1-426F-9247-BB680E5FE0C8")});
  EXPECT_EQ(url, "https://h/v1/test-suites?x=1&metadata=basic&by-request-uuid=67e55044-10b1-426f-9247-bb680e5fe0c8");

  url = "https://h/v1/x?";
  add_metadata_and_tag_query(url, MetadataTagQueryParams{enums::MetadataLevel::NoMetadata, "é"});
  EXPECT_EQ(url, "https://h/v1/x?metadata=none&filter-by-tag=%C3%A9");
  url = "https://h/v1/x?";
  append_query(url, Empty{});
  EXPECT_EQ(url, "https://h/v1/x");

  url = "https://h/v1/test-suites/runs";
  add_test_suite_runs_query(url, TestSuiteRunsQueryParams{enums::MetadataLevel::Extended, std::nullopt,
                                                          *Uuid::parse("67e55044-10b1-426f-9247-bb680e5fe0c8")});
  EXPECT_EQ(url, "https://h/v1/test-suites/runs?metadata=extended&request-uuid=67e55044-10b1-426f-9247-bb680e5fe0c8");
  url = "https://h/v1/test-suites/s/test-cases";
  add_metadata_query(url, MetadataQueryParams{enums::MetadataLevel::Extended});
  EXPECT_EQ(url, "https://h/v1/test-suites/s/test-cases?metadata=extended");
}

TEST(WireCore, BadInputNeverCrashes) {
  // Every prefix of a valid document, and every single-byte corruption of it,
  // either reads or fails with a message; none crashes or reads partially.
  const std::string doc =
      R"({"testScriptUuids":["67e55044-10b1-426f-9247-bb680e5fe0c8"],"counts":{"a":1},"tags":["x"],"format":"python"})";
  for (std::size_t n = 0; n < doc.size(); ++n) {
    EXPECT_FALSE(json::from_str<Nested>(doc.substr(0, n))) << n;
  }
  for (std::size_t i = 0; i < doc.size(); ++i) {
    for (const char c : std::string("\0\x7f\"\\{}[],:0-e ", 15)) {
      std::string bad = doc;
      bad[i] = c;
      auto r = json::from_str<Nested>(bad);
      if (!r) {
        EXPECT_FALSE(r.error().message().empty());
      }
    }
  }
}

}  // namespace wire_core_test
