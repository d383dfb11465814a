/*
 * Turns down each request for a conjugate factor: the three distributionFunc overloads and addDist
 * throw error_debug at once, before any argument is used. No factor is returned and no solver is
 * stored, so a caller has to draw by some other means when the model is of this type.
 */
#include "sem/models/normal.hpp"

#include "core/error.hpp"

namespace velto {
namespace sem {

// Conjugate factors for the autosolver.
Normal::normal_factor Normal::distributionFunc(const distribution_type&,
                                               const autosolver::solution&,
                                               const int&) const {
  throw error_debug("Normal::distributionFunc(type, solution, level) is not available.");
}

Normal::normal_1D_factor Normal::distributionFunc(const distribution_type&,
                                                  const autosolver::solution&) const {
  throw error_debug("Normal::distributionFunc(type, solution) is not available.");
}

Normal::inv_gamma_factor Normal::distributionFunc(const distribution_type&) const {
  throw error_debug("Normal::distributionFunc(type) is not available.");
}

void Normal::addDist(std::shared_ptr<autosolver::solver<autosolver::normal>>,
                     const distribution_type&) {
  throw error_debug("Normal::addDist is not available.");
}

}  // namespace sem
}  // namespace velto
