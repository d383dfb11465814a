// The weighted factor model: construction and one Gibbs sweep; the
// likelihoods and conjugate factors are the weighted normal model's under
// the factor's names.
#include "sem/models/factor/factor_weighted.hpp"

#include <utility>

#include "core/error.hpp"
#include "core/variable_type.hpp"
#include "sem/framework/autosolver/normal.hpp"

namespace velto {
namespace sem {

namespace {

// Shared by the three `distributionFunc` overloads, so that a refusal names this model and not the
// weighted normal one that does the work.
const char* const no_factor = "Unable to get autosolver function for FactorWeighted.";

}  // namespace

FactorWeighted::FactorWeighted(const Estimator* owner, const unsigned& column,
                               const estimator::index_column& predictor_columns,
                               const std::vector<estimator::compute>& predictor_computes,
                               const std::vector<estimator::index_column>& level_columns,
                               const std::vector<std::vector<estimator::compute>>& level_computes,
                               const std::vector<estimator::index_column>& phantom_columns,
                               const unsigned& n_levels, const unsigned& own_level,
                               const estimator::cluster& clusters, const int* priors,
                               const bool& draw_resid, const bool& has_intercept,
                               const std::vector<unsigned>& random_intercepts,
                               const estimator::weight& weights)
    : estimator::Outcome(owner, data::latent, estimator::index_column{column}, predictor_columns,
                         predictor_computes, level_columns, level_computes, phantom_columns,
                         n_levels, own_level, true),
      FactorCore<NormalWeighted>(clusters, priors, draw_resid, has_intercept, random_intercepts) {
  // The weights are a member of the base, so they are set in the body once the bases exist. The
  // check runs on the stored weights and before any sweep, as `draw` dereferences `combined`
  // without a test of its own.
  sampling_weights = weights;
  check_weights(sampling_weights);
}

// The steps of the factor's sweep in its order, each sum weighted; with
// every weight 1 the same draws as the factor model's Metropolis road.
void FactorWeighted::draw(arma::Mat<double>& data) {
  assemble_design(data);
  start_residual(data);
  // The weights are set at construction and the sweep does not change them, unlike the precisions
  // of `FactorScale`, which are computed anew in each draw.
  draw_coefficients_weighted(*sampling_weights.combined, residVar(), cross_products::fixed_weights);
  for (std::size_t l = 0; l < work.Z.size(); ++l) {
    // A level without random-effect columns is skipped: with 0 columns at the first level and 2 at
    // the second, only l = 1 is drawn. Each level brings its own weights, while the residual
    // variance is common to all.
    if (work.Z[l].n_cols > 0) draw_random_weighted(l, level_weight(l), residVar());
  }
  // The residual variance is that of the residual with the phantom part in it.
  if (!work.o.empty()) work.r += work.o;
  // One call covers models with and without phantom variables, where `Factor` chooses between two.
  // It has to follow the addition of `work.o` above, and block members skip it.
  if (draw_resid && !multi) draw_residual_variance_weighted(data, true);
  draw_level_covariances_weighted(sampling_weights);
  // False closes the slice road, so without a solver the column takes Metropolis steps even when
  // the run asks for slice sampling. No step SDs are passed, so the step comes from the residual
  // variance.
  draw_latent_column(data, false);
  variance_summary();
}

void FactorWeighted::addIndicator(const estimator::index_column& list,
                                  const estimator::indicator_type& kind) {
  // Unlike `Factor`, this model also takes the list for random effects; other kinds are dropped
  // without an error.
  if (kind == estimator::indicator_coefficients || kind == estimator::indicator_random) {
    NormalWeighted::addIndicator(list, kind);
  }
}

estimator::constraint FactorWeighted::constraint(const parameter_type& kind,
                                                 const unsigned& index, const unsigned& second) {
  return weighted_constraint(kind, index, second, "Unrecognized constraint for Factor model.");
}

void FactorWeighted::addDist(std::shared_ptr<autosolver::solver<autosolver::normal>> solver,
                             const distribution_type& kind) {
  // Tested before the assignment, so a refused kind does not replace the current solver.
  if (kind != plain_predictor) throw error_debug("Unable to set autosolver for FactorWeighted.");
  impute_solver = std::move(solver);
}

FactorWeighted::normal_factor FactorWeighted::distributionFunc(
    const distribution_type& kind, const autosolver::solution& solution, const int& level) const {
  return weighted_normal_factor(kind, solution, level, no_factor);
}

FactorWeighted::normal_1D_factor FactorWeighted::distributionFunc(
    const distribution_type& kind, const autosolver::solution& solution) const {
  return weighted_normal_1D_factor(kind, solution, no_factor);
}

FactorWeighted::inv_gamma_factor FactorWeighted::distributionFunc(
    const distribution_type& kind) const {
  return weighted_inv_gamma_factor(kind, no_factor);
}

autosolver::normal FactorWeighted::_dist_phantom_d1(const arma::Mat<double>& rows,
                                                    const autosolver::normal& in,
                                                    const unsigned& k, const int& level) const {
  // Goes through the shared factor step, which refuses another level or an empty conditional
  // before it hands over to the weighted normal core.
  return factor_phantom_d1(rows, in, k, level);
}

}  // namespace sem
}  // namespace velto
