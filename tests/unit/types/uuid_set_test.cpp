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

#include "uuid_cases.hpp"

namespace uuid_set_test {

using namespace velto_types;

namespace {

using uuid_cases::cases;
using uuid_cases::Case;
using uuid_cases::uuid_of;

std::string array_text(const std::vector<Uuid>& items) {
  std::string text = "[";
  for (const Uuid& item : items) {
    if (text.size() > 1) text += ',';
    text += '"' + item.to_string() + '"';
  }
  return text + "]";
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

// The storage under the set, on both sides of the size from which it is a
// mapping that grows in place: what it holds is what a vector would hold,
// through growth, copies, moves and insertions.
TEST(UuidArray, HoldsWhatAVectorHolds) {
  std::mt19937_64 random(11);
  constexpr std::size_t mapped_count = UuidArray::mapped_from / sizeof(Uuid);
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{1000}, mapped_count - 1, mapped_count,
                                  3 * mapped_count + 5}) {
    SCOPED_TRACE(count);
    UuidArray array;
    std::vector<Uuid> model;
    for (std::size_t i = 0; i < count; ++i) {
      const Uuid u = uuid_of(random(), random());
      array.push_back(u);
      model.push_back(u);
    }
    const auto as_vector = [](const UuidArray& a) { return std::vector<Uuid>(a.begin(), a.end()); };
    ASSERT_EQ(as_vector(array), model);
    EXPECT_EQ(array.size(), model.size());
    EXPECT_EQ(array.empty(), model.empty());

    UuidArray copy = array;
    EXPECT_EQ(copy, array);
    const Uuid extra = uuid_of(1, 2);
    const std::size_t middle = count / 2;
    EXPECT_EQ(*copy.insert(copy.begin() + middle, extra), extra);
    model.insert(model.begin() + static_cast<std::ptrdiff_t>(middle), extra);
    EXPECT_EQ(as_vector(copy), model);
    EXPECT_NE(copy, array);

    UuidArray moved = std::move(copy);
    EXPECT_EQ(as_vector(moved), model);
    copy = moved;  // assigned after the move
    EXPECT_EQ(copy, moved);
    moved.truncate(middle);
    model.resize(middle);
    EXPECT_EQ(as_vector(moved), model);
    array = moved;
    EXPECT_EQ(as_vector(array), model);
  }
}

}  // namespace uuid_set_test
