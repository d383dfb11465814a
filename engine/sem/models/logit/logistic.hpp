#ifndef VELTO_SEM_MODELS_LOGISTIC_HPP
#define VELTO_SEM_MODELS_LOGISTIC_HPP

#include <armadillo>

#include <cmath>
#include <memory>
#include <vector>

#include "sem/models/logit/polya_gamma_core.hpp"

namespace velto {
namespace sem {

/// 1 / (1 + e^-eta), without overflow for any eta.
inline double logistic_probability(const double& eta) {
  if (eta < 0.0) {
    const double e = std::exp(eta);
    return e / (1.0 + e);
  }
  return 1.0 / (1.0 + std::exp(-eta));
}

/// The outcome model of a binary (0/1) variable under the logit link:
/// P(y = 1) = 1 / (1 + exp(-eta)), eta = X beta + sum_l Z_l u_l, with
/// beta ~ N(0, `priBeta` I). Every sweep draws one Polya-Gamma weight
/// omega_i ~ PG(1, eta_i) per unit; given them the working response
/// (y_i - 1/2) / omega_i is normal around eta_i with variance 1 / omega_i
/// (`sem::PolyaGammaCore`). The logistic latent
/// variance pi^2 / 3 stands in for a residual variance in the reported
/// shares; `resid_var` stays 1 and is never drawn.
class Logistic : public PolyaGammaCore {
 public:
  /// Prior variance of the coefficients, run-wide.
  static double priBeta;
  /// The variance of the standard logistic distribution.
  static constexpr double latent_variance = 3.289868133696453;

  /// The arguments of `sem::Normal` (`draw_resid` is accepted and not
  /// used), then `imp_step`: the probability with which the imputation's
  /// independence proposal proposes a 1 (never tuned).
  Logistic(const Estimator* owner, const arma::Col<unsigned long long>& missing_rows,
           const unsigned& outcome_column, const estimator::index_column& predictor_columns,
           const std::vector<estimator::compute>& predictor_computes,
           const std::vector<estimator::index_column>& level_columns,
           const std::vector<std::vector<estimator::compute>>& level_computes,
           const std::vector<estimator::index_column>& phantom_columns,
           const unsigned& n_levels, const unsigned& own_level,
           const estimator::cluster& clusters, const int* priors, const bool& draw_resid,
           const bool& has_intercept, const std::vector<unsigned>& random_intercepts,
           const double& imp_step);

  void draw(arma::Mat<double>& data) override;
  /// One sweep with `offset` (one value per unit, or null) added to the
  /// linear predictor; on return each offset value is multiplied by
  /// sqrt(omega_i).
  void draw(arma::Mat<double>& data, arma::Col<double>* offset);

  // The count model declares the same operations: what they compute is each
  // model's own (reported values, starts, the Bernoulli likelihood and
  // probabilities, the working residual).
  /// Per level the lower triangle of Sigma_l row by row, then beta: no
  /// residual entry.
  arma::Col<double> params() const override;
  using RegressionCore::params;
  /// exp(beta) (odds ratios), then the shares of the total latent variance
  /// of the coefficients, of every level's random intercepts and slopes, and
  /// last of pi^2 / 3. The shares are NaN before the first sweep.
  arma::Mat<double> postDraw(const arma::Mat<double>& data) const override;
  /// Covariances and coefficients read as `generateStarts` lays them out:
  /// per level the lower triangle, a residual entry (skipped: the working
  /// variance stays 1), the coefficients, and at most one trailing threshold
  /// (ignored). `error_debug` for any other length.
  void addStarts(const arma::Col<double>& starts) override;

  /// y eta - log(1 + e^eta) of rows that already are the model's units, in
  /// a form that stays finite for every finite eta; summed per cluster of
  /// the absolute `level` when it lies above the model's own.
  arma::Col<double> compute_logLiklihood(const arma::Mat<double>& data,
                                         const int& level) const override;

  /// P(y = 1) of rows that already are the model's units.
  arma::Col<double> compute_predicted_prob(const arma::Mat<double>& data) const;
  /// `compute_predicted_prob` at every data row.
  arma::Mat<double> predicted(const arma::Mat<double>& data) const override;
  /// The sweep's working residual (y - 1/2) / sqrt(omega) - sqrt(omega) eta
  /// of rows that are the model's units (one per unit).
  arma::Mat<double> compute_residual(const arma::Mat<double>& data) const override;

 private:
  /// Missing outcomes from the model's own probabilities.
  void impute_bernoulli(const arma::Col<double>* offset);
  /// Missing outcomes by an independence Metropolis step against the models
  /// that use the outcome.
  void impute_independence(arma::Mat<double>& data);
};

}  // namespace sem
}  // namespace velto

#endif
