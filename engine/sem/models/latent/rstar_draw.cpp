// One Gibbs sweep of the missing-data indicator model and its three draws of
// the latent responses. Once the sizes are known a sweep allocates nothing at
// the data rows unless a solver or likelihood terms are evaluated.
#include <cmath>
#include <string>

#include "core/error.hpp"
#include "core/random.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/solver.hpp"
#include "sem/models/latent/rstar.hpp"

namespace velto {
namespace sem {

namespace {

// Resizes only when the length differs, so repeated sweeps reuse the memory. The contents are not
// cleared: after a resize the values are undefined, and callers must write every element before
// reading one.
inline void fit(arma::Col<double>& v, const arma::uword& n) {
  if (v.n_elem != n) v.set_size(n);
}

}  // namespace

// The order matters. The old R* must be in the r-star columns before the design is assembled,
// because `work.y` is read from them. R* is then redrawn, and the later steps condition on the new
// values, so `work.y` and `work.r` have to be brought up to date before the coefficients are
// drawn.
void Rstar::draw(arma::Mat<double>& data) {
  // The r-star columns carry R* before anything reads them as the outcome.
  if (!rstar_columns.is_empty()) publish(data);
  assemble_design(data);  // y = R*
  start_residual(data);   // r = R* - sum_l Z_l u_l
  const arma::uword n = work.y.n_elem;
  // The loops below walk `latent_values` and `work.y` with the same index, so a differing count
  // must stop the sweep here, before R* is redrawn.
  if (n != latent_values.n_elem) {
    throw error_debug("The missingness model has " + std::to_string(latent_values.n_elem) +
                      " latent responses for " + std::to_string(n) + " units.");
  }

  // mu = R* - r + X beta; r then holds -(mu - X beta) until R* is redrawn.
  fit(sweep.mu, n);
  double* mu = sweep.mu.memptr();
  double* r = work.r.memptr();
  const double* y = work.y.memptr();
  // Splits the random-effect part out of the residual without touching the Z designs again. With
  // R* = 1.5 and r = 1.1 the effects sum to 0.4, so mu starts at 0.4 and r becomes -0.4. If X beta
  // is 0.3, mu ends at 0.7; a new R* of 2.0 later gives r = 2.0 - 0.4 = 1.6.
  for (arma::uword i = 0; i < n; ++i) {
    mu[i] = y[i] - r[i];
    r[i] -= y[i];
  }
  for (arma::uword k = 0; k < work.X.n_cols; ++k) {
    const double b = beta[k];
    const double* x = work.X.colptr(k);
    for (arma::uword i = 0; i < n; ++i) mu[i] += b * x[i];
  }

  // A solver takes precedence over likelihood terms when both are attached. Those two draws
  // publish R* themselves and do not read `sweep.mu`; only the direct draw does, and since it
  // leaves the data alone, it needs the publish that follows it.
  if (impute_solver) {
    drawLatentAuto(data);
  } else if (data_likelihood != nullptr) {
    drawLatentMH(data);
  } else {
    drawLatent(sweep.mu);
    if (!rstar_columns.is_empty()) publish(data);
  }

  // r = R* - sum_l Z_l u_l on the new R*: the partial residual of the
  // coefficient step.
  const double* ystar = latent_values.memptr();
  double* yw = work.y.memptr();
  // `work.y` still holds the R* that was current when the design was assembled, so it is replaced
  // together with the residual; updating one without the other would make them describe different
  // responses.
  for (arma::uword i = 0; i < n; ++i) {
    yw[i] = ystar[i];
    r[i] += ystar[i];
  }
  // The argument is a precision, hence the inverse of the prior variance.
  draw_coefficients(1.0 / priBeta);
  draw_random_effects(data);
  draw_level_covariances();
  variance_summary();
}

void Rstar::drawLatent(const arma::Col<double>& means) {
  if (means.n_elem != latent_values.n_elem) {
    throw error_debug("The latent draw has " + std::to_string(means.n_elem) + " means for " +
                      std::to_string(latent_values.n_elem) + " units.");
  }
  for (const auto i : observed_rows) {
    // `x` goes in as the mean and comes back as the draw. An observed unit with mean 0.8 gets a
    // value from N(0.8, 1) restricted to below 0, however unlikely that side is under its mean.
    double x = means[i];
    rng->trNormT(x, 0.0, 1.0, true);
    latent_values[i] = x;
  }
  for (const auto i : missing_rows) {
    double x = means[i];
    rng->trNormT(x, 0.0, 1.0, false);
    latent_values[i] = x;
  }
}

void Rstar::drawLatentAuto(arma::Mat<double>& data) {
  if (!impute_solver) throw error_debug("No likelihod specified");
  // The solver is evaluated on the data as they stand, so the r-star columns must already hold the
  // current R*; `draw` publishes it first.
  const autosolver::normal d = impute_solver->distribution(data);
  const arma::uword n = latent_values.n_elem;
  if (d.mean.n_elem != n || d.variance.n_elem != n) {
    throw error_debug("The solver gives " + std::to_string(d.mean.n_elem) + " means and " +
                      std::to_string(d.variance.n_elem) + " variances for " + std::to_string(n) +
                      " units.");
  }
  for (const auto i : observed_rows) {
    double x = d.mean[i];
    // The solver reports variances while the truncated draw takes a standard deviation, hence the
    // square root.
    rng->trNormT(x, 0.0, std::sqrt(d.variance[i]), true);
    latent_values[i] = x;
  }
  for (const auto i : missing_rows) {
    double x = d.mean[i];
    rng->trNormT(x, 0.0, std::sqrt(d.variance[i]), false);
    latent_values[i] = x;
  }
  publish(data);
}

void Rstar::drawLatentMH(arma::Mat<double>& data) {
  if (data_likelihood == nullptr) throw error_debug("No likelihod specified");
  const arma::uword n = latent_values.n_elem;
  const int level = static_cast<int>(own_level);

  // Must be evaluated while the r-star columns still hold the current R*. After the publish below,
  // the same call gives the likelihood at the proposals.
  sweep.current = data_likelihood->logLiklihood(data, level);
  if (sweep.current.n_elem != n) {
    throw error_debug("The likelihood terms give " + std::to_string(sweep.current.n_elem) +
                      " values for " + std::to_string(n) + " units.");
  }
  fit(sweep.kept, n);
  const double m = tuning.multiplier;
  // Every unit is proposed at once, and each is later accepted or rejected on its own entry of the
  // likelihood vector. The old value is saved before it is overwritten, since a rejection restores
  // it from `sweep.kept`.
  for (arma::uword i = 0; i < n; ++i) {
    sweep.kept[i] = latent_values[i];
    latent_values[i] += m * rng->rnorm();
  }
  publish(data);
  const arma::Col<double> proposed = data_likelihood->logLiklihood(data, level);
  if (proposed.n_elem != n) {
    throw error_debug("The likelihood terms give " + std::to_string(proposed.n_elem) +
                      " values for " + std::to_string(n) + " units.");
  }

  // The sign of R* is the indicator: a proposal across 0 is never accepted.
  const double minus_infinity = -arma::datum::inf;
  // An alias, not a copy: from here on `sweep.current` holds log-likelihood differences. The
  // random walk is symmetric, so no proposal density enters them.
  arma::Col<double>& d = sweep.current;
  for (arma::uword i = 0; i < n; ++i) d[i] = proposed[i] - d[i];
  for (const auto i : observed_rows)
    if (latent_values[i] > 0.0) d[i] = minus_infinity;
  // Zero counts as observed, so a proposal of exactly 0 is refused here but allowed in the loop
  // above.
  for (const auto i : missing_rows)
    if (latent_values[i] <= 0.0) d[i] = minus_infinity;

  std::uint64_t accepted = 0;
  bool rejected = false;
  for (arma::uword i = 0; i < n; ++i) {
    // A difference of -0.5 is accepted when the uniform draw is at most about 0.607; a difference
    // of 0 or more is accepted whatever the draw.
    if (std::log(rng->runif()) <= d[i]) {  // a NaN difference rejects
      ++accepted;
    } else {
      latent_values[i] = sweep.kept[i];
      rejected = true;
    }
  }
  // The record counts units, not sweeps: 200 units with 60 acceptances add 200 and 60.
  tuning.total += n;
  tuning.accepted += accepted;
  // When every proposal was accepted, the columns already hold the final R*.
  if (!rejected) return;
  if (own_level > 0) {
    publish(data);
    return;
  }
  // At the data rows only the rejected units are put back.
  for (const auto column : rstar_columns) {
    double* out = data.colptr(column);
    for (arma::uword i = 0; i < n; ++i)
      if (out[i] != latent_values[i]) out[i] = latent_values[i];
  }
}

// Only column 0 is read as means and overwritten with draws; further columns pass through
// unchanged. `values` is taken by value, so the caller's matrix stays as it was unless it is moved
// in.
arma::Mat<double> Rstar::drawTail(arma::Mat<double> values, const double& bound,
                                  const bool& below) const {
  for (arma::uword i = 0; i < values.n_rows; ++i) rng->trNormT(values(i, 0), bound, 1.0, below);
  return values;
}

arma::Mat<double> Rstar::drawTail(arma::Mat<double> values, const arma::Col<double>& variances,
                                  const double& bound, const bool& below) const {
  // A longer vector of variances is accepted and its surplus ignored; a shorter one would be read
  // past its end.
  if (variances.n_elem < values.n_rows) {
    throw error_debug("The tail draw has " + std::to_string(variances.n_elem) +
                      " variances for " + std::to_string(values.n_rows) + " values.");
  }
  for (arma::uword i = 0; i < values.n_rows; ++i)
    rng->trNormT(values(i, 0), bound, std::sqrt(variances[i]), below);
  return values;
}

void Rstar::publish(arma::Mat<double>& data) const {
  // All columns are checked before one is written, so a bad index leaves the data unchanged.
  for (const auto column : rstar_columns) {
    if (column >= data.n_cols) {
      throw error_debug("The r-star column " + std::to_string(column) +
                        " lies beyond a data matrix of " + std::to_string(data.n_cols) +
                        " columns.");
    }
  }
  if (rstar_columns.is_empty()) return;
  if (own_level == 0) {
    if (data.n_rows != latent_values.n_elem) {
      throw error_debug("The model has " + std::to_string(latent_values.n_elem) +
                        " latent responses for " + std::to_string(data.n_rows) + " data rows.");
    }
    for (const auto column : rstar_columns) {
      double* out = data.colptr(column);
      for (arma::uword i = 0; i < data.n_rows; ++i) out[i] = latent_values[i];
    }
    return;
  }
  // Above the data rows every record takes its unit's value.
  const arma::Col<arma::uword>& unit = unit_of_rows(data);
  for (const auto column : rstar_columns) {
    double* out = data.colptr(column);
    // With units {0, 0, 1} and R* = {-0.4, 1.2} the three rows receive -0.4, -0.4 and 1.2.
    for (arma::uword i = 0; i < data.n_rows; ++i) out[i] = latent_values[unit[i]];
  }
}

}  // namespace sem
}  // namespace velto
