/*
 * Replaces the global allocation functions by ones that add one to the counter their thread's
 * pointer names, if set, and then take memory from the C library. Requests are counted before they
 * are served, so a failed one counts too, while releases are not counted.
 */
#include "allocation_count.hpp"

#include <cerrno>
#include <cstdlib>
#include <new>

namespace velto {
namespace counting {
thread_local long* allocation_count = nullptr;
thread_local long* aligned_allocation_count = nullptr;
}  // namespace counting
}  // namespace velto

#if VELTO_COUNTS_ALLOCATIONS
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
void* counted(std::size_t size) noexcept {
  if (velto::counting::allocation_count != nullptr) ++*velto::counting::allocation_count;
  // malloc(0) may return null, which operator new would mistake for exhausted memory.
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = counted(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = counted(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
// Every form of new above draws on malloc, so free fits each delete.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

// Armadillo's allocator; served by aligned_alloc, the size rounded up to the
// alignment as aligned_alloc requires.
extern "C" int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
  if (velto::counting::aligned_allocation_count != nullptr) {
    ++*velto::counting::aligned_allocation_count;
  }
  // For example, size 100 with alignment 32 gives 131 / 32 = 4 blocks, thus 128 bytes; size 0
  // gives 0 and takes one full alignment below.
  const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  void* p = std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
  // Failure is told by the return value alone, with `*out` left untouched.
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
#endif
