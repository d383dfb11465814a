#ifndef VELTO_SEM_MODELS_FACTOR_HPP
#define VELTO_SEM_MODELS_FACTOR_HPP

#include <armadillo>

#include <memory>
#include <vector>

#include "sem/framework/tune.hpp"
#include "sem/framework/tune_results.hpp"
#include "sem/models/core/regression_core.hpp"

namespace velto {
namespace sem {

/// What every model of a latent factor has over the regression core it
/// stands on (`RegressionCore` for the plain model, `WeightedCore` for the
/// weighted and location-scale ones): the factor has no observed values, so
/// its whole column is drawn, every unit counts as missing, and the column's
/// Metropolis step has a proposal record of its own.
template <class Core>
class FactorCore : public Core {
 public:
  /// Metropolis steps of the factor's column against the models that use it.
  tune_obj latent_tune;

  /// Adapts `latent_tune` whenever its step has run since the last change,
  /// elliptical slice sampling or not: a factor in a residual block takes
  /// Metropolis steps either way.
  void tune() override;
  /// The one record `latent_tune`, without a label.
  tune_results tuneResults() const override;
  /// Every value of a latent column is missing.
  double getMissingPercent() const override;
  /// The factor's column of the model's rows (untransformed), then the
  /// core's random-effect columns; records x (1 + sum_l q_l).
  arma::Mat<double> compute_latent(const arma::Mat<double>& data) const;
  /// `compute_latent` with one row per data row: every record carries its
  /// unit's values.
  arma::Mat<double> latent(const arma::Mat<double>& data) const override;

 protected:
  /// 0, 1, ..., n - 1: the model rows of the latent column, all drawn.
  arma::Col<unsigned long long> every_unit;
  /// The latent column of every model row from the conjugate solver when
  /// one is attached, else by elliptical slice sampling (outside a residual
  /// block, when the run asks for it), else by Metropolis steps recorded in
  /// `latent_tune`; then written into `data` through the inverse
  /// transformation and the covariate link refreshed. After the core's
  /// sweep phases, which leave the residual in `work.r`.
  /// `slice` false never takes the slice road (the weighted model); `sd`,
  /// when given, holds every unit's step SD in place of sqrt(`residVar`());
  /// `in_block` keeps the slice road open in a residual block.
  void draw_latent_column(arma::Mat<double>& data, const bool& slice = true,
                          const double* sd = nullptr, const bool& in_block = false);
  /// The phantom variable's factor of the core at the model's own level,
  /// with the factor's refusals for another level and an empty conditional.
  autosolver::normal factor_phantom_d1(const arma::Mat<double>& rows, const autosolver::normal& in,
                                       const unsigned& k, const int& level) const;

  /// The core without missing rows; the most-derived class builds the
  /// `Outcome` base with data type latent and the impute flag set.
  FactorCore(const estimator::cluster& clusters, const int* priors, const bool& draw_resid,
             const bool& has_intercept, const std::vector<unsigned>& random_intercepts);
};

// Built once, in factor.cpp, for each core.
extern template class FactorCore<RegressionCore>;

/// The multilevel regression of a latent factor's column:
/// f = X beta + sum_l Z_l u_l + e, e ~ N(0, sigma^2), u_lj ~ N(0, Sigma_l).
/// Its likelihoods, starting values and shared parameters are the core's; a
/// draw runs the core's phases on the current column, then draws the column.
class Factor : public FactorCore<RegressionCore> {
 public:
  /// The arguments of a normal model without missing rows; `column` is the
  /// latent variable's data column. The random effects take one standard
  /// normal per cluster and effect from the owner's stream, level by level,
  /// column by column.
  Factor(const Estimator* owner, const unsigned& column,
         const estimator::index_column& predictor_columns,
         const std::vector<estimator::compute>& predictor_computes,
         const std::vector<estimator::index_column>& level_columns,
         const std::vector<std::vector<estimator::compute>>& level_computes,
         const std::vector<estimator::index_column>& phantom_columns,
         const unsigned& n_levels, const unsigned& own_level,
         const estimator::cluster& clusters, const int* priors, const bool& draw_resid,
         const bool& has_intercept, const std::vector<unsigned>& random_intercepts);

  /// Kind 0 as the core; every other kind is ignored (a factor names no
  /// random effects).
  void addIndicator(const estimator::index_column& list,
                    const estimator::indicator_type& kind) override;
  /// The data list only: type 1 (terms on named random effects) is refused,
  /// and the list handed over is freed.
  void addLL(estimator::likelihood* list, const estimator::likelihood_type& type) override;
  arma::Col<double> logLiklihood(const arma::Mat<double>& data,
                                 const int& level) const override;
  double logLiklihood(const arma::Mat<double>& data) const override;
  arma::Col<double> marginal_logLiklihood(const arma::Mat<double>& data) const override;
  /// sigma^2 itself over the column's sum of squares, also in a residual
  /// block or with phantom variables.
  double betaCovB(const arma::Mat<double>& data, const unsigned& index) const override;
  bool plain_factor() const override;
  /// The core's records; ".residvar" of a block member included.
  estimator::constraint constraint(const parameter_type& kind, const unsigned& index,
                                   const unsigned& second) override;

  /// Coefficients, random effects, residual variance (its prior kinds at
  /// any level), level covariances, the latent column, the variance summary.
  void draw(arma::Mat<double>& data) override;

  // The autosolver side of the outcome interface, declared by every model
  // alike: here the regression core's normal and inverse-gamma factors, in
  // the weighted factor the weighted normal model's, in the ordinal models
  // those of the latent response without a residual variance to draw.
  /// Type 0 keeps the solver of the latent column; other types are refused.
  void addDist(std::shared_ptr<autosolver::solver<autosolver::normal>> solver,
               const distribution_type& kind) override;
  normal_factor distributionFunc(const distribution_type& kind,
                                 const autosolver::solution& solution,
                                 const int& level) const override;
  normal_1D_factor distributionFunc(const distribution_type& kind,
                                    const autosolver::solution& solution) const override;
  inv_gamma_factor distributionFunc(const distribution_type& kind) const override;

  /// The phantom variable at phantom position k of the model's rows: the
  /// incoming conditional times N(y; q + c x, sigma^2) with q the prediction
  /// without that term and c its loading; the refusals name the factor.
  autosolver::normal _dist_phantom_d1(const arma::Mat<double>& rows, const autosolver::normal& in,
                                      const unsigned& k, const int& level) const override;
};

}  // namespace sem
}  // namespace velto

#endif
