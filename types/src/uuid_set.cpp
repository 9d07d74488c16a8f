/*
 * Stores UUIDs in a growable array and keeps a sorted, duplicate-free set on top of it. Small
 * buffers come from operator new. Buffers of at least `mapped_from` bytes are anonymous mappings
 * sized in whole multiples of it, and they grow in place through mremap. Whether a buffer is
 * mapped is judged from its capacity alone, so allocate, grow and deallocate must always be given
 * the same capacity. UuidSet finds members by binary search and inserts at the lower bound.
 */
#include "velto_types/uuid_set.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "uuid_sort.hpp"

namespace velto_types {

namespace {

// Deallocation relies on this test giving the same answer for a capacity as it did when that
// capacity was allocated.
bool mapped(std::size_t capacity) { return capacity * sizeof(Uuid) >= UuidArray::mapped_from; }

// The capacity actually taken for at least `count` UUIDs: a mapping's size
// is a whole multiple of `mapped_from`.
std::size_t capacity_for(std::size_t count) {
  if (!mapped(count)) return count;
  // Rounds up to the next multiple, so a count just one UUID past a multiple takes a whole extra
  // `mapped_from` bytes.
  const std::size_t bytes = (count * sizeof(Uuid) + UuidArray::mapped_from - 1) / UuidArray::mapped_from *
                            UuidArray::mapped_from;
  return bytes / sizeof(Uuid);
}

Uuid* allocate(std::size_t capacity) {
  if (!mapped(capacity)) return static_cast<Uuid*>(::operator new(capacity * sizeof(Uuid)));
  void* block = ::mmap(nullptr, capacity * sizeof(Uuid), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
  // Touched a huge page at a time where the system allows it: a first touch
  // costs far less per byte in huge pages than in small ones.
  (void)::madvise(block, capacity * sizeof(Uuid), MADV_HUGEPAGE);
  return static_cast<Uuid*>(block);
}

void deallocate(Uuid* data, std::size_t capacity) noexcept {
  // An array that never held anything has no buffer, because the constructor returns early for a
  // count of zero.
  if (data == nullptr) return;
  if (mapped(capacity)) {
    ::munmap(data, capacity * sizeof(Uuid));
  } else {
    ::operator delete(data);
  }
}

}  // namespace

UuidArray::UuidArray(const Uuid* first, std::size_t count) {
  if (count == 0) return;
  capacity_ = capacity_for(count);
  data_ = allocate(capacity_);
  std::memcpy(static_cast<void*>(data_), first, count * sizeof(Uuid));
  size_ = count;
}

void UuidArray::release() noexcept {
  deallocate(data_, capacity_);
  data_ = nullptr;
  size_ = capacity_ = 0;
}

void UuidArray::grow(std::size_t at_least) {
  // Doubling keeps appends amortised constant, and 16 is the floor for a first growth from zero.
  const std::size_t capacity = capacity_for(std::max({at_least, 2 * capacity_, std::size_t{16}}));
  if (mapped(capacity_)) {
    void* moved = ::mremap(data_, capacity_ * sizeof(Uuid), capacity * sizeof(Uuid), MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) throw std::bad_alloc();
    (void)::madvise(moved, capacity * sizeof(Uuid), MADV_HUGEPAGE);
    data_ = static_cast<Uuid*>(moved);
  } else {
    Uuid* const data = allocate(capacity);
    // When the new capacity crosses into the mapped range, this path copies the old heap buffer
    // into a fresh mapping.
    if (size_ != 0) std::memcpy(static_cast<void*>(data), data_, size_ * sizeof(Uuid));
    deallocate(data_, capacity_);
    data_ = data;
  }
  capacity_ = capacity;
}

Uuid* UuidArray::insert(const Uuid* at, const Uuid& uuid) {
  // The index is taken before push_back, which may grow the buffer and leave `at` dangling.
  const auto index = static_cast<std::size_t>(at - data_);
  push_back(uuid);
  // The new UUID sits at the end, and rotating moves it to `index` while shifting the later items
  // one place along.
  std::rotate(data_ + index, data_ + size_ - 1, data_ + size_);
  return data_ + index;
}

bool operator==(const UuidArray& a, const UuidArray& b) {
  return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
}

UuidSet UuidSet::from_unordered(std::vector<Uuid> items) { return from_unordered(UuidArray(items.data(), items.size())); }

UuidSet UuidSet::from_unordered(UuidArray items) {
  uuid_sort::sort_by_uuid(items.begin(), items.end(), [](const Uuid& uuid) -> const Uuid& { return uuid; });
  // The sort puts equal UUIDs side by side, so std::unique removes every duplicate.
  items.truncate(static_cast<std::size_t>(std::unique(items.begin(), items.end()) - items.begin()));
  return UuidSet(std::move(items));
}

bool UuidSet::contains(const Uuid& uuid) const { return std::binary_search(items_.begin(), items_.end(), uuid); }

std::pair<UuidSet::const_iterator, bool> UuidSet::insert(const Uuid& uuid) {
  const auto at = std::lower_bound(items_.begin(), items_.end(), uuid);
  if (at != items_.end() && *at == uuid) return {at, false};
  return {items_.insert(at, uuid), true};
}

}  // namespace velto_types
