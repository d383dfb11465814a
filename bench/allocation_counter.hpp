#ifndef VELTO_BENCH_ALLOCATION_COUNTER_HPP
#define VELTO_BENCH_ALLOCATION_COUNTER_HPP

// Counts the program's heap allocations by replacing the global allocation
// functions. Include it in exactly one source of a benchmark program.

#include <atomic>
#include <cstdlib>
#include <new>

// The replaced global allocation functions pair malloc with free; GCC cannot
// see that through the replacement and warns at every inlined delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<long> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

#endif
