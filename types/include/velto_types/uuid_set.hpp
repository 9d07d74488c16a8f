#pragma once
// An ordered set of UUIDs held flat: a sorted array without repeats. A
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

// The UUIDs of a set, one after another in one block of memory. A listing's
// hundreds of thousands of them are appended one by one; a vector would copy
// them into a block twice the size at each growth, touching about three
// times their size of fresh memory, and the first touch of a page is what
// costs most here. From `mapped_from` bytes on, the block is a mapping of
// its own that grows with mremap(2): the kernel moves its pages, nothing is
// copied or touched again.
class UuidArray {
 public:
  // Sizes from here on are mapped, in whole multiples of it (the size of a
  // huge page, which the mapping asks for).
  static constexpr std::size_t mapped_from = std::size_t{2} << 20;

  UuidArray() = default;
  UuidArray(const Uuid* first, std::size_t count);
  UuidArray(const UuidArray& other) : UuidArray(other.data_, other.size_) {}
  UuidArray(UuidArray&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  UuidArray& operator=(UuidArray other) noexcept {
    swap(other);
    return *this;
  }
  ~UuidArray() { release(); }
  void swap(UuidArray& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  Uuid* begin() { return data_; }
  Uuid* end() { return data_ + size_; }
  const Uuid* begin() const { return data_; }
  const Uuid* end() const { return data_ + size_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  void push_back(const Uuid& uuid) {
    if (size_ == capacity_) grow(size_ + 1);
    data_[size_++] = uuid;
  }
  // Inserts before `at`; returns where the UUID now is.
  Uuid* insert(const Uuid* at, const Uuid& uuid);
  // Keeps the first `size` UUIDs.
  void truncate(std::size_t size) { size_ = size < size_ ? size : size_; }

  friend bool operator==(const UuidArray& a, const UuidArray& b);

 private:
  void grow(std::size_t at_least);
  void release() noexcept;

  Uuid* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

class UuidSet {
 public:
  using value_type = Uuid;
  using const_iterator = const Uuid*;
  using iterator = const_iterator;

  UuidSet() = default;
  UuidSet(std::initializer_list<Uuid> items) : UuidSet(from_unordered(std::vector<Uuid>(items))) {}

  // Takes UUIDs in any order, repeats included: sorted in `Uuid`'s order,
  // each held once.
  static UuidSet from_unordered(std::vector<Uuid> items);
  static UuidSet from_unordered(UuidArray items);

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
  explicit UuidSet(UuidArray sorted) : items_(std::move(sorted)) {}

  UuidArray items_;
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
    UuidArray items;
    read_elements(r, expected(), [&] {
      Uuid item;
      Codec<Uuid>::read(r, item);
      items.push_back(item);
    });
    out = UuidSet::from_unordered(std::move(items));
  }
  static void write(Writer& w, const UuidSet& v) { write_elements(w, v); }
  static void debug(debug::Writer& d, const UuidSet& v) { debug_elements<DebugBrackets::Set>(d, v); }
};

}  // namespace velto_types::json
