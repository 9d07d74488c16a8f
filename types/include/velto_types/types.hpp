#pragma once
// The value vocabulary beyond JSON's own kinds: UUIDs, UTC date-times, and
// usize, a 64-bit unsigned that keeps its own name in messages.

#include <algorithm>
#include <array>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "velto_types/json/codec.hpp"
#include "velto_types/result.hpp"

namespace velto_types {

// A short text of at most N characters held in place: values written by the
// thousand (a listing's UUIDs and instants) are formatted without a heap
// allocation each.
template <std::size_t N>
class InlineText {
 public:
  std::string_view view() const { return {chars_.data(), size_}; }
  // A text wherever one is taken.
  operator std::string_view() const { return view(); }
  char* data() { return chars_.data(); }
  void resize(std::size_t size) { size_ = static_cast<std::uint8_t>(size); }

 private:
  static_assert(N < 256);
  std::array<char, N> chars_{};
  std::uint8_t size_ = 0;
};

class Uuid {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  constexpr Uuid() = default;
  constexpr explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

  // Accepts the hyphenated 36-character form, 32 hex digits, or "urn:uuid:"
  // and the hyphenated form; hex digits in either case. The error is the
  // reason, such as "invalid group count: expected 5, found 4".
  static Result<Uuid, std::string> parse(std::string_view text);
  // The longest text parse accepts: "urn:uuid:" and the hyphenated form.
  static constexpr std::size_t longest_text = 45;
  // The 36 bytes at `text` when they are exactly the hyphenated form, the one
  // devices send: for readers that hold the text where it stands. False for
  // anything else, with `out` untouched; parse then says why.
  static bool read_hyphenated(const char* text, Uuid& out);
  // A random (version 4) UUID.
  static Uuid new_v4();

  const Bytes& bytes() const { return bytes_; }
  // The hyphenated lower-case form.
  std::string to_string() const;
  InlineText<36> text() const;
  static constexpr std::size_t text_size = 36;
  // Writes the text at `out`; returns its end.
  char* put_text(char* out) const;

  // The order of the bytes, taken as two big-endian words: maps keyed by
  // UUID compare often, and a call to memcmp for 16 bytes costs more.
  friend std::strong_ordering operator<=>(const Uuid& a, const Uuid& b) {
    const std::uint64_t a_high = a.word(0), b_high = b.word(0);
    if (a_high != b_high) return a_high <=> b_high;
    return a.word(8) <=> b.word(8);
  }
  friend bool operator==(const Uuid&, const Uuid&) = default;

 private:
  // One load and a byte swap: the comparison runs once per level of a
  // UUID-keyed tree, and a byte-wise loop dominated large listings.
  std::uint64_t word(std::size_t at) const {
    std::uint64_t v = 0;
    std::memcpy(&v, bytes_.data() + at, sizeof v);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
  }

  Bytes bytes_{};
};

// An instant in UTC with nanosecond precision; a leap second carries
// nanoseconds from 1'000'000'000 on.
class DateTime {
 public:
  constexpr DateTime() = default;
  constexpr DateTime(std::int64_t seconds, std::uint32_t nanos) : seconds_(seconds), nanos_(nanos) {}

  // RFC 3339 with any offset, converted to UTC. The error is the parser's
  // reason, such as "premature end of input".
  static Result<DateTime, std::string> parse(std::string_view text);
  static DateTime from_civil(std::int64_t year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                             unsigned second, std::uint32_t nanos);

  std::int64_t unix_seconds() const { return seconds_; }
  std::uint32_t nanos() const { return nanos_; }
  // Date, "T", time, the fraction in 3, 6 or 9 digits when not zero, "Z".
  std::string to_string() const;
  InlineText<40> text() const;
  static constexpr std::size_t text_max = 40;
  // Writes the text (at most `text_max` bytes) at `out`; returns its end.
  char* put_text(char* out) const;

  friend auto operator<=>(const DateTime&, const DateTime&) = default;
  friend bool operator==(const DateTime&, const DateTime&) = default;

 private:
  std::int64_t seconds_ = 0;
  std::uint32_t nanos_ = 0;
};

struct Usize {
  std::uint64_t value = 0;
  friend auto operator<=>(const Usize&, const Usize&) = default;
  friend bool operator==(const Usize&, const Usize&) = default;
};

}  // namespace velto_types

namespace velto_types::json {

template <>
struct Codec<Uuid> {
  static Expected expected() { return {"a UUID string"}; }
  // A text longer than every form fails alike whatever its length, which a
  // reader that stops past the longest form does not know.
  template <class R>
  static Uuid from_key(R& r, std::string_view text) {
    if (text.size() > Uuid::longest_text) {
      r.fail("UUID parsing failed: invalid length: expected length 32 for simple format, found more than " +
             std::to_string(Uuid::longest_text));
    }
    auto parsed = Uuid::parse(text);
    if (!parsed) r.fail("UUID parsing failed: " + parsed.error());
    return *parsed;
  }
  static InlineText<36> to_key(const Uuid& v) { return v.text(); }
  template <class R>
  static void read(R& r, Uuid& out) {
    // The hyphenated form read where it stands in the input; anything else
    // (an escape, another form, a refusal) as the string it is, up to the
    // byte that makes it longer than every form.
    if constexpr (requires { r.peek_string_body(Uuid::text_size); }) {
      if (const char* text = r.peek_string_body(Uuid::text_size); text != nullptr && Uuid::read_hyphenated(text, out)) {
        r.take_string_body(Uuid::text_size);
        return;
      }
    }
    out = from_key(r, r.read_string(expected(), Uuid::longest_text, LongString::Stop));
  }
  static void write(Writer& w, const Uuid& v) {
    w.formatted_string<Uuid::text_size>([&v](char* out) { return v.put_text(out); });
  }
  static void write_key(Writer& w, const Uuid& v) {
    w.formatted_key<Uuid::text_size>([&v](char* out) { return v.put_text(out); });
  }
  static void debug(debug::Writer& d, const Uuid& v) { d.raw(v.to_string()); }
};

// Where each entry of a UUID-keyed map was read, to be sorted by key.
struct KeyedEntry {
  Uuid key;
  std::size_t index = 0;
};

// Sorts entries by key; entries with equal keys end up side by side, in no
// given order among themselves.
void sort_by_key(std::vector<KeyedEntry>& entries);

// Maps keyed by UUID (a listing's records): a repeated key keeps the later
// value, as for every map. Tens of thousands of entries come in no useful
// order; inserted one by one, each insertion walked the tree through nodes
// far apart in memory, a chain of cache misses that took a quarter of a
// listing's read. Here each value is read straight into a node of its own,
// and the nodes are linked into the map in key order once the object ends:
// a sort of small (key, index) pairs, then insertions at the end, which need
// no walk and move no value.
template <class V>
struct Codec<std::map<Uuid, V>> {
  using Map = std::map<Uuid, V>;
  static Expected expected() { return {"a map"}; }
  template <class R>
  static void read(R& r, Map& out) {
    out.clear();
    r.begin_object(expected());
    std::vector<typename Map::node_type> nodes;
    std::vector<KeyedEntry> keys;
    Map one;  // each node is made as the only entry of this map, then taken out of it
    bool first = true;
    std::string_view key;
    // A key longer than every UUID form fails at the byte that makes it so.
    while (r.next_key(first, key, Uuid::longest_text, LongString::Stop)) {
      const Uuid k = Codec<Uuid>::from_key(r, key);
      r.colon();
      const auto at = one.try_emplace(one.end(), k);
      Codec<V>::read(r, at->second);
      keys.push_back({k, nodes.size()});
      nodes.push_back(one.extract(at));
    }
    r.end_object();
    sort_by_key(keys);
    // Handles and nodes lie in the order they were read: each handle is
    // fetched sixteen insertions ahead and its node eight ahead (a handle
    // knows where its node's key lies without reading it), so linking them
    // does not wait on one cache miss after another.
    constexpr std::size_t ahead = 8;
    for (std::size_t i = 0; i < keys.size();) {
      if (i + 2 * ahead < keys.size()) __builtin_prefetch(&nodes[keys[i + 2 * ahead].index]);
      if (i + ahead < keys.size()) __builtin_prefetch(&nodes[keys[i + ahead].index].key());
      std::size_t latest = keys[i].index;
      for (++i; i < keys.size() && keys[i].key == keys[i - 1].key; ++i) latest = std::max(latest, keys[i].index);
      out.insert(out.end(), std::move(nodes[latest]));
    }
  }
  static void write(Writer& w, const Map& v) { write_entries(w, v); }
  static void debug(debug::Writer& d, const Map& v) { debug_entries(d, v); }
};

template <>
struct Codec<DateTime> {
  static Expected expected() { return {"an RFC 3339 formatted date and time string"}; }
  template <class R>
  static void read(R& r, DateTime& out) {
    auto parsed = DateTime::parse(r.read_string(expected()));
    if (!parsed) r.fail(parsed.error());
    out = *parsed;
  }
  static void write(Writer& w, const DateTime& v) {
    w.formatted_string<DateTime::text_max>([&v](char* out) { return v.put_text(out); });
  }
  static void debug(debug::Writer& d, const DateTime& v) { d.raw(v.to_string()); }
};

template <>
struct Codec<Usize> {
  static Expected expected() { return {"usize"}; }
  template <class R>
  static void read(R& r, Usize& out) {
    out.value = r.read_unsigned(std::numeric_limits<std::uint64_t>::max(), expected());
  }
  static void write(Writer& w, const Usize& v) { w.unsigned_integer(v.value); }
  static void debug(debug::Writer& d, const Usize& v) { d.raw(std::to_string(v.value)); }
};

template <>
struct Codec<U128> {
  static Expected expected() { return {"u128"}; }
  template <class R>
  static void read(R& r, U128& out) {
    const Number n = r.read_number(expected());
    if (n.kind == Number::Kind::U64) {
      out = n.u;
      return;
    }
    if (n.kind == Number::Kind::I64) r.fail(msg::invalid_value(n.unexpected(), "u128"));
    r.fail(msg::invalid_type(n.unexpected(), "u128"));
  }
  static void write(Writer& w, U128 v) { w.unsigned_integer(v); }
  static void debug(debug::Writer& d, U128 v);
};

}  // namespace velto_types::json
