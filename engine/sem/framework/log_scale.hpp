#ifndef VELTO_SEM_FRAMEWORK_LOG_SCALE_HPP
#define VELTO_SEM_FRAMEWORK_LOG_SCALE_HPP

#include <armadillo>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "sem/framework/cluster.hpp"
#include "sem/framework/compute.hpp"
#include "sem/framework/constraint.hpp"
#include "sem/framework/outcome.hpp"
#include "sem/framework/tune.hpp"
#include "sem/framework/tune_results.hpp"

namespace velto {
namespace sem {

/// The log-linear model of one outcome's residual variance: the log variance
/// of row i is v_i' * coefficients, floored at `trunc_point`. It never draws
/// in the sweep of the model set; the outcome model (or residual block) that
/// owns the residuals updates it once per iteration through
/// `draw_log_scale` or the block form of `_draw_log_scale`.
class LogScale : public virtual estimator::Outcome {
 public:
  /// Lower bound of every row's log variance, as an offset from the log of
  /// the outcome's observed variance (see `log_floor`).
  static double trunc_point;
  /// Proportions at which `quantile_variance` reports the row variances.
  static arma::Col<double> proportions;

  /// The block's log-likelihood of its residual matrix with the member's
  /// variance column replaced by the candidate (unchanged when it is empty).
  using block_function = std::function<double(const arma::Mat<double>&, const arma::Mat<double>&,
                                              const arma::Col<double>&)>;
  /// A coefficient position and the Metropolis record that steps it.
  using record = std::pair<std::uint32_t, tune_obj>;

  estimator::cluster clusters;       ///< the view of the model's own level
  arma::Col<double> coefficients;    ///< one per predictor column, then per computed term
  std::vector<record> tunes;         ///< stepped in this order
  /// The owner's total log-likelihood; handed to the shared-parameter records.
  estimator::constraint::function constraint_function;
  /// Set only by a residual block; used by the block form of the step.
  block_function block_likelihood;
  /// Log of the outcome's observed variance: the floor follows the unit of
  /// measurement. 0 until `fit_to_data`.
  double log_outcome_variance = 0.0;
  /// Starting proposal SD per coefficient; empty until `fit_to_data`, when
  /// every record starts at 1 / (n - 2).
  arma::Col<double> start_sd;

  /// One coefficient per predictor column and computed term, all 0, each
  /// stepped by its own record; `error_debug` "Invalid starting values." when
  /// records are made with 2 units or fewer (their proposal would not be finite).
  LogScale(const Estimator* owner, const estimator::index_column& predictors,
           const std::vector<estimator::compute>& computations, const unsigned& levels,
           const unsigned& level, const estimator::cluster& cluster);

  /// Fits the floor and the starting proposals to the data: the floor
  /// becomes `trunc_point` + log(outcome_variance), and coefficient k's
  /// proposal SD 2 sqrt(2 / (Z'Z)_kk), Z the design over the model's units:
  /// its approximate conditional posterior SD times the random-walk factor
  /// that accepts half the proposals of a normal conditional. Rows with a
  /// non-finite design value are left out of (Z'Z)_kk, scaled up to all units.
  void fit_to_data(const arma::Mat<double>& data, const double& outcome_variance);
  /// The lower bound of every row's log variance.
  double log_floor() const { return trunc_point + log_outcome_variance; }

  /// Design matrix: the predictor columns of `data`, then each computed term
  /// evaluated over it.
  arma::Mat<double> Vmat(const arma::Mat<double>& data) const;
  /// exp(max(V * coefficients, log_floor())) per row; a NaN log variance stays NaN.
  arma::Col<double> variances(const arma::Mat<double>& data) const;
  /// Mean of the row variances; NaN without rows.
  double average_variance(const arma::Mat<double>& data) const;
  /// The row variances' quantiles at `proportions`.
  arma::Col<double> quantile_variance(const arma::Mat<double>& data) const;

  /// One Metropolis step per record over the owner's residuals: one per data
  /// row at level 0, otherwise one per unit, in the order of the units' rows.
  void draw_log_scale(const arma::Col<double>& residuals, const arma::Mat<double>& data);
  /// Single owner: the normal likelihood of `residuals` (one per row of
  /// `rows`) judges each proposal.
  void _draw_log_scale(const arma::Col<double>& residuals, const arma::Mat<double>& rows);
  /// Block member: `block_likelihood` judges each proposal; `residuals` and
  /// `variances` are only handed to it, `block` is not read and `rows` gives
  /// the design.
  void _draw_log_scale(const arma::Mat<double>& residuals, const arma::Mat<double>& variances,
                       const arma::Mat<double>& block, const arma::Mat<double>& rows);

  // The outcome interface.
  void draw(arma::Mat<double>& data) override;
  arma::Col<double> params() const override;
  arma::Mat<double> postDraw(const arma::Mat<double>& data) const override;
  arma::Col<double> params(const arma::Mat<double>& data) const override;
  arma::Col<double> logLiklihood(const arma::Mat<double>& data, const int& level) const override;
  arma::Col<double> marginal_logLiklihood(const arma::Mat<double>& data) const override;
  /// 0: the model adds nothing to the model set's likelihood.
  double logLiklihood(const arma::Mat<double>& data) const override;
  /// The starting proposal variance of the coefficient at `index`: 1 / (n - 2),
  /// n the number of units, or its fitted SD squared (`fit_to_data`).
  double betaCovB(const arma::Mat<double>& data, const unsigned& index) const override;
  /// Kind 0 replaces the records by one per listed coefficient position.
  void addIndicator(const estimator::index_column& positions,
                    const estimator::indicator_type& kind) override;
  /// `error_debug` "Starting values does not match parameters" unless one per coefficient.
  void addStarts(const arma::Col<double>& starts) override;
  void tune() override;
  tune_results tuneResults() const override;
  /// Kind 0: a coefficient, sampled; kind 5: likelihood only. With `second`
  /// 0 the owner's likelihood is attached.
  estimator::constraint constraint(const parameter_type& kind, const unsigned& index,
                                   const unsigned& second) override;
  likelihood_function likelihoodFunc(const estimator::likelihood_type& kind) const override;
  const arma::Mat<double>* betas() const override;
  double getMissingPercent() const override;
  std::vector<double> getMissingPercents() const override;
  unsigned n_estimated() const override;
  void addTransform(const evaluate::pair& transform) override;
  void setCentering(estimator::covariate_link* link) override;
  /// Takes the list and releases it: the model has no values of its own.
  void addLL(estimator::likelihood* list, const estimator::likelihood_type& kind) override;
  normal_factor distributionFunc(const distribution_type& kind,
                                 const autosolver::solution& solution,
                                 const int& level) const override;
  normal_1D_factor distributionFunc(const distribution_type& kind,
                                    const autosolver::solution& solution) const override;
  inv_gamma_factor distributionFunc(const distribution_type& kind) const override;
  void addDist(std::shared_ptr<autosolver::solver<autosolver::normal>> solver,
               const distribution_type& kind) override;
  void addMulti(std::shared_ptr<Multi> block) override;
  arma::Mat<double> latent(const arma::Mat<double>& data) const override;
  arma::Mat<double> residual(const arma::Mat<double>& data) const override;
  /// Log variances, not floored; above the data rows one per data row, the
  /// value of the row's unit.
  arma::Mat<double> predicted(const arma::Mat<double>& data) const override;
  arma::Mat<double> compute_residual(const arma::Mat<double>& data) const override;
  /// V * coefficients over the rows of `data`, not floored.
  arma::Mat<double> compute_predicted(const arma::Mat<double>& data) const override;

 private:
  // Work buffers of the Metropolis steps, kept so that a step allocates
  // nothing once their sizes are set.
  std::vector<const double*> design_;  ///< one column pointer per coefficient
  arma::Mat<double> computed_;         ///< computed terms over the step's rows
  arma::Col<double> eta_;              ///< current log variances, not floored
  arma::Col<double> candidate_eta_;    ///< a proposal's log variances
  arma::Col<double> candidate_;        ///< a floored variance column for the block
  arma::Mat<double> unit_rows_;        ///< the units' rows above the data rows

  /// The starting proposal of every record: 1 / (n - 2).
  double unit_multiplier() const;
  /// The starting proposal SD of the coefficient at `position`.
  double start_multiplier(std::uint32_t position) const;
  /// A record for `position`, refused when its multiplier is not finite and positive.
  record new_record(std::uint32_t position) const;
  /// Points `design_` at the columns of `rows` and the computed terms.
  void bind_design(const arma::Mat<double>& rows);
  /// Fills `eta_` at the current coefficients; with residuals, returns their
  /// log-likelihood less its constant.
  double current_eta(const double* residuals, arma::uword n);
};

}  // namespace sem
}  // namespace velto

#endif
