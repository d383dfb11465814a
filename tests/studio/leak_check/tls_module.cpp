// A module loaded at run time with a thread-local variable: the loader gives
// each thread its block on first use, from malloc.
#include <cstdint>

namespace {
thread_local void* slot[2];
}

/// Keeps `block` in the calling thread's slot and returns the slot's address.
extern "C" std::uintptr_t keep_in_thread_slot(void* block) {
  slot[0] = block;
  return reinterpret_cast<std::uintptr_t>(&slot[0]);
}
