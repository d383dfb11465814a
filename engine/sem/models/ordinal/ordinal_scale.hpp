#ifndef VELTO_SEM_MODELS_ORDINAL_SCALE_HPP
#define VELTO_SEM_MODELS_ORDINAL_SCALE_HPP

#include <armadillo>

#include <vector>

#include "sem/models/normal/normal_scale.hpp"
#include "sem/models/ordinal/ordinal.hpp"

namespace velto {
namespace sem {

/// The cumulative-probit model whose latent residual variance differs from
/// unit to unit: y*_i = eta_i + e_i, e_i ~ N(0, v_i), with
/// log v_i = max(w_i'gamma, -6) from an attached log-linear variance model,
/// or the variances of a location-scale residual block. The ordinal layer
/// (categories, thresholds moved on each unit's own scale, latent draws)
/// over the location-scale normal model's variance link, unit variances,
/// weighted steps, factors and reports. The coefficients have a flat prior;
/// the model reports the mean and quartiles of the unit variances in place
/// of a residual variance, which it does not have.
class OrdinalScale : public OrdinalCore<NormalScale> {
 public:
  /// The arguments of `sem::Ordinal`; the residual-variance prior and the
  /// draw-residual flag are kept but never read.
  OrdinalScale(const Estimator* owner, const arma::Col<unsigned long long>& missing_rows,
               const arma::Col<double>& outcome, const unsigned& outcome_column,
               const estimator::index_column& predictor_columns,
               const std::vector<estimator::compute>& predictor_computes,
               const std::vector<estimator::index_column>& level_columns,
               const std::vector<std::vector<estimator::compute>>& level_computes,
               const std::vector<estimator::index_column>& phantom_columns,
               const unsigned& n_levels, const unsigned& own_level,
               const estimator::cluster& clusters, const int* priors, const bool& draw_resid,
               const bool& has_intercept, const std::vector<unsigned>& random_intercepts);

  /// Thresholds on each unit's scale, latent responses, missing categories,
  /// coefficients and random effects weighted by the units' precisions
  /// 1 / v_i, level covariances, the variance model on the latent residuals,
  /// then the summaries. The variances are those the variance model gives
  /// at the start of the sweep.
  void draw(arma::Mat<double>& data) override;
  /// The intercept of the mean moves with the thresholds; its prior is flat.
  bool intercept_moves(double& precision) const override {
    precision = 0.0;
    return true;
  }
  /// Per level the lower triangle of Sigma_l, then Q25, Q50, mean and Q75 of
  /// the unit variances, the coefficients and the thresholds, t_0 included.
  arma::Col<double> params() const override;
  using RegressionCore::params;
  /// Covariances, coefficients and thresholds (no residual variance); y*
  /// drawn around the intercept's start on scale 1.
  void addStarts(const arma::Col<double>& starts) override;

  /// Zeros in a residual block, whose joint density holds the member;
  /// otherwise each unit with its own variance, or summed per cluster of
  /// the absolute `level` above the model's own.
  arma::Col<double> logLiklihood(const arma::Mat<double>& data,
                                 const int& level) const override;
  using NormalScale::logLiklihood;
  /// Zeros in a residual block; otherwise the random effects integrated out
  /// with the unit variances on the diagonal.
  arma::Col<double> marginal_logLiklihood(const arma::Mat<double>& data) const override;
  /// Per data row: Phi(mu_i / sqrt(v_i)), the probability of the upper
  /// category, for a two-category outcome; the linear predictor mu_i with
  /// more categories.
  arma::Mat<double> predicted(const arma::Mat<double>& data) const override;

  /// The location-scale records, but a phantom of the model's own level
  /// loads on y* as in the plain ordinal model: its loading comes from the
  /// mean unit variance and its likelihood is the model's own.
  estimator::constraint constraint(const parameter_type& kind, const unsigned& index,
                                   const unsigned& second) override;

  using NormalScale::distributionFunc;
  /// Refused: the latent variances have no conjugate factor.
  inv_gamma_factor distributionFunc(const distribution_type& kind) const override;

 protected:
  /// `residVar_convert`(data), kept in the model's scratch.
  const arma::Col<double>* unit_variances_of(const arma::Mat<double>& data) override;
};

}  // namespace sem
}  // namespace velto

#endif
