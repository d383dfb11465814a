#ifndef VELTO_CORE_INTERRUPT_HPP
#define VELTO_CORE_INTERRUPT_HPP

#include "core/error.hpp"

namespace velto {

/// A stop asked for by the user (SIGINT or SIGTERM). The signal handler only
/// raises a flag; the chains poll it once per iteration and the result
/// writers once per line, and end with `interrupted` so that the run unwinds
/// as any failure does and every file begun is removed on the way.
namespace interrupt {

/// Installs the handler for SIGINT and SIGTERM. A second signal of either
/// kind ends the process at once, by the default action.
void install();

/// True once a signal arrived.
bool requested();

/// Throws `interrupted` once a signal arrived.
void check();

/// Raises the flag as the handler does (for tests of the unwinding).
void request();

/// Lowers the flag again (for tests).
void clear();

}  // namespace interrupt

/// The run was stopped by a signal.
class interrupted : public error {
 public:
  interrupted();
};

}  // namespace velto

#endif
