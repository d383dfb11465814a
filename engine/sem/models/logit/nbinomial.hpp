#ifndef VELTO_SEM_MODELS_NBINOMIAL_HPP
#define VELTO_SEM_MODELS_NBINOMIAL_HPP

#include <armadillo>

#include <memory>
#include <vector>

#include "sem/models/logit/polya_gamma_core.hpp"

namespace velto {
namespace sem {

/// The outcome model of a count under the log link: y ~ NB(size r = 1/alpha,
/// success fraction p), p = 1 / (1 + exp(psi)), so E[y] = r exp(psi), with
/// psi = X beta + sum_l Z_l u_l and a flat prior on beta. Every sweep draws
/// omega_i ~ PG(y_i + r, psi_i) per unit; given them the working response
/// (y_i - r) / (2 omega_i) is normal around psi_i with variance 1 / omega_i
/// (`sem::PolyaGammaCore`).
/// The dispersion alpha is drawn through Chinese-restaurant table counts
/// under p(alpha) proportional to exp(-1 / (2 alpha)), or stays fixed. Given
/// psi that draw cannot move the expected count r exp(psi), so large counts
/// pin alpha to its value; a Metropolis move of log alpha and beta_0 by the
/// same step, which holds the expected counts, then moves along that ridge.
class NBinomial : public PolyaGammaCore {
 public:
  /// alpha; 1 before the starting values arrive.
  double dispersion = 1.0;
  /// Whether the sweep draws alpha.
  bool estimate_dispersion;
  /// The proposal record of the move of (log alpha, beta_0) that holds the
  /// expected counts; 2 / sqrt(units) until the starting values set it.
  tune_obj rate_tune;

  /// The arguments of `sem::Normal`, with `estimate_dispersion` in place of
  /// the residual-variance flag. `error_debug` without an intercept.
  NBinomial(const Estimator* owner, const arma::Col<unsigned long long>& missing_rows,
            const unsigned& outcome_column, const estimator::index_column& predictor_columns,
            const std::vector<estimator::compute>& predictor_computes,
            const std::vector<estimator::index_column>& level_columns,
            const std::vector<std::vector<estimator::compute>>& level_computes,
            const std::vector<estimator::index_column>& phantom_columns,
            const unsigned& n_levels, const unsigned& own_level,
            const estimator::cluster& clusters, const int* priors,
            const bool& estimate_dispersion, const bool& has_intercept,
            const std::vector<unsigned>& random_intercepts);

  /// Polya-Gamma weights, coefficients, random effects, the dispersion (when
  /// drawn, then moved with a drawn intercept holding the expected counts),
  /// level covariances, then the missing counts. Throws `error` with
  /// `computational_error` for a non-finite linear predictor, a zero or
  /// non-finite weight, table counts that leave no gamma shape, a dispersion
  /// that is not finite, and an imputation mean above 2^53.
  void draw(arma::Mat<double>& data) override;

  /// The core's records and `rate_tune`.
  void tune() override;
  /// The core's records, then `rate_tune`.
  tune_results tuneResults() const override;

  // The logistic model declares the same operations: what they compute is
  // each model's own (the dispersion among the reported values and starts,
  // the negative-binomial likelihood, success fractions, count residuals).
  /// Per level the lower triangle of Sigma_l row by row, alpha, then beta
  /// with the intercept as beta_0 - log alpha.
  arma::Col<double> params() const override;
  using RegressionCore::params;
  /// exp of the coefficients of `params()`: rate ratios, the first the
  /// expected count at zero predictors and random effects.
  arma::Mat<double> postDraw(const arma::Mat<double>& data) const override;
  /// Covariances, the dispersion and coefficients in the layout of
  /// `generateStarts`; the residual entry is the dispersion. `error` for a
  /// dispersion that is not positive and finite, `error_debug` for another
  /// length.
  void addStarts(const arma::Col<double>& starts) override;

  /// log NB(y; r, p) of rows that already are the model's units, by the
  /// Boost.Math distribution (its domain errors propagate); summed per
  /// cluster of the absolute `level` when it lies above the model's own.
  arma::Col<double> compute_logLiklihood(const arma::Mat<double>& data,
                                         const int& level) const override;

  /// The success fractions 1 / (1 + exp(psi)) of rows that are the model's units.
  arma::Col<double> compute_predicted_prob(const arma::Mat<double>& data) const;
  /// The expected count r exp(psi) at every data row: predicted plus
  /// `compute_residual` is the count.
  arma::Mat<double> predicted(const arma::Mat<double>& data) const override;
  /// The count less its expected value r exp(psi), of the model's units.
  arma::Mat<double> compute_residual(const arma::Mat<double>& data) const override;

  /// Type 1 replaces the random-effect list; any other the data list, which
  /// an incomplete count refuses with `error` (the list is released).
  void addLL(estimator::likelihood* list, const estimator::likelihood_type& type) override;

  /// The user's message of every numerical failure of the sweep.
  static const char* const computational_error;

  /// Chinese-restaurant table count of a count y at dispersion alpha: the
  /// sum over j < y of Bernoulli(1 / (1 + alpha j)) draws, one uniform each
  /// from j = 1 (the first is always 1).
  static double table_count(Random& rng, const double& y, const double& alpha);

 private:
  /// Per unit, the shape y_i + 1/alpha of its Polya-Gamma draw.
  arma::Col<double> pg_shape_;
  /// Per unit, the linear predictor after the sweep's location steps.
  arma::Col<double> psi_;
  /// psi_ from the working response and residual of this sweep.
  void current_predictor();
  /// alpha from its full conditional given the table counts at the alpha
  /// before the step and `psi_`.
  void draw_dispersion();
  /// Random-walk Metropolis on d: log alpha + d and beta_0 + d (so psi_ + d),
  /// under the negative-binomial likelihood itself and the prior; a
  /// translation in (log alpha, beta_0), whose density carries the factor
  /// alpha of d alpha = alpha d log alpha.
  void rate_holding_move();
  /// The log target of `rate_holding_move` at step d, less the terms d
  /// leaves unchanged.
  double rate_log_target(const double& d) const;
  /// Missing counts from NB(1/alpha, p(psi_)), written into `data`.
  void impute_counts(arma::Mat<double>& data);
};

}  // namespace sem
}  // namespace velto

#endif
