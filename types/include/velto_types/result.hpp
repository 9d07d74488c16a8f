/*
 * Holds either a success value at variant index 0 or an error at index 1, built implicitly from a
 * `T` or from an `Unexpected` wrapper. The accessors go through `std::get`, so asking for the side
 * not held throws `std::bad_variant_access`.
 */
#pragma once
// A value or an error: the return type of every fallible operation.

#include <type_traits>
#include <utility>
#include <variant>

namespace velto_types {

template <class E>
struct Unexpected {
  E error;
};
template <class E>
Unexpected(E) -> Unexpected<E>;

template <class T, class E>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  // The wrapped error is moved and converted to `E`; naming index 1 keeps this working even when
  // `T` and `E` are one type.
  template <class G>
  Result(Unexpected<G> e) : data_(std::in_place_index<1>, std::move(e.error)) {}  // NOLINT

  bool has_value() const noexcept { return data_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  E& error() & { return std::get<1>(data_); }
  const E& error() const& { return std::get<1>(data_); }
  E&& error() && { return std::get<1>(std::move(data_)); }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, E> data_;
};

// Success without a value.
struct Ok {
  friend bool operator==(const Ok&, const Ok&) = default;
};

}  // namespace velto_types
