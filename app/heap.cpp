#include "heap.hpp"

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define VELTO_GLIBC_HEAP 1
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#endif

namespace velto::heap {

#ifdef VELTO_GLIBC_HEAP

namespace {

constexpr std::size_t mib = 1024 * 1024;
constexpr std::uintptr_t huge_page = 2 * mib;
// What the heap grows by beyond a request: the huge-page area is made once,
// so it is made large enough for a large listing. Address space only: a page
// costs memory when it is first touched.
constexpr std::size_t top_pad = 96 * mib;
// Allocations up to this size (the most the allocator takes) come from the
// heap, not from a mapping each: the block below must, and so must a large
// listing's growing arrays, or they would be touched a small page at a time.
constexpr std::size_t mmap_threshold = 32 * mib;

}  // namespace

void use_huge_pages() {
  // Threads other than the first would each get a heap of their own (grown a
  // page at a time, one system call each): the reader thread of a listing is
  // the one that allocates most.
  if (::mallopt(M_ARENA_MAX, 1) == 0) return;
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(mmap_threshold));
  ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * top_pad));
  ::mallopt(M_TOP_PAD, static_cast<int>(top_pad));
  // A block larger than what is left at the heap's top makes it grow now, by
  // the block and the pad, before any thread is started.
  void* block = std::malloc(mmap_threshold - 4096);
  if (block == nullptr) return;
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const auto end = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  const std::uintptr_t from = (start + huge_page - 1) & ~(huge_page - 1);
  // Only when the block came from the heap's break, as it does with glibc's
  // allocator: then everything from it to the break is the heap's top.
  if (end > from && end - start <= top_pad + mmap_threshold + huge_page) {
    (void)::madvise(reinterpret_cast<void*>(from), end - from, MADV_HUGEPAGE);
  }
  std::free(block);
}

#else

void use_huge_pages() {}

#endif

}  // namespace velto::heap
