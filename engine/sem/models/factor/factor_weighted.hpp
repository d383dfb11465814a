#ifndef VELTO_SEM_MODELS_FACTOR_WEIGHTED_HPP
#define VELTO_SEM_MODELS_FACTOR_WEIGHTED_HPP

#include <armadillo>

#include <memory>
#include <vector>

#include "sem/models/factor/factor.hpp"
#include "sem/models/normal/normal_weighted.hpp"

namespace velto {
namespace sem {

/// The latent factor of a survey with sampling weights: the factor's
/// regression with the weighted sums of the weighted normal model (its
/// weight view, likelihoods and conjugate factors), its column drawn by the
/// conjugate solver or by Metropolis steps, never by elliptical slice
/// sampling. No named random effects.
class FactorWeighted : public FactorCore<NormalWeighted> {
 public:
  /// The arguments of `sem::Factor`, then the weight view, which points into
  /// the sampler's weights. `error_debug` for a view without one weight per
  /// unit of the model.
  FactorWeighted(const Estimator* owner, const unsigned& column,
                 const estimator::index_column& predictor_columns,
                 const std::vector<estimator::compute>& predictor_computes,
                 const std::vector<estimator::index_column>& level_columns,
                 const std::vector<std::vector<estimator::compute>>& level_computes,
                 const std::vector<estimator::index_column>& phantom_columns,
                 const unsigned& n_levels, const unsigned& own_level,
                 const estimator::cluster& clusters, const int* priors, const bool& draw_resid,
                 const bool& has_intercept, const std::vector<unsigned>& random_intercepts,
                 const estimator::weight& weights);

  /// The factor's phases with weighted cross-products and sums of squares,
  /// then the column (solver or Metropolis), then the variance summary.
  void draw(arma::Mat<double>& data) override;
  /// Kind 0 as the core; kind 1 refused; other kinds ignored.
  void addIndicator(const estimator::index_column& list,
                    const estimator::indicator_type& kind) override;
  /// The weighted normal model's shared-parameter records.
  estimator::constraint constraint(const parameter_type& kind, const unsigned& index,
                                   const unsigned& second) override;
  // The outcome interface's autosolver side with the weighted sums: the
  // weighted normal model's factors, not the plain factor's nor the ordinal
  // models' (see `sem::Factor`).
  /// Type 0 keeps the solver of the latent column; other types are refused.
  void addDist(std::shared_ptr<autosolver::solver<autosolver::normal>> solver,
               const distribution_type& kind) override;
  normal_factor distributionFunc(const distribution_type& kind,
                                 const autosolver::solution& solution,
                                 const int& level) const override;
  normal_1D_factor distributionFunc(const distribution_type& kind,
                                    const autosolver::solution& solution) const override;
  inv_gamma_factor distributionFunc(const distribution_type& kind) const override;
  /// The factor model's phantom factor: no weights.
  autosolver::normal _dist_phantom_d1(const arma::Mat<double>& rows, const autosolver::normal& in,
                                      const unsigned& k, const int& level) const override;
};

}  // namespace sem
}  // namespace velto

#endif
