/*
 * Connects the normal outcome model to the conjugate solver in both directions. The
 * `distributionFunc` overloads ask the core's builders for a factor and pass along the refusal
 * text, while `addDist` stores a solver in `impute_solver` for later use.
 */
#include "sem/models/normal/normal.hpp"

#include <utility>

#include "core/error.hpp"

namespace velto {
namespace sem {

// Conjugate factors for the autosolver.
namespace {
const char* const no_factor = "Unable to get autosolver function for Normal.";
}

Normal::normal_factor Normal::distributionFunc(const distribution_type& kind,
                                               const autosolver::solution& solution,
                                               const int& level) const {
  return normal_factor_of(kind, solution, level, no_factor);
}

Normal::normal_1D_factor Normal::distributionFunc(const distribution_type& kind,
                                                  const autosolver::solution& solution) const {
  return normal_1D_factor_of(kind, solution, no_factor);
}

Normal::inv_gamma_factor Normal::distributionFunc(const distribution_type& kind) const {
  return inv_gamma_factor_of(kind, no_factor);
}

void Normal::addDist(std::shared_ptr<autosolver::solver<autosolver::normal>> solver,
                     const distribution_type& kind) {
  // The kind is checked before the move, so a refused call leaves the stored `impute_solver` as it
  // was.
  if (kind != plain_predictor) throw error_debug("Unable to set autosolver for Normal.");
  impute_solver = std::move(solver);
}

}  // namespace sem
}  // namespace velto
