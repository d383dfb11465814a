/*
 * Stops with a user error when a level has fewer units than the prior code requires for the
 * covariance matrix.
 */
#include "sem/models/core/covariance_units.hpp"

#include <string>

#include "core/error.hpp"

namespace velto {
namespace sem {

void check_covariance_units(const long& n_units, const long& p, const int& prior_code,
                            const unsigned& own_level) {
  // Code 1 leaves this at zero, so no count is too small. For p = 4, code 2 needs 9 units and
  // other codes 4.
  long needed = 0;
  if (prior_code == 2) {
    needed = 2 * p + 1;
  } else if (prior_code != 1) {
    needed = p;
  }
  if (n_units >= needed) return;
  throw error("ERROR: Too few level-" + std::to_string(own_level + 1) + " units (" +
              std::to_string(n_units) + ") for the residual covariance matrix of " +
              std::to_string(p) + " outcomes.\n       The residual-variance prior in use needs at least " +
              std::to_string(needed) + "; use prior1resvar in OPTIONS.");
}

}  // namespace sem
}  // namespace velto
