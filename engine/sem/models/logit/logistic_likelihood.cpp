// The Bernoulli likelihood of the logistic model, its predicted
// probabilities and the working residual of its sweep.
#include "sem/models/logit/logistic.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "core/error.hpp"
#include "sem/framework/cluster_sums.hpp"

namespace velto {
namespace sem {

namespace {

/// The model's outcome column; `error_debug` when it lies beyond `data`.
const double* outcome_of(const Logistic& m, const arma::Mat<double>& data) {
  if (m.outcome_columns.n_elem != 1 || m.outcome_columns[0] >= data.n_cols) {
    throw error_debug("The logistic model's outcome is not one column of the data matrix.");
  }
  return data.colptr(static_cast<arma::uword>(m.outcome_columns[0]));
}

}  // namespace

arma::Col<double> Logistic::compute_logLiklihood(const arma::Mat<double>& data,
                                                 const int& level) const {
  const double* y = outcome_of(*this, data);
  arma::Col<double> ll;
  linear_predictor(data, ll);
  const arma::uword n = ll.n_elem;
  // log(1 + e^eta) = max(eta, 0) + log1p(e^-|eta|): finite for every finite eta.
  for (arma::uword i = 0; i < n; ++i) {
    const double eta = ll[i];
    ll[i] = y[i] * eta - (std::max(eta, 0.0) + std::log1p(std::exp(-std::fabs(eta))));
  }
  return estimator::sum_by_level(clusters, std::move(ll), own_level, level, "logistic");
}

arma::Col<double> Logistic::compute_predicted_prob(const arma::Mat<double>& data) const {
  arma::Col<double> p;
  linear_predictor(data, p);
  for (double& eta : p) eta = logistic_probability(eta);
  return p;
}

arma::Mat<double> Logistic::predicted(const arma::Mat<double>& data) const {
  // The linear predictor at every data row, turned into probabilities.
  arma::Mat<double> p = RegressionCore::predicted(data);
  for (double& eta : p) eta = logistic_probability(eta);
  return p;
}

arma::Mat<double> Logistic::compute_residual(const arma::Mat<double>& data) const {
  const double* y = outcome_of(*this, data);
  arma::Col<double> forward;
  if (!outcome_transform.identity) {
    forward = transformed(data);
    y = forward.memptr();
  }
  arma::Col<double> eta;
  linear_predictor(data, eta);
  if (eta.n_elem != pg_omega.n_elem) {
    throw error_debug("The working residual needs one row per unit: " +
                      std::to_string(eta.n_elem) + " rows for " +
                      std::to_string(pg_omega.n_elem) + " units.");
  }
  // The sweep's own residual: kappa / sqrt(omega) - sqrt(omega) eta.
  arma::Mat<double> r(eta.n_elem, 1);
  for (arma::uword i = 0; i < eta.n_elem; ++i) {
    const double s = std::sqrt(pg_omega[i]);
    r[i] = (y[i] - 0.5) / s - s * eta[i];
  }
  return r;
}

}  // namespace sem
}  // namespace velto
