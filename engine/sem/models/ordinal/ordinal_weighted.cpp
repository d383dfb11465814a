// The weighted binary probit model: construction, its weighted sweep steps,
// likelihoods and wiring. The latent responses are the ordinal model's.
#include "sem/models/ordinal/ordinal_weighted.hpp"

#include <cmath>
#include <string>

#include "core/densities.hpp"
#include "core/error.hpp"
#include "core/variable_type.hpp"
#include "sem/framework/autosolver/normal.hpp"

namespace velto {
namespace sem {

namespace {

// Fits a binary probit in which each unit counts according to its sampling weight. The latent
// responses are drawn as in the plain model, without weights; these enter afterwards, in the
// coefficient, random-effect and covariance steps, all given the same residual variance.
// Likelihoods start from the plain model's unit values and are weighted while being summed into
// clusters. `sampling_weights` is a view checked once at construction, so the arrays behind it
// must stay alive and keep their sizes. Requests with no weighted counterpart are refused, and
// this message serves both places that refuse named random effects.
const char* const no_named_random_effects =
    "ERROR: Cannot use named random effects with probability weights.";

}  // namespace

// `estimator::Outcome` is a virtual base, so it is built from the arguments given here and the
// ones `Ordinal` would pass to it are ignored. The two argument lists should be kept in step.
OrdinalWeighted::OrdinalWeighted(
    const Estimator* owner, const arma::Col<unsigned long long>& missing_rows,
    const arma::Col<double>& outcome, const unsigned& outcome_column,
    const estimator::index_column& predictor_columns,
    const std::vector<estimator::compute>& predictor_computes,
    const std::vector<estimator::index_column>& level_columns,
    const std::vector<std::vector<estimator::compute>>& level_computes,
    const std::vector<estimator::index_column>& phantom_columns, const unsigned& n_levels,
    const unsigned& own_level, const estimator::cluster& clusters, const int* priors,
    const bool& draw_resid, const bool& has_intercept,
    const std::vector<unsigned>& random_intercepts, const estimator::weight& weights)
    : estimator::Outcome(owner, data::ordinal, estimator::index_column{outcome_column},
                         predictor_columns, predictor_computes, level_columns, level_computes,
                         phantom_columns, n_levels, own_level, !missing_rows.is_empty()),
      Ordinal(owner, missing_rows, outcome, outcome_column, predictor_columns, predictor_computes,
              level_columns, level_computes, phantom_columns, n_levels, own_level, clusters,
              priors, draw_resid, has_intercept, random_intercepts),
      sampling_weights(weights) {
  name_ = "OrdinalWeighted";
  // Random effects are always drawn directly: no per-level Metropolis records.
  level_tunes.clear();
  check_weights(sampling_weights);
}

void OrdinalWeighted::draw(arma::Mat<double>& data) {
  if (thresholds.n_elem > 1) throw error_debug("Only binary variables for probability weights.");
  draw_latent_responses(data);
  const double v = residVar();
  // The last argument is a prior precision, so `priBeta` is on the variance scale: 100 would give
  // 0.01. `OrdinalScale` leaves it out for a flat prior.
  draw_coefficients_weighted(*sampling_weights.combined, v, cross_products::fixed_weights,
                             1.0 / priBeta);
  for (std::size_t l = 0; l < work.Z.size(); ++l) {
    // Levels whose design has no columns have nothing to draw. Each other level takes its own
    // weight column, since the weights differ by level.
    if (work.Z[l].n_cols > 0) draw_random_weighted(l, weight_column(sampling_weights, l), v);
  }
  draw_level_covariances_weighted(sampling_weights);
  variance_summary();
}

void OrdinalWeighted::addIndicator(const estimator::index_column& list,
                                   const estimator::indicator_type& kind) {
  if (kind == estimator::indicator_random) throw error(no_named_random_effects);
  Ordinal::addIndicator(list, kind);
}

void OrdinalWeighted::addLL(estimator::likelihood* list, const estimator::likelihood_type& type) {
  if (type == estimator::likelihood_random) throw error(no_named_random_effects);
  // `type` is not passed on: whatever isn't refused above is registered as a data likelihood.
  Ordinal::addLL(list, estimator::likelihood_data);
}

arma::Col<double> OrdinalWeighted::logLiklihood(const arma::Mat<double>& data,
                                                const int& level) const {
  // In a block the zeros of the plain model: the block answers.
  const int own = static_cast<int>(own_level);
  if (multi) return Ordinal::logLiklihood(data, level);
  // The plain model is asked for values at its own level, not at `level`, because weights can only
  // be applied before summing. Units with -1 and -2 and weights 2 and 0.5 give a cluster value of
  // -2 - 1 = -3.
  return weighted_cluster_sums(Ordinal::logLiklihood(data, own), level, sampling_weights);
}

arma::Col<double> OrdinalWeighted::marginal_logLiklihood(const arma::Mat<double>&) const {
  return no_marginal();
}

// The first argument is ignored. The density is taken at the variance the model currently holds,
// so a caller comparing two variances has to set each one before calling.
double OrdinalWeighted::residVarAR(const double&, const arma::Mat<double>& data) const {
  return weighted_residual_density(data, sampling_weights);
}

arma::Mat<double> OrdinalWeighted::predicted(const arma::Mat<double>& data) const {
  arma::Mat<double> buffer;
  arma::Col<double> eta = compute_predicted(model_rows(data, buffer));
  if (thresholds.n_elem < 2) {
    // Converted while still one value per unit, before the expansion to rows. Unlike in
    // `OrdinalScale` there is no division by a standard deviation, so the latent scale is taken as
    // 1: eta = 0 gives 0.5.
    for (double& x : eta) x = phi(x);
  }
  if (own_level == 0) return eta;
  return arma::Mat<double>(eta.elem(unit_of_rows(data)));
}

void OrdinalWeighted::addTransform(const evaluate::pair& transform) {
  // The identity is accepted without recording anything, so callers may pass it unconditionally.
  if (transform.identity) return;
  throw error("ERROR: Cannot perform transformations on OrdinalWeighted Variables.");
}

}  // namespace sem
}  // namespace velto
