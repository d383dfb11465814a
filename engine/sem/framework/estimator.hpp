#ifndef VELTO_SEM_FRAMEWORK_ESTIMATOR_HPP
#define VELTO_SEM_FRAMEWORK_ESTIMATOR_HPP

#include <armadillo>

#include <vector>

#include "sem/framework/compute.hpp"
#include "sem/framework/tune_results.hpp"

namespace velto {

class Random;

namespace sem {

/// The outcome-side models of one chain as models and sampler see them.
class Estimator {
 public:
  /// Wire conjugate direct draws wherever every model concerned allows them.
  static bool use_autosolver;
  /// Draw the latent and phantom models before the others.
  static bool optimize_draws;

  /// Number of cluster levels of the chain (1 to 3), set by the implementation.
  int L = 1;

  virtual ~Estimator();

  /// One Gibbs update of every model, then of every shared parameter.
  virtual void draw(arma::Mat<double>& data) = 0;
  virtual void tune() = 0;
  /// Throws `sem::error_tuning` when a tuning record failed its band.
  virtual void tune_check() = 0;

  virtual arma::Col<double> params() const = 0;
  virtual arma::Col<double> params(const arma::Mat<double>& data) const = 0;
  virtual arma::Col<double> params(const unsigned& model) const = 0;
  /// Values of the generated parameters.
  virtual arma::Col<double> computations() const = 0;

  /// Printed parameters.
  virtual unsigned n_params() const = 0;
  virtual unsigned n_estimated() const = 0;
  virtual unsigned n_params(const arma::Mat<double>& data) const = 0;
  virtual unsigned n_params(const unsigned& model) const = 0;
  virtual unsigned n_computations() const = 0;
  virtual unsigned n_correlations() const = 0;
  virtual unsigned n_defines() const = 0;

  /// Turns the latent draws of nominal outcomes back into category codes.
  virtual void categorize_nominal(arma::Mat<double>& data,
                                  const arma::Mat<double>& latent) const = 0;

  /// Per data row (level 0) or per cluster of the level, summed over the
  /// models at or below it.
  virtual arma::Col<double> logLiklihood(const arma::Mat<double>& data,
                                         const int& level) const = 0;
  virtual double logLiklihood(const arma::Mat<double>& data) const = 0;
  /// The same two values, for the covariate models.
  virtual arma::Col<double> computeLL(const arma::Mat<double>& data,
                                      const int& level) const = 0;
  virtual double computeLL(const arma::Mat<double>& data) const = 0;

  /// The chain's generator.
  virtual Random* rng() const = 0;
  /// One record list per model and per reported shared parameter.
  virtual std::vector<tune_results> acceptance() const = 0;
  /// Coefficient matrix of one model; null when it has none.
  virtual const arma::Mat<double>* betas(const unsigned& model) const = 0;
  virtual std::vector<double> getMissingPercents() const = 0;
  /// Data columns that the outcome models impute.
  virtual estimator::index_column indicators() const = 0;

  virtual arma::Mat<double> latent(const arma::Mat<double>& data) const = 0;
  virtual arma::Mat<double> residual(const arma::Mat<double>& data) const = 0;
  virtual arma::Mat<double> predicted(const arma::Mat<double>& data) const = 0;
  /// The defined variables, one column each.
  virtual arma::Mat<double> defines(const arma::Mat<double>& data) const = 0;
  /// One draw of the residual correlations.
  virtual arma::Col<double> correlations(const arma::Mat<double>& data) const = 0;
  /// Per-row likelihood values for model fit.
  virtual arma::Cube<double> likelihood(const arma::Mat<double>& data) const = 0;
};

}  // namespace sem
}  // namespace velto

#endif
