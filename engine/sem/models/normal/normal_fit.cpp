/*
 * Supplies the marginal likelihood, the coefficient proposal and the shared-parameter records of
 * the normal model by calling the core's helpers, to which it adds only its current residual
 * variance and its own refusal text.
 */
#include "sem/models/normal/normal.hpp"

#include "core/error.hpp"

namespace velto {
namespace sem {

// Model-fit likelihood and shared-parameter records.
arma::Col<double> Normal::marginal_logLiklihood(const arma::Mat<double>& data) const {
  return unit_marginal_logLiklihood(data);
}

double Normal::betaCovB(const arma::Mat<double>& data, const unsigned& index) const {
  return coefficient_proposal(data, index, residVar());
}

estimator::constraint Normal::constraint(const parameter_type& kind, const unsigned& index,
                                         const unsigned& second) {
  return shared_constraint(kind, index, second, "Unrecognized constraint for Normal model.");
}

}  // namespace sem
}  // namespace velto
