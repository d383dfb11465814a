#ifndef VELTO_SEM_MODELS_RSTAR_HPP
#define VELTO_SEM_MODELS_RSTAR_HPP

#include <armadillo>

#include <cstdint>
#include <memory>
#include <vector>

#include "sem/framework/tune.hpp"
#include "sem/models/core/regression_core.hpp"

namespace velto {
namespace sem {

/// The probit regression of a variable's missing-data indicator R on the
/// model's predictors, with random effects at higher levels: every unit of
/// the model's level has a latent response R* = X beta + sum_l Z_l u_l + e,
/// e ~ N(0, 1), and R = 1 (the variable is missing) exactly when R* > 0.
/// Given R* the model is a normal regression with residual variance 1, so the
/// regression core draws the coefficients (prior N(0, `priBeta`)), the
/// random effects and their covariances and keeps the variance summary.
/// Other models may read R* through the model's r-star columns; R* is then
/// drawn from the autosolver's conditional or by Metropolis against their
/// likelihoods.
class Rstar : public RegressionCore {
 public:
  /// Prior variance of every coefficient; run-wide.
  static double priBeta;

  // ---- state, in declaration order --------------------------------------
  arma::Col<double> latent_values;              ///< R* of every unit
  estimator::index_column rstar_columns;        ///< data columns that receive R*
  arma::Col<unsigned long long> observed_rows;  ///< units with R = 0
  tune_obj tuning;                              ///< the Metropolis draw of R*

  /// `missing_rows` and `observed_rows` are the units on which the variable
  /// is missing and observed; together they are every unit of the model's
  /// level. `error_debug` otherwise; the core's refusals of too few units or
  /// clusters apply.
  Rstar(const Estimator* owner, const arma::Col<unsigned long long>& missing_rows,
        const arma::Col<unsigned long long>& observed_rows, const unsigned& outcome_column,
        const estimator::index_column& predictor_columns,
        const std::vector<estimator::compute>& predictor_computes,
        const std::vector<estimator::index_column>& level_columns,
        const std::vector<std::vector<estimator::compute>>& level_computes,
        const std::vector<estimator::index_column>& phantom_columns, const unsigned& n_levels,
        const unsigned& own_level, const estimator::cluster& clusters, const int* priors,
        const bool& has_intercept, const std::vector<unsigned>& random_intercepts);

  // ==== the sweep ============================================================
  /// One Gibbs step: R* (conjugate when a solver is attached, else Metropolis
  /// when likelihood terms are, else directly), the coefficients, the random
  /// effects, their covariances and the variance summary. The data change in
  /// the r-star columns only.
  void draw(arma::Mat<double>& data) override;

  // ==== latent responses ====================================================
  /// R* from N(`means`_i, 1) truncated below 0 on observed units and above 0
  /// on missing ones; the data are not touched.
  void drawLatent(const arma::Col<double>& means);
  /// R* from the solver's conditional, truncated by the indicator, then into
  /// the r-star columns. `error_debug` "No likelihod specified" without a
  /// solver.
  void drawLatentAuto(arma::Mat<double>& data);
  /// One random-walk Metropolis step of every unit's R* against the
  /// likelihood terms; a proposal on the wrong side of 0 is never accepted.
  /// The proposals stand in the r-star columns while they are evaluated;
  /// rejected units get their values back. `error_debug` "No likelihod
  /// specified" without terms.
  void drawLatentMH(arma::Mat<double>& data);
  /// Each row's first entry redrawn from N(entry, 1) truncated below `bound`
  /// when `below` is set, above it otherwise.
  arma::Mat<double> drawTail(arma::Mat<double> values, const double& bound,
                             const bool& below) const;
  /// The same with SD sqrt(`variances`_i) for row i.
  arma::Mat<double> drawTail(arma::Mat<double> values, const arma::Col<double>& variances,
                             const double& bound, const bool& below) const;

  // ==== parameters, tuning, attachments =========================================
  /// The core's starting values; the residual variance stays 1.
  void addStarts(const arma::Col<double>& starts) override;
  /// Kind 0: the coefficient positions the model draws (as the core); kind
  /// 2: the r-star columns. Other kinds are ignored.
  void addIndicator(const estimator::index_column& list,
                    const estimator::indicator_type& kind) override;
  /// Adapts the Metropolis record, only when it is the draw in use (likelihood
  /// terms and no solver).
  void tune() override;
  tune_results tuneResults() const override;
  estimator::constraint constraint(const parameter_type& kind, const unsigned& index,
                                   const unsigned& second) override;
  /// Keeps `list` (owned) as the likelihood terms of the Metropolis draw,
  /// whatever the type; frees the list it replaces.
  void addLL(estimator::likelihood* list, const estimator::likelihood_type& type) override;
  void addDist(std::shared_ptr<autosolver::solver<autosolver::normal>> solver,
               const distribution_type& kind) override;
  normal_factor distributionFunc(const distribution_type& kind,
                                 const autosolver::solution& solution,
                                 const int& level) const override;
  normal_1D_factor distributionFunc(const distribution_type& kind,
                                    const autosolver::solution& solution) const override;
  inv_gamma_factor distributionFunc(const distribution_type& kind) const override;
  likelihood_function likelihoodFunc(const estimator::likelihood_type& type) const override;
  /// Accepts the identity only.
  void addTransform(const evaluate::pair& transform) override;
  /// Refuses; the link is freed.
  void setCentering(estimator::covariate_link* link) override;
  void addMulti(std::shared_ptr<Multi> block) override;

  // ==== likelihoods and reported values ===========================================
  /// R* as the outcome: the first r-star column when the model has one, else
  /// `latent_values`.
  const double* regressed_outcome(const arma::Mat<double>& data,
                                  const arma::Col<arma::uword>* units,
                                  arma::Col<double>& buffer) const override;
  arma::Col<double> logLiklihood(const arma::Mat<double>& data, const int& level) const override;
  double logLiklihood(const arma::Mat<double>& data) const override;
  /// Without levels above the model's: `logLiklihood` at the model's level;
  /// with them, NaN per cluster of the highest level.
  arma::Col<double> marginal_logLiklihood(const arma::Mat<double>& data) const override;
  /// 1 / x_k'x_k over the model's units.
  double betaCovB(const arma::Mat<double>& data, const unsigned& index) const override;
  /// R* (the r-star columns when the model has them), then every row's
  /// random effects, of rows that are the model's units.
  arma::Mat<double> compute_latent(const arma::Mat<double>& data) const;
  arma::Mat<double> latent(const arma::Mat<double>& data) const override;
  double getMissingPercent() const override;
  std::vector<double> getMissingPercents() const override;

 private:
  /// R* into every r-star column: row by row at the data rows, else every
  /// data row takes its unit's value.
  void publish(arma::Mat<double>& data) const;
  /// The unit of every data row; `error_debug` when the view does not fit.
  const arma::Col<arma::uword>& unit_of_rows(const arma::Mat<double>& data) const;

  /// Scratch of one sweep; sized on the first draw.
  struct rstar_work {
    arma::Col<double> mu;        ///< linear predictor of every unit
    arma::Col<double> kept;      ///< Metropolis: R* before the step
    arma::Col<double> current;   ///< Metropolis: log-likelihood at the current R*
  };
  rstar_work sweep;
};

}  // namespace sem
}  // namespace velto

#endif
