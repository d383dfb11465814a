#ifndef VELTO_SEM_MODELS_ORDINAL_WEIGHTED_HPP
#define VELTO_SEM_MODELS_ORDINAL_WEIGHTED_HPP

#include <armadillo>

#include <memory>
#include <vector>

#include "sem/framework/weights.hpp"
#include "sem/models/ordinal/ordinal.hpp"

namespace velto {
namespace sem {

/// The probit model of a binary outcome of a survey with sampling weights:
/// the ordinal model with its single threshold at 0, whose coefficient,
/// random-effect and covariance steps weight each unit's contribution to
/// their cross-products and sums of squares (counts stay unweighted). Random
/// effects are drawn directly; named random effects are refused.
///
/// Weights used, as by `sem::NormalWeighted`: `combined` in the coefficient
/// step and the residual-variance density; `level_weights`[l] for the rows
/// of level l's random-effect design and the cluster sums of the likelihood;
/// `level_weights`[l + 1] in level l's covariance step.
class OrdinalWeighted : public Ordinal {
 public:
  /// The view points into the sampler's weights, which outlive the model.
  estimator::weight sampling_weights;

  /// The arguments of `sem::Ordinal`, then the weight view. `error_debug`
  /// for a view without one weight per unit.
  OrdinalWeighted(const Estimator* owner, const arma::Col<unsigned long long>& missing_rows,
                  const arma::Col<double>& outcome, const unsigned& outcome_column,
                  const estimator::index_column& predictor_columns,
                  const std::vector<estimator::compute>& predictor_computes,
                  const std::vector<estimator::index_column>& level_columns,
                  const std::vector<std::vector<estimator::compute>>& level_computes,
                  const std::vector<estimator::index_column>& phantom_columns,
                  const unsigned& n_levels, const unsigned& own_level,
                  const estimator::cluster& clusters, const int* priors, const bool& draw_resid,
                  const bool& has_intercept, const std::vector<unsigned>& random_intercepts,
                  const estimator::weight& weights);

  /// The ordinal sweep with weighted coefficient, random-effect and
  /// covariance steps; `error_debug` "Only binary variables for probability
  /// weights." for more than one threshold, before anything changes.
  void draw(arma::Mat<double>& data) override;
  /// Refuses named random effects (kind 1); otherwise as `sem::Ordinal`.
  void addIndicator(const estimator::index_column& list,
                    const estimator::indicator_type& kind) override;
  /// Only the data list: named random effects are refused.
  void addLL(estimator::likelihood* list, const estimator::likelihood_type& type) override;
  // The likelihoods, the residual density and the predictions of the
  // ordinal model redone with the weights (and a binary outcome); the rest
  // of its interface is the ordinal model's, under this model's name.
  /// Per unit unweighted; per cluster the units' values times their weights.
  arma::Col<double> logLiklihood(const arma::Mat<double>& data,
                                 const int& level) const override;
  /// NaN per cluster of the highest level: no marginal form.
  arma::Col<double> marginal_logLiklihood(const arma::Mat<double>& data) const override;
  /// The normal density of the latent residuals at `resid_var`, with the
  /// weighted sum of squares.
  double residVarAR(const double& value, const arma::Mat<double>& data) const override;
  /// Per data row Phi(eta) of a binary outcome (eta with more thresholds).
  arma::Mat<double> predicted(const arma::Mat<double>& data) const override;
  /// Only the identity: `error` for any other transformation.
  void addTransform(const evaluate::pair& transform) override;
};

}  // namespace sem
}  // namespace velto

#endif
