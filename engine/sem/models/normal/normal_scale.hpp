#ifndef VELTO_SEM_MODELS_NORMAL_SCALE_HPP
#define VELTO_SEM_MODELS_NORMAL_SCALE_HPP

#include <armadillo>

#include <limits>
#include <memory>
#include <vector>

#include "sem/framework/log_scale.hpp"
#include "sem/models/core/regression_core_weighted.hpp"

namespace velto {
namespace sem {

/// The normal outcome model whose residual variance differs from row to
/// row: y_i = x_i'beta + sum_l z_il'u_l + e_i, e_i ~ N(0, sigma^2_i), with
/// log sigma^2_i = max(v_i'gamma, -6) from an attached log-linear variance
/// model, or the variances of a location-scale residual block. The model has
/// no residual variance of its own: it reports the mean and quartiles of the
/// current row variances in its place, and the variance model counts and
/// tunes its own coefficients.
class NormalScale : public WeightedCore {
 public:
  /// The attached variance model; owned by the model set. Stays null when
  /// the model belongs to a residual block, which then holds it.
  LogScale* variance_model = nullptr;
  /// Mean of the row variances of the latest draw; NaN before the first.
  double mean_resid_var = std::numeric_limits<double>::quiet_NaN();
  /// Row variances of the latest draw at `LogScale::proportions`.
  arma::Col<double> variance_quantiles;

  /// The arguments of `sem::Normal`; the residual-variance prior and the
  /// draw-residual flag are kept but never read.
  NormalScale(const Estimator* owner,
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
              const std::vector<unsigned>& random_intercepts);

  /// Attaches the variance model, or hands it to the residual block; from
  /// then on the variance model judges its proposals by this model's
  /// likelihood. `error_debug` for a null model.
  void addLogScale(LogScale* scale);
  /// One residual variance per row of `rows`, which are rows of the model's
  /// own level: the block's when a block is attached, else the variance
  /// model's. `error_debug` "No LogScale link." with neither.
  arma::Col<double> residVar(const arma::Mat<double>& rows) const;
  /// `residVar` of the model's units of the full data matrix, in unit order.
  arma::Col<double> residVar_convert(const arma::Mat<double>& data) const;

  void draw(arma::Mat<double>& data) override;
  /// Per level the lower triangle of Sigma_l, then Q25, Q50, mean and Q75
  /// of the row variances, then beta.
  arma::Col<double> params() const override;
  using RegressionCore::params;
  /// Drawn coefficients and covariance values; no residual variance.
  unsigned n_estimated() const override;
  /// Covariances and coefficients, without a residual variance.
  void addStarts(const arma::Col<double>& starts) override;
  /// Refuses named random effects (kind 1); otherwise as the core.
  void addIndicator(const estimator::index_column& list,
                    const estimator::indicator_type& kind) override;

  // The outcome interface as every normal model declares it, defined here
  // with each row's own residual variance.
  /// Per row, each with its own variance, or summed per cluster of the
  /// absolute `level` above the model's own.
  arma::Col<double> logLiklihood(const arma::Mat<double>& data,
                                 const int& level) const override;
  double logLiklihood(const arma::Mat<double>& data) const override;
  arma::Col<double> marginal_logLiklihood(const arma::Mat<double>& data) const override;
  /// The proposal variance with the mean row variance.
  double betaCovB(const arma::Mat<double>& data, const unsigned& index) const override;
  estimator::constraint constraint(const parameter_type& kind, const unsigned& index,
                                   const unsigned& second) override;
  normal_factor distributionFunc(const distribution_type& kind,
                                 const autosolver::solution& solution,
                                 const int& level) const override;
  normal_1D_factor distributionFunc(const distribution_type& kind,
                                    const autosolver::solution& solution) const override;
  /// Refused: the row variances have no single conjugate factor.
  inv_gamma_factor distributionFunc(const distribution_type& kind) const override;
  void addDist(std::shared_ptr<autosolver::solver<autosolver::normal>> solver,
               const distribution_type& kind) override;

  /// Conditional log-likelihood of rows that already are the model's units,
  /// each row with its own variance; per row, or summed per cluster of the
  /// absolute `level` above the model's own.
  arma::Col<double> scale_logLiklihood(const arma::Mat<double>& rows, const int& level) const;
  /// Total conditional log-likelihood (`value` is not read): the function
  /// the variance model and the coefficient constraints evaluate.
  double scale_LL_node(const double& value, const arma::Mat<double>& data) const;
  /// Refused: scale models have no phantom variables.
  double compute_LL_correlation(const double& value, const arma::Mat<double>& data);

  /// Factors of codes 0 and 1 with each row's own variance. A position j
  /// is a plain predictor (code 0); without one the variable enters
  /// computed terms through `solution` (code 1). Above the model's level t
  /// the rows' information is summed per cluster.
  autosolver::normal scale_predictor(const arma::Mat<double>& data, const autosolver::normal& in,
                                     const unsigned& j, const autosolver::solution& solution,
                                     const int& t) const;
  /// Factor of code 2 with each row's own variance.
  autosolver::normal scale_phantom(const arma::Mat<double>& data, const autosolver::normal& in,
                                   const unsigned& k, const int& t) const;
  /// Factor of code 3 with each row's own variance; flat for a non-finite
  /// incoming mean or variance.
  autosolver::normal_1D scale_param(const arma::Mat<double>& data,
                                    const autosolver::normal_1D& in,
                                    const autosolver::solution& solution) const;

 protected:
  /// The core's arguments for a model that derives from this one and builds
  /// the `Outcome` base itself.
  NormalScale(const arma::Col<unsigned long long>& missing_rows,
              const estimator::cluster& clusters, const int* priors, const bool& draw_resid,
              const bool& has_intercept, const std::vector<unsigned>& random_intercepts);
  /// The class named in the refusal texts.
  const char* class_name = "NormalScale";

  /// Scratch of the sweep, sized once.
  struct scale_work {
    arma::Col<double> variance;   ///< sigma^2_i of the model's rows
    arma::Col<double> precision;  ///< 1 / sigma^2_i
    arma::Col<double> summary;    ///< the units' variances for the summary (reordered)
    arma::Col<double> impute_variance;  ///< sigma'^2 of the imputation step
    arma::Col<double> impute_sd;  ///< per missing row, the imputation samplers' SD
    bool imputed = false;  ///< `impute_variance` holds this draw's sigma'^2
    arma::Col<double> xtx_precision;  ///< the row weights of the kept X_F'WX_F
  };
  scale_work scale;

  /// X_F'WX_F with W = diag(1 / sigma^2_i) into `work.XtX` for up to four
  /// drawn coefficients, kept while the design and the weights stay; where
  /// the coefficient step is to take it from.
  cross_products weighted_cross_products();
  /// sigma^2 and its reciprocal for the model's rows of `data`.
  void row_variances(const arma::Mat<double>& data);
  /// `residVar_convert`(data) into `out`; without allocation when the
  /// variance model has plain predictor columns only.
  void unit_variances(const arma::Mat<double>& data, arma::Col<double>& out);
  /// The variance model's Metropolis steps over the current residuals;
  /// nothing in a residual block, which draws them itself. `error_debug`
  /// "No Scale link." with neither.
  void draw_variance_model(const arma::Mat<double>& data);
  /// Conjugate, direct, slice or Metropolis imputation with each row's
  /// variance under the updated variance model, then the write-back: the
  /// core's samplers, Metropolis with one proposal SD for every missing row
  /// (the multiplier times the root of the mean row variance of the level),
  /// the others with each row's own.
  void impute_scale(arma::Mat<double>& data);
  /// The variances of the imputation step still hold for the summary: the
  /// step wrote no column that the variance model reads.
  bool imputation_left_variances() const;
  /// Mean and quartiles of the row variances, then the core's summary.
  void scale_summary(const arma::Mat<double>& data);
};

}  // namespace sem
}  // namespace velto

#endif
