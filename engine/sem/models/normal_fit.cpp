/*
 * Answers marginal-likelihood, coefficient-proposal and shared-parameter queries by passing each
 * to a common helper, with the model's rows, its current residVar() or its own error text filled
 * in. A member of a block gives a marginal likelihood of zeros.
 */
#include "sem/models/normal.hpp"

#include "core/error.hpp"

namespace velto {
namespace sem {

// Model-fit likelihood and shared-parameter records.
arma::Col<double> Normal::marginal_logLiklihood(const arma::Mat<double>& data) const {
  // The block supplies its members' joint likelihood.
  if (multi) {
    // The zeros still need the right length: one per cluster of the last level in counts, or one
    // per unit.
    const arma::uword n = clusters.counts.empty()
                              ? static_cast<arma::uword>(clusters.n_units)
                              : static_cast<arma::uword>(*clusters.counts.back());
    return arma::Col<double>(n, arma::fill::zeros);
  }
  return compute_marginal_logLiklihood(model_rows(data));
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
