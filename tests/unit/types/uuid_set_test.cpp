// The flat UUID set: read in any order with repeats, it holds, writes and
// debug-prints exactly what an ordered tree of the same UUIDs did, and its
// reader fails with the same messages at the same positions.

#include "velto_types/uuid_set.hpp"

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace uuid_set_test {

using namespace velto_types;

namespace {

Uuid uuid_of(std::uint64_t high, std::uint64_t low) {
  Uuid::Bytes bytes{};
  for (std::size_t i = 0; i < 8; ++i) {
    bytes[i] = static_cast<std::uint8_t>(high >> (56 - 8 * i));
    bytes[8 + i] = static_cast<std::uint8_t>(low >> (56 - 8 * i));
  }
  return Uuid(bytes);
}

std::string array_text(const std::vector<Uuid>& items) {
  std::string text = "[";
  for (const Uuid& item : items) {
    if (text.size() > 1) text += ',';
    text += '"' + item.to_string() + '"';
  }
  return text + "]";
}

struct Case {
  std::string name;
  std::vector<Uuid> items;  // in the order of the wire
};

// Enough UUIDs that the reader sorts them by their leading bits first.
constexpr std::size_t many = 100'000;

std::vector<Case> cases() {
  std::mt19937_64 random(20261217);
  const auto random_uuids = [&](std::size_t n, std::uint64_t high_mask, std::uint64_t high_bits) {
    std::vector<Uuid> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(uuid_of((random() & high_mask) | high_bits, random()));
    return out;
  };
  const std::uint64_t any = ~std::uint64_t{0};
  const std::uint64_t below_prefix = any >> 16;

  std::vector<Case> out;
  out.push_back({"empty", {}});
  out.push_back({"one", {uuid_of(7, 9)}});
  out.push_back({"duplicates", {uuid_of(2, 0), uuid_of(1, 5), uuid_of(2, 0), uuid_of(1, 5), uuid_of(1, 4)}});
  out.push_back({"all equal", std::vector<Uuid>(10, uuid_of(0xabcd000000000000, 1))});
  out.push_back({"all equal, many", std::vector<Uuid>(many, uuid_of(0xabcd000000000000, 1))});
  // Equal leading 16 bits, told apart by the bits after them, down to the
  // last byte.
  out.push_back({"one shared prefix, many", random_uuids(many, below_prefix, 0x4242ull << 48)});
  std::vector<Uuid> last_byte;
  for (std::uint64_t i = 0; i < many; ++i) last_byte.push_back(uuid_of(0xffff000000000000, (i * 7919) % many));
  out.push_back({"differing in the low word only, many", last_byte});
  // Every UUID in one of a few buckets, the extreme buckets included.
  std::vector<Uuid> few_prefixes;
  for (std::uint64_t i = 0; i < many; ++i) {
    const std::uint64_t prefixes[] = {0x0000, 0xffff, 0x00ff, 0xff00, 0x8000};
    few_prefixes.push_back(uuid_of(prefixes[i % 5] << 48 | (random() & below_prefix), random()));
  }
  out.push_back({"a few shared prefixes, many", few_prefixes});
  std::vector<Uuid> reverse;
  for (std::uint64_t i = many; i > 0; --i) reverse.push_back(uuid_of(i * 0x9E3779B97F4A7C15, i));
  std::sort(reverse.begin(), reverse.end(), [](const Uuid& a, const Uuid& b) { return b < a; });
  out.push_back({"reverse order, many", reverse});
  out.push_back({"reverse order, few", {uuid_of(9, 0), uuid_of(8, 5), uuid_of(8, 4), uuid_of(0, 0)}});
  out.push_back({"random, many", random_uuids(many, any, 0)});
  // Every UUID twice, the repeats far apart and in other buckets' midst.
  std::vector<Uuid> twice = random_uuids(many / 2, any, 0);
  std::vector<Uuid> again = twice;
  std::shuffle(again.begin(), again.end(), random);
  twice.insert(twice.end(), again.begin(), again.end());
  out.push_back({"random, each twice, many", twice});
  return out;
}

}  // namespace

// What the tree made of the same wire text: the same UUIDs in the same order,
// the same compact and pretty JSON, the same debug text (a set's braces).
TEST(UuidSet, ReadsAsAnOrderedTreeDid) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::string text = array_text(c.items);
    const auto flat = json::from_str<UuidSet>(text);
    const auto tree = json::from_str<std::set<Uuid>>(text);
    ASSERT_TRUE(flat);
    ASSERT_TRUE(tree);
    EXPECT_EQ(std::vector<Uuid>(flat->begin(), flat->end()), std::vector<Uuid>(tree->begin(), tree->end()));
    EXPECT_EQ(flat->size(), tree->size());
    EXPECT_EQ(flat->empty(), tree->empty());
    EXPECT_EQ(json::to_string(*flat), json::to_string(*tree));
    EXPECT_EQ(json::to_string_pretty(*flat), json::to_string_pretty(*tree));
    EXPECT_EQ(to_debug(*flat), to_debug(*tree));
    EXPECT_EQ(to_debug_alt(*flat), to_debug_alt(*tree));
    EXPECT_EQ(UuidSet::from_unordered(c.items), *flat);
  }
}

TEST(UuidSet, TextsOfASet) {
  const Uuid a = *Uuid::parse("00000000-0000-4000-8000-00000000000a");
  const Uuid b = *Uuid::parse("00000000-0000-4000-8000-00000000000b");
  const UuidSet set{b, a, b};
  EXPECT_EQ(to_debug(set), "{00000000-0000-4000-8000-00000000000a, 00000000-0000-4000-8000-00000000000b}");
  EXPECT_EQ(to_debug(UuidSet{}), "{}");
  EXPECT_EQ(json::to_string(set), R"(["00000000-0000-4000-8000-00000000000a","00000000-0000-4000-8000-00000000000b"])");
  EXPECT_EQ(json::to_string_pretty(set),
            "[\n  \"00000000-0000-4000-8000-00000000000a\",\n  \"00000000-0000-4000-8000-00000000000b\"\n]");
  EXPECT_EQ(json::to_string(UuidSet{}), "[]");
}

// A failure names the same expectation at the same place as the tree's
// reader did, whether read from text or from a parsed tree.
TEST(UuidSet, ReadFailuresAsAnOrderedTreeDid) {
  const std::string a = R"("00000000-0000-4000-8000-00000000000a")";
  for (const std::string& text : {
           std::string("{}"),
           std::string("null"),
           std::string("\"x\""),
           "[" + a + ",7]",
           "[" + a + ",\"not-a-uuid\"]",
           "[" + a + "," + a + ",]",
           "[" + a + " " + a + "]",
           "[" + a,
           "[" + a + "]]",
       }) {
    SCOPED_TRACE(text);
    const auto flat = json::from_str<UuidSet>(text);
    const auto tree = json::from_str<std::set<Uuid>>(text);
    ASSERT_FALSE(flat);
    ASSERT_FALSE(tree);
    EXPECT_EQ(flat.error().to_string(), tree.error().to_string());
    const auto value = json::parse_value(text);
    if (!value) continue;
    const auto flat_value = json::from_value<UuidSet>(*value);
    const auto tree_value = json::from_value<std::set<Uuid>>(*value);
    ASSERT_FALSE(flat_value);
    ASSERT_FALSE(tree_value);
    EXPECT_EQ(flat_value.error().to_string(), tree_value.error().to_string());
  }
}

// Lookups and insertions answer as the tree's did and keep the order.
TEST(UuidSet, LookupAndInsertion) {
  std::mt19937_64 random(7);
  UuidSet flat;
  std::set<Uuid> tree;
  for (int i = 0; i < 2000; ++i) {
    const Uuid u = uuid_of(random() % 64 << 56, random() % 4);
    EXPECT_EQ(flat.contains(u), tree.contains(u));
    EXPECT_EQ(flat.count(u), tree.count(u));
    const auto [at, inserted] = flat.insert(u);
    EXPECT_EQ(inserted, tree.insert(u).second);
    EXPECT_EQ(*at, u);
  }
  EXPECT_EQ(std::vector<Uuid>(flat.begin(), flat.end()), std::vector<Uuid>(tree.begin(), tree.end()));
  EXPECT_EQ(flat, UuidSet::from_unordered(std::vector<Uuid>(tree.rbegin(), tree.rend())));
  EXPECT_NE(flat, UuidSet{});
}

}  // namespace uuid_set_test
