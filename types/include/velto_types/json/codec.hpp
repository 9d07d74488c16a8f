#pragma once
// Every value of the wire library is described once and read, written and
// debug-printed by the generic code here:
//
//   struct BadArgument {
//     std::uint32_t status_code;
//     std::string reason;
//     std::string message;
//     VELTO_RECORD(BadArgument, (status_code, "statusCode"), (reason, "reason"), (message, "message"))
//   };
//
// A field entry is (member, "wireKey") or (member, "wireKey", flags) with the
// flags below. Unit enums come from VELTO_UNIT_ENUM, tagged unions from an
// X-macro list through VELTO_UNION.

#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <boost/preprocessor/cat.hpp>
#include <boost/preprocessor/comparison/equal.hpp>
#include <boost/preprocessor/control/if.hpp>
#include <boost/preprocessor/punctuation/comma_if.hpp>
#include <boost/preprocessor/seq/for_each_i.hpp>
#include <boost/preprocessor/seq/size.hpp>
#include <boost/preprocessor/stringize.hpp>
#include <boost/preprocessor/tuple/elem.hpp>
#include <boost/preprocessor/tuple/size.hpp>
#include <boost/preprocessor/variadic/to_seq.hpp>

#include "velto_types/debug.hpp"
#include "velto_types/json/error.hpp"
#include "velto_types/json/reader.hpp"
#include "velto_types/json/value.hpp"
#include "velto_types/json/wide_variant.hpp"
#include "velto_types/json/writer.hpp"
#include "velto_types/result.hpp"

namespace velto_types::json {

// ---------------------------------------------------------------------------
// Descriptions

// How a field departs from the conventions.
enum FieldFlags : unsigned {
  omit_if_none = 1u << 0,  // an absent optional is left out instead of written as null
  masked = 1u << 1,        // a secret: written and debug-printed as the mask
  not_read = 1u << 2,      // written, never read: its key is skipped like an unknown one
  not_written = 1u << 3,   // read, never written
  secret = 1u << 4,        // written as held (it must reach the device), debug-printed as the mask
};

// What stands in place of a secret in printed JSON and debug texts.
inline constexpr std::string_view mask_text = "********";

template <class C, class M>
struct Field {
  using Member = M;
  std::string_view name;  // debug name (the member's name)
  std::string_view key;   // wire key
  M C::*member;
  unsigned flags;

  constexpr bool readable() const { return (flags & not_read) == 0; }
};

template <class C, class M>
constexpr Field<C, M> field(std::string_view name, std::string_view key, M C::*member, unsigned flags = 0) {
  return {name, key, member, flags};
}

// A record's fields, in order: an aggregate with one base per field. Every
// file that includes a record describes its fields, so this is kept far
// cheaper to compile than a std::tuple (whose constrained constructors cost
// about half of the parse time of the record headers).
template <std::size_t I, class F>
struct FieldSlot {
  F field;
};

template <class Indices, class... F>
struct FieldListBase;

template <std::size_t... I, class... F>
struct FieldListBase<std::index_sequence<I...>, F...> : FieldSlot<I, F>... {
  // fn(field0, field1, ...)
  template <class Fn>
  constexpr decltype(auto) apply(Fn&& fn) const {
    return std::forward<Fn>(fn)(static_cast<const FieldSlot<I, F>&>(*this).field...);
  }
};

template <class... F>
struct FieldList : FieldListBase<std::index_sequence_for<F...>, F...> {
  static constexpr std::size_t size = sizeof...(F);
};

template <class... F>
constexpr FieldList<F...> fields(F... f) {
  return {{{f}...}};
}

// The field at index I.
template <std::size_t I, class F>
constexpr const F& field_at(const FieldSlot<I, F>& slot) {
  return slot.field;
}

template <class... A, class... B>
constexpr FieldList<A..., B...> concat(const FieldList<A...>& a, const FieldList<B...>& b) {
  return a.apply([&](const A&... x) { return b.apply([&](const B&... y) { return fields(x..., y...); }); });
}

// A compile-time text, so a template can carry a record's name.
template <std::size_t N>
struct FixedString {
  char chars[N]{};
  constexpr FixedString(const char (&s)[N]) {  // NOLINT: implicit by design
    for (std::size_t i = 0; i < N; ++i) chars[i] = s[i];
  }
  constexpr std::string_view view() const { return {chars, N - 1}; }
  friend constexpr bool operator==(const FixedString&, const FixedString&) = default;
};

template <class T>
concept Record = requires {
  T::wire_fields();
  T::wire_name;
};

// A variant that carries nothing.
struct Unit {
  friend bool operator==(const Unit&, const Unit&) = default;
};

template <std::size_t N>
struct UnitEnumInfo {
  std::string_view type_name;
  std::array<std::string_view, N> names;  // debug names
  std::array<std::string_view, N> wire;   // wire texts
};

template <class T>
concept UnitEnum = std::is_enum_v<T> && requires(T t) {
  velto_unit_enum_info(t);
};

enum class UnionStyle : std::uint8_t { External, Untagged };

template <class T>
concept Union = requires {
  typename T::Variant;
  T::union_style;
  T::variant_names;
};

namespace detail {
struct ListEnd {};
template <class Acc, class... Ts>
struct BuildVariant;
template <class... A, class T, class... Rest>
struct BuildVariant<std::variant<A...>, T, Rest...> : BuildVariant<std::variant<A..., T>, Rest...> {};
template <class... A>
struct BuildVariant<std::variant<A...>, ListEnd> {
  using type = std::variant<A...>;
};
template <class... Ts>
using VariantOf = typename BuildVariant<std::variant<>, Ts...>::type;

template <class Acc, class... Ts>
struct BuildWideVariant;
template <class... A, class T, class... Rest>
struct BuildWideVariant<WideVariant<A...>, T, Rest...> : BuildWideVariant<WideVariant<A..., T>, Rest...> {};
template <class... A>
struct BuildWideVariant<WideVariant<A...>, ListEnd> {
  using type = WideVariant<A...>;
};
template <class... Ts>
using WideVariantOf = typename BuildWideVariant<WideVariant<>, Ts...>::type;

// The index of the one alternative of exactly the type T (references and
// const aside), or the variant's size when there is none or more than one.
// A payload of an alternative's own type is placed by this index: the
// variant's converting constructor would pick the same alternative, but only
// after trying the payload against every alternative.
template <class P, class... A>
consteval std::size_t unique_index() {
  constexpr bool same[] = {std::is_same_v<P, A>...};
  std::size_t found = sizeof...(A);
  for (std::size_t i = 0; i < sizeof...(A); ++i) {
    if (!same[i]) continue;
    if (found != sizeof...(A)) return sizeof...(A);
    found = i;
  }
  return found;
}
template <class T, class V>
inline constexpr std::size_t alternative_index = 0;
template <class T, class... A>
inline constexpr std::size_t alternative_index<T, std::variant<A...>> = unique_index<std::remove_cvref_t<T>, A...>();
template <class T, class... A>
inline constexpr std::size_t alternative_index<T, WideVariant<A...>> = unique_index<std::remove_cvref_t<T>, A...>();

// The alternative I of a union's variant, a std::variant or a WideVariant.
template <std::size_t I, class... A>
decltype(auto) alternative(const std::variant<A...>& v) {
  return std::get<I>(v);
}
template <std::size_t I, class... A>
decltype(auto) alternative(const WideVariant<A...>& v) {
  return get<I>(v);
}

template <class T, class V>
concept payload_of = alternative_index<T, V> < std::variant_size_v<V> &&
                     std::is_constructible_v<std::variant_alternative_t<alternative_index<T, V>, V>, T &&>;

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;
}  // namespace detail

// ---------------------------------------------------------------------------
// Codecs: read, write and debug for each kind of value.

template <class T>
struct Codec;

template <class T, class R>
void read_value(R& r, T& out) {
  Codec<T>::read(r, out);
}
template <class T>
void write_value(Writer& w, const T& v) {
  Codec<T>::write(w, v);
}
template <class T>
void debug_value(debug::Writer& d, const T& v) {
  Codec<T>::debug(d, v);
}

template <>
struct Codec<std::string> {
  static Expected expected() { return {"a string"}; }
  template <class R>
  static void read(R& r, std::string& out) {
    out = r.read_string(expected());
  }
  template <class R>
  static std::string from_key(R&, std::string_view key) {
    return std::string(key);
  }
  static std::string_view to_key(const std::string& v) { return v; }
  static void write(Writer& w, const std::string& v) { w.string(v); }
  static void debug(debug::Writer& d, const std::string& v) { d.str(v); }
};

template <>
struct Codec<bool> {
  static Expected expected() { return {"a boolean"}; }
  template <class R>
  static void read(R& r, bool& out) {
    out = r.read_bool(expected());
  }
  static void write(Writer& w, bool v) { w.boolean(v); }
  static void debug(debug::Writer& d, bool v) { d.raw(v ? "true" : "false"); }
};

template <class T, FixedString Name>
struct UnsignedCodec {
  static Expected expected() { return {Name.view()}; }
  template <class R>
  static void read(R& r, T& out) {
    out = static_cast<T>(r.read_unsigned(std::numeric_limits<T>::max(), expected()));
  }
  static void write(Writer& w, T v) { w.unsigned_integer(static_cast<std::uint64_t>(v)); }
  static void debug(debug::Writer& d, T v) { d.raw(std::to_string(v)); }
};
template <>
struct Codec<std::uint16_t> : UnsignedCodec<std::uint16_t, "u16"> {};
template <>
struct Codec<std::uint32_t> : UnsignedCodec<std::uint32_t, "u32"> {};
template <>
struct Codec<std::uint64_t> : UnsignedCodec<std::uint64_t, "u64"> {};

template <class T>
struct Codec<std::optional<T>> {
  static Expected expected() { return Codec<T>::expected(); }
  template <class R>
  static void read(R& r, std::optional<T>& out) {
    if (r.take_null()) {
      out.reset();
      return;
    }
    Codec<T>::read(r, out.emplace());
  }
  static void write(Writer& w, const std::optional<T>& v) {
    if (v) {
      Codec<T>::write(w, *v);
    } else {
      w.null();
    }
  }
  static void debug(debug::Writer& d, const std::optional<T>& v) {
    if (!v) {
      d.raw("None");
      return;
    }
    d.begin_tuple("Some");
    Codec<T>::debug(d, *v);
    d.end_tuple();
  }
};

// What every sequence shares, whatever holds it: written as a JSON array of
// its elements in the order it holds them, debug-printed as a list ([a, b])
// or a set ({a, b}).
enum class DebugBrackets : std::uint8_t { List, Set };

template <class Items>
void write_elements(Writer& w, const Items& items) {
  using T = typename Items::value_type;
  w.begin_array();
  for (const T& item : items) {
    w.element();
    Codec<T>::write(w, item);
  }
  w.end_array();
}

// Reads a JSON array, each element by `add` where it stands: the reader of
// every sequence, whatever holds it. A listing's hundreds of thousands of
// elements are read in this loop, so it is always inlined and compiles as if
// written out in place.
template <class R, class Add>
[[gnu::always_inline]] inline void read_elements(R& r, const Expected& expected, Add&& add) {
  {
    // A copy that ends here: the caller's expected text is then not held
    // through the loop, and its stack slot serves the elements' reads.
    const Expected opening = expected;
    r.begin_array(opening);
  }
  bool first = true;
  while (r.next_element(first)) add();
  r.end_array();
}

template <DebugBrackets brackets, class Items>
void debug_elements(debug::Writer& d, const Items& items) {
  using T = typename Items::value_type;
  if constexpr (brackets == DebugBrackets::Set) {
    d.begin_set();
  } else {
    d.begin_list();
  }
  for (const T& item : items) {
    d.entry();
    Codec<T>::debug(d, item);
  }
  if constexpr (brackets == DebugBrackets::Set) {
    d.end_set();
  } else {
    d.end_list();
  }
}

template <class T>
struct Codec<std::vector<T>> {
  static Expected expected() { return {"a sequence"}; }
  template <class R>
  static void read(R& r, std::vector<T>& out) {
    out.clear();
    read_elements(r, expected(), [&] { Codec<T>::read(r, out.emplace_back()); });
  }
  static void write(Writer& w, const std::vector<T>& v) { write_elements(w, v); }
  static void debug(debug::Writer& d, const std::vector<T>& v) { debug_elements<DebugBrackets::List>(d, v); }
};

// Ordered sets: repeated members collapse into one.
template <class T>
struct Codec<std::set<T>> {
  static Expected expected() { return {"a sequence"}; }
  template <class R>
  static void read(R& r, std::set<T>& out) {
    out.clear();
    read_elements(r, expected(), [&] {
      T item{};
      Codec<T>::read(r, item);
      out.insert(std::move(item));
    });
  }
  static void write(Writer& w, const std::set<T>& v) { write_elements(w, v); }
  static void debug(debug::Writer& d, const std::set<T>& v) { debug_elements<DebugBrackets::Set>(d, v); }
};

// A key type whose codec formats its keys in place (UUIDs).
template <class K>
concept WritesKeys = requires(Writer& w, const K& k) {
  Codec<K>::write_key(w, k);
};

template <class Map>
void write_entries(Writer& w, const Map& map) {
  using K = typename Map::key_type;
  using V = typename Map::mapped_type;
  w.begin_object();
  for (const auto& [k, value] : map) {
    if constexpr (WritesKeys<K>) {
      Codec<K>::write_key(w, k);
    } else {
      w.key(Codec<K>::to_key(k));
    }
    Codec<V>::write(w, value);
  }
  w.end_object();
}

template <class Map>
void debug_entries(debug::Writer& d, const Map& map) {
  using K = typename Map::key_type;
  using V = typename Map::mapped_type;
  d.begin_map();
  for (const auto& [k, value] : map) {
    d.entry();
    Codec<K>::debug(d, k);
    d.map_value();
    Codec<V>::debug(d, value);
  }
  d.end_map();
}

// Ordered maps: a repeated key keeps the later value. (Maps keyed by UUID
// are read apart, in uuid_map.hpp.)
template <class K, class V>
struct Codec<std::map<K, V>> {
  static Expected expected() { return {"a map"}; }
  template <class R>
  static void read(R& r, std::map<K, V>& out) {
    out.clear();
    r.begin_object(expected());
    bool first = true;
    std::string_view key;
    while (r.next_key(first, key)) {
      K k = Codec<K>::from_key(r, key);
      r.colon();
      V value{};
      Codec<V>::read(r, value);
      out.insert_or_assign(std::move(k), std::move(value));
    }
    r.end_object();
  }
  static void write(Writer& w, const std::map<K, V>& v) { write_entries(w, v); }
  static void debug(debug::Writer& d, const std::map<K, V>& v) { debug_entries(d, v); }
};

// Records: an object with the wire keys, or an array of the values in order.
template <Record T>
struct Codec<T> {
  static constexpr auto fields = T::wire_fields();
  static constexpr std::size_t field_count = decltype(fields)::size;
  static_assert(field_count <= 64, "a record has at most 64 fields");

  // A member name longer than every key is no member's: it is passed over
  // unheld, like any unknown member's name, however long it is.
  static constexpr std::size_t longest_key = fields.apply([](const auto&... f) {
    std::size_t longest = 0;
    ((longest = f.key.size() > longest ? f.key.size() : longest), ...);
    return longest;
  });

  static constexpr std::size_t readable_count() {
    return fields.apply([](const auto&... f) { return (std::size_t{0} + ... + (f.readable() ? 1u : 0u)); });
  }

  static Expected expected() { return {"struct ", T::wire_name}; }

  template <class R>
  static void read(R& r, T& out) {
    const Form form = r.begin_record(expected());
    if (form == Form::Object) {
      read_object(r, out, std::make_index_sequence<field_count>{});
    } else {
      read_array(r, out, std::make_index_sequence<field_count>{});
    }
  }

  static void write(Writer& w, const T& v) {
    w.begin_object();
    write_fields(w, v, std::make_index_sequence<field_count>{});
    w.end_object();
  }

  static void debug(debug::Writer& d, const T& v) {
    d.begin_record(T::wire_name);
    fields.apply([&](const auto&... f) { (debug_field(d, v, f), ...); });
    d.end_record();
  }

 private:
  template <class R, std::size_t... I>
  static void read_object(R& r, T& out, std::index_sequence<I...>) {
    std::uint64_t seen = 0;
    bool first = true;
    std::string_view key;
    // Senders write the fields in their order: the one after the last field
    // read is tried first, and the others only when it is not the key.
    std::size_t guess = 0;
    while (r.next_key(first, key, longest_key, LongString::Skip)) {
      std::size_t index = field_count;
      ((guess == I && field_at<I>(fields).readable() && key == field_at<I>(fields).key ? (void)(index = I) : (void)0),
       ...);
      if (index == field_count) {
        ((field_at<I>(fields).readable() && key == field_at<I>(fields).key ? (void)(index = I) : (void)0), ...);
      }
      guess = index + 1;
      if (index == field_count) {
        r.colon();
        r.skip_value();
        continue;
      }
      if (seen & (std::uint64_t{1} << index)) {
        const std::string_view name = key_of(index, std::index_sequence<I...>{});
        r.fail_duplicate_field(name);
      }
      r.colon();
      ((index == I ? read_member(r, out, field_at<I>(fields)) : (void)0), ...);
      seen |= std::uint64_t{1} << index;
    }
    (settle<I>(r, out, seen), ...);
    r.end_object();
  }

  template <std::size_t... I>
  static std::string_view key_of(std::size_t index, std::index_sequence<I...>) {
    std::string_view k;
    ((index == I ? (void)(k = field_at<I>(fields).key) : (void)0), ...);
    return k;
  }

  template <std::size_t I, class R>
  static void settle(R& r, T& out, std::uint64_t seen) {
    constexpr auto f = field_at<I>(fields);
    if constexpr (f.readable()) {
      if (seen & (std::uint64_t{1} << I)) return;
      if constexpr (detail::is_optional<typename decltype(f)::Member>) {
        (out.*f.member).reset();
      } else {
        r.fail_missing_field(f.key);
      }
    }
  }

  template <class R, std::size_t... I>
  static void read_array(R& r, T& out, std::index_sequence<I...>) {
    bool first = true;
    std::uint64_t count = 0;
    // unused by a record without fields
    [[maybe_unused]] auto element = [&](const auto& f) {
      if (!f.readable()) return;
      if (!r.next_element(first)) {
        const std::size_t m = readable_count();
        r.fail_short_array(count, std::string("struct ") + std::string(T::wire_name) + " with " + std::to_string(m) +
                                      (m == 1 ? " element" : " elements"));
      }
      read_member(r, out, f);
      ++count;
    };
    (element(field_at<I>(fields)), ...);
    r.end_array();
  }

  template <class R, class F>
  static void read_member(R& r, T& out, const F& f) {
    Codec<typename F::Member>::read(r, out.*f.member);
  }

  template <std::size_t... I>
  static void write_fields(Writer& w, const T& v, std::index_sequence<I...>) {
    (write_field<I>(w, v), ...);
  }

  template <std::size_t I>
  static void write_field(Writer& w, const T& v) {
    static constexpr auto f = field_at<I>(fields);
    using M = typename decltype(f)::Member;
    if constexpr ((f.flags & not_written) != 0) return;
    const M& member = v.*f.member;
    if constexpr (detail::is_optional<M>) {
      if ((f.flags & omit_if_none) && !member) return;
    }
    // The keys are known here: the few that need an escape take the scan.
    if constexpr (needs_escape(f.key)) {
      w.key(f.key);
    } else {
      w.unescaped_key(f.key);
    }
    if (f.flags & masked) {
      if constexpr (detail::is_optional<M>) {
        if (!member) {
          w.null();
          return;
        }
      }
      w.string(mask_text);
      return;
    }
    Codec<M>::write(w, member);
  }

  template <class F>
  static void debug_field(debug::Writer& d, const T& v, const F& f) {
    using M = typename F::Member;
    d.field(f.name);
    const M& member = v.*f.member;
    if (f.flags & (masked | secret)) {
      if constexpr (detail::is_optional<M>) {
        if (!member) {
          d.raw("None");
          return;
        }
        d.begin_tuple("Some");
        d.str(mask_text);
        d.end_tuple();
        return;
      }
      d.str(mask_text);
      return;
    }
    Codec<M>::debug(d, member);
  }
};

// Unit enums: the wire text as a string, or an object whose one key is that
// text and whose value is null.
template <UnitEnum E>
struct Codec<E> {
  static constexpr auto info = velto_unit_enum_info(E{});

  static Expected expected() { return {info.type_name}; }

  template <class R>
  static E from_key(R& r, std::string_view text) {
    for (std::size_t i = 0; i < info.wire.size(); ++i) {
      if (info.wire[i] == text) return static_cast<E>(i);
    }
    r.fail(msg::unknown_variant(text, info.wire.data(), info.wire.size()));
  }
  static std::string_view to_key(E v) { return info.wire[static_cast<std::size_t>(v)]; }
  // Whether no wire text needs an escape.
  static constexpr bool plain_wire() {
    for (const std::string_view text : info.wire) {
      if (needs_escape(text)) return false;
    }
    return true;
  }

  template <class R>
  static void read(R& r, E& out) {
    std::string_view text;
    const EnumForm form = r.begin_enum(text);
    out = from_key(r, text);
    if (form == EnumForm::Object) {
      r.colon();
      r.read_unit();
      r.end_enum_object();
    }
  }
  static void write(Writer& w, E v) {
    if constexpr (plain_wire()) {
      w.unescaped_string(to_key(v));
    } else {
      w.string(to_key(v));
    }
  }
  static void debug(debug::Writer& d, E v) { d.raw(info.names[static_cast<std::size_t>(v)]); }
};

template <class E>
requires UnitEnum<E>
constexpr std::string_view wire_text(E v) { return Codec<E>::to_key(v); }
template <class E>
requires UnitEnum<E>
constexpr std::string_view variant_name(E v) { return Codec<E>::info.names[static_cast<std::size_t>(v)]; }

// Debug prints the payload alone (a variant with named fields), when the
// payload declares `static constexpr bool struct_variant = true`.
template <class T>
concept StructVariant = requires {
  requires T::struct_variant;
};

// Tagged unions: externally tagged ({"Name": payload}) or untagged (payload alone).
template <Union U>
struct Codec<U> {
  using Variant = typename U::Variant;
  static constexpr std::size_t count = std::variant_size_v<Variant>;

  static Expected expected() { return {"enum ", U::wire_name}; }

  template <class R>
  static void read(R& r, U& out) {
    if constexpr (U::union_style == UnionStyle::Untagged) {
      read_untagged(r, out, std::make_index_sequence<count>{});
    } else {
      read_external(r, out);
    }
  }

  static void write(Writer& w, const U& v) {
    static constexpr auto writers = make_writers(std::make_index_sequence<count>{});
    writers[v.value.index()](w, v);
  }

  static void debug(debug::Writer& d, const U& v) {
    static constexpr auto printers = make_printers(std::make_index_sequence<count>{});
    printers[v.value.index()](d, v);
  }

 private:
  template <std::size_t I>
  using Alt = std::variant_alternative_t<I, Variant>;

  template <class R>
  static void read_external(R& r, U& out) {
    static constexpr auto readers = make_readers<R>(std::make_index_sequence<count>{});
    std::string_view name;
    const EnumForm form = r.begin_enum(name);
    std::size_t index = count;
    for (std::size_t i = 0; i < count; ++i) {
      if (U::variant_names[i] == name) {
        index = i;
        break;
      }
    }
    if (index == count) r.fail(msg::unknown_variant(name, std::data(U::variant_names), count));
    if (form == EnumForm::String) {
      if (!is_unit(index)) r.fail(msg::invalid_type("unit variant", "newtype variant"));
      out.value = unit_value(index, std::make_index_sequence<count>{});
      return;
    }
    r.colon();
    readers[index](r, out);
    r.end_enum_object();
  }

  template <class R, std::size_t... I>
  static void read_untagged(R& r, U& out, std::index_sequence<I...>) {
    const Value tree = r.read_tree(true);
    const bool matched = (try_alternative<I>(tree, out) || ...);
    if (!matched) r.fail("data did not match any variant of untagged enum " + std::string(U::wire_name));
  }

  template <std::size_t I>
  static bool try_alternative(const Value& tree, U& out) {
    ValueReader reader(tree);
    Alt<I> candidate{};
    try {
      Codec<Alt<I>>::read(reader, candidate);
    } catch (ReadFailure&) {
      return false;
    }
    out.value.template emplace<I>(std::move(candidate));
    return true;
  }

  static bool is_unit(std::size_t index) {
    static constexpr auto units = unit_flags(std::make_index_sequence<count>{});
    return units[index];
  }
  template <std::size_t... I>
  static constexpr std::array<bool, count> unit_flags(std::index_sequence<I...>) {
    return {std::is_same_v<Alt<I>, Unit>...};
  }
  template <std::size_t... I>
  static Variant unit_value(std::size_t index, std::index_sequence<I...>) {
    Variant v;
    ((index == I ? (void)unit_emplace<I>(v) : (void)0), ...);
    return v;
  }
  template <std::size_t I>
  static void unit_emplace(Variant& v) {
    if constexpr (std::is_same_v<Alt<I>, Unit>) v.template emplace<I>();
  }

  template <class R, std::size_t... I>
  static constexpr auto make_readers(std::index_sequence<I...>) {
    return std::array<void (*)(R&, U&), count>{+[](R& r, U& u) {
      auto& payload = u.value.template emplace<I>();
      if constexpr (std::is_same_v<Alt<I>, Unit>) {
        r.read_unit();
      } else {
        Codec<Alt<I>>::read(r, payload);
      }
    }...};
  }

  template <std::size_t... I>
  static constexpr auto make_writers(std::index_sequence<I...>) {
    return std::array<void (*)(Writer&, const U&), count>{+[](Writer& w, const U& u) {
      const auto& payload = detail::alternative<I>(u.value);
      // Variant names are identifiers: never an escape.
      if constexpr (std::is_same_v<Alt<I>, Unit>) {
        w.unescaped_string(U::variant_names[I]);
      } else if constexpr (U::union_style == UnionStyle::Untagged) {
        Codec<Alt<I>>::write(w, payload);
      } else {
        w.begin_object();
        w.unescaped_key(U::variant_names[I]);
        Codec<Alt<I>>::write(w, payload);
        w.end_object();
      }
    }...};
  }

  template <std::size_t... I>
  static constexpr auto make_printers(std::index_sequence<I...>) {
    return std::array<void (*)(debug::Writer&, const U&), count>{+[](debug::Writer& d, const U& u) {
      const auto& payload = detail::alternative<I>(u.value);
      if constexpr (std::is_same_v<Alt<I>, Unit>) {
        d.raw(U::variant_names[I]);
      } else if constexpr (StructVariant<Alt<I>>) {
        Codec<Alt<I>>::debug(d, payload);
      } else {
        d.begin_tuple(U::variant_names[I]);
        Codec<Alt<I>>::debug(d, payload);
        d.end_tuple();
      }
    }...};
  }
};

// ---------------------------------------------------------------------------
// Entry points

template <class T, class R>
Result<T, Error> read_document(R& reader) {
  try {
    T out{};
    Codec<T>::read(reader, out);
    reader.end_document();
    return out;
  } catch (ReadFailure& failure) {
    return Unexpected{std::move(failure.error)};
  }
}

// Reads one value from a byte buffer (an HTTP reply body).
template <class T>
Result<T, Error> from_slice(std::string_view bytes) {
  TextReader reader(bytes);
  return read_document<T>(reader);
}

// Reads one value from a text (an event-stream message).
template <class T>
Result<T, Error> from_str(std::string_view text) {
  return from_slice<T>(text);
}

// Reads one value from an open file through a buffer, never whole.
template <class T>
Result<T, Error> from_file(std::FILE* file) {
  TextReader reader(file);
  return read_document<T>(reader);
}

// Reads one value from an open descriptor (a pipe) as its bytes arrive: a
// document that is wrong from its first bytes fails on them, without waiting
// for more.
template <class T>
Result<T, Error> from_descriptor(int fd) {
  TextReader reader(Descriptor{fd});
  return read_document<T>(reader);
}

// Reads one value from an already parsed tree; failures carry no position.
template <class T>
Result<T, Error> from_value(const Value& value) {
  ValueReader reader(value);
  return read_document<T>(reader);
}

template <class T>
std::string to_string(const T& value) {
  std::string out;
  Writer w(out, Writer::Style::Compact);
  Codec<T>::write(w, value);
  return out;
}

template <class T>
std::string to_string_pretty(const T& value) {
  std::string out;
  Writer w(out, Writer::Style::Pretty);
  Codec<T>::write(w, value);
  return out;
}

}  // namespace velto_types::json

namespace velto_types {

// The debug text of a value ("{:?}").
template <class T>
std::string to_debug(const T& value) {
  std::string out;
  debug::Writer d(out, false);
  json::Codec<T>::debug(d, value);
  return out;
}

// The alternate, multi-line debug text ("{:#?}").
template <class T>
std::string to_debug_alt(const T& value) {
  std::string out;
  debug::Writer d(out, true);
  json::Codec<T>::debug(d, value);
  return out;
}

}  // namespace velto_types

// ---------------------------------------------------------------------------
// Description macros

#define VELTO_DETAIL_FIELD_FLAGS(elem) , BOOST_PP_TUPLE_ELEM(2, elem)
#define VELTO_DETAIL_FIELD_NO_FLAGS(elem)
#define VELTO_DETAIL_FIELD(r, Self, i, elem)                                                                 \
  BOOST_PP_COMMA_IF(i)                                                                                       \
  ::velto_types::json::field(BOOST_PP_STRINGIZE(BOOST_PP_TUPLE_ELEM(0, elem)), BOOST_PP_TUPLE_ELEM(1, elem), \
                                                &Self::BOOST_PP_TUPLE_ELEM(0, elem) BOOST_PP_IF(             \
                                                    BOOST_PP_EQUAL(BOOST_PP_TUPLE_SIZE(elem), 3),            \
                                                    VELTO_DETAIL_FIELD_FLAGS, VELTO_DETAIL_FIELD_NO_FLAGS)(elem))

// Declares a record's name and fields; place it inside the struct.
#define VELTO_RECORD_NAMED(Self, Name, ...)                                                        \
  static constexpr std::string_view wire_name = Name;                                              \
  static constexpr auto wire_fields() {                                                            \
    return ::velto_types::json::fields(                                                            \
        BOOST_PP_SEQ_FOR_EACH_I(VELTO_DETAIL_FIELD, Self, BOOST_PP_VARIADIC_TO_SEQ(__VA_ARGS__))); \
  }                                                                                                \
  /* a record local to one source may never be compared */                                         \
  [[maybe_unused]] friend bool operator==(const Self&, const Self&) = default;

#define VELTO_RECORD(Self, ...) VELTO_RECORD_NAMED(Self, #Self, __VA_ARGS__)

// A record without fields: written as {}, debug-printed as its name.
#define VELTO_EMPTY_RECORD_NAMED(Self, Name)                                     \
  static constexpr std::string_view wire_name = Name;                            \
  static constexpr ::velto_types::json::FieldList<> wire_fields() { return {}; } \
  [[maybe_unused]] friend bool operator==(const Self&, const Self&) = default;

#define VELTO_EMPTY_RECORD(Self) VELTO_EMPTY_RECORD_NAMED(Self, #Self)

#define VELTO_DETAIL_ENUM_VARIANT(r, data, i, elem) BOOST_PP_COMMA_IF(i) BOOST_PP_TUPLE_ELEM(0, elem)
#define VELTO_DETAIL_ENUM_NAME(r, data, i, elem) \
  BOOST_PP_COMMA_IF(i) std::string_view(BOOST_PP_STRINGIZE(BOOST_PP_TUPLE_ELEM(0, elem)))
#define VELTO_DETAIL_ENUM_WIRE(r, data, i, elem) BOOST_PP_COMMA_IF(i) std::string_view(BOOST_PP_TUPLE_ELEM(1, elem))

// A unit enum from (Variant, "wire text") pairs in declaration order.
#define VELTO_UNIT_ENUM(Name, ...) VELTO_DETAIL_UNIT_ENUM(Name, BOOST_PP_VARIADIC_TO_SEQ(__VA_ARGS__))
#define VELTO_DETAIL_UNIT_ENUM(Name, seq)                                                          \
  enum class Name : std::uint8_t { BOOST_PP_SEQ_FOR_EACH_I(VELTO_DETAIL_ENUM_VARIANT, _, seq) };   \
  constexpr ::velto_types::json::UnitEnumInfo<BOOST_PP_SEQ_SIZE(seq)> velto_unit_enum_info(Name) { \
    return {#Name,                                                                                 \
            {BOOST_PP_SEQ_FOR_EACH_I(VELTO_DETAIL_ENUM_NAME, _, seq)},                             \
            {BOOST_PP_SEQ_FOR_EACH_I(VELTO_DETAIL_ENUM_WIRE, _, seq)}};                            \
  }

// A tagged union from an X-macro list of X(VariantName, PayloadType); place it
// inside the struct. Payload `::velto_types::json::Unit` is a variant without data.
#define VELTO_DETAIL_UNION_KIND(Name, Type) Name,
#define VELTO_DETAIL_UNION_TYPE(Name, Type) Type,
#define VELTO_DETAIL_UNION_NAME(Name, Type) std::string_view(#Name),
#define VELTO_DETAIL_UNION_BODY(Self, Style, LIST) \
  VELTO_DETAIL_UNION_BODY_OF(Self, Style, LIST, ::velto_types::json::detail::VariantOf)
#define VELTO_DETAIL_UNION_BODY_OF(Self, Style, LIST, VARIANT_OF)                                                   \
  enum class Kind : std::uint16_t { LIST(VELTO_DETAIL_UNION_KIND) };                                                \
  using Variant = VARIANT_OF<LIST(VELTO_DETAIL_UNION_TYPE)::velto_types::json::detail::ListEnd>;                    \
  static constexpr std::string_view wire_name = #Self;                                                              \
  static constexpr ::velto_types::json::UnionStyle union_style = ::velto_types::json::UnionStyle::Style;            \
  static constexpr std::string_view variant_names[] = {LIST(VELTO_DETAIL_UNION_NAME)};                              \
  Variant value;                                                                                                    \
  Self() = default;                                                                                                 \
  template <class T>                                                                                                \
  requires(::velto_types::json::detail::payload_of<T, Variant>) Self(T&& payload)                                   \
      : value(std::in_place_index<::velto_types::json::detail::alternative_index<T, Variant>>,                      \
              std::forward<T>(payload)) {}                                                                          \
  template <class T>                                                                                                \
  requires(!::velto_types::json::detail::payload_of<T, Variant> && !std::is_same_v<std::remove_cvref_t<T>, Self> && \
           std::is_constructible_v<Variant, T&&>) Self(T&& payload)                                                 \
      : value(std::forward<T>(payload)) {}                                                                          \
  template <std::size_t I, class... A>                                                                              \
  explicit Self(std::in_place_index_t<I> index, A&&... args) : value(index, std::forward<A>(args)...) {}            \
  Kind kind() const { return static_cast<Kind>(value.index()); }                                                    \
  std::string_view variant_name() const { return variant_names[value.index()]; }

#define VELTO_UNION(Self, Style, LIST)       \
  VELTO_DETAIL_UNION_BODY(Self, Style, LIST) \
  [[maybe_unused]] friend bool operator==(const Self&, const Self&) = default;

// A tagged union like VELTO_UNION whose copy, move, destruction and comparison
// are only declared here. Each of them visits every variant and pulls in the
// payloads' own members: for a union with many or deep payloads that costs
// minutes and gigabytes in every source file that copies, moves or destroys
// one. VELTO_UNION_MEMBERS(Self) defines them once, in a source file.
#define VELTO_UNION_OUT_OF_LINE(Self, Style, LIST) \
  VELTO_DETAIL_UNION_BODY(Self, Style, LIST)       \
  VELTO_DETAIL_UNION_OUT_OF_LINE_MEMBERS(Self)

// Like VELTO_UNION_OUT_OF_LINE for a union with very many alternatives (over a
// hundred): `value` is a WideVariant (json/wide_variant.hpp), whose copy,
// move, destruction and comparison compile in time linear in the number of
// alternatives where std::variant's take quadratic time. Its alternatives are
// reached with velto_types::json::get / get_if / holds_alternative.
#define VELTO_WIDE_UNION_OUT_OF_LINE(Self, Style, LIST)                                     \
  VELTO_DETAIL_UNION_BODY_OF(Self, Style, LIST, ::velto_types::json::detail::WideVariantOf) \
  VELTO_DETAIL_UNION_OUT_OF_LINE_MEMBERS(Self)

#define VELTO_DETAIL_UNION_OUT_OF_LINE_MEMBERS(Self)                                 \
  Self(const Self&) noexcept(std::is_nothrow_copy_constructible_v<Variant>);         \
  Self(Self&&) noexcept(std::is_nothrow_move_constructible_v<Variant>);              \
  Self& operator=(const Self&) noexcept(std::is_nothrow_copy_assignable_v<Variant>); \
  Self& operator=(Self&&) noexcept(std::is_nothrow_move_assignable_v<Variant>);      \
  ~Self();                                                                           \
  friend bool operator==(const Self&, const Self&);

// The members declared by VELTO_UNION_OUT_OF_LINE, as the compiler would
// define them; place them in the union's namespace, each group in one source
// file. The copying members cost the most (a copy into the variant walks its
// storage down to the alternative), so a union with very many alternatives
// may place the groups in files of their own, which compile in parallel.
#define VELTO_UNION_COPY_MEMBERS(Self)                                                       \
  Self::Self(const Self&) noexcept(std::is_nothrow_copy_constructible_v<Variant>) = default; \
  Self& Self::operator=(const Self&) noexcept(std::is_nothrow_copy_assignable_v<Variant>) = default;

#define VELTO_UNION_MOVE_MEMBERS(Self)                                                          \
  Self::Self(Self&&) noexcept(std::is_nothrow_move_constructible_v<Variant>) = default;         \
  Self& Self::operator=(Self&&) noexcept(std::is_nothrow_move_assignable_v<Variant>) = default; \
  Self::~Self() = default;                                                                      \
  bool operator==(const Self&, const Self&) = default;

#define VELTO_UNION_MEMBERS(Self) \
  VELTO_UNION_COPY_MEMBERS(Self)  \
  VELTO_UNION_MOVE_MEMBERS(Self)
