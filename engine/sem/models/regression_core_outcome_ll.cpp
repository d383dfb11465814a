// The conditional likelihood of a regression model's outcome: per unit, per
// cluster of a higher level, in total, and as the likelihood functions of the
// correlations of phantom variables with the residual and the random effects.
#include "sem/models/regression_core.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "core/densities.hpp"
#include "core/error.hpp"
#include "sem/models/regression_core_detail.hpp"

namespace velto {
namespace sem {

namespace {

using detail::check_columns;

const double minus_infinity = -std::numeric_limits<double>::infinity();

/// sign(c) * sqrt(|c| * scale), element by element.
double loading(const double& c, const double& scale) {
  const double size = std::sqrt(std::abs(c) * scale);
  return c > 0.0 ? size : (c < 0.0 ? -size : 0.0);
}

}  // namespace

arma::Col<double> RegressionCore::compute_logLiklihood(const arma::Mat<double>& data,
                                                       const int& level) const {
  if (outcome_columns.n_elem != 1) {
    throw error_debug("A regression model has one outcome column, not " +
                      std::to_string(outcome_columns.n_elem) + ".");
  }
  check_columns(outcome_columns, data, "outcome");
  const arma::uword n = data.n_rows;

  // The residual y - mu, built in the column of the linear predictor.
  arma::Col<double> e = compute_predicted(data);
  if (e.n_elem != n) {
    throw error_debug("The predicted values give " + std::to_string(e.n_elem) + " values for " +
                      std::to_string(n) + " rows.");
  }
  const double* y = data.colptr(outcome_columns[0]);
  if (outcome_transform.identity) {
    for (arma::uword i = 0; i < n; ++i) e[i] = y[i] - e[i];
  } else {
    // The outcome column is read in place.
    const arma::Col<double> outcome(const_cast<double*>(y), n, false, true);
    const arma::Col<double> transformed = outcome_transform.fun(outcome);
    if (transformed.n_elem != n) {
      throw error_debug("The outcome transformation gives " + std::to_string(transformed.n_elem) +
                        " values for " + std::to_string(n) + " rows.");
    }
    for (arma::uword i = 0; i < n; ++i) e[i] = transformed[i] - e[i];
  }
  arma::Col<double> ll = logNormPDF(e, residVar());
  if (level <= static_cast<int>(own_level)) return ll;

  // Sums over the clusters of the level asked for.
  const std::size_t m = static_cast<std::size_t>(level) - own_level - 1;
  if (m >= clusters.parents.size() || m >= clusters.counts.size()) {
    throw error_debug("Level " + std::to_string(level) + " lies above the levels of the model.");
  }
  const arma::Col<arma::uword>& cluster_of = *clusters.parents[m];
  if (cluster_of.n_elem != n) {
    throw error_debug("The cluster index of level " + std::to_string(level) + " covers " +
                      std::to_string(cluster_of.n_elem) + " rows, not " + std::to_string(n) + ".");
  }
  const arma::uword n_clusters = *clusters.counts[m];
  arma::Col<double> sums(n_clusters, arma::fill::zeros);
  for (arma::uword i = 0; i < n; ++i) {
    const arma::uword j = cluster_of[i];
    if (j >= n_clusters) {
      throw error_debug("Row " + std::to_string(i) + " belongs to cluster " + std::to_string(j) +
                        " of " + std::to_string(n_clusters) + ".");
    }
    sums[j] += ll[i];
  }
  return sums;
}

double RegressionCore::compute_LL_node(const double&, const arma::Mat<double>& data) const {
  return arma::accu(logLiklihood(data, static_cast<int>(own_level)));
}

double RegressionCore::compute_LL_correlation(const double& value, const arma::Mat<double>& data) {
  const double s2 = resid_var;
  phantom_loadings.set_size(phantom_corr.n_elem);
  for (arma::uword k = 0; k < phantom_corr.n_elem; ++k)
    phantom_loadings[k] = loading(phantom_corr[k], s2);
  unique_var = s2 - arma::dot(phantom_loadings, phantom_loadings);
  if (value == 0.0) return 0.0;
  if (unique_var < 0.0) return minus_infinity;
  return arma::accu(logLiklihood(data, static_cast<int>(own_level)));
}

double RegressionCore::compute_LL_correlation_L(const double& value, const arma::Mat<double>& data,
                                                const int& level) {
  const long l_signed = static_cast<long>(level) - static_cast<long>(own_level) - 1;
  if (l_signed < 0 || l_signed >= static_cast<long>(n_levels) ||
      static_cast<std::size_t>(l_signed) >= level_phantom_corr.size()) {
    throw error_debug("Level " + std::to_string(level) +
                      " carries no phantom correlations of the model.");
  }
  const auto l = static_cast<std::size_t>(l_signed);
  const arma::Mat<double>& K = level_phantom_corr[l];
  const arma::Mat<double>& S = level_covariances[l];
  if (K.n_cols != S.n_rows) {
    throw error_debug("Level " + std::to_string(level) + " has phantom correlations with " +
                      std::to_string(K.n_cols) + " random effects; it has " +
                      std::to_string(S.n_rows) + ".");
  }

  arma::Mat<double>& loadings = level_phantom_loadings[l];
  loadings.set_size(K.n_rows, K.n_cols);
  for (arma::uword c = 0; c < K.n_cols; ++c)
    for (arma::uword r = 0; r < K.n_rows; ++r) loadings(r, c) = loading(K(r, c), S(c, c));
  arma::Mat<double>& remaining = level_covariances_unique[l];
  remaining = S - loadings.t() * loadings;

  // A remaining covariance that is not positive definite cannot be a
  // covariance: the proposal is rejected, and the precision keeps the value
  // of the last admissible one rather than inverting a singular matrix.
  arma::Mat<double> factor;
  if (remaining.n_rows > 0 && !arma::chol(factor, remaining)) {
    return value == 0.0 ? 0.0 : minus_infinity;
  }
  level_precisions_unique[l] = arma::inv(remaining);
  if (value == 0.0) return 0.0;
  return arma::accu(compute_Us_LL(data, level));
}

}  // namespace sem
}  // namespace velto
