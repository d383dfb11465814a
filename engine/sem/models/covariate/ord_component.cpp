/*
 * Keeps an ordinal covariate as latent normal scores cut into categories by thresholds. A sweep
 * moves the thresholds with the latent values integrated out, then redraws each latent value
 * inside its unit's interval, and draws the coefficients from those scores. Imputed latent values
 * enter through setScore, which derives the category from the value. The scores, observed and
 * current_category have to agree for the next threshold move, and assign updates them together.
 */
#include "sem/models/covariate/ord_component.hpp"

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "core/densities.hpp"
#include "core/error.hpp"
#include "sem/framework/threshold_move.hpp"

namespace velto {
namespace sem {

// Shared by all ordinal components and read at each coefficient draw, so a change takes effect
// from the next draw on.
double OrdComponent::gammaPrior = 5.0;

using uword = arma::uword;

OrdComponent::OrdComponent(const arma::Mat<double>& values, std::shared_ptr<Random> random,
                           const int& p, const arma::Col<uword>& missing)
    : Component(values, std::move(random), p, 2),
      missing_rows(missing),
      tuning(1.0, 0, 0, 0.39999999999999997, 0.3, 0.35, 5) {
  if (values.n_cols != 1 || values.n_rows == 0)
    throw error_debug("An ordinal component takes one column of category values, not " +
                      std::to_string(values.n_rows) + " x " + std::to_string(values.n_cols) +
                      ".");
  if (!missing.is_empty() && missing.max() >= values.n_rows)
    throw error_debug("An ordinal component's missing unit lies beyond its values.");
  // Fixed at 1 and never drawn, because the latent scale is not identified by categories.
  residual_variance = 1.0;
  observed = values.col(0);
  // Blank the missing units before the categories are collected, so that their placeholder values
  // cannot create a category or count towards a share.
  observed.elem(missing_rows).fill(arma::datum::nan);
  categories = arma::unique(observed.elem(arma::find_finite(observed)));
  const uword Q = categories.n_elem;
  if (Q < 2)
    throw error_debug("An ordinal component needs two or more observed categories, not " +
                      std::to_string(Q) + ".");

  // Thresholds at the observed cumulative shares, shifted so that t_0 = 0.
  const double n_observed = static_cast<double>(observed.n_elem - missing_rows.n_elem);
  category_rows.resize(Q);
  threshold_values.zeros(Q - 1);
  double cumulative = 0.0;
  for (uword j = 0; j < Q; ++j) {
    // Missing units are NaN here and match no category, so these lists hold observed units only
    // and stay fixed while imputed categories change.
    category_rows[j] = arma::find(observed == categories[j]);
    cumulative += static_cast<double>(category_rows[j].n_elem) / n_observed;
    // The last category has no upper threshold; its cumulative share of 1 would give an infinite
    // one.
    if (j + 1 < Q) threshold_values[j] = iPhi(cumulative, true);
  }
  const double a = threshold_values[0];
  // Shares of 0.2, 0.5 and 0.3 give cuts at -0.84 and 0.52, so a is -0.84 and the thresholds
  // become 0 and 1.37.
  threshold_values -= a;

  current_category.zeros(observed.n_elem);
  // Missing units get index 0 for now. With t_0 fixed and the means unshifted, the probability of
  // category 0 does not depend on the moving thresholds, so they do not affect the first move.
  for (uword i = 0; i < observed.n_elem; ++i) current_category[i] = category_index(observed[i]);
  proposal.zeros(threshold_values.n_elem);

  // With every mean at -a, category 0 keeps its observed share Phi(a).
  const arma::Mat<double> start(observed.n_elem, 1, arma::fill::value(-a));
  drawLatent(start);
  const arma::Mat<double> missing_start(missing_rows.n_elem, 1, arma::fill::value(-a));
  // Must follow drawLatent, which skips missing units while they are NaN. In the example above the
  // start value 0.84 lies in (0, 1.37], so they begin in the middle category.
  setScore(missing_start, missing_rows);
}

uword OrdComponent::category_index(const double& value) const {
  // Exact comparison works because the categories were copied from these same values; NaN equals
  // none of them.
  for (uword j = 0; j < categories.n_elem; ++j)
    if (categories[j] == value) return j;
  return 0;
}

arma::Mat<double> OrdComponent::data() const { return observed; }

void OrdComponent::draw(const arma::Mat<double>& X, const arma::Mat<double>& offset) {
  if (scores.n_cols != 1)
    throw error_debug("An ordinal component draws one score column, not " +
                      std::to_string(scores.n_cols) + ".");
  // The prior goes in as a precision: a variance of 5 becomes 0.2.
  regression_moments(X, offset, 1.0 / gammaPrior);
  normal_coefficients();
}

void OrdComponent::drawLatent(const arma::Mat<double>& means) {
  // The thresholds go first: latent values drawn before the move could lie outside the new
  // intervals.
  moveThresholds(means, false, 0.0, 0.0, nullptr, 1);
  // Redrawn whether the thresholds moved or not, so that the coefficients
  // never see the same latent values twice.
  drawLatentValues(means);
}

double OrdComponent::moveThresholds(const arma::Mat<double>& means, const bool& shifted,
                                    const double& coefficient, const double& precision,
                                    threshold_move::Reader* reader, const int& steps) {
  const uword n = scores.n_rows;
  if (means.n_rows != n || means.n_cols != 1)
    throw error_debug("An ordinal component's latent means are " + std::to_string(means.n_rows) +
                      " x " + std::to_string(means.n_cols) + " for " + std::to_string(n) +
                      " units.");
  // With two categories the only threshold is the fixed 0, so there is nothing to move.
  if (threshold_values.n_elem < 2) return 0.0;
  // A view on the means, so the move allocates nothing.
  const arma::Col<double> eta(const_cast<double*>(means.memptr()), n, false, true);
  // Holds pointers to the local eta and to current_category, so it is valid only during this call.
  threshold_move::Units units;
  units.category = &current_category;
  units.eta = &eta;
  units.sd = std::sqrt(residual_variance);
  units.coefficient = coefficient;
  units.precision = precision;
  units.reader = reader;
  if (!langevin.started(threshold_values.n_elem, shifted))
    langevin.start(threshold_values, shifted, &tuning);
  double shift = 0.0;
  const int taken =
      langevin.move(*random, tuning.multiplier, threshold_values, units, shift, steps);
  // Five steps of which two are accepted add 5 to total and 2 to accepted; tune works from this
  // record.
  tuning.total += static_cast<std::uint64_t>(steps);
  tuning.accepted += static_cast<std::uint64_t>(taken);
  return shift;
}

void OrdComponent::drawLatentValues(const arma::Mat<double>& means) {
  if (means.n_rows != scores.n_rows || means.n_cols != 1)
    throw error_debug("An ordinal component's latent means are " + std::to_string(means.n_rows) +
                      " x " + std::to_string(means.n_cols) + " for " +
                      std::to_string(scores.n_rows) + " units.");
  drawObservedLatent(means.memptr());
}

double OrdComponent::draw_in_interval(const uword& j, const double& mean) const {
  const uword Q = categories.n_elem;
  const double sd = std::sqrt(residual_variance);
  const double* t = threshold_values.memptr();
  // x goes in as the mean and comes back as the draw.
  double x = mean;
  // With Q = 3 and thresholds 0 and 1.37, j = 0 draws below 0, j = 1 between the two and j = 2
  // above 1.37. With Q = 2 the middle branch is never reached.
  if (j == 0) {
    random->trNormT(x, t[0], sd, true);
  } else if (j + 1 == Q) {
    random->trNormT(x, t[Q - 2], sd, false);
  } else {
    random->trNormM(x, t[j - 1], t[j], sd);
  }
  return x;
}

void OrdComponent::drawObservedLatent(const double* mean) {
  const uword Q = categories.n_elem;
  double* s = scores.memptr();
  for (uword j = 0; j < Q; ++j)
    for (const uword i : category_rows[j]) s[i] = draw_in_interval(j, mean[i]);
  // The move held the imputed units in their current categories: their
  // latent values are redrawn there too, or moved thresholds would carry
  // them into another category that no likelihood has judged.
  for (const uword i : missing_rows) {
    // A unit with no category yet, or with a NaN latent value, has no interval to draw from.
    if (std::isnan(observed[i])) continue;
    assign(i, draw_in_interval(current_category[i], mean[i]));
  }
}

uword OrdComponent::interval_of(const double& x) const {
  const uword K = threshold_values.n_elem;
  const double* t = threshold_values.memptr();
  // Compares with a literal 0, so the first threshold has to stay 0. Intervals are closed above:
  // with thresholds 0 and 1.37, x = 1.37 gives 1 and x = 1.38 gives 2. NaN fails every comparison
  // and falls through to K + 1.
  if (x <= 0.0) return 0;
  if (x > t[K - 1]) return K;
  for (uword j = 1; j < K; ++j)
    if (t[j - 1] < x && x <= t[j]) return j;
  return K + 1;
}

double OrdComponent::category_of(const double& x) const {
  const uword j = interval_of(x);
  return j <= threshold_values.n_elem ? categories[j] : arma::datum::nan;
}

arma::Mat<double> OrdComponent::categorize(const arma::Mat<double>& latent) const {
  arma::Mat<double> out(latent.n_rows, 1);
  for (uword i = 0; i < latent.n_rows; ++i) out(i, 0) = category_of(latent(i, 0));
  return out;
}

void OrdComponent::tune() {
  // A single fixed threshold makes no moves, so it has no acceptance rate to tune.
  if (threshold_values.n_elem > 1 && tuning.kind != 1) {
    tuning.tune();
    langevin.retake_curvature();
  }
}

void OrdComponent::assign(const uword& i, const double& x) {
  const uword K = threshold_values.n_elem;
  scores(i, 0) = x;
  const uword j = interval_of(x);
  observed[i] = j <= K ? categories[j] : arma::datum::nan;
  // Index 0 keeps current_category a valid index for a NaN value; the NaN in observed marks the
  // unit as having no category.
  current_category[i] = j <= K ? j : 0;
}

void OrdComponent::setScore(const arma::Mat<double>& values) {
  if (values.n_rows != scores.n_rows || values.n_cols != 1)
    throw error_debug("An ordinal component takes " + std::to_string(scores.n_rows) +
                      " latent values, not " + std::to_string(values.n_rows) + " x " +
                      std::to_string(values.n_cols) + ".");
  // This reassigns the categories of observed units too, while category_rows keeps those from
  // construction. Their values must therefore lie in their own intervals.
  for (uword i = 0; i < values.n_rows; ++i) assign(i, values(i, 0));
}

void OrdComponent::setScore(const arma::Mat<double>& values, const arma::Col<uword>& rows) {
  if (values.n_rows != rows.n_elem || values.n_cols != 1)
    throw error_debug("An ordinal component takes one latent value per listed unit.");
  for (uword r = 0; r < rows.n_elem; ++r) {
    // Checked unit by unit, so rows listed before a bad one have already been assigned when this
    // throws.
    if (rows[r] >= scores.n_rows) throw error_debug("An ordinal component has no such unit.");
    assign(rows[r], values(r, 0));
  }
}

double OrdComponent::pnorm(const double& mean, const double& variance) const {
  const uword Q = categories.n_elem;
  const double sd = std::sqrt(variance);
  // Starts at the highest category and takes off each gap times the chance of lying below it.
  // Categories 1, 2, 3 with thresholds 0 and 1.37, mean 0 and variance 1 give 3 - 0.5 - 0.91 =
  // 1.59.
  double value = categories[Q - 1];
  for (uword k = 0; k + 1 < Q; ++k)
    value -= phi((threshold_values[k] - mean) / sd) * (categories[k + 1] - categories[k]);
  return value;
}

arma::Col<double> OrdComponent::pnorm(arma::Col<double> means, const double& variance) const {
  for (double& m : means) m = pnorm(m, variance);
  return means;
}

unsigned OrdComponent::n_estimated() const {
  // One less for the fixed first threshold; the residual variance is fixed too and not counted.
  // Four categories and two coefficients give 3 + 2 - 1 = 4.
  return threshold_values.n_elem + coefficients.n_elem - 1;
}

void OrdComponent::setThresholds(const arma::Mat<double>& values) {
  if (values.n_elem != threshold_values.n_elem)
    throw error_debug("An ordinal component with " + std::to_string(threshold_values.n_elem) +
                      " thresholds was handed " + std::to_string(values.n_elem) + ".");
  // Scores and categories are left as they are, so the caller must bring the latent values into
  // line with the new thresholds.
  for (uword k = 0; k < values.n_elem; ++k) threshold_values[k] = values[k];
  // A move from here takes its curvature here (a model that hands thresholds
  // over every sweep draws them itself, and this move never runs).
  langevin.retake_curvature();
}

arma::Col<double> OrdComponent::drawMid(arma::Col<double> v, const double& lower,
                                        const double& upper) const {
  const double sd = std::sqrt(residual_variance);
  // Each element serves as its own mean and is then overwritten. v is a copy, so neither the
  // caller's vector nor the scores change.
  for (double& x : v) random->trNormM(x, lower, upper, sd);
  return v;
}

arma::Col<double> OrdComponent::drawTail(arma::Col<double> v, const double& bound,
                                         const bool& below) const {
  const double sd = std::sqrt(residual_variance);
  for (double& x : v) random->trNormT(x, bound, sd, below);
  return v;
}

}  // namespace sem
}  // namespace velto
