#ifndef VELTO_SEM_MODELS_NORMAL_HEV_HPP
#define VELTO_SEM_MODELS_NORMAL_HEV_HPP

#include <armadillo>

#include <memory>
#include <vector>

#include "sem/models/core/regression_core_weighted.hpp"

namespace velto {
namespace sem {

/// The normal outcome model of a two-level analysis whose residual variance
/// differs between the level-2 clusters: cluster j has its own variance
/// sigma^2_j, and the sigma^2_j share an inverse-gamma prior with shape
/// 1 / (2a) and scale b / (2a), whose heterogeneity index a and common
/// variance b are drawn with them. The J clusters are those of the first
/// level above the model's own.
///
/// The own-level phantom loadings are per cluster (`cluster_phantom_loadings`);
/// the core's single loadings stay zero, so that the core's design and
/// prediction add no phantom part of their own.
class NormalHev : public WeightedCore {
 public:
  arma::Col<double> cluster_resid_var;  ///< sigma^2_j, J values
  double heterogeneity_index = 1.0;     ///< a
  double common_var = 1.0;              ///< b
  /// sigma^2_j less the own-level phantom loadings of cluster j; J values
  /// when the model has phantom columns, else empty.
  arma::Col<double> cluster_unique_var;
  /// Column j: the own-level phantom loadings in cluster j (n_0 x J when the
  /// model has phantom columns, else empty).
  arma::Mat<double> cluster_phantom_loadings;

  /// Quantile probabilities of `variance_summary`: 0.25, 0.5, 0.75.
  static const arma::Col<double> proportions;

  /// The arguments of `sem::Normal`. `error` when the model draws its
  /// variances with fewer than six level-2 clusters.
  NormalHev(const Estimator* owner,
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

  /// Number of level-2 clusters J.
  arma::uword n_clusters() const { return cluster_resid_var.n_elem; }
  /// The cluster variances the draws use: the unique ones when own-level
  /// phantom variables exist, else sigma^2_j.
  arma::Col<double> residVar() const;
  /// Element j of `residVar()`; j is not checked.
  double residVar(const int& j) const;
  /// Lower quartile, median, mean and upper quartile of `residVar()`;
  /// `error_debug` "Incorrect proportion size." without clusters.
  arma::Col<double> variance_summary() const;

  void draw(arma::Mat<double>& data) override;
  /// Per level the lower triangle of Sigma_l, then a, then
  /// `variance_summary()`, then beta: n_params + 4 values.
  arma::Col<double> params() const override;
  using RegressionCore::params;
  /// Drawn coefficients, covariance values and every cluster variance.
  unsigned n_estimated() const override;
  /// As the core's, with the common variance as the residual share.
  arma::Mat<double> postDraw(const arma::Mat<double>& data) const override;
  /// The core's, then b and every sigma^2_j take the starting residual
  /// variance and the per-cluster phantom members follow.
  void addStarts(const arma::Col<double>& starts) override;
  /// Refused: a residual block cannot join heterogeneous variances.
  void addMulti(std::shared_ptr<Multi> block) override;

  /// The linear predictor with the own-level phantom part of each row's cluster.
  arma::Mat<double> compute_predicted(const arma::Mat<double>& data) const override;
  // The outcome interface as every normal model declares it, defined here
  // with each cluster's own residual variance.
  arma::Col<double> logLiklihood(const arma::Mat<double>& data,
                                 const int& level) const override;
  double logLiklihood(const arma::Mat<double>& data) const override;
  arma::Col<double> marginal_logLiklihood(const arma::Mat<double>& data) const override;
  /// The proposal variance with the first cluster's variance.
  double betaCovB(const arma::Mat<double>& data, const unsigned& index) const override;
  estimator::constraint constraint(const parameter_type& kind, const unsigned& index,
                                   const unsigned& second) override;
  normal_factor distributionFunc(const distribution_type& kind,
                                 const autosolver::solution& solution,
                                 const int& level) const override;
  normal_1D_factor distributionFunc(const distribution_type& kind,
                                    const autosolver::solution& solution) const override;
  /// Refused: the cluster variances have no single conjugate factor.
  inv_gamma_factor distributionFunc(const distribution_type& kind) const override;
  void addDist(std::shared_ptr<autosolver::solver<autosolver::normal>> solver,
               const distribution_type& kind) override;
  /// Refused: the residual variances cannot be constrained.
  double residVarAR(const double& value, const arma::Mat<double>& data) const override;

  /// Conditional log-likelihood of rows that already are the model's units,
  /// each row with its cluster's variance; per row, or summed per cluster of
  /// the absolute `level` above the model's own.
  arma::Col<double> cluster_logLiklihood(const arma::Mat<double>& rows, const int& level) const;
  /// Refreshes the per-cluster phantom loadings and unique variances from
  /// `phantom_corr` (stopping at the first cluster with nothing left: -inf),
  /// then the total log-likelihood (0 for value 0).
  double compute_LL_correlation(const double& value, const arma::Mat<double>& data);
  /// Factors of codes 0 and 1 with each row's cluster variance.
  /// A position j below p is a plain predictor (code 0); otherwise the
  /// variable enters computed terms through `solution` (code 1).
  autosolver::normal hev_predictor(const arma::Mat<double>& data, const autosolver::normal& in,
                                   const unsigned& j, const autosolver::solution& solution,
                                   const int& t) const;
  /// Factor of code 2 with each row's cluster variance and loading.
  autosolver::normal hev_phantom(const arma::Mat<double>& data, const autosolver::normal& in,
                                 const unsigned& k, const int& t) const;
  /// Factor of code 3 with each row's cluster variance.
  autosolver::normal_1D hev_param(const arma::Mat<double>& data, const autosolver::normal_1D& in,
                                  const autosolver::solution& solution) const;

 protected:
  /// Scratch of the sweep, sized once.
  struct hev_work {
    arma::Col<double> cluster_precision;  ///< 1 / s_j
    arma::Col<double> precision;  ///< 1 / s_j of every model row's cluster
    /// Per cluster (column), the lower triangle of X_F,j'X_F,j row by row;
    /// kept while the design stays as it was.
    arma::Mat<double> cluster_xx;
    arma::Col<double> ss;         ///< per cluster, the residual sum of squares
    arma::Col<double> ro;         ///< per cluster, the residual's products with the phantom part
    arma::Col<double> offset_scale;  ///< per cluster, new over old sigma_j of the phantom offset
    arma::Col<double> count;      ///< per cluster, its number of rows (kept with `runs`)
    /// A Metropolis level's design with each row scaled by the square root
    /// of its precision, in the core's step.
    arma::Mat<double> scaled;
    arma::Col<double> impute_sd;  ///< per missing row, its cluster's residual SD
    arma::Col<double> cluster_sd;  ///< per cluster, sqrt(s_j)
    cluster_runs runs;             ///< the model's rows as runs of one level-2 cluster
  };
  hev_work hev;

  /// The level-2 cluster of every model row.
  const arma::Col<arma::uword>& row_clusters() const;
  /// Every one of the n model rows' cluster variance `residVar`(c), in a
  /// buffer of the model's; `error_debug` when the model has another number
  /// of rows.
  const arma::Col<double>& row_variances(const arma::uword& n) const;
  /// Filled by `row_variances`; only the chain's thread calls the factors.
  mutable arma::Col<double> row_variance_buffer;
  /// Per-cluster own-level phantom loadings from `phantom_corr` and sigma^2_j;
  /// false (and the rest left as it was) at the first cluster whose unique
  /// variance is negative.
  bool refresh_cluster_phantoms();
  /// Own-level phantom offset of every model row, with its cluster's loadings.
  void cluster_phantom_offset(const arma::Mat<double>& data);
  /// X_F'WX_F = sum_j X_F,j'X_F,j / s_j into `work.XtX` from the clusters'
  /// cross-products.
  void precision_cross_products();
  /// Random effects of every level, each row weighted by its cluster's precision.
  void draw_random_hev(arma::Mat<double>& data);
  /// The J cluster variances, then b, then a.
  void draw_cluster_variances();
  /// The J cluster variances given the own-level phantom values; the offset,
  /// loadings and unique variances then follow them.
  void draw_cluster_variances_given_phantom();
  /// The core's conjugate, direct or Metropolis imputation with each missing
  /// row's cluster variance, then the write-back.
  void impute_hev(arma::Mat<double>& data);
};

}  // namespace sem
}  // namespace velto

#endif
