// Exits through the leak checker in two set-ups of the Studio programs' kind
// (a module with thread-locals loaded at run time, as Qt's image and print
// plugins load libjpeg and libgnutls):
//
//   tls_block MODULE placed  the module's thread-local block of the main
//                            thread starts 16 bytes past a page start. The
//                            runtime's thread-local bookkeeping took the
//                            allocator's header before such a block for an old
//                            C library's block header and gave the leak check
//                            a range from near address 0: its tracer crashed
//                            at exit. Exits 0 when the check ran through.
//   tls_block MODULE leak    a block held only by the module's thread-local
//                            slot (reachable: not to be reported) and a block
//                            held by nothing (the leak to be reported).
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using Keep = std::uintptr_t (*)(void*);

constexpr std::uintptr_t kPage = 4096;
// The size of the module's block: the small blocks of this size class lie
// one after another, so the one after a block that ends a page starts it.
constexpr std::size_t kBlock = 16;

/// Holds a new block in the module's slot of this thread.
__attribute__((noinline)) void holdInThreadSlot(Keep keep) { keep(std::malloc(100)); }

/// Overwrites the stack below the caller, where copies of a pointer may stay.
__attribute__((noinline)) void wipeStack() {
  volatile char area[1 << 14];
  for (auto& c : area) c = 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tls_block MODULE placed|leak\n");
    return 2;
  }
  void* module = dlopen(argv[1], RTLD_NOW);
  if (!module) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  const auto keep = reinterpret_cast<Keep>(dlsym(module, "keep_in_thread_slot"));
  if (!keep) return 2;

  if (std::strcmp(argv[2], "placed") == 0) {
    // Fill the size class until a block ends 16 bytes before a page start:
    // the loader's block for this thread comes next. The filler stays
    // reachable from this global array.
    static void* filler[1 << 16];
    for (void*& block : filler) {
      block = std::malloc(kBlock);
      if ((reinterpret_cast<std::uintptr_t>(block) + 2 * kBlock) % kPage == kBlock) break;
    }
    const std::uintptr_t slot = keep(nullptr);
    if (slot % kPage != kBlock) {
      std::fprintf(stderr, "the thread-local block is at %#zx, not 16 bytes past a page start\n",
                   static_cast<std::size_t>(slot));
      return 2;
    }
    std::printf("thread-local block at %#zx\n", static_cast<std::size_t>(slot));
    return 0;
  }
  if (std::strcmp(argv[2], "leak") == 0) {
    holdInThreadSlot(keep);
    // Allocated on a thread that then ends: no copy of the pointer remains
    // where the check looks.
    std::thread([] {
      void* volatile lost = std::malloc(200);
      (void)lost;
    }).join();
    wipeStack();
    return 0;
  }
  return 2;
}
