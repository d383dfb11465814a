// The multinomial logit log-likelihood: per unit, the log-probability of its
// category, lin - log(1 + sum_k e^eta_k), taken in log-sum-exp form.
#include "sem/models/logit/nominal.hpp"

#include <limits>
#include <string>
#include <utility>

#include "core/error.hpp"
#include "sem/framework/cluster_sums.hpp"

namespace velto {
namespace sem {

// Expects one row per unit already; the per-unit values are computed first, and level matters only
// in the closing sum.
arma::Col<double> Nominal::compute_logLiklihood(const arma::Mat<double>& rows,
                                                const int& level) const {
  const arma::Mat<double> eta = compute_predicted(rows);
  const arma::uword n = rows.n_rows;
  const arma::uword K = sub_models.size();
  if (eta.n_rows != n || eta.n_cols != K)
    throw error_debug("The nominal sub-models give no linear predictor for every row.");
  arma::Col<double> ll(n);
  for (arma::uword i = 0; i < n; ++i) {
    double lin = 0.0;
    // At most one dummy is 1, so lin is that category's eta, or 0 for the reference. With etas (1,
    // 0) and dummies (1, 0), lin is 1 and the log-probability 1 - log(1 + e + 1), about -0.55.
    for (arma::uword k = 0; k < K; ++k) lin += rows(i, outcome_columns[k]) * eta(i, k);
    // Stride n walks unit i's row of the column-major eta; skip = K leaves no category out, unlike
    // the offsets in draw.
    ll[i] = lin - log_one_plus_sum_exp(eta.memptr() + i, n, K, K);
  }
  return estimator::sum_by_level(clusters, std::move(ll), own_level, level, "nominal");
}

arma::Col<double> Nominal::logLiklihood(const arma::Mat<double>& data, const int& level) const {
  if (!outcome_columns.is_empty() && outcome_columns.max() >= data.n_cols)
    throw error_debug("The nominal model's dummy codes lie outside the data.");
  if (own_level == 0) return compute_logLiklihood(data, level);
  if (clusters.rows == nullptr || (!clusters.rows->empty() && clusters.rows->max() >= data.n_rows))
    throw error_debug("The units of the nominal model do not match a data matrix of " +
                      std::to_string(data.n_rows) + " rows.");
  // Copies one row per unit, so repeated records of a unit count once; units_of is not const and
  // cannot serve here.
  return compute_logLiklihood(data.rows(*clusters.rows), level);
}

double Nominal::logLiklihood(const arma::Mat<double>& data) const {
  return arma::accu(logLiklihood(data, static_cast<int>(own_level)));
}

arma::Col<double> Nominal::marginal_logLiklihood(const arma::Mat<double>& data) const {
  if (clusters.counts.empty()) return logLiklihood(data, static_cast<int>(own_level));
  // With cluster counts present no marginal value is computed: the result is NaN, sized by the
  // last count.
  return arma::Col<double>(static_cast<arma::uword>(*clusters.counts.back()),
                           arma::fill::value(std::numeric_limits<double>::quiet_NaN()));
}

}  // namespace sem
}  // namespace velto
