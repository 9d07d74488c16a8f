#pragma once
// An ordered set of UUIDs held flat: a sorted vector without repeats. A
// listing brings hundreds of thousands of them; read into a tree, each one
// cost a node allocation and an insertion that misses the cache, and
// printing walked and then freed every node. Read here, they are appended
// as they come and sorted once at the end.

#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

#include "velto_types/json/codec.hpp"
#include "velto_types/types.hpp"

namespace velto_types {

class UuidSet {
 public:
  using value_type = Uuid;
  using const_iterator = std::vector<Uuid>::const_iterator;
  using iterator = const_iterator;

  UuidSet() = default;
  UuidSet(std::initializer_list<Uuid> items) : UuidSet(from_unordered(std::vector<Uuid>(items))) {}

  // Takes UUIDs in any order, repeats included: sorted in `Uuid`'s order,
  // each held once.
  static UuidSet from_unordered(std::vector<Uuid> items);

  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  bool contains(const Uuid& uuid) const;
  std::size_t count(const Uuid& uuid) const { return contains(uuid) ? 1 : 0; }
  // Where the UUID is held, and whether it was not held before.
  std::pair<const_iterator, bool> insert(const Uuid& uuid);

  friend bool operator==(const UuidSet&, const UuidSet&) = default;

 private:
  explicit UuidSet(std::vector<Uuid> sorted) : items_(std::move(sorted)) {}

  std::vector<Uuid> items_;
};

}  // namespace velto_types

namespace velto_types::json {

// A sequence on the wire, repeats allowed; written in order, debug-printed as
// a set.
template <>
struct Codec<UuidSet> {
  static Expected expected() { return {"a sequence"}; }
  template <class R>
  static void read(R& r, UuidSet& out) {
    std::vector<Uuid> items;
    r.begin_array(expected());
    bool first = true;
    while (r.next_element(first)) Codec<Uuid>::read(r, items.emplace_back());
    r.end_array();
    out = UuidSet::from_unordered(std::move(items));
  }
  static void write(Writer& w, const UuidSet& v) { write_elements(w, v); }
  static void debug(debug::Writer& d, const UuidSet& v) { debug_elements<DebugBrackets::Set>(d, v); }
};

}  // namespace velto_types::json
