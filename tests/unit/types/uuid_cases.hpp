#pragma once
// UUIDs in the orders that matter to a reader that sorts them: none, few,
// repeats near and far apart, all equal, shared leading bytes, reverse and
// random order, many of each. Shared by the UUID set's and the UUID-keyed
// maps' tests.

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "velto_types/types.hpp"

namespace uuid_cases {

using velto_types::Uuid;

inline Uuid uuid_of(std::uint64_t high, std::uint64_t low) {
  Uuid::Bytes bytes{};
  for (std::size_t i = 0; i < 8; ++i) {
    bytes[i] = static_cast<std::uint8_t>(high >> (56 - 8 * i));
    bytes[8 + i] = static_cast<std::uint8_t>(low >> (56 - 8 * i));
  }
  return Uuid(bytes);
}

struct Case {
  std::string name;
  std::vector<Uuid> items;  // in the order of the wire
};

// By default enough UUIDs that the reader sorts them by their leading bytes,
// in buckets large enough to be sorted by the next byte in turn.
inline constexpr std::size_t default_many = 100'000;

inline std::vector<Case> cases(std::size_t many = default_many) {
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
  std::vector<Uuid> ascending = random_uuids(many, any, 0);
  std::sort(ascending.begin(), ascending.end());
  out.push_back({"ascending order, many", ascending});
  // Every UUID twice, the repeats far apart and in other buckets' midst.
  std::vector<Uuid> twice = random_uuids(many / 2, any, 0);
  std::vector<Uuid> again = twice;
  std::shuffle(again.begin(), again.end(), random);
  twice.insert(twice.end(), again.begin(), again.end());
  out.push_back({"random, each twice, many", twice});
  return out;
}

}  // namespace uuid_cases
