#pragma once
// The sort behind the flat UUID set and the UUID-keyed maps' reader: items
// carrying a UUID, put in `Uuid`'s order by the bytes of their UUIDs.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "velto_types/types.hpp"

namespace velto_types::uuid_sort {

// Fewer items than this are sorted by comparison: another pass over their
// bytes would cost more than it saves.
inline constexpr std::ptrdiff_t compared_below = 48;

inline std::uint64_t big_endian_word(const Uuid& uuid, std::size_t at) {
  std::uint64_t v = 0;
  std::memcpy(&v, uuid.bytes().data() + at, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// The first byte in which the UUIDs differ (16 when all are equal), found
// in one pass: UUIDs that share their leading bytes (numbered ones, say)
// would otherwise take a counting pass per shared byte to find that one
// bucket holds them all.
template <class Iterator, class KeyOf>
std::size_t first_differing_byte(Iterator first, Iterator last, KeyOf key_of) {
  const std::uint64_t high = big_endian_word(key_of(*first), 0), low = big_endian_word(key_of(*first), 8);
  std::uint64_t high_differs = 0, low_differs = 0;
  for (Iterator at = first; at != last; ++at) {
    high_differs |= big_endian_word(key_of(*at), 0) ^ high;
    low_differs |= big_endian_word(key_of(*at), 8) ^ low;
  }
  if (high_differs != 0) return static_cast<std::size_t>(std::countl_zero(high_differs)) / 8;
  if (low_differs != 0) return 8 + static_cast<std::size_t>(std::countl_zero(low_differs)) / 8;
  return 16;
}

// Sorts items whose UUIDs share their bytes before `byte`. `Uuid`'s order is
// the order of its bytes, so the items are moved in place into one bucket
// per value of that byte (each bucket's slots counted first, then the items
// swapped along until each lands in its own bucket), and each bucket is
// sorted by the next byte in turn, by comparison once it is small. Each
// pass is linear and there are at most 16, so a worst case (all UUIDs equal
// but for their last byte) stays within O(n log n) of a comparison sort.
// 256 buckets' write positions stay in the cache, where one per value of
// two bytes at once missed it on nearly every move.
template <class Iterator, class KeyOf>
void sort_from_byte(Iterator first, Iterator last, std::size_t byte, KeyOf key_of) {
  using Item = typename std::iterator_traits<Iterator>::value_type;
  const auto byte_of = [&key_of](const Item& item, std::size_t at) -> std::size_t { return key_of(item).bytes()[at]; };
  for (; byte < 16; ++byte) {
    if (last - first < compared_below) break;
    std::array<std::size_t, 256> counts{};
    for (Iterator at = first; at != last; ++at) ++counts[byte_of(*at, byte)];
    if (counts[byte_of(*first, byte)] == static_cast<std::size_t>(last - first)) continue;  // one bucket holds all

    std::array<std::size_t, 256> next{}, end{};
    std::size_t offset = 0;
    for (std::size_t b = 0; b < 256; ++b) {
      next[b] = offset;
      offset += counts[b];
      end[b] = offset;
    }
    const auto slot = [first](std::size_t at) -> Item& { return first[static_cast<std::ptrdiff_t>(at)]; };
    for (std::size_t b = 0; b < 256; ++b) {
      // Four items at a time are sent to their buckets: each send lands in
      // a random place of a large array, and four independent ones wait on
      // memory together rather than one after another. An item that belongs
      // here stays (it is swapped with itself); one brought in is looked at
      // again, as the bucket's next unsorted place is still before it. The
      // four buckets are read before any move: within this bucket a move
      // writes only places up to the item being moved, so none of the four
      // changes before its own move.
      while (end[b] - next[b] >= 4) {
        Item* const at = &slot(next[b]);
        const std::size_t to0 = byte_of(at[0], byte), to1 = byte_of(at[1], byte), to2 = byte_of(at[2], byte),
                          to3 = byte_of(at[3], byte);
        std::swap(at[0], slot(next[to0]++));
        std::swap(at[1], slot(next[to1]++));
        std::swap(at[2], slot(next[to2]++));
        std::swap(at[3], slot(next[to3]++));
      }
      while (next[b] < end[b]) {
        Item moving = slot(next[b]);
        for (std::size_t to = byte_of(moving, byte); to != b; to = byte_of(moving, byte)) {
          std::swap(moving, slot(next[to]++));
        }
        slot(next[b]++) = moving;
      }
    }
    std::size_t begin = 0;
    for (std::size_t b = 0; b < 256; ++b) {
      sort_from_byte(first + static_cast<std::ptrdiff_t>(begin), first + static_cast<std::ptrdiff_t>(end[b]), byte + 1,
                     key_of);
      begin = end[b];
    }
    return;
  }
  if (byte < 16) std::sort(first, last, [&key_of](const Item& a, const Item& b) { return key_of(a) < key_of(b); });
}

// Sorts items by their UUIDs; items with equal UUIDs end up side by side, in
// no given order among themselves.
template <class Iterator, class KeyOf>
void sort_by_uuid(Iterator first, Iterator last, KeyOf key_of) {
  if (first != last) sort_from_byte(first, last, first_differing_byte(first, last, key_of), key_of);
}

}  // namespace velto_types::uuid_sort
