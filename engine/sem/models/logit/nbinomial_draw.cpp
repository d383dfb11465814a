// One Gibbs sweep of the count model. Given omega_i ~ PG(y_i + r, psi_i) the
// working response kappa_i / omega_i, kappa_i = (y_i - r) / 2, is normal
// around psi_i with variance 1 / omega_i, so the weighted core's steps with
// weights omega draw the coefficients and random effects; Metropolis moves
// under the negative-binomial likelihood itself then move the coefficients
// and the dispersion, where the weights would crawl. Once the sizes are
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
  current_predictor();
  coefficient_move();
  if (estimate_dispersion) {
    // A held intercept (fixed or shared) cannot follow alpha.
    if (held_betas.is_empty() || arma::any(drawn_betas == 0)) {
      rate_holding_move();
    } else {
      draw_dispersion();
    }
  }
  draw_level_covariances();
  if (imputes) impute_counts(data);
}

double NBinomial::log_kernel(const arma::Col<double>& psi) const {
  const arma::uword n = work.y.n_elem;
  const double size = 1 / dispersion;
  const double* y = work.y.memptr();
  const double* eta = psi.memptr();
  double sum = 0;
  for (arma::uword i = 0; i < n; ++i) {
    const double softplus = std::max(eta[i], 0.0) + std::log1p(std::exp(-std::fabs(eta[i])));
    sum += y[i] * eta[i] - (y[i] + size) * softplus;
  }
  return sum;
}

bool NBinomial::coefficient_proposal() {
  const arma::uword p = n_drawn();
  const arma::uword n = work.y.n_elem;
  if (p == 0 || psi_.n_elem != n) return false;
  const double size = 1 / dispersion;
  arma::Mat<double> information(p, p, arma::fill::zeros);
  for (arma::uword a = 0; a < p; ++a) {
    const double* xa = drawn_column(a);
    for (arma::uword b = 0; b <= a; ++b) {
      const double* xb = drawn_column(b);
      double sum = 0;
      for (arma::uword i = 0; i < n; ++i) {
        // p (1 - p) = e^psi / (1 + e^psi)^2, through e^-|psi| for large |psi|.
        const double e = std::exp(-std::fabs(psi_[i]));
        sum += (work.y[i] + size) * e / ((1 + e) * (1 + e)) * xa[i] * xb[i];
      }
      information(a, b) = information(b, a) = sum;
    }
  }
  arma::Mat<double> covariance;
  if (!information.is_finite() || !arma::inv_sympd(covariance, information)) return false;
  arma::Mat<double> factor;
  if (!arma::chol(factor, covariance, "lower")) return false;
  coefficient_factor_ = factor;
  coefficient_z_.set_size(p);
  coefficient_step_.set_size(p);
  return true;
}

void NBinomial::coefficient_move() {
  const arma::uword p = n_drawn();
  const arma::uword n = work.y.n_elem;
  if (p == 0) return;
  if (coefficient_factor_.n_rows != p && !coefficient_proposal()) return;
  fit(psi_try_, n);
  for (arma::uword a = 0; a < p; ++a) coefficient_z_[a] = rng->rnorm();
  std::copy(psi_.begin(), psi_.end(), psi_try_.begin());
  for (arma::uword a = 0; a < p; ++a) {
    double step = 0;
    for (arma::uword b = 0; b <= a; ++b) step += coefficient_factor_(a, b) * coefficient_z_[b];
    step *= coefficient_tune.multiplier;
    coefficient_step_[a] = step;
    const double* x = drawn_column(a);
    for (arma::uword i = 0; i < n; ++i) psi_try_[i] += step * x[i];
  }
  const double log_ratio = log_kernel(psi_try_) - log_kernel(psi_);
  ++coefficient_tune.total;
  if (!(log_ratio > std::log(rng->runif()))) return;
  ++coefficient_tune.accepted;
  for (arma::uword a = 0; a < p; ++a)
    beta[held_betas.is_empty() ? a : drawn_betas[a]] += coefficient_step_[a];
  psi_.swap(psi_try_);
}

arma::uword NBinomial::fill_count_table() {
  const arma::uword n = work.y.n_elem;
  arma::uword positive = 0;
  if (count_table_.n_elem != count_table_length) count_table_.zeros(count_table_length);
  for (arma::uword j = 0; j < count_table_used_; ++j) count_table_[j] = 0;
  // First the units of each count, then the sums from the top down.
  arma::uword top = 0;
  for (arma::uword i = 0; i < n; ++i) {
    const double y = work.y[i];
    if (y > 0) ++positive;
    if (y >= 1 && y <= static_cast<double>(count_table_length) && y == std::floor(y)) {
      const auto k = static_cast<arma::uword>(y);
      count_table_[k - 1] += 1;
      top = std::max(top, k);
    }
  }
  for (arma::uword j = top; j-- > 1;) count_table_[j - 1] += count_table_[j];
  count_table_used_ = top;
  return positive;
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
  // log Gamma(y + r) - log Gamma(r) = sum_{j < y} log(r + j): over the table
  // for the counts it holds, by log-gamma for the others.
  double sum = 0;
  for (arma::uword j = 0; j < count_table_used_; ++j) sum += count_table_[j] * std::log(size + j);
  const double log_gamma_size = std::lgamma(size);
  const double table_top = static_cast<double>(count_table_length);
  const arma::uword n = work.y.n_elem;
  for (arma::uword i = 0; i < n; ++i) {
    const double y = work.y[i];
    const double psi = psi_[i] + d;
    // log NB(y; r, 1 / (1 + e^psi)) less log y!, with log(1 + e^psi) stable.
    const double softplus = std::max(psi, 0.0) + std::log1p(std::exp(-std::fabs(psi)));
    sum += y * psi - (y + size) * softplus;
    if (!(y <= table_top && y == std::floor(y))) sum += std::lgamma(y + size) - log_gamma_size;
  }
  return sum - 1 / (2 * alpha) + std::log(alpha);
}

void NBinomial::rate_holding_move() {
  // Each unit of a positive count gives the likelihood a factor of about
  // 1/alpha for large alpha, and the prior tends to a constant there: with
  // fewer than two such units the posterior of alpha is improper.
  if (fill_count_table() < 2) throw error(computational_error);
  // The steps are taken from the state at the move's start: d accumulates
  // the accepted ones, applied once at the end.
  double shift = 0;
  double current = rate_log_target(0.0);
  for (int step = 0; step < rate_steps; ++step) {
    const double d = shift + rate_tune.multiplier * rng->rnorm();
    const double proposed = rate_log_target(d);
    ++rate_tune.total;
    if (!(proposed - current > std::log(rng->runif()))) continue;
    ++rate_tune.accepted;
    shift = d;
    current = proposed;
  }
  if (shift == 0) return;
  dispersion *= std::exp(shift);
  beta[0] += shift;
  psi_ += shift;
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
