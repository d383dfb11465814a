// The negative-binomial likelihood of the count model, its success fractions,
// expected counts and residuals.
#include "sem/models/logit/nbinomial.hpp"

#include <cmath>
#include <string>
#include <utility>

#include <boost/math/distributions/negative_binomial.hpp>

#include "core/error.hpp"
#include "sem/framework/cluster_sums.hpp"

namespace velto {
namespace sem {

namespace {

/// The model's outcome column; `error_debug` when it lies beyond `data`.
const double* outcome_of(const NBinomial& m, const arma::Mat<double>& data) {
  if (m.outcome_columns.n_elem != 1 || m.outcome_columns[0] >= data.n_cols) {
    throw error_debug("The count model's outcome is not one column of the data matrix.");
  }
  return data.colptr(static_cast<arma::uword>(m.outcome_columns[0]));
}

/// The linear predictor of the rows as one column.
arma::Col<double> predicted_column(const NBinomial& m, const arma::Mat<double>& data) {
  arma::Mat<double> psi = m.compute_predicted(data);
  if (psi.n_rows != data.n_rows || psi.n_cols != 1) {
    throw error_debug("The predicted values do not give one value per row.");
  }
  return arma::Col<double>(psi.memptr(), psi.n_rows);
}

inline double success_fraction(const double& psi) { return 1 / (std::exp(psi) + 1); }

// The default error policies, in double arithmetic: promotion to long double
// costs several times the whole sweep per evaluation.
using in_double = boost::math::policies::policy<boost::math::policies::promote_double<false>>;
using count_distribution = boost::math::negative_binomial_distribution<double, in_double>;

}  // namespace

arma::Col<double> NBinomial::compute_logLiklihood(const arma::Mat<double>& data,
                                                  const int& level) const {
  const double* y = outcome_of(*this, data);
  arma::Col<double> ll = predicted_column(*this, data);
  const arma::uword n = ll.n_elem;
  const double size = 1 / dispersion;
  for (arma::uword i = 0; i < n; ++i) {
    const count_distribution nb(size, success_fraction(ll[i]));
    ll[i] = std::log(boost::math::pdf(nb, y[i]));
  }
  return estimator::sum_by_level(clusters, std::move(ll), own_level, level, "count");
}

arma::Col<double> NBinomial::compute_predicted_prob(const arma::Mat<double>& data) const {
  arma::Col<double> p = predicted_column(*this, data);
  for (double& psi : p) psi = success_fraction(psi);
  return p;
}

arma::Mat<double> NBinomial::predicted(const arma::Mat<double>& data) const {
  // The expected count r exp(psi) at every data row, the value the residual
  // is taken from.
  arma::Mat<double> p = RegressionCore::predicted(data);
  const double size = 1 / dispersion;
  for (double& psi : p) psi = size * std::exp(psi);
  return p;
}

arma::Mat<double> NBinomial::compute_residual(const arma::Mat<double>& data) const {
  const double* y = outcome_of(*this, data);
  arma::Col<double> forward;
  if (!outcome_transform.identity) {
    forward = transformed(data);
    y = forward.memptr();
  }
  const arma::Col<double> psi = predicted_column(*this, data);
  const double size = 1 / dispersion;
  arma::Mat<double> r(psi.n_elem, 1);
  for (arma::uword i = 0; i < psi.n_elem; ++i) r[i] = y[i] - size * std::exp(psi[i]);
  return r;
}

}  // namespace sem
}  // namespace velto
