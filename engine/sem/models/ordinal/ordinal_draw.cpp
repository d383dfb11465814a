// One Gibbs sweep of the ordinal probit model, and the ordinal layer's part
// of every ordinal sweep. Given the latent responses y* the model is a normal
// regression with residual variance `residVar`() (or v_i per unit over a
// location-scale core), so the core's coefficient, random-effect and
// covariance steps draw the rest on y*. Once the sizes are known a sweep
// allocates nothing unless the missing categories are imputed against other
// models.
#include "sem/models/ordinal/ordinal.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/error.hpp"
#include "core/random.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/solver.hpp"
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

template <class Core>
const arma::Col<double>* OrdinalCore<Core>::draw_latent_responses(arma::Mat<double>& data) {
  auto& work = this->work;
  const auto& missing_rows = this->missing_rows;
  const bool impute = this->impute;
  this->assemble_design(data);  // y = y*
  this->start_residual(data);   // r = y* - sum_l Z_l u_l - phantom part - block part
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
    const double b = this->beta[k];
    const double* x = work.X.colptr(k);
    for (arma::uword i = 0; i < n; ++i) eta[i] += b * x[i];
  }

  // The units' own latent variances, when the core gives them.
  const arma::Col<double>* v = unit_variances_of(data);
  if (v != nullptr && v->n_elem != n) {
    throw error_debug("The ordinal model has " + std::to_string(v->n_elem) +
                      " latent variances for " + std::to_string(n) + " units.");
  }
  const bool several = thresholds.n_elem >= 2;
  if (several) draw_thresholds(data, sweep.eta, v);

  // Without readers of y* or with the solver, observed units are redrawn
  // exactly every sweep, whether the thresholds moved or not, so that the
  // coefficients never see the same y* twice; missing units every sweep.
  // Against readers without a solver the move carried every y* into the new
  // intervals, and each is then stepped every sweep.
  if (latent_indicator.is_empty()) {
    if (v != nullptr) {
      drawLatent(sweep.eta, *v);
    } else {
      drawLatent(sweep.eta);
    }
    if (impute && !missing_rows.is_empty()) impute_latent(data, sweep.eta, v);
  } else if (this->impute_solver) {
    drawLatentAuto_Cmp(data);
    drawLatentAuto_Mis(data);
  } else {
    threshold_stats.window += thresholds;
    drawLatentMH_Cmp(data, sweep.eta);
    drawLatentMH_Mis(data, sweep.eta);
  }

  if (impute && !missing_rows.is_empty()) write_missing_categories(data);
  if (this->centering_link != nullptr) this->centering_link->update(latent_values, data);

  // r = y* - sum_l Z_l u_l - phantom part - block part again, on the new y*.
  const double* ystar = latent_values.memptr();
  double* yw = work.y.memptr();
  for (arma::uword i = 0; i < n; ++i) {
    yw[i] = ystar[i];
    r[i] += ystar[i];
  }
  return v;
}

template <class Core>
bool OrdinalCore<Core>::draw_thresholds(arma::Mat<double>& data, arma::Col<double>& eta,
                                        const arma::Col<double>* v) {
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
  for (const auto u : this->missing_rows) {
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

  // Other models read y* and no solver gives its conditional: the move
  // carries y* along and those models judge it, the intercept moving as it
  // does where nothing reads y*.
  const bool carried = !latent_indicator.is_empty() && !this->impute_solver;
  if (v != nullptr) {
    // Each unit on its own scale s_i = sqrt(v_i).
    if (sweep.unit_sd.n_elem != n) sweep.unit_sd.set_size(n);
    for (arma::uword i = 0; i < n; ++i) sweep.unit_sd[i] = std::sqrt((*v)[i]);
  }
  bool accepted = false;
  threshold_move::Units units;
  units.category = &category;
  if (!latent_indicator.is_empty() && !carried) {
    // The solver's conditional of each y* holds the readers' information
    // with the model's own: y* is integrated out under it, as the redraw
    // after an accepted move draws it. Its means hold the intercept through
    // the readers too, so the thresholds move alone.
    autosolver::normal& d = this->imputing.fold;
    this->impute_solver->distribution(data, d);
    if (d.mean.n_elem != n || d.variance.n_elem != n) {
      throw error_debug("The solver gives " + std::to_string(d.mean.n_elem) + " means and " +
                        std::to_string(d.variance.n_elem) + " variances for " +
                        std::to_string(n) + " units.");
    }
    if (sweep.unit_sd.n_elem != n) sweep.unit_sd.set_size(n);
    for (arma::uword i = 0; i < n; ++i) sweep.unit_sd[i] = std::sqrt(d.variance[i]);
    units.eta = &d.mean;
    units.sds = &sweep.unit_sd;
    accepted = langevin_thresholds(units, nullptr);
  } else {
    units.eta = &eta;
    if (v != nullptr) {
      units.sds = &sweep.unit_sd;
    } else {
      units.sd = std::sqrt(this->RegressionCore::residVar());
    }
    accepted = carried ? carry_thresholds(data, units, eta) : langevin_thresholds(units, &eta);
  }
  if (!accepted) return false;
  // The move counted each missing unit in its category with its latent value
  // integrated out, so that value is drawn again within the category under
  // the new thresholds, unless the sweep draws it afresh anyway or the move
  // carried it: otherwise it may lie outside, and the next imputation would
  // start from a state the posterior does not hold.
  const bool fresh = !latent_indicator.is_empty() || this->data_likelihood == nullptr;
  if (!fresh && this->impute) {
    const double sd = v != nullptr ? 0.0 : std::sqrt(this->RegressionCore::residVar());
    for (const auto u : this->missing_rows) {
      const arma::uword c = category[u];
      const double s = v != nullptr ? std::sqrt((*v)[u]) : sd;
      double x = eta[u];
      if (c == 0) {
        this->rng->trNormT(x, t[0], s, true);
      } else if (c == T) {
        this->rng->trNormT(x, t[T - 1], s, false);
      } else {
        this->rng->trNormM(x, t[c - 1], t[c], s);
      }
      latent_values[u] = x;
    }
  }
  auto* link = this->centering_link;
  if (link != nullptr && link->thresholds) link->thresholds(thresholds);
  return true;
}

template <class Core>
bool OrdinalCore<Core>::langevin_thresholds(threshold_move::Units& units, arma::Col<double>* eta,
                                            arma::Col<double>* carried) {
  const arma::uword T = thresholds.n_elem;
  const arma::uword n = units.category->n_elem;
  // The intercept moves along the ridge when it is drawn and multiplies the
  // design's first column; beta[0] and eta then follow the shift.
  double precision = 0.0;
  bool shifted = eta != nullptr && this->has_intercept && this->work.X.n_cols >= 1 &&
                 this->work.X.n_rows == n && !this->beta.is_empty() &&
                 intercept_moves(precision);
  if (shifted && !this->held_betas.is_empty()) {
    shifted = false;
    for (const auto b : this->drawn_betas) shifted = shifted || b == 0;
  }
  const arma::Col<double> column(const_cast<double*>(this->work.X.colptr(0)),
                                 shifted ? n : 0, false, true);
  if (shifted) {
    units.column = &column;
    units.coefficient = this->beta[0];
    units.precision = precision / this->RegressionCore::residVar();
  }
  if (!thresh_langevin.started(T, shifted)) thresh_langevin.start(thresholds, shifted, &thresh_tune);
  double shift = 0.0;
  if (carried != nullptr) {
    fit(sweep.from, T);
    std::copy(thresholds.begin(), thresholds.end(), sweep.from.begin());
  }
  const int steps = threshold_move::langevin_steps;
  const int taken =
      thresh_langevin.move(*this->rng, thresh_tune.multiplier, thresholds, units, shift, steps);
  thresh_tune.total += static_cast<std::uint64_t>(steps);
  thresh_tune.accepted += static_cast<std::uint64_t>(taken);
  // The values into the intervals and means the chain reached, before the
  // means follow the shift: those the reader judged at that state.
  if (carried != nullptr && taken > 0) {
    threshold_move::carry(sweep.from, 0.0, thresholds, shift, units, *carried);
  }
  if (shift != 0.0) {
    this->beta[0] += shift;
    double* m = eta->memptr();
    const double* x = column.memptr();
    for (arma::uword i = 0; i < n; ++i) m[i] += shift * x[i];
  }
  const bool accepted = taken > 0;
  return accepted;
}

template <class Core>
void OrdinalCore<Core>::impute_latent(arma::Mat<double>& data, const arma::Col<double>& eta,
                                      const arma::Col<double>* v) {
  const auto& missing_rows = this->missing_rows;
  auto& rng = *this->rng;
  const arma::uword k = missing_rows.n_elem;
  const double sd = v != nullptr ? 0.0 : std::sqrt(this->RegressionCore::residVar());
  if (this->data_likelihood == nullptr) {
    for (const auto u : missing_rows) {
      const double s = v != nullptr ? std::sqrt((*v)[u]) : sd;
      latent_values[u] = eta[u] + s * rng.rnorm();
    }
    return;
  }

  // Random walk against the models that use the outcome. With one residual
  // variance the list's own term reads y*, so the proposals stand in
  // `latent_values` while the candidate is evaluated; with unit variances
  // the model's own density is weighed here and the list is evaluated with
  // y* as it was (its own term then cancels), one step from the units' mean
  // variance.
  fit(sweep.kept, k);
  fit(sweep.values, k);
  const double step =
      this->impute_tune.multiplier * (v != nullptr ? std::sqrt(arma::mean(*v)) : sd);
  for (arma::uword i = 0; i < k; ++i) {
    sweep.kept[i] = latent_values[missing_rows[i]];
    sweep.values[i] = sweep.kept[i] + step * rng.rnorm();
  }
  const int level = static_cast<int>(this->own_level);
  const arma::Col<double> current = this->data_likelihood->logLiklihood(data, level);
  arma::Col<double> proposed;
  this->save_overlay(data);
  const auto put_back = [&]() {
    for (arma::uword i = 0; i < k; ++i) latent_values[missing_rows[i]] = sweep.kept[i];
  };
  try {
    for (arma::uword i = 0; i < k; ++i) latent_values[missing_rows[i]] = sweep.values[i];
    write_missing_categories(data);
    if (this->centering_link != nullptr) this->centering_link->update(latent_values, data);
    if (v != nullptr) put_back();
    proposed = this->data_likelihood->logLiklihood(data, level);
  } catch (...) {
    put_back();
    this->restore_overlay(data);
    throw;
  }
  put_back();
  // No restore on success: the categories of the kept values are written
  // over every proposal, and the link is updated, after this step.
  const arma::uword n = latent_values.n_elem;
  if (current.n_elem != n || proposed.n_elem != n) {
    this->restore_overlay(data);
    throw error_debug("The likelihood of the imputed outcome gives " +
                      std::to_string(proposed.n_elem) + " values for " + std::to_string(n) +
                      " units.");
  }
  std::uint64_t accepted = 0;
  for (arma::uword i = 0; i < k; ++i) {
    const arma::uword u = missing_rows[i];
    double ratio = proposed[u] - current[u];
    if (v != nullptr) {
      ratio += own_log_ratio(sweep.values[i] - eta[u], sweep.kept[i] - eta[u], (*v)[u]);
    }
    // A NaN ratio fails the comparison: the proposal is rejected.
    if (std::log(rng.runif()) <= ratio) {
      latent_values[u] = sweep.values[i];
      ++accepted;
    }
  }
  this->impute_tune.accepted += accepted;
  this->impute_tune.total += k;
}

template <class Core>
void OrdinalCore<Core>::write_missing_categories(arma::Mat<double>& data) {
  // Only the missing units: an observed category is data and never changes.
  const auto& missing_rows = this->missing_rows;
  const arma::uword k = missing_rows.n_elem;
  fit(sweep.codes, k);
  for (arma::uword i = 0; i < k; ++i) sweep.codes[i] = categorize(latent_values[missing_rows[i]]);
  this->write_missing(data, sweep.codes);
}

#define VELTO_ORDINAL_SWEEP(Core)                                                                  \
  template const arma::Col<double>* OrdinalCore<Core>::draw_latent_responses(arma::Mat<double>&);  \
  template bool OrdinalCore<Core>::draw_thresholds(arma::Mat<double>&, arma::Col<double>&,         \
                                                   const arma::Col<double>*);                      \
  template bool OrdinalCore<Core>::langevin_thresholds(threshold_move::Units&, arma::Col<double>*, \
                                                       arma::Col<double>*);                       \
  template void OrdinalCore<Core>::impute_latent(arma::Mat<double>&, const arma::Col<double>&,     \
                                                 const arma::Col<double>*);                        \
  template void OrdinalCore<Core>::write_missing_categories(arma::Mat<double>&);
VELTO_ORDINAL_SWEEP(WeightedCore)
VELTO_ORDINAL_SWEEP(NormalScale)
#undef VELTO_ORDINAL_SWEEP

}  // namespace sem
}  // namespace velto
