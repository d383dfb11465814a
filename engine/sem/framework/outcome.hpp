#ifndef VELTO_SEM_FRAMEWORK_OUTCOME_HPP
#define VELTO_SEM_FRAMEWORK_OUTCOME_HPP

#include <armadillo>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "sem/framework/autosolver/normal_factor.hpp"
#include "sem/framework/codes.hpp"
#include "sem/framework/compute.hpp"
#include "sem/framework/constraint.hpp"
#include "sem/framework/likelihood.hpp"
#include "sem/framework/tune_results.hpp"

namespace velto {

class Random;

namespace evaluate {
class pair;
}

namespace sem {

class Estimator;
class Multi;

namespace autosolver {
class normal;
class normal_1D;
class inv_gamma;
class solution;
template <class T>
class solver;
}  // namespace autosolver

namespace estimator {

class likelihood;
class covariate_link;

/// The base of every outcome model, PARAMETER object, generated parameter and
/// variance model. Classes inherit it virtually and override every
/// operation; one that does not apply throws `error_debug`.
class Outcome {
 public:
  /// Impute outcome values by elliptical slice sampling.
  static bool ess_sampler;
  /// Iteration limit of the elliptical slice sampler.
  static std::int32_t ess_max_niter;

  /// Log-likelihood column of (data, level): per row at level 0, per cluster above.
  using likelihood_function = estimator::likelihood_function;
  using normal_factor = autosolver::normal_factor;
  using normal_1D_factor = std::function<autosolver::normal_1D(
      const arma::Mat<double>&, const autosolver::normal_1D&)>;
  using inv_gamma_factor = std::function<autosolver::inv_gamma(
      const arma::Mat<double>&, const autosolver::inv_gamma&)>;

  Random* rng = nullptr;                  ///< the chain's generator
  const Estimator* estimator = nullptr;   ///< the owning model set
  int n_params = 0;                       ///< set by the model class
  std::vector<double> intercept_variances;  ///< per level
  std::vector<double> slope_variances;      ///< per level
  // The variance decomposition, NaN until the model computes it.
  double total_variance = std::numeric_limits<double>::quiet_NaN();
  double fixed_variance = std::numeric_limits<double>::quiet_NaN();  ///< of the coefficients
  double slope_variance_sum = std::numeric_limits<double>::quiet_NaN();
  double intercept_variance_sum = std::numeric_limits<double>::quiet_NaN();
  std::shared_ptr<Multi> multi;           ///< residual block; empty when alone
  int data_type;                          ///< `data::type` of the outcome
  index_column outcome_columns;
  index_column predictor_columns;
  std::vector<compute> predictor_computes;
  std::vector<index_column> level_columns;           ///< per level
  std::vector<std::vector<compute>> level_computes;  ///< per level
  std::vector<index_column> phantom_columns;         ///< per level
  std::uint32_t n_levels;
  std::uint32_t own_level;                ///< 0: the data rows
  bool impute;                            ///< has values of its own to draw

  /// Every list.
  Outcome(const Estimator* owner, const int& data_type,
          const index_column& outcome_columns,
          const index_column& predictor_columns,
          const std::vector<compute>& predictor_computes,
          const std::vector<index_column>& level_columns,
          const std::vector<std::vector<compute>>& level_computes,
          const std::vector<index_column>& phantom_columns,
          const unsigned& n_levels, const unsigned& own_level,
          const bool& impute);
  /// Computed predictor terms only; the per-level lists empty.
  Outcome(const Estimator* owner, const int& data_type,
          const index_column& outcome_columns,
          const index_column& predictor_columns,
          const std::vector<compute>& predictor_computes,
          const unsigned& n_levels, const unsigned& own_level,
          const bool& impute);
  /// Per-level index columns only; no computations.
  Outcome(const Estimator* owner, const int& data_type,
          const index_column& outcome_columns,
          const index_column& predictor_columns,
          const std::vector<index_column>& level_columns,
          const unsigned& n_levels, const unsigned& own_level,
          const bool& impute);

  /// One update of the parameters and of the model's own drawn values.
  virtual void draw(arma::Mat<double>& data) = 0;
  /// Current parameters in printed order.
  virtual arma::Col<double> params() const = 0;
  /// Quantities computed after a draw, one column; empty where none.
  virtual arma::Mat<double> postDraw(const arma::Mat<double>& data) const = 0;
  virtual arma::Col<double> params(const arma::Mat<double>& data) const = 0;
  /// Per row (level 0) or per cluster of the level.
  virtual arma::Col<double> logLiklihood(const arma::Mat<double>& data,
                                         const int& level) const = 0;
  /// Per top-level cluster, the random effects integrated out.
  virtual arma::Col<double> marginal_logLiklihood(
      const arma::Mat<double>& data) const = 0;
  virtual double logLiklihood(const arma::Mat<double>& data) const = 0;
  virtual void addIndicator(const index_column& columns,
                            const indicator_type& kind) = 0;
  /// Takes ownership of the list; deletes one held before for the same type.
  virtual void addLL(likelihood* list, const likelihood_type& kind) = 0;
  virtual void addDist(std::shared_ptr<autosolver::solver<autosolver::normal>> solver,
                       const distribution_type& kind) = 0;
  virtual void addStarts(const arma::Col<double>& starts) = 0;
  virtual void tune() = 0;
  virtual tune_results tuneResults() const = 0;
  virtual double betaCovB(const arma::Mat<double>& data,
                          const unsigned& index) const = 0;
  /// Null when the model has no coefficients.
  virtual const arma::Mat<double>* betas() const = 0;
  /// A shared-parameter record over one of the model's parameters.
  virtual estimator::constraint constraint(const parameter_type& kind, const unsigned& index,
                                           const unsigned& second) = 0;
  virtual likelihood_function likelihoodFunc(const likelihood_type& kind) const = 0;
  virtual normal_factor distributionFunc(const distribution_type& kind,
                                         const autosolver::solution& solution,
                                         const int& level) const = 0;
  virtual normal_1D_factor distributionFunc(
      const distribution_type& kind,
      const autosolver::solution& solution) const = 0;
  virtual inv_gamma_factor distributionFunc(const distribution_type& kind) const = 0;
  virtual void addTransform(const evaluate::pair& transform) = 0;
  /// Takes ownership of the link.
  virtual void setCentering(covariate_link* link) = 0;
  virtual double getMissingPercent() const = 0;
  virtual std::vector<double> getMissingPercents() const = 0;
  virtual arma::Mat<double> latent(const arma::Mat<double>& data) const = 0;
  virtual arma::Mat<double> residual(const arma::Mat<double>& data) const = 0;
  virtual arma::Mat<double> predicted(const arma::Mat<double>& data) const = 0;
  virtual arma::Mat<double> compute_residual(const arma::Mat<double>& data) const = 0;
  virtual arma::Mat<double> compute_predicted(const arma::Mat<double>& data) const = 0;
  /// `compute_residual` of a model with one outcome column written into
  /// `out`, resized only when its length differs. This default copies the
  /// by-value form; the models a residual block asks at every draw fill
  /// `out` in place.
  virtual void compute_residual(const arma::Mat<double>& data, arma::Col<double>& out) const;
  virtual unsigned n_estimated() const = 0;
  /// Joins a multivariate residual block.
  virtual void addMulti(std::shared_ptr<Multi> block) = 0;
  virtual ~Outcome();
};

}  // namespace estimator
}  // namespace sem
}  // namespace velto

#endif
