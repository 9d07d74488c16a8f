#pragma once
// A variant for tagged unions with very many alternatives (`Command` has over a
// hundred). std::variant reaches its N-th alternative through N nested unions,
// so every copy, move, destruction, comparison or emplace over all of them
// compiles on the order of N * N small functions: minutes per source file and
// per build type. WideVariant keeps the alternatives in one aligned buffer
// and dispatches through one table of N functions per operation.
//
// It offers the part of std::variant that the unions use: index(),
// emplace<I>, the in-place constructor, copy, move, ==, and the free
// get<I>, get<T>, get_if<T> and holds_alternative<T> in this namespace
// (std::variant_size and std::variant_alternative work on it too). Like
// std::variant it is default-constructed holding its first alternative, and
// an alternative whose construction throws during an assignment leaves it
// valueless (index() == std::variant_npos).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace velto_types::json {

template <class... Ts>
class WideVariant {
  static_assert(sizeof...(Ts) > 0 && sizeof...(Ts) < 0xffff);

 public:
  static constexpr std::size_t size = sizeof...(Ts);
  template <std::size_t I>
  using Alternative = std::tuple_element_t<I, std::tuple<Ts...>>;

  WideVariant() noexcept(std::is_nothrow_default_constructible_v<Alternative<0>>) {
    ::new (static_cast<void*>(storage_)) Alternative<0>();
    index_ = 0;
  }

  template <std::size_t I, class... A>
  explicit WideVariant(std::in_place_index_t<I>, A&&... args) {
    ::new (static_cast<void*>(storage_)) Alternative<I>(std::forward<A>(args)...);
    index_ = I;
  }

  WideVariant(const WideVariant& other) noexcept((std::is_nothrow_copy_constructible_v<Ts> && ...)) {
    if (other.valueless()) return;
    static constexpr void (*copy[])(void*, const void*) = {&copy_construct<Ts>...};
    copy[other.index_](storage_, other.storage_);
    index_ = other.index_;
  }

  WideVariant(WideVariant&& other) noexcept((std::is_nothrow_move_constructible_v<Ts> && ...)) {
    if (other.valueless()) return;
    static constexpr void (*move[])(void*, void*) = {&move_construct<Ts>...};
    move[other.index_](storage_, other.storage_);
    index_ = other.index_;
  }

  WideVariant& operator=(const WideVariant& other) noexcept(((std::is_nothrow_copy_constructible_v<Ts> &&
                                                              std::is_nothrow_copy_assignable_v<Ts>)&&...)) {
    if (this == &other) return *this;
    if (!valueless() && index_ == other.index_) {
      static constexpr void (*assign[])(void*, const void*) = {&copy_assign<Ts>...};
      assign[index_](storage_, other.storage_);
      return *this;
    }
    // Copied aside first, so a throwing copy leaves this value as it was.
    WideVariant copy(other);
    return *this = std::move(copy);
  }

  WideVariant& operator=(WideVariant&& other) noexcept(((std::is_nothrow_move_constructible_v<Ts> &&
                                                         std::is_nothrow_move_assignable_v<Ts>)&&...)) {
    if (this == &other) return *this;
    if (!valueless() && index_ == other.index_) {
      static constexpr void (*assign[])(void*, void*) = {&move_assign<Ts>...};
      assign[index_](storage_, other.storage_);
      return *this;
    }
    reset();
    if (other.valueless()) return *this;
    static constexpr void (*move[])(void*, void*) = {&move_construct<Ts>...};
    move[other.index_](storage_, other.storage_);
    index_ = other.index_;
    return *this;
  }

  ~WideVariant() { reset(); }

  std::size_t index() const noexcept { return valueless() ? std::variant_npos : index_; }
  bool valueless_by_exception() const noexcept { return valueless(); }

  template <std::size_t I, class... A>
  Alternative<I>& emplace(A&&... args) {
    reset();
    auto* made = ::new (static_cast<void*>(storage_)) Alternative<I>(std::forward<A>(args)...);
    index_ = I;
    return *made;
  }

  // Unchecked access; the free get<I> checks the index.
  template <std::size_t I>
  Alternative<I>* unchecked() noexcept {
    return std::launder(reinterpret_cast<Alternative<I>*>(storage_));
  }
  template <std::size_t I>
  const Alternative<I>* unchecked() const noexcept {
    return std::launder(reinterpret_cast<const Alternative<I>*>(storage_));
  }

  friend bool operator==(const WideVariant& a, const WideVariant& b) {
    if (a.index_ != b.index_) return false;
    if (a.valueless()) return true;
    static constexpr bool (*equal[])(const void*, const void*) = {&equal_values<Ts>...};
    return equal[a.index_](a.storage_, b.storage_);
  }

 private:
  static constexpr std::uint16_t no_value = 0xffff;

  bool valueless() const noexcept { return index_ == no_value; }

  void reset() noexcept {
    if (valueless()) return;
    static constexpr void (*destroy[])(void*) = {&destroy_value<Ts>...};
    destroy[index_](storage_);
    index_ = no_value;
  }

  template <class T>
  static void copy_construct(void* to, const void* from) {
    ::new (to) T(*std::launder(static_cast<const T*>(from)));
  }
  template <class T>
  static void move_construct(void* to, void* from) {
    ::new (to) T(std::move(*std::launder(static_cast<T*>(from))));
  }
  template <class T>
  static void copy_assign(void* to, const void* from) {
    *std::launder(static_cast<T*>(to)) = *std::launder(static_cast<const T*>(from));
  }
  template <class T>
  static void move_assign(void* to, void* from) {
    *std::launder(static_cast<T*>(to)) = std::move(*std::launder(static_cast<T*>(from)));
  }
  template <class T>
  static void destroy_value(void* at) noexcept {
    std::launder(static_cast<T*>(at))->~T();
  }
  template <class T>
  static bool equal_values(const void* a, const void* b) {
    return *std::launder(static_cast<const T*>(a)) == *std::launder(static_cast<const T*>(b));
  }

  alignas(Ts...) unsigned char storage_[std::max({sizeof(Ts)...})];
  std::uint16_t index_ = no_value;
};

namespace detail {
// The index of the one alternative of type T; the variant's size when T is
// not an alternative or is more than one.
template <class T, class... Ts>
consteval std::size_t wide_index() {
  constexpr bool same[] = {std::is_same_v<T, Ts>...};
  std::size_t found = sizeof...(Ts);
  for (std::size_t i = 0; i < sizeof...(Ts); ++i) {
    if (!same[i]) continue;
    if (found != sizeof...(Ts)) return sizeof...(Ts);
    found = i;
  }
  return found;
}
}  // namespace detail

template <std::size_t I, class... Ts>
auto& get(WideVariant<Ts...>& v) {
  if (v.index() != I) throw std::bad_variant_access{};
  return *v.template unchecked<I>();
}
template <std::size_t I, class... Ts>
const auto& get(const WideVariant<Ts...>& v) {
  if (v.index() != I) throw std::bad_variant_access{};
  return *v.template unchecked<I>();
}
template <std::size_t I, class... Ts>
auto&& get(WideVariant<Ts...>&& v) {
  if (v.index() != I) throw std::bad_variant_access{};
  return std::move(*v.template unchecked<I>());
}

template <class T, class... Ts>
T& get(WideVariant<Ts...>& v) {
  constexpr std::size_t i = detail::wide_index<T, Ts...>();
  static_assert(i < sizeof...(Ts), "T must be exactly one of the alternatives");
  return get<i>(v);
}
template <class T, class... Ts>
const T& get(const WideVariant<Ts...>& v) {
  constexpr std::size_t i = detail::wide_index<T, Ts...>();
  static_assert(i < sizeof...(Ts), "T must be exactly one of the alternatives");
  return get<i>(v);
}

template <class T, class... Ts>
T* get_if(WideVariant<Ts...>* v) noexcept {
  constexpr std::size_t i = detail::wide_index<T, Ts...>();
  static_assert(i < sizeof...(Ts), "T must be exactly one of the alternatives");
  return v != nullptr && v->index() == i ? v->template unchecked<i>() : nullptr;
}
template <class T, class... Ts>
const T* get_if(const WideVariant<Ts...>* v) noexcept {
  constexpr std::size_t i = detail::wide_index<T, Ts...>();
  static_assert(i < sizeof...(Ts), "T must be exactly one of the alternatives");
  return v != nullptr && v->index() == i ? v->template unchecked<i>() : nullptr;
}

template <class T, class... Ts>
bool holds_alternative(const WideVariant<Ts...>& v) noexcept {
  constexpr std::size_t i = detail::wide_index<T, Ts...>();
  static_assert(i < sizeof...(Ts), "T must be exactly one of the alternatives");
  return v.index() == i;
}

}  // namespace velto_types::json

template <class... Ts>
struct std::variant_size<velto_types::json::WideVariant<Ts...>> : std::integral_constant<std::size_t, sizeof...(Ts)> {};

template <std::size_t I, class... Ts>
struct std::variant_alternative<I, velto_types::json::WideVariant<Ts...>> {
  using type = typename velto_types::json::WideVariant<Ts...>::template Alternative<I>;
};
