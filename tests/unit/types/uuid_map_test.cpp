// Maps keyed by UUID: read in any order with repeated keys, they hold, write
// and debug-print exactly what the reader of every other map makes of the
// same text (the later of two equal keys wins), and fail with the same
// messages at the same positions.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "uuid_cases.hpp"
#include "velto_types/types.hpp"

namespace uuid_map_test {

// A key read and written as a UUID, but of a type of its own: maps keyed by
// it are read by the reader every other map uses, one insertion per entry.
struct TreeKey {
  velto_types::Uuid uuid;
  friend auto operator<=>(const TreeKey&, const TreeKey&) = default;
  friend bool operator==(const TreeKey&, const TreeKey&) = default;
};

}  // namespace uuid_map_test

namespace velto_types::json {

template <>
struct Codec<uuid_map_test::TreeKey> {
  static Expected expected() { return Codec<Uuid>::expected(); }
  template <class R>
  static uuid_map_test::TreeKey from_key(R& r, std::string_view text) {
    return {Codec<Uuid>::from_key(r, text)};
  }
  static InlineText<36> to_key(const uuid_map_test::TreeKey& v) { return v.uuid.text(); }
  static void debug(debug::Writer& d, const uuid_map_test::TreeKey& v) { Codec<Uuid>::debug(d, v.uuid); }
};

}  // namespace velto_types::json

namespace uuid_map_test {

using namespace velto_types;

namespace {

using Flat = std::map<Uuid, std::string>;
using Tree = std::map<TreeKey, std::string>;

// Each key's value names where it stands on the wire, so the entry kept for
// a repeated key shows which one won.
std::string object_text(const std::vector<Uuid>& keys) {
  std::string text = "{";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i != 0) text += ',';
    text += '"' + keys[i].to_string() + "\":\"at " + std::to_string(i) + '"';
  }
  return text + "}";
}

std::vector<std::pair<Uuid, std::string>> entries(const Flat& flat) { return {flat.begin(), flat.end()}; }

std::vector<std::pair<Uuid, std::string>> entries(const Tree& tree) {
  std::vector<std::pair<Uuid, std::string>> out;
  for (const auto& [key, value] : tree) out.emplace_back(key.uuid, value);
  return out;
}

}  // namespace

TEST(UuidMap, ReadsAsEveryOtherMap) {
  // Fewer than the set's test reads: the tree read beside it is slow under the
  // sanitizers, and 30,000 still fill buckets deep enough for every pass.
  for (const uuid_cases::Case& c : uuid_cases::cases(30'000)) {
    SCOPED_TRACE(c.name);
    const std::string text = object_text(c.items);
    const auto flat = json::from_str<Flat>(text);
    const auto tree = json::from_str<Tree>(text);
    ASSERT_TRUE(flat);
    ASSERT_TRUE(tree);
    EXPECT_EQ(entries(*flat), entries(*tree));
    EXPECT_EQ(json::to_string(*flat), json::to_string(*tree));
    EXPECT_EQ(json::to_string_pretty(*flat), json::to_string_pretty(*tree));
    EXPECT_EQ(to_debug(*flat), to_debug(*tree));

    const auto value = json::parse_value(text);
    ASSERT_TRUE(value);
    const auto flat_value = json::from_value<Flat>(*value);
    ASSERT_TRUE(flat_value);
    EXPECT_EQ(*flat_value, *flat);
  }
}

// A repeated key keeps the value read last, wherever the two stand.
TEST(UuidMap, TheLaterOfEqualKeysWins) {
  const Uuid a = uuid_cases::uuid_of(1, 1), b = uuid_cases::uuid_of(1, 2);
  const auto read = json::from_str<Flat>(object_text({a, b, a, b, b, a, b}));
  ASSERT_TRUE(read);
  EXPECT_EQ(entries(*read), (std::vector<std::pair<Uuid, std::string>>{{a, "at 5"}, {b, "at 6"}}));
}

// A failure names the same expectation at the same place as every other
// map's reader, whether read from text or from a parsed tree; values read
// before it are let go (the sanitizer pass checks that nothing leaks).
TEST(UuidMap, ReadFailuresAsEveryOtherMap) {
  const std::string a = "\"" + uuid_cases::uuid_of(3, 4).to_string() + "\"";
  const std::string b = "\"" + uuid_cases::uuid_of(1, 2).to_string() + "\"";
  for (const std::string& text : {
           std::string("[]"),
           std::string("null"),
           std::string("{\"not-a-uuid\":\"x\"}"),
           "{" + a + ":\"x\"," + b + ":7}",
           "{" + a + ":\"x\"," + b + ":\"a long value, held outside the string itself\",\"x\":\"y\"}",
           "{" + a + ":\"x\",}",
           "{" + a + " \"x\"}",
           "{" + a + ":\"x\"",
           "{" + a + ":\"x\"}}",
           "{" + a + ":\"x\"," + a + ":[]}",
           "{" + a + ":\"x\" " + b + ":\"y\"}",
       }) {
    SCOPED_TRACE(text);
    const auto flat = json::from_str<Flat>(text);
    const auto tree = json::from_str<Tree>(text);
    ASSERT_FALSE(flat);
    ASSERT_FALSE(tree);
    EXPECT_EQ(flat.error().to_string(), tree.error().to_string());
    const auto value = json::parse_value(text);
    if (!value) continue;
    const auto flat_value = json::from_value<Flat>(*value);
    const auto tree_value = json::from_value<Tree>(*value);
    ASSERT_FALSE(flat_value);
    ASSERT_FALSE(tree_value);
    EXPECT_EQ(flat_value.error().to_string(), tree_value.error().to_string());
  }
}

// A key longer than every UUID form ("urn:uuid:" and 36) is refused with one
// message whatever its length. Read from text, this map's reader stops at the
// byte, or the escape, that makes it too long, and holds no more of it;
// every other map, and a read from a parsed tree, take the key whole first.
TEST(UuidMap, KeyLongerThanEveryFormFailsWhereItBecomesSo) {
  const std::string lower = uuid_cases::uuid_of(3, 4).to_string();
  const std::string too_long =
      "UUID parsing failed: invalid length: expected length 32 for simple format, found more than 45";
  struct Case {
    std::string key;      // as written
    std::string failure;  // of this map's reader from text
  };
  const Case cases[] = {
      // 45 bytes fit: the reason names the length.
      {"URN:UUID:" + lower,
       "UUID parsing failed: invalid length: expected length 32 for simple format, found 45 at line 1 column 91"},
      {"urn:uuid:" + lower + "0", too_long + " at line 1 column 91"},
      {"urn:uuid:" + lower.substr(0, 35) + "\\u00e9", too_long + " at line 1 column 95"},
      {"urn:uuid:" + lower + std::string(100'000, '0'), too_long + " at line 1 column 91"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.substr(0, 50));
    const std::string text = "{\"" + lower + "\":\"x\",\"" + c.key + "\":\"y\"}";
    const auto flat = json::from_str<Flat>(text);
    const auto tree = json::from_str<Tree>(text);
    ASSERT_FALSE(flat);
    ASSERT_FALSE(tree);
    EXPECT_EQ(flat.error().to_string(), c.failure);
    EXPECT_EQ(flat.error().message(), tree.error().message());
    const auto value = json::parse_value(text);
    ASSERT_TRUE(value);
    const auto flat_value = json::from_value<Flat>(*value);
    ASSERT_FALSE(flat_value);
    EXPECT_EQ(flat_value.error().to_string(), flat.error().message());
  }
}

}  // namespace uuid_map_test
