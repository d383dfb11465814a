#ifndef VELTO_TESTS_ALLOCATION_COUNT_HPP
#define VELTO_TESTS_ALLOCATION_COUNT_HPP

// Heap allocations through operator new, and the aligned blocks of
// Armadillo's matrices, are counted while a test asks for it, on its own
// thread only (allocation_count.cpp replaces the allocation functions of the
// test program). Sanitizers bring their own allocation
// functions, so their builds keep them and skip the count.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELTO_COUNTS_ALLOCATIONS 0
#else
#define VELTO_COUNTS_ALLOCATIONS 1
#endif

namespace velto {
namespace counting {

/// Where the allocations of this thread are counted; none while null.
extern thread_local long* allocation_count;
/// Where the aligned blocks of this thread (Armadillo's matrix memory) are
/// counted; none while null.
extern thread_local long* aligned_allocation_count;

/// Counts into `where` while `action` runs on this thread.
template <class F>
long counted_into(long*& where, F&& action) {
  long count = 0;
#if VELTO_COUNTS_ALLOCATIONS
  where = &count;
  action();
  where = nullptr;
#else
  // Nothing counts here; the pointer is left alone (UBSan has reported a
  // store through a null thread-local address in inlined callers).
  (void)where;
  action();
#endif
  return count;
}

/// Counts the heap allocations of `action` on this thread.
template <class F>
long allocations_of(F&& action) {
  return counted_into(allocation_count, action);
}

/// Counts the aligned blocks that `action` takes on this thread: the memory
/// Armadillo takes for a matrix beyond its few local elements.
template <class F>
long aligned_allocations_of(F&& action) {
  return counted_into(aligned_allocation_count, action);
}

}  // namespace counting
}  // namespace velto

#endif
