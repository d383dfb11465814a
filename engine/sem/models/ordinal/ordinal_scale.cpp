// The location-scale ordinal model: construction, its sweep, likelihoods and
// reported values. The latent responses are the ordinal layer's; the unit
// variances, factors and shared-parameter records the location-scale normal
// model's, on y*.
#include "sem/models/ordinal/ordinal_scale.hpp"

#include <cmath>
#include <string>

#include "core/densities.hpp"
#include "core/error.hpp"
#include "core/variable_type.hpp"
#include "sem/models/core/regression_core_detail.hpp"

namespace velto {
namespace sem {

// Runs the probit model with a separate latent variance for each unit. A sweep draws y* first,
// inverts the unit variances into precisions, weights the coefficient and random-effect steps with
// them, and only then updates the variance model from the new residuals. `scale.variance` and
// `scale.precision` are scratch shared between these steps, so their order matters. Start values
// pass through the normal part before the latent responses are drawn, because those are centred on
// the starting intercept. The constructor initialises `estimator::Outcome` itself because that is
// a virtual base, which the most derived class must construct.
OrdinalScale::OrdinalScale(const Estimator* owner,
                           const arma::Col<unsigned long long>& missing_rows,
                           const arma::Col<double>& outcome, const unsigned& outcome_column,
                           const estimator::index_column& predictor_columns,
                           const std::vector<estimator::compute>& predictor_computes,
                           const std::vector<estimator::index_column>& level_columns,
                           const std::vector<std::vector<estimator::compute>>& level_computes,
                           const std::vector<estimator::index_column>& phantom_columns,
                           const unsigned& n_levels, const unsigned& own_level,
                           const estimator::cluster& clusters, const int* priors,
                           const bool& draw_resid, const bool& has_intercept,
                           const std::vector<unsigned>& random_intercepts)
    : estimator::Outcome(owner, data::ordinal, estimator::index_column{outcome_column},
                         predictor_columns, predictor_computes, level_columns, level_computes,
                         phantom_columns, n_levels, own_level, !missing_rows.is_empty()),
      OrdinalCore<NormalScale>(outcome, missing_rows, clusters, priors, draw_resid,
                               has_intercept, random_intercepts) {
  // The refusals and factors of the location-scale forms speak of the
  // ordinal model.
  class_name = "Ordinal";
  // On the probit scale until the first sweep: the start's phantom refresh
  // reads it.
  mean_resid_var = 1.0;
}

// The returned pointer refers to the model's scratch, so the next call overwrites what an earlier
// caller still holds.
const arma::Col<double>* OrdinalScale::unit_variances_of(const arma::Mat<double>& data) {
  unit_variances(data, scale.variance);
  return &scale.variance;
}

void OrdinalScale::draw(arma::Mat<double>& data) {
  const arma::Col<double>& v = *draw_latent_responses(data);
  const arma::uword n = v.n_elem;
  if (scale.precision.n_elem != n) scale.precision.set_size(n);
  // The precisions are fixed here for the whole sweep: a unit with variance 4 enters the steps
  // below with weight 0.25. The variance model drawn later doesn't change them until the next
  // sweep.
  for (arma::uword i = 0; i < n; ++i) scale.precision[i] = 1.0 / v[i];
  // Flat prior: the units' precisions weight the rows.
  draw_coefficients_weighted(scale.precision, 1.0, weighted_cross_products());
  for (std::size_t l = 0; l < work.Z.size(); ++l) {
    if (detail::level_is_named(*this, l)) throw error_debug("Not implemented yet");
    if (work.Z[l].n_cols > 0) draw_random_weighted(l, scale.precision, 1.0);
  }
  // Comes after the loop because the covariances are drawn given the random effects of this sweep.
  draw_level_covariances();
  // The latent residuals under every current term.
  draw_variance_model(data);
  scale.imputed = false;
  scale_summary(data);
}

// Not a vector that `addStarts` accepts: it also carries the quartiles and mean of the unit
// variances, for which there are no starting values.
arma::Col<double> OrdinalScale::params() const {
  return arma::join_cols(NormalScale::params(), thresholds);
}

void OrdinalScale::addStarts(const arma::Col<double>& starts) {
  const arma::uword T = thresholds.n_elem;
  arma::uword length = beta.n_elem + T;
  // A symmetric matrix contributes its lower triangle. Two coefficients, three thresholds and one
  // 2 x 2 covariance need 2 + 3 + 3 = 8 values.
  for (const auto& S : level_covariances) length += S.n_rows * (S.n_rows + 1) / 2;
  if (starts.n_elem != length) {
    throw error_debug("Starting values have " + std::to_string(starts.n_elem) +
                      " elements; the ordinal model needs " + std::to_string(length) + ".");
  }
  // The thresholds sit at the end, so the normal part gets everything before them. It must run
  // first: `start_latent` reads the intercept from `beta`.
  NormalScale::addStarts(starts.head(length - T));
  // Passing a standard deviation makes `start_latent` use it for observed and missing units alike,
  // instead of asking for a single residual variance, which this model doesn't have.
  const double one = 1.0;
  start_latent(starts.tail(T), &one);
}

arma::Col<double> OrdinalScale::logLiklihood(const arma::Mat<double>& data,
                                             const int& level) const {
  if (multi) return unit_logLiklihood(data, level);
  return NormalScale::logLiklihood(data, level);
}

arma::Col<double> OrdinalScale::marginal_logLiklihood(const arma::Mat<double>& data) const {
  if (multi) return unit_marginal_logLiklihood(data);
  return NormalScale::marginal_logLiklihood(data);
}

arma::Mat<double> OrdinalScale::predicted(const arma::Mat<double>& data) const {
  arma::Mat<double> buffer;
  const arma::Mat<double>& rows = model_rows(data, buffer);
  arma::Col<double> mu = compute_predicted(rows);
  // With one threshold, at 0, the upper category has probability P(y* > 0), so the predictor is
  // divided by the unit's own standard deviation: mu = 1 and v = 4 give Phi(0.5), about 0.69. The
  // size check protects the indexing of `v`.
  if (thresholds.n_elem < 2) {
    const arma::Col<double> v = residVar(rows);
    if (v.n_elem != mu.n_elem) {
      throw error_debug("The model has " + std::to_string(v.n_elem) + " latent variances for " +
                        std::to_string(mu.n_elem) + " units.");
    }
    for (arma::uword i = 0; i < mu.n_elem; ++i) mu[i] = phi(mu[i] / std::sqrt(v[i]));
  }
  if (own_level == 0) return mu;
  // Predictions are computed once per unit and then repeated for the data rows belonging to it.
  return arma::Mat<double>(mu.elem(unit_of_rows(data)));
}

estimator::constraint OrdinalScale::constraint(const parameter_type& kind, const unsigned& index,
                                               const unsigned& second) {
  estimator::constraint out = NormalScale::constraint(kind, index, second);
  // Only the first function of the normal model's record is replaced, so that record must hold at
  // least one. The lambda captures `this`; the record must not be used after the model is gone.
  if (kind == param_loading && second <= own_level) {
    out.funcs.front() = [this](const double& value, const arma::Mat<double>& data) {
      return RegressionCore::compute_LL_correlation(value, data);
    };
  }
  return out;
}

OrdinalScale::inv_gamma_factor OrdinalScale::distributionFunc(const distribution_type&) const {
  throw error_debug("Cannot obtain distribution for Ordinal variables.");
}

}  // namespace sem
}  // namespace velto
