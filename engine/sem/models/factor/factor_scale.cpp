// The location-scale factor model: construction and one Gibbs sweep; its
// variance link, likelihoods, factors and reports are the location-scale
// normal model's under the factor's name.
#include "sem/models/factor/factor_scale.hpp"

#include <cmath>

#include "core/error.hpp"
#include "core/variable_type.hpp"

namespace velto {
namespace sem {

FactorScale::FactorScale(const Estimator* owner, const unsigned& column,
                         const estimator::index_column& predictor_columns,
                         const std::vector<estimator::compute>& predictor_computes,
                         const std::vector<estimator::index_column>& level_columns,
                         const std::vector<std::vector<estimator::compute>>& level_computes,
                         const std::vector<estimator::index_column>& phantom_columns,
                         const unsigned& n_levels, const unsigned& own_level,
                         const estimator::cluster& clusters, const int* priors,
                         const bool& draw_resid, const bool& has_intercept,
                         const std::vector<unsigned>& random_intercepts)
    : estimator::Outcome(owner, data::latent, estimator::index_column{column}, predictor_columns,
                         predictor_computes, level_columns, level_computes, phantom_columns,
                         n_levels, own_level, true),
      FactorCore<NormalScale>(clusters, priors, draw_resid, has_intercept, random_intercepts) {
  class_name = "FactorScale";
}

void FactorScale::draw(arma::Mat<double>& data) {
  assemble_design(data);
  start_residual(data);
  // The units' variances under the variance coefficients as the draw finds them.
  row_variances(data);
  draw_coefficients_weighted(scale.precision, 1.0, weighted_cross_products());
  for (std::size_t l = 0; l < work.Z.size(); ++l) {
    if (work.Z[l].n_cols > 0) draw_random_weighted(l, scale.precision, 1.0);
  }
  if (!work.o.empty()) work.r += work.o;
  draw_level_covariances();
  draw_variance_model(data);
  scale.imputed = false;
  if (!impute_solver) {
    // The column's steps under the updated variances: the slice sampler with
    // each unit's own, Metropolis with one step from their mean.
    unit_variances(data, scale.impute_variance);
    scale.imputed = true;
    const arma::uword n = scale.impute_variance.n_elem;
    if (unit_sd_.n_elem != n) unit_sd_.set_size(n);
    if (estimator::Outcome::ess_sampler) {
      for (arma::uword i = 0; i < n; ++i) unit_sd_[i] = std::sqrt(scale.impute_variance[i]);
    } else {
      unit_sd_.fill(n == 0 ? 0.0 : std::sqrt(arma::mean(scale.impute_variance)));
    }
  }
  // A location-scale block gives each unit its variance: the slice road
  // stays open to a block member.
  draw_latent_column(data, true, impute_solver ? nullptr : unit_sd_.memptr(), true);
  scale_summary(data);
}

void FactorScale::addIndicator(const estimator::index_column& list,
                               const estimator::indicator_type& kind) {
  if (kind == estimator::indicator_coefficients) RegressionCore::addIndicator(list, kind);
}

arma::Col<double> FactorScale::logLiklihood(const arma::Mat<double>& data,
                                            const int& level) const {
  if (multi) return unit_logLiklihood(data, level);
  return NormalScale::logLiklihood(data, level);
}

arma::Col<double> FactorScale::marginal_logLiklihood(const arma::Mat<double>& data) const {
  if (multi) return unit_marginal_logLiklihood(data);
  return NormalScale::marginal_logLiklihood(data);
}

}  // namespace sem
}  // namespace velto
