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
/// The dispersion alpha has the prior p(alpha) proportional to
/// exp(-1 / (2 alpha)), or stays fixed. Given psi a draw of alpha moves the
/// expected counts r exp(psi) with it, so alpha is pinned wherever the
/// counts are large; it moves instead by Metropolis steps of log alpha and
/// beta_0 by the same amount, which hold the expected counts (the mean and
/// the dispersion are nearly independent under the negative-binomial
/// likelihood, so alpha mixes as if the means were known). With a held
/// intercept it is drawn through Chinese-restaurant table counts.
/// At large counts the weights make the working response far more precise
/// than the likelihood is in psi, and the weighted steps crawl; a Metropolis
/// move of the drawn coefficients under the likelihood itself, with the
/// covariance of its normal approximation, follows each of them.
class NBinomial : public PolyaGammaCore {
 public:
  /// alpha; 1 before the starting values arrive.
  double dispersion = 1.0;
  /// Whether the sweep draws alpha.
  bool estimate_dispersion;
  /// The proposal record of the moves of (log alpha, beta_0) that hold the
  /// expected counts; 2 / sqrt(units) until the starting values set it.
  tune_obj rate_tune;
  /// The proposal record of the coefficients' move under the likelihood
  /// itself; not among `tuneResults`: the weighted step before it keeps the
  /// posterior alone, so a poorly tuned move costs mixing, never a result.
  tune_obj coefficient_tune;
  /// Steps of the (log alpha, beta_0) move per sweep: one random-walk step
  /// gives about a fifth of an effective draw.
  static constexpr int rate_steps = 3;
  /// Counts up to this many enter the likelihood of alpha through one table
  /// of counts at least j, one logarithm per j in place of a log-gamma per unit.
  static constexpr arma::uword count_table_length = 512;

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

  /// Polya-Gamma weights, coefficients and random effects, the coefficients'
  /// move under the likelihood, the dispersion (when drawn: moved with a
  /// drawn intercept holding the expected counts, else from table counts),
  /// level covariances, then the missing counts. Throws `error` with
  /// `computational_error` for a non-finite linear predictor, a zero or
  /// non-finite weight, fewer than two positive counts or table counts that
  /// leave no gamma shape (an improper posterior of alpha), a dispersion
  /// that is not finite, and an imputation mean above 2^53.
  void draw(arma::Mat<double>& data) override;

  /// The core's records and `rate_tune`; `coefficient_tune`, with the
  /// coefficients' proposal covariance taken afresh at the current state
  /// (tuning runs in the burn-in only).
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
  /// `rate_steps` random-walk Metropolis steps on d: log alpha + d and
  /// beta_0 + d (so psi_ + d), under the negative-binomial likelihood itself
  /// and the prior; a translation in (log alpha, beta_0), whose density
  /// carries the factor alpha of d alpha = alpha d log alpha.
  void rate_holding_move();
  /// The log target of `rate_holding_move` at step d, less the terms d
  /// leaves unchanged. After `fill_count_table`.
  double rate_log_target(const double& d) const;
  /// `count_table_` from the units' current counts; the number of units
  /// whose count is positive.
  arma::uword fill_count_table();
  /// Random-walk Metropolis on the drawn coefficients under the likelihood
  /// given the random effects and alpha (flat prior), proposal covariance
  /// `coefficient_tune.multiplier`^2 `coefficient_factor_` (its lower factor)
  /// times its own transpose.
  void coefficient_move();
  /// `coefficient_factor_` from the negative-binomial information of the
  /// drawn coefficients at `psi_`, (y + r) p (1 - p) per unit; false, the
  /// move left out, when that information is singular.
  bool coefficient_proposal();
  /// sum_i y_i psi_i - (y_i + r) log(1 + e^psi_i) over the units.
  double log_kernel(const arma::Col<double>& psi) const;
  /// Per unit, the linear predictor of the coefficients' proposal.
  arma::Col<double> psi_try_;
  /// The lower Cholesky factor of the coefficients' proposal covariance
  /// before its multiplier; empty until the first move needs it.
  arma::Mat<double> coefficient_factor_;
  /// One proposal's standard normals and step of the drawn coefficients.
  arma::Col<double> coefficient_z_, coefficient_step_;
  /// Entry j: units of integer count above j and at most
  /// `count_table_length`, up to `count_table_used_`.
  arma::Col<double> count_table_;
  arma::uword count_table_used_ = 0;
  /// Missing counts from NB(1/alpha, p(psi_)), written into `data`.
  void impute_counts(arma::Mat<double>& data);
};

}  // namespace sem
}  // namespace velto

#endif
