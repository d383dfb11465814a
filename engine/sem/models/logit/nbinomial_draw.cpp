// One Gibbs sweep of the count model. Given omega_i ~ PG(y_i + r, psi_i) the
// working response kappa_i / omega_i, kappa_i = (y_i - r) / 2, is normal
// around psi_i with variance 1 / omega_i, so the weighted core's steps with
// weights omega draw the coefficients and random effects. Once the sizes are
// known a sweep allocates nothing unless other models read its random
// effects.
#include "sem/models/logit/nbinomial.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/error.hpp"
#include "core/random.hpp"
#include "sem/models/logit/polya_gamma.hpp"

namespace velto {
namespace sem {

namespace {

inline void fit(arma::Col<double>& v, const arma::uword& n) {
  if (v.n_elem != n) v.set_size(n);
}

}  // namespace

double NBinomial::table_count(Random& rng, const double& y, const double& alpha) {
  // The first customer always opens a table: no uniform for j = 0.
  if (!(y > 0)) return 0;
  double tables = 1;
  for (double j = 1; j < y; ++j) tables += rng.runif() < 1 / (1 + alpha * j) ? 1.0 : 0.0;
  return tables;
}

void NBinomial::draw(arma::Mat<double>& data) {
  assemble_design(data);
  start_residual(data);  // r = y - sum_l Z_l u_l - phantom part
  const arma::uword n = work.y.n_elem;
  fit(pg_shape_, n);
  const double size = 1 / dispersion;
  // psi, built in place of the weights, then the weights drawn over it.
  predictor_into_weights(nullptr);
  const double* y = work.y.memptr();
  double* r = work.r.memptr();
  const double* omega = pg_omega.memptr();
  for (arma::uword i = 0; i < n; ++i) {
    // The log of a zero in a computed term, say: no weight can follow.
    if (!std::isfinite(omega[i])) throw error(computational_error);
    pg_shape_[i] = y[i] + size;
  }
  draw_polya_gamma(*rng, pg_shape_, pg_omega);
  for (arma::uword i = 0; i < n; ++i)
    if (!(omega[i] > 0) || !std::isfinite(omega[i])) throw error(computational_error);

  // The working response kappa / omega in place of y.
  for (arma::uword i = 0; i < n; ++i) r[i] += 0.5 * (y[i] - size) / omega[i] - y[i];

  // A flat prior on the coefficients; named effects with proposals scaled by
  // the unweighted cross-products.
  draw_locations(data, 0.0, named_proposals::unweighted);

  const bool imputes = impute && missing_rows.n_elem > 0;
  if (estimate_dispersion || imputes) current_predictor();
  if (estimate_dispersion) {
    draw_dispersion();
    // A held intercept (fixed or shared) cannot follow alpha.
    if (held_betas.is_empty() || arma::any(drawn_betas == 0)) rate_holding_move();
  }
  draw_level_covariances();
  if (imputes) impute_counts(data);
}

void NBinomial::current_predictor() {
  const arma::uword n = work.y.n_elem;
  fit(psi_, n);
  const double size = 1 / dispersion;
  for (arma::uword i = 0; i < n; ++i)
    psi_[i] = 0.5 * (work.y[i] - size) / pg_omega[i] - work.r[i];
}

void NBinomial::draw_dispersion() {
  const arma::uword n = work.y.n_elem;
  double tables = 0, log_odds = 0;
  for (arma::uword i = 0; i < n; ++i) tables += table_count(*rng, work.y[i], dispersion);
  // sum log(1 + e^psi) as sum max(psi, 0) plus the log of the product of the
  // factors 1 + e^(-|psi|), each in (1, 2]: one logarithm per 1,000 units
  // (2^1000 stays finite) in place of one per unit.
  double product = 1;
  for (arma::uword i = 0; i < n; ++i) {
    const double psi = psi_[i];
    log_odds += std::max(psi, 0.0);
    product *= 1 + std::exp(-std::fabs(psi));
    if ((i + 1) % 1000 == 0) {
      log_odds += std::log(product);
      product = 1;
    }
  }
  log_odds += std::log(product);
  // The gamma shape is one below the tables; none is left with a single one.
  if (!(tables > 1)) throw error(computational_error);
  const double alpha = 1 / rng->rgamma(tables - 1, 1 / (0.5 + log_odds));
  if (!std::isfinite(alpha)) throw error(computational_error);
  dispersion = alpha;
}

double NBinomial::rate_log_target(const double& d) const {
  const double alpha = dispersion * std::exp(d);
  const double size = 1 / alpha;
  const double log_gamma_size = std::lgamma(size);
  const arma::uword n = work.y.n_elem;
  double sum = 0;
  for (arma::uword i = 0; i < n; ++i) {
    const double y = work.y[i];
    const double psi = psi_[i] + d;
    // log NB(y; r, 1 / (1 + e^psi)) less log y!, with log(1 + e^psi) stable.
    const double softplus = std::max(psi, 0.0) + std::log1p(std::exp(-std::fabs(psi)));
    sum += std::lgamma(y + size) - log_gamma_size - (y + size) * softplus + y * psi;
  }
  return sum - 1 / (2 * alpha) + std::log(alpha);
}

void NBinomial::rate_holding_move() {
  const double d = rate_tune.multiplier * rng->rnorm();
  const double log_ratio = rate_log_target(d) - rate_log_target(0.0);
  ++rate_tune.total;
  if (!(log_ratio > std::log(rng->runif()))) return;
  ++rate_tune.accepted;
  dispersion *= std::exp(d);
  beta[0] += d;
  psi_ += d;
  if (!std::isfinite(dispersion)) throw error(computational_error);
}

void NBinomial::impute_counts(arma::Mat<double>& data) {
  if (data_likelihood != nullptr) {
    throw error(
        "ERROR: Labeled random effects not allowed in count models.\n"
        "       Use LATENT command instead.");
  }
  const arma::uword n = work.y.n_elem;
  const arma::uword k = missing_rows.n_elem;
  if (missing_rows.max() >= n) {
    throw error_debug("The count model's missing units reach unit " +
                      std::to_string(missing_rows.max()) + " of " + std::to_string(n) + ".");
  }
  // Above 2^53 a count has no exact draw, and the Poisson count would wrap.
  constexpr double largest_mean = 9007199254740992.0;
  const double size = 1 / dispersion;
  fit(imputing.mu, k);
  for (arma::uword i = 0; i < k; ++i) {
    const double psi = psi_[missing_rows[i]];
    const double mean = size * std::exp(psi);
    if (!(mean <= largest_mean)) throw error(computational_error);
    imputing.mu[i] = 1 / (1 + std::exp(psi));
  }
  fit(imputing.x, k);
  rng->rnbin(size, imputing.mu, imputing.x);
  for (arma::uword i = 0; i < k; ++i) work.y[missing_rows[i]] = imputing.x[i];
  write_missing(data, imputing.x);
  update_centering(data);
}

}  // namespace sem
}  // namespace velto
