#include "velto_types/uuid_set.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace velto_types::uuid_set {

namespace {

using Iterator = std::vector<Uuid>::iterator;

// Fewer UUIDs than this are sorted by comparison: another pass over their
// bytes would cost more than it saves.
constexpr std::ptrdiff_t compared_below = 48;

std::uint64_t big_endian_word(const Uuid& uuid, std::size_t at) {
  std::uint64_t v = 0;
  std::memcpy(&v, uuid.bytes().data() + at, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// The first byte in which the UUIDs differ (16 when all are equal), found
// in one pass: UUIDs that share their leading bytes (numbered ones, say)
// would otherwise take a counting pass per shared byte to find that one
// bucket holds them all.
std::size_t first_differing_byte(const std::vector<Uuid>& items) {
  const std::uint64_t high = big_endian_word(items.front(), 0), low = big_endian_word(items.front(), 8);
  std::uint64_t high_differs = 0, low_differs = 0;
  for (const Uuid& uuid : items) {
    high_differs |= big_endian_word(uuid, 0) ^ high;
    low_differs |= big_endian_word(uuid, 8) ^ low;
  }
  if (high_differs != 0) return static_cast<std::size_t>(std::countl_zero(high_differs)) / 8;
  if (low_differs != 0) return 8 + static_cast<std::size_t>(std::countl_zero(low_differs)) / 8;
  return 16;
}

// The bucket of each value of one byte: where its UUIDs begin, given how
// many there are of each.
struct Buckets {
  std::array<std::size_t, 256> begin{};
  std::array<std::size_t, 256> end{};
};

Buckets buckets_of(const std::array<std::size_t, 256>& counts) {
  Buckets out;
  std::size_t offset = 0;
  for (std::size_t b = 0; b < 256; ++b) {
    out.begin[b] = offset;
    offset += counts[b];
    out.end[b] = offset;
  }
  return out;
}

std::array<std::size_t, 256> counts_of(Iterator first, Iterator last, std::size_t byte) {
  std::array<std::size_t, 256> counts{};
  for (Iterator at = first; at != last; ++at) ++counts[at->bytes()[byte]];
  return counts;
}

// Sorts UUIDs that share their bytes before `byte`. `Uuid`'s order is the
// order of its bytes, so the UUIDs are moved in place into one bucket per
// value of that byte (each bucket's slots counted first, then the UUIDs
// swapped along until each lands in its own bucket), and each bucket is
// sorted by the next byte in turn, by comparison once it is small. Each
// pass is linear and there are at most 16, so a worst case (all UUIDs equal
// but for their last byte) stays within O(n log n) of a comparison sort.
// 256 buckets' write positions stay in the cache, where one per value of
// two bytes at once missed it on nearly every move.
void sort_from_byte(Iterator first, Iterator last, std::size_t byte) {
  for (; byte < 16; ++byte) {
    if (last - first < compared_below) break;
    const std::array<std::size_t, 256> counts = counts_of(first, last, byte);
    if (counts[first->bytes()[byte]] == static_cast<std::size_t>(last - first)) continue;  // one bucket holds all

    Buckets buckets = buckets_of(counts);
    std::array<std::size_t, 256>& next = buckets.begin;
    const std::array<std::size_t, 256>& end = buckets.end;
    for (std::size_t b = 0; b < 256; ++b) {
      while (next[b] < end[b]) {
        Uuid moving = first[static_cast<std::ptrdiff_t>(next[b])];
        for (std::size_t to = moving.bytes()[byte]; to != b; to = moving.bytes()[byte]) {
          std::swap(moving, first[static_cast<std::ptrdiff_t>(next[to]++)]);
        }
        first[static_cast<std::ptrdiff_t>(next[b]++)] = moving;
      }
    }
    std::size_t begin = 0;
    for (std::size_t b = 0; b < 256; ++b) {
      sort_from_byte(first + static_cast<std::ptrdiff_t>(begin), first + static_cast<std::ptrdiff_t>(end[b]), byte + 1);
      begin = end[b];
    }
    return;
  }
  if (byte < 16) std::sort(first, last);
}

}  // namespace

}  // namespace velto_types::uuid_set

namespace velto_types {

UuidSet UuidSet::from_unordered(std::vector<Uuid> items) {
  if (!items.empty()) uuid_set::sort_from_byte(items.begin(), items.end(), uuid_set::first_differing_byte(items));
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
