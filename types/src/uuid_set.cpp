#include "velto_types/uuid_set.hpp"

#include <algorithm>
#include <cstdint>

namespace velto_types::uuid_set {

namespace {

// The leading 16 bits of a UUID pick its bucket: `Uuid`'s order is the order
// of its bytes, so the buckets in turn hold the UUIDs in order of their first
// two bytes, and only the few UUIDs within a bucket need comparing.
constexpr std::size_t bucket_count = std::size_t{1} << 16;
// Fewer UUIDs are sorted by comparison alone: a pass over all the buckets
// would cost more than it saves.
constexpr std::size_t bucketed_from = std::size_t{1} << 12;

std::size_t bucket_of(const Uuid& uuid) {
  return static_cast<std::size_t>(uuid.bytes()[0]) << 8 | static_cast<std::size_t>(uuid.bytes()[1]);
}

// Moves every UUID into its bucket in place (each bucket's slots are counted
// first, then the UUIDs swapped along until each lands in one of its own
// bucket's), then sorts within each bucket. UUIDs that share a prefix all
// fall in one bucket, which is sorted by comparison in O(n log n).
void sort_by_buckets(std::vector<Uuid>& items) {
  std::vector<std::size_t> next(bucket_count + 1, 0);
  for (const Uuid& uuid : items) ++next[bucket_of(uuid) + 1];
  for (std::size_t b = 1; b <= bucket_count; ++b) next[b] += next[b - 1];
  // Bucket b spans [next[b], end[b]) once filled: its start is the end of
  // the one before.
  const std::vector<std::size_t> end(next.begin() + 1, next.end());

  for (std::size_t b = 0; b < bucket_count; ++b) {
    while (next[b] < end[b]) {
      Uuid moving = items[next[b]];
      for (std::size_t to = bucket_of(moving); to != b; to = bucket_of(moving)) {
        std::swap(moving, items[next[to]++]);
      }
      items[next[b]++] = moving;
    }
  }

  std::size_t begin = 0;
  for (std::size_t b = 0; b < bucket_count; ++b) {
    const auto first = items.begin() + static_cast<std::ptrdiff_t>(begin);
    const auto last = items.begin() + static_cast<std::ptrdiff_t>(end[b]);
    if (last - first > 1) std::sort(first, last);
    begin = end[b];
  }
}

}  // namespace

}  // namespace velto_types::uuid_set

namespace velto_types {

UuidSet UuidSet::from_unordered(std::vector<Uuid> items) {
  if (items.size() < uuid_set::bucketed_from) {
    std::sort(items.begin(), items.end());
  } else {
    uuid_set::sort_by_buckets(items);
  }
  items.erase(std::unique(items.begin(), items.end()), items.end());
  return UuidSet(std::move(items));
}

bool UuidSet::contains(const Uuid& uuid) const { return std::binary_search(items_.begin(), items_.end(), uuid); }

std::pair<UuidSet::const_iterator, bool> UuidSet::insert(const Uuid& uuid) {
  const auto at = std::lower_bound(items_.begin(), items_.end(), uuid);
  if (at != items_.end() && *at == uuid) return {at, false};
  return {items_.insert(at, uuid), true};
}

}  // namespace velto_types
