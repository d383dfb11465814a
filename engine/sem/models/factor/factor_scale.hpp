#ifndef VELTO_SEM_MODELS_FACTOR_SCALE_HPP
#define VELTO_SEM_MODELS_FACTOR_SCALE_HPP

#include <armadillo>

#include <memory>
#include <vector>

#include "sem/models/factor/factor.hpp"
#include "sem/models/normal/normal_scale.hpp"

namespace velto {
namespace sem {

/// The latent factor whose residual variance differs from unit to unit:
/// log sigma^2_i = max(v_i'gamma, -6) from an attached variance model, or the
/// variances of a location-scale residual block. The location-scale normal
/// model's variance link, row variances, summaries and reports, with the
/// factor's column drawn on every unit: by the conjugate solver, by
/// elliptical slice sampling (also in a block) or by Metropolis steps.
class FactorScale : public FactorCore<NormalScale> {
 public:
  /// The arguments of `sem::Factor`; the residual-variance prior and the
  /// draw-residual flag are kept but never read.
  FactorScale(const Estimator* owner, const unsigned& column,
              const estimator::index_column& predictor_columns,
              const std::vector<estimator::compute>& predictor_computes,
              const std::vector<estimator::index_column>& level_columns,
              const std::vector<std::vector<estimator::compute>>& level_computes,
              const std::vector<estimator::index_column>& phantom_columns,
              const unsigned& n_levels, const unsigned& own_level,
              const estimator::cluster& clusters, const int* priors, const bool& draw_resid,
              const bool& has_intercept, const std::vector<unsigned>& random_intercepts);

  /// Coefficients and random effects weighted by the units' precisions, the
  /// level covariances, the variance model, then the column under the
  /// updated variances, then the summaries.
  void draw(arma::Mat<double>& data) override;
  /// Kind 0 as the core; every other kind is ignored.
  void addIndicator(const estimator::index_column& list,
                    const estimator::indicator_type& kind) override;
  /// Zeros in a residual block, which answers for its members; otherwise
  /// each unit with its own variance.
  arma::Col<double> logLiklihood(const arma::Mat<double>& data,
                                 const int& level) const override;
  using NormalScale::logLiklihood;
  arma::Col<double> marginal_logLiklihood(const arma::Mat<double>& data) const override;
  /// The units' variances under the current variance coefficients, as the
  /// draw takes them, into `out`: without allocation for plain predictor
  /// columns, and one exponential per run of equal log variances.
  void variances_into(const arma::Mat<double>& data, arma::Col<double>& out) {
    unit_variances(data, out);
  }

 private:
  arma::Col<double> unit_sd_;  ///< per unit, the SD of its latent step
};

}  // namespace sem
}  // namespace velto

#endif
