#ifndef VELTO_APP_RUN_FAILURE_HPP
#define VELTO_APP_RUN_FAILURE_HPP

#include <cstdio>

#include "core/error.hpp"

namespace velto {

/// The message of a run that ran out of memory, wherever it did.
inline constexpr const char* not_enough_memory =
    "ERROR: Not enough memory to finish the run.\n"
    "       Request fewer chains, iterations or imputations, or a smaller model.";

/// Prints the message of the exception in flight on `out`, by the first
/// clause that matches its type. Call only inside a handler. Anything that
/// is no standard exception propagates.
void print_failure(FILE* out);

/// The end of a BYGROUP run in which some groups failed and the others
/// finished: each failure was reported under its group's heading and the
/// warnings were printed; only this closing message remains.
class group_failure : public error {
 public:
  using error::error;
};

}  // namespace velto

#endif
