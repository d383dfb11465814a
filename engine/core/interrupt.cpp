#include "core/interrupt.hpp"

#include <atomic>
#include <csignal>

#include <signal.h>

namespace velto {

namespace {

// Lock-free, so that the handler may touch it.
std::atomic<bool> flag{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal flag must be lock-free");

extern "C" void on_signal(int) { flag.store(true, std::memory_order_relaxed); }

}  // namespace

namespace interrupt {

void install() {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  // Calls in progress go on; the one-shot handler lets a second signal end
  // a run that no longer answers.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool requested() { return flag.load(std::memory_order_relaxed); }

void check() {
  if (requested()) throw interrupted();
}

void request() { flag.store(true, std::memory_order_relaxed); }

void clear() { flag.store(false, std::memory_order_relaxed); }

}  // namespace interrupt

interrupted::interrupted() : error("ERROR: The run was interrupted.") {}

}  // namespace velto
