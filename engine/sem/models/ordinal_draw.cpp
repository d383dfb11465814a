// One Gibbs sweep of the ordinal probit model. Given the latent responses y*
// the model is a normal regression with residual variance `residVar`(), so
// the core's coefficient, random-effect and covariance steps draw the rest on
// y*. Once the sizes are known a sweep allocates nothing unless the missing
// categories are imputed against other models.
#include "sem/models/ordinal.hpp"

#include <cmath>
#include <cstdint>
#include <string>

#include "core/error.hpp"
#include "core/random.hpp"
#include "sem/framework/threshold_move.hpp"

namespace velto {
namespace sem {

namespace {

inline void fit(arma::Col<double>& v, const arma::uword& n) {
  if (v.n_elem != n) v.set_size(n);
}

}  // namespace

void Ordinal::draw(arma::Mat<double>& data) {
  draw_latent_responses(data);
  draw_coefficients(1.0 / priBeta);
  draw_random_effects(data);
  draw_level_covariances();
  variance_summary();
}

void Ordinal::draw_latent_responses(arma::Mat<double>& data) {
  assemble_design(data);  // y = y*
  start_residual(data);   // r = y* - sum_l Z_l u_l - phantom part - block part
  const arma::uword n = work.y.n_elem;
  if (n != latent_values.n_elem) {
    throw error_debug("The ordinal model has " + std::to_string(latent_values.n_elem) +
                      " latent responses for " + std::to_string(n) + " units.");
  }
  if (!missing_rows.is_empty() && missing_rows.max() >= n) {
    throw error_debug("The ordinal model's missing units reach unit " +
                      std::to_string(missing_rows.max()) + " of " + std::to_string(n) + ".");
  }

  // eta = y* - r + X beta; r then holds -(eta - X beta) until y* is redrawn.
  fit(sweep.eta, n);
  double* eta = sweep.eta.memptr();
  double* r = work.r.memptr();
  const double* y = work.y.memptr();
  for (arma::uword i = 0; i < n; ++i) {
    eta[i] = y[i] - r[i];
    r[i] -= y[i];
  }
  for (arma::uword k = 0; k < work.X.n_cols; ++k) {
    const double b = beta[k];
    const double* x = work.X.colptr(k);
    for (arma::uword i = 0; i < n; ++i) eta[i] += b * x[i];
  }

  const bool several = thresholds.n_elem >= 2;
  const bool moved = several ? draw_thresholds(sweep.eta) : true;

  // Observed units are redrawn when their intervals moved (always with one
  // threshold); missing units every sweep.
  if (latent_indicator.is_empty()) {
    if (moved) drawLatent(sweep.eta);
    if (impute && !missing_rows.is_empty()) impute_latent(data, sweep.eta);
  } else if (impute_solver) {
    if (moved) drawLatentAuto_Cmp(data);
    drawLatentAuto_Mis(data);
  } else {
    threshold_stats.window += thresholds;
    if (moved) drawLatentMH_Cmp(data, sweep.eta);
    drawLatentMH_Mis(data, sweep.eta);
  }

  if (impute && !missing_rows.is_empty()) write_missing_categories(data);
  if (centering_link != nullptr) centering_link->update(latent_values, data);

  // r = y* - sum_l Z_l u_l - phantom part - block part again, on the new y*.
  const double* ystar = latent_values.memptr();
  double* yw = work.y.memptr();
  for (arma::uword i = 0; i < n; ++i) {
    yw[i] = ystar[i];
    r[i] += ystar[i];
  }
}

bool Ordinal::draw_thresholds(const arma::Col<double>& eta) {
  const arma::uword n = latent_values.n_elem;
  const arma::uword T = thresholds.n_elem;
  arma::Col<arma::uword>& category = sweep.category;
  if (!sweep.categories_ready || category.n_elem != n) {
    category.zeros(n);
    for (arma::uword k = 0; k < category_rows.size(); ++k)
      for (const arma::uword i : category_rows[k]) category[i] = k;
    sweep.categories_ready = true;
  }
  // A missing unit counts in the category its current latent value lies in;
  // a value on an inner threshold or NaN lies in none.
  const double* t = thresholds.memptr();
  for (const auto u : missing_rows) {
    const double x = latent_values[u];
    arma::uword c = 0;
    if (x <= 0.0) {
      c = 0;
    } else if (x > t[T - 1]) {
      c = T;
    } else {
      c = T + 1;
      for (arma::uword k = 0; k + 1 < T; ++k) {
        if (t[k] < x && x < t[k + 1]) {
          c = k + 1;
          break;
        }
      }
      if (c > T) throw error_debug("ERROR: Unable to categorize latent value.");
    }
    category[u] = c;
  }

  const double step = std::sqrt(thresh_tune.multiplier / static_cast<double>(n));
  const bool accepted = threshold_move::move(*rng, thresholds, sweep.proposal, step, category,
                                             eta, std::sqrt(residVar()));
  ++thresh_tune.total;
  if (!accepted) return false;
  ++thresh_tune.accepted;
  if (centering_link != nullptr && centering_link->thresholds) centering_link->thresholds(thresholds);
  return true;
}

void Ordinal::impute_latent(arma::Mat<double>& data, const arma::Col<double>& eta) {
  const arma::uword k = missing_rows.n_elem;
  const double sd = std::sqrt(residVar());
  if (data_likelihood == nullptr) {
    for (const auto u : missing_rows) latent_values[u] = eta[u] + sd * rng->rnorm();
    return;
  }

  // Random walk against the models that use the outcome; the model's own
  // term reads y*, so the proposals stand in `latent_values` while the
  // candidate is evaluated.
  fit(sweep.kept, k);
  fit(sweep.values, k);
  const double step = impute_tune.multiplier * sd;
  for (arma::uword i = 0; i < k; ++i) {
    sweep.kept[i] = latent_values[missing_rows[i]];
    sweep.values[i] = sweep.kept[i] + step * rng->rnorm();
  }
  const int level = static_cast<int>(own_level);
  const arma::Col<double> current = data_likelihood->logLiklihood(data, level);
  arma::Col<double> proposed;
  save_overlay(data);
  try {
    for (arma::uword i = 0; i < k; ++i) latent_values[missing_rows[i]] = sweep.values[i];
    write_missing_categories(data);
    if (centering_link != nullptr) centering_link->update(latent_values, data);
    proposed = data_likelihood->logLiklihood(data, level);
  } catch (...) {
    for (arma::uword i = 0; i < k; ++i) latent_values[missing_rows[i]] = sweep.kept[i];
    restore_overlay(data);
    throw;
  }
  for (arma::uword i = 0; i < k; ++i) latent_values[missing_rows[i]] = sweep.kept[i];
  // No restore on success: the categories of the kept values are written
  // over every proposal, and the link is updated, after this step.
  const arma::uword n = latent_values.n_elem;
  if (current.n_elem != n || proposed.n_elem != n) {
    restore_overlay(data);
    throw error_debug("The likelihood of the imputed outcome gives " +
                      std::to_string(proposed.n_elem) + " values for " + std::to_string(n) +
                      " units.");
  }
  std::uint64_t accepted = 0;
  for (arma::uword i = 0; i < k; ++i) {
    const arma::uword u = missing_rows[i];
    if (std::log(rng->runif()) <= proposed[u] - current[u]) {
      latent_values[u] = sweep.values[i];
      ++accepted;
    }
  }
  impute_tune.accepted += accepted;
  impute_tune.total += k;
}

void Ordinal::write_missing_categories(arma::Mat<double>& data) {
  // Only the missing units: an observed category is data and never changes.
  const arma::uword k = missing_rows.n_elem;
  fit(sweep.codes, k);
  for (arma::uword i = 0; i < k; ++i) sweep.codes[i] = categorize(latent_values[missing_rows[i]]);
  write_missing(data, sweep.codes);
}

}  // namespace sem
}  // namespace velto
