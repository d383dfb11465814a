#ifndef VELTO_SEM_MODELS_NORMAL_WEIGHTED_HPP
#define VELTO_SEM_MODELS_NORMAL_WEIGHTED_HPP

#include <armadillo>

#include <memory>
#include <vector>

#include "sem/framework/weights.hpp"
#include "sem/models/core/regression_core_weighted.hpp"

namespace velto {
namespace sem {

/// The normal outcome model of a survey with sampling weights: each row's
/// contribution to the cross-products and sums of squares of the conjugate
/// steps is multiplied by its weight, while counts (degrees of freedom,
/// divisors) stay unweighted. No named random effects, no per-level
/// Metropolis steps, no elliptical slice sampling of missing values.
///
/// Weights used: `combined`, one per model row, in the coefficient and
/// residual-variance steps and the total likelihoods; `level_weights`[l], one
/// per model row, for the rows of level l's random-effect design (and for
/// the cluster sums of the likelihood); `level_weights`[l + 1], one per
/// cluster of level l, in level l's covariance step.
class NormalWeighted : public WeightedCore {
 public:
  /// The view points into the sampler's weights, which outlive the model.
  estimator::weight sampling_weights;

  /// The arguments of `sem::Normal`, then the weight view. `error_debug` for
  /// a view whose columns do not fit the model's rows and clusters.
  NormalWeighted(const Estimator* owner,
                 const arma::Col<unsigned long long>& missing_rows,
                 const unsigned& outcome_column,
                 const estimator::index_column& predictor_columns,
                 const std::vector<estimator::compute>& predictor_computes,
                 const std::vector<estimator::index_column>& level_columns,
                 const std::vector<std::vector<estimator::compute>>& level_computes,
                 const std::vector<estimator::index_column>& phantom_columns,
                 const unsigned& n_levels, const unsigned& own_level,
                 const estimator::cluster& clusters, const int* priors,
                 const bool& draw_resid, const bool& has_intercept,
                 const std::vector<unsigned>& random_intercepts,
                 const estimator::weight& weights);

  void draw(arma::Mat<double>& data) override;
  /// Refuses named random effects (kind 1); otherwise as the core.
  void addIndicator(const estimator::index_column& list,
                    const estimator::indicator_type& kind) override;
  // The outcome interface as every normal model declares it, defined here
  // with the rows' and clusters' sampling weights.
  /// Per row unweighted; per cluster the rows' values times their weights.
  arma::Col<double> logLiklihood(const arma::Mat<double>& data,
                                 const int& level) const override;
  /// The per-row values weighted by `combined` and summed.
  double logLiklihood(const arma::Mat<double>& data) const override;
  /// NaN for every cluster of the highest level (every row in one level):
  /// the weighted model has no marginal form.
  arma::Col<double> marginal_logLiklihood(const arma::Mat<double>& data) const override;
  double betaCovB(const arma::Mat<double>& data, const unsigned& index) const override;
  /// Only the data list: named random effects are refused.
  void addLL(estimator::likelihood* list, const estimator::likelihood_type& type) override;
  estimator::constraint constraint(const parameter_type& kind, const unsigned& index,
                                   const unsigned& second) override;
  normal_factor distributionFunc(const distribution_type& kind,
                                 const autosolver::solution& solution,
                                 const int& level) const override;
  normal_1D_factor distributionFunc(const distribution_type& kind,
                                    const autosolver::solution& solution) const override;
  inv_gamma_factor distributionFunc(const distribution_type& kind) const override;
  void addDist(std::shared_ptr<autosolver::solver<autosolver::normal>> solver,
               const distribution_type& kind) override;
  /// As the core, with the weighted sum of squares.
  double residVarAR(const double& value, const arma::Mat<double>& data) const override;

  /// The weighted total log-likelihood (`value` is not read).
  double weighted_LL_node(const double& value, const arma::Mat<double>& data) const;
  /// The own-level phantom correlations' likelihood, weighted by `combined`.
  double weighted_LL_correlation(const double& value, const arma::Mat<double>& data);
  /// The level phantom correlations' likelihood, each cluster's density
  /// weighted by its cluster weight.
  double weighted_LL_correlation_L(const double& value, const arma::Mat<double>& data,
                                   const int& level);

  /// Factor of a plain predictor at coefficient position j (code 0) of
  /// absolute level t: at the model's level the core's; above it the cluster
  /// sums carry the row weights `level_weights`[0], and so does the count of
  /// each cluster's rows (the sum of their weights).
  autosolver::normal weighted_fixed(const arma::Mat<double>& data, const autosolver::normal& in,
                                    const unsigned& j, const int& t) const;
  /// The same for a variable inside computed terms (code 1).
  autosolver::normal weighted_compute(const arma::Mat<double>& data,
                                      const autosolver::normal& in,
                                      const autosolver::solution& solution, const int& t) const;
  /// Code 3 with the `combined` weights in both sums.
  autosolver::normal_1D weighted_param(const arma::Mat<double>& data,
                                       const autosolver::normal_1D& in,
                                       const autosolver::solution& solution) const;
  /// Code 4: shape + n / 2 (rows counted), scale + weighted sum of squares / 2.
  autosolver::inv_gamma weighted_variance(const arma::Mat<double>& data,
                                          const autosolver::inv_gamma& in) const;

 protected:
  /// The core's arguments for a model that derives from this one and builds
  /// the `Outcome` base itself; it sets `sampling_weights` and calls
  /// `check_weights` on them.
  NormalWeighted(const arma::Col<unsigned long long>& missing_rows,
                 const estimator::cluster& clusters, const int* priors, const bool& draw_resid,
                 const bool& has_intercept, const std::vector<unsigned>& random_intercepts);
  /// The weighted factors of codes 0 to 4; `refusal` names the class in the
  /// text of an unserved code.
  normal_factor weighted_normal_factor(const distribution_type& kind,
                                       const autosolver::solution& solution, const int& level,
                                       const char* refusal) const;
  normal_1D_factor weighted_normal_1D_factor(const distribution_type& kind,
                                             const autosolver::solution& solution,
                                             const char* refusal) const;
  inv_gamma_factor weighted_inv_gamma_factor(const distribution_type& kind,
                                             const char* refusal) const;
  /// The core's records with the weighted likelihoods bound; `unrecognized`
  /// is the text for a code the class does not serve.
  estimator::constraint weighted_constraint(const parameter_type& kind, const unsigned& index,
                                            const unsigned& second, const char* unrecognized);
  /// The weight column `level_weights`[k]; `error_debug` when the view lacks it.
  const arma::Col<double>& level_weight(const std::size_t& k) const;
  /// Residual-variance step with the weighted sum of squares; the prior
  /// kinds at any level when `every_level` (a latent factor's residual).
  /// Under own-level phantom variables the step given their values in `data`.
  void draw_residual_variance_weighted(const arma::Mat<double>& data,
                                       const bool& every_level = false);
  /// Only where level l's steps are the full conditionals of one joint
  /// density, so that the centred coefficient step keeps the chain's target:
  /// every cluster weight 1 and the rows of Z_l weighted as in the
  /// coefficient step. Otherwise the level keeps the plain steps.
  bool recentres(const std::size_t& l) override;

 private:
  /// Per level: 1 when `recentres`, 0 when not; empty until the first draw
  /// (the weights never change).
  std::vector<unsigned char> recentres_;
};

}  // namespace sem
}  // namespace velto

#endif
