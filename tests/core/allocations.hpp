#ifndef VELTO_TESTS_CORE_ALLOCATIONS_HPP
#define VELTO_TESTS_CORE_ALLOCATIONS_HPP

// Counting the heap allocations of a piece of code. The test program replaces
// the global operator new (tests/sem/sampler/sweep_test.cpp) so that it counts
// while `allocation_count` points somewhere, on that thread only; sanitizer
// builds keep their own allocation functions and count nothing.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELTO_COUNTS_ALLOCATIONS 0
#else
#define VELTO_COUNTS_ALLOCATIONS 1
#endif

namespace velto {
namespace test {

extern thread_local long* allocation_count;

/// The heap allocations of `action` on this thread.
template <class F>
long allocations_of(F&& action) {
  long count = 0;
  allocation_count = &count;
  action();
  allocation_count = nullptr;
  return count;
}

}  // namespace test
}  // namespace velto

#endif
