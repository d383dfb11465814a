// One Gibbs sweep of the logistic model. Given the Polya-Gamma weights omega
// the working response kappa / omega (kappa = y - 1/2) is normal around eta
// with variance 1 / omega, so the weighted core's steps with weights omega
// draw the coefficients and random effects. The design stays unweighted, so
// the variance summary is taken from it as it is. Once the sizes are known a
// sweep allocates nothing unless the outcome is imputed against other models.
#include "sem/models/logit/logistic.hpp"

#include <cmath>
#include <cstdint>
#include <string>

#include "core/error.hpp"
#include "core/random.hpp"
#include "sem/framework/estimator.hpp"
#include "sem/models/logit/polya_gamma.hpp"

namespace velto {
namespace sem {

namespace {

inline void fit(arma::Col<double>& v, const arma::uword& n) {
  if (v.n_elem != n) v.set_size(n);
}

}  // namespace

void Logistic::draw(arma::Mat<double>& data) { draw(data, nullptr); }

void Logistic::draw(arma::Mat<double>& data, arma::Col<double>* offset) {
  assemble_design(data);
  start_residual(data);  // r = y - sum_l Z_l u_l - phantom part
  const arma::uword n = work.y.n_elem;
  if (offset != nullptr && offset->n_elem != n) {
    throw error_debug("The logistic model has an offset of " + std::to_string(offset->n_elem) +
                      " values for " + std::to_string(n) + " units.");
  }
  const double* off = offset != nullptr ? offset->memptr() : nullptr;
  // eta, built in place of the weights, then the weights drawn over it.
  predictor_into_weights(off);
  draw_polya_gamma(*rng, pg_omega);

  // The working response kappa / omega in place of y (and the offset out).
  const double* y = work.y.memptr();
  double* r = work.r.memptr();
  const double* omega = pg_omega.memptr();
  for (arma::uword i = 0; i < n; ++i)
    r[i] += (y[i] - 0.5) / omega[i] - y[i] - (off != nullptr ? off[i] : 0.0);

  // Named effects: proposals scaled by the bound of the Bernoulli information.
  draw_locations(data, 1.0 / priBeta, named_proposals::bernoulli_bound);
  draw_level_covariances();

  if (impute && missing_rows.n_elem > 0) {
    if (missing_rows.max() >= n) {
      throw error_debug("The logistic model's missing units reach unit " +
                        std::to_string(missing_rows.max()) + " of " + std::to_string(n) + ".");
    }
    if (data_likelihood != nullptr) {
      impute_independence(data);
    } else {
      impute_bernoulli(offset);
    }
    fit(imputing.x, missing_rows.n_elem);
    for (arma::uword i = 0; i < missing_rows.n_elem; ++i) imputing.x[i] = work.y[missing_rows[i]];
    write_missing(data, imputing.x);
    update_centering(data);
  }

  // From the unweighted designs: the weights are no part of the model's
  // variances.
  variance_summary(latent_variance);

  if (offset != nullptr)
    for (arma::uword i = 0; i < n; ++i) (*offset)[i] *= std::sqrt(omega[i]);
}

void Logistic::impute_bernoulli(const arma::Col<double>* offset) {
  // The linear predictor of this sweep's draws: kappa / omega - r, without
  // the offset.
  const double* off = offset != nullptr ? offset->memptr() : nullptr;
  for (arma::uword i = 0; i < missing_rows.n_elem; ++i) {
    const arma::uword u = missing_rows[i];
    const double eta =
        (work.y[u] - 0.5) / pg_omega[u] - work.r[u] - (off != nullptr ? off[u] : 0.0);
    work.y[u] = rng->runif() < logistic_probability(eta) ? 1.0 : 0.0;
  }
}

void Logistic::impute_independence(arma::Mat<double>& data) {
  const arma::uword k = missing_rows.n_elem;
  const double p0 = impute_tune.multiplier;
  fit(imputing.x, k);
  arma::Col<double>& x = imputing.x;
  for (arma::uword i = 0; i < k; ++i) x[i] = rng->runif() < p0 ? 1.0 : 0.0;

  // The proposals are written over the data and its centred copy, evaluated,
  // and replaced by the kept values afterwards.
  const int level = static_cast<int>(own_level);
  const arma::Col<double> current = data_likelihood->logLiklihood(data, level);
  arma::Col<double> proposed;
  save_overlay(data);
  try {
    write_missing(data, x);
    update_centering(data);
    proposed = data_likelihood->logLiklihood(data, level);
  } catch (...) {
    restore_overlay(data);
    throw;
  }
  const arma::uword n = work.y.n_elem;
  if (current.n_elem != n || proposed.n_elem != n) {
    restore_overlay(data);
    throw error_debug("The likelihood of the imputed outcome gives " +
                      std::to_string(proposed.n_elem) + " values for " + std::to_string(n) +
                      " units.");
  }

  const double log_one = std::log(p0);
  const double log_zero = std::log(1.0 - p0);
  std::uint64_t accepted = 0;
  for (arma::uword i = 0; i < k; ++i) {
    const arma::uword u = missing_rows[i];
    const double proposal_density = x[i] == 1.0 ? log_one : log_zero;
    const double current_density = work.y[u] == 1.0 ? log_one : log_zero;
    const double d = (proposed[u] - proposal_density) - (current[u] - current_density);
    if (std::log(rng->runif()) <= d) {
      work.y[u] = x[i];
      ++accepted;
    }
  }
  impute_tune.accepted += accepted;
  impute_tune.total += k;
}

}  // namespace sem
}  // namespace velto
