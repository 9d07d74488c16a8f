/*
 * Checks WideVariant against std::variant: values placed by index even where two alternatives
 * share a type, the get, get_if and holds_alternative answers, copy, move and assignment across
 * alternatives, and what a throwing copy leaves behind. Fragile counts its live instances, so each
 * test compares the count before and after to catch a value leaked or destroyed twice.
 */
#include "velto_types/json/wide_variant.hpp"

#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

namespace wide_variant_test {

namespace {

using velto_types::json::get;
using velto_types::json::get_if;
using velto_types::json::holds_alternative;
using velto_types::json::WideVariant;

// Copying throws while `fail` is set; counts live instances, so a value that
// is destroyed twice or never shows.
struct Fragile {
  // Raised by every constructor, the move constructor included, and lowered by the destructor.
  static inline int live = 0;
  static inline bool fail = false;
  int n = 0;
  Fragile() { ++live; }
  explicit Fragile(int v) : n(v) { ++live; }
  Fragile(const Fragile& o) : n(o.n) {
    // The throw comes before the increment, so a failed copy leaves `live` unchanged and nothing
    // needs destroying.
    if (fail) throw std::runtime_error("copy");
    ++live;
  }
  // Moves ignore `fail`, so only copies can throw during the exception tests.
  Fragile(Fragile&& o) noexcept : n(o.n) { ++live; }
  Fragile& operator=(const Fragile&) = default;
  Fragile& operator=(Fragile&&) = default;
  ~Fragile() { --live; }
  friend bool operator==(const Fragile&, const Fragile&) = default;
};

// Two alternatives of one type, as Command has: placed by index only.
using V = WideVariant<std::string, std::vector<int>, Fragile, std::string>;

TEST(WideVariant, HoldsWhatWasPlacedAndAnswersLikeStdVariant) {
  const V first;
  EXPECT_EQ(first.index(), 0u);
  EXPECT_EQ(get<0>(first), "");

  V list(std::in_place_index<1>, std::vector<int>{1, 2, 3});
  EXPECT_EQ(list.index(), 1u);
  EXPECT_TRUE(holds_alternative<std::vector<int>>(list));
  EXPECT_EQ(get<std::vector<int>>(list), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(get_if<Fragile>(&list), nullptr);
  EXPECT_THROW((void)get<0>(list), std::bad_variant_access);
  EXPECT_THROW((void)get<3>(list), std::bad_variant_access);

  const V last(std::in_place_index<3>, "three");
  EXPECT_EQ(last.index(), 3u);
  EXPECT_EQ(get<3>(last), "three");
  EXPECT_NE(last, V(std::in_place_index<0>, "three"));  // same type and text, other alternative
  EXPECT_EQ(last, V(std::in_place_index<3>, "three"));

  static_assert(std::variant_size_v<V> == 4);
  static_assert(std::is_same_v<std::variant_alternative_t<2, V>, Fragile>);
}

TEST(WideVariant, CopiesMovesAndAssignsAcrossAlternatives) {
  const int before = Fragile::live;
  const V cases[] = {V(std::in_place_index<0>, "zero"), V(std::in_place_index<1>, std::vector<int>{7}),
                     V(std::in_place_index<2>, 5), V(std::in_place_index<3>, "three")};
  for (const V& from : cases) {
    for (const V& to : cases) {
      // Starting from a copy of `to` makes each of the 4 × 4 = 16 pairs assign across
      // alternatives, the same index included.
      V copied = to;
      copied = from;
      EXPECT_EQ(copied, from) << from.index() << " over " << to.index();
      V moved = to;
      V source = from;
      moved = std::move(source);
      EXPECT_EQ(moved, from) << from.index() << " over " << to.index();
    }
    V constructed(from);
    EXPECT_EQ(constructed, from);
    // Assigning through a const alias of itself checks that assignment copes when source and
    // target are one object.
    V self = from;
    const V& alias = self;
    self = alias;
    EXPECT_EQ(self, from);
  }
  EXPECT_EQ(Fragile::live, before + 1);  // the one in `cases`
}

TEST(WideVariant, ThrowingCopyLeavesTheTargetAsItWasOrValueless) {
  const int before = Fragile::live;
  {
    V target(std::in_place_index<0>, "kept");
    // Built with the int constructor, so setting `fail` afterwards leaves this construction
    // unaffected.
    const V source(std::in_place_index<2>, 9);
    Fragile::fail = true;
    // Assignment copies aside first: the target keeps its value.
    EXPECT_THROW(target = source, std::runtime_error);
    EXPECT_EQ(get<0>(target), "kept");
    // emplace destroys the old value first: the target is left valueless.
    EXPECT_THROW(target.emplace<2>(get<2>(source)), std::runtime_error);
    // Cleared before the copy and the reassignment below, which copy a Fragile and would otherwise
    // throw.
    Fragile::fail = false;
    EXPECT_TRUE(target.valueless_by_exception());
    EXPECT_EQ(target.index(), std::variant_npos);
    EXPECT_THROW((void)get<0>(target), std::bad_variant_access);
    // Copying a valueless variant gives another valueless one, and the two compare equal.
    const V copy = target;
    EXPECT_TRUE(copy.valueless_by_exception());
    EXPECT_EQ(copy, target);
    // Assigning a valued source gives the valueless target a value again.
    target = source;
    EXPECT_EQ(get<2>(target).n, 9);
  }
  // The inner block has ended, so target and source are gone and the count must be back where it
  // started.
  EXPECT_EQ(Fragile::live, before);
}

}  // namespace

}  // namespace wide_variant_test
