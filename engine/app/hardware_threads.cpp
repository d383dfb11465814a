/*
 * Gives the hardware thread count through a replaceable function pointer, turning 0 into 1.
 */
#include "app/hardware_threads.hpp"

#include <thread>

namespace velto {

unsigned platform_hardware_threads() { return std::thread::hardware_concurrency(); }

unsigned (*hardware_thread_source)() = platform_hardware_threads;

unsigned hardware_threads() {
  const unsigned h = hardware_thread_source();
  return h == 0 ? 1u : h;
}

}  // namespace velto
