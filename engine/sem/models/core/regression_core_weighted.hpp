#ifndef VELTO_SEM_MODELS_REGRESSION_CORE_WEIGHTED_HPP
#define VELTO_SEM_MODELS_REGRESSION_CORE_WEIGHTED_HPP

#include <armadillo>

#include "sem/framework/weights.hpp"
#include "sem/models/core/regression_core.hpp"

namespace velto {
namespace sem {

/// The regression core with sweep steps whose rows carry weights: sampling
/// weights in `sem::NormalWeighted`, the precisions 1 / sigma^2_j of their
/// clusters in `sem::NormalHev`. A row of weight w counts as w rows in the
/// cross-products of the coefficient and random-effect steps; with every
/// weight 1 the steps are those of the plain core, in the same order of
/// random numbers.
class WeightedCore : public RegressionCore {
 protected:
  using RegressionCore::RegressionCore;

  /// Where the coefficient step takes X_F'WX_F from.
  enum class cross_products {
    fixed_weights,    ///< computed, and kept while the design stays as it was
    varying_weights,  ///< computed at every call: the weights change between sweeps
    given             ///< the caller has put them into `work.XtX`
  };
  /// Coefficient step with the cross-products X_F'WX_F and X_F'Wr (W the
  /// diagonal of `w`, one weight per model row): beta_F from
  /// N(A^-1 X_F'Wr, v A^-1), A = X_F'WX_F + `prior_precision` I.
  void draw_coefficients_weighted(const arma::Col<double>& w, const double& v,
                                  const cross_products& source,
                                  const double& prior_precision = 0.0);
  /// Number of coefficients the coefficient step draws, |F|.
  arma::uword n_drawn() const { return held_betas.is_empty() ? work.X.n_cols : drawn_betas.n_elem; }
  /// Column a of X_F.
  const double* drawn_column(const arma::uword& a) const {
    return work.X.colptr(held_betas.is_empty() ? a : drawn_betas[a]);
  }
  /// The random effects of level l from their normal full conditional,
  /// cluster by cluster, with the rows' contributions weighted by `w` (one
  /// weight per model row): V = (Z_j'W_jZ_j / v + P)^-1,
  /// m = V (Z_j'W_jr_j / v + P o_j'). Adds the level's part to r before and
  /// takes the new part off after.
  void draw_random_weighted(const std::size_t& l, const arma::Col<double>& w, const double& v);
  /// Sizes the random-effect step's scratch for every level and q effects.
  void prepare_random_step(const arma::uword& q);
  /// Adds (sign +1) or removes (sign -1) the part Z_l u_l of level l in r.
  void shift_residual(const std::size_t& l, const double& sign);

  // ---- sampling weights --------------------------------------------------------
  // A weighted model's view (`estimator::weight`): `combined`, one weight per
  // unit; `level_weights`[l], one per unit for level l's rows and, at l + 1,
  // one per cluster of level l.
  /// The view's column `level_weights`[k]; `error_debug` when it lacks it.
  static const arma::Col<double>& weight_column(const estimator::weight& view,
                                                const std::size_t& k);
  /// `error_debug` unless the view gives one combined weight per unit.
  void check_weights(const estimator::weight& view) const;
  /// Level covariances from the cluster-weighted sums of squares.
  void draw_level_covariances_weighted(const estimator::weight& view);
  /// Per-unit values `ll` at `level`: themselves at the model's level or
  /// below; above it, per cluster the sum of its units' values times their
  /// row weights.
  arma::Col<double> weighted_cluster_sums(const arma::Col<double>& ll, const int& level,
                                          const estimator::weight& view) const;
  /// NaN for every cluster of the highest level (every unit in one level):
  /// a weighted model has no marginal form.
  arma::Col<double> no_marginal() const;
  /// The normal log density of the residual variance `resid_var` given the
  /// residuals with the phantom part in them, with the weighted sum of squares
  /// and the units counted; -inf below 0.
  double weighted_residual_density(const arma::Mat<double>& data,
                                   const estimator::weight& view) const;

 private:
  arma::Col<double> weighted_r_;  ///< w_i r_i of the coefficient step
};

}  // namespace sem
}  // namespace velto

#endif
