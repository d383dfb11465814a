// Conjugate factors of the location-scale normal model.
#include "sem/models/normal_scale.hpp"

#include <utility>

#include "core/error.hpp"

namespace velto {
namespace sem {

namespace {
const char* const no_factor = "Unable to get autosolver function for NormalScale.";
}

NormalScale::normal_factor NormalScale::distributionFunc(const distribution_type&,
                                                         const autosolver::solution&,
                                                         const int&) const {
  throw error_debug(no_factor);
}

NormalScale::normal_1D_factor NormalScale::distributionFunc(
    const distribution_type&, const autosolver::solution&) const {
  throw error_debug(no_factor);
}

NormalScale::inv_gamma_factor NormalScale::distributionFunc(const distribution_type&) const {
  throw error_debug("ERROR: Cannot obtain distribution for NormalScale variables.");
}

void NormalScale::addDist(std::shared_ptr<autosolver::solver<autosolver::normal>> solver,
                          const distribution_type& kind) {
  if (kind != plain_predictor) throw error_debug("Unable to set autosolver for NormalScale.");
  impute_solver = std::move(solver);
}

}  // namespace sem
}  // namespace velto
