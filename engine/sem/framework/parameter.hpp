#ifndef VELTO_SEM_FRAMEWORK_PARAMETER_HPP
#define VELTO_SEM_FRAMEWORK_PARAMETER_HPP

#include <armadillo>

#include <functional>
#include <memory>
#include <vector>

#include "sem/framework/cluster.hpp"
#include "sem/framework/codes.hpp"
#include "sem/framework/constraint.hpp"
#include "sem/framework/outcome.hpp"

namespace velto {
namespace sem {

/// A named scalar with a prior ("p ~ distribution(a, b)"). It draws nothing
/// itself: its shared-parameter record (Metropolis over the log prior and the
/// log-likelihoods of the models that use the label) or a conjugate draw
/// writes the value into its slot. It also supplies the prior's conjugate
/// factor: a normal prior or bounds for a coefficient, an inverse gamma for a
/// variance.
class Parameter : public virtual estimator::Outcome {
 public:
  /// Log density at (x, first number, second number).
  using density = std::function<double(const double&, const double&, const double&)>;

  /// The statement's level; only its number of units is read.
  estimator::cluster cluster;
  /// One element, initially 0: the slot the parameter's record writes.
  arma::Col<double> value;
  density prior_density;
  distribution kind;
  double first;
  double second;

  /// `error_debug` for the truncated normal and for a kind beyond the list.
  Parameter(const Estimator* owner, const estimator::cluster& cluster,
            const distribution& kind, const double& first, const double& second);
  // The record and the factors point into this object.
  Parameter(const Parameter&) = delete;
  Parameter& operator=(const Parameter&) = delete;

  /// Log prior density at x; −∞ where the density cannot be evaluated. The
  /// data are not read.
  double prior(const double& x, const arma::Mat<double>& data) const;

  void draw(arma::Mat<double>& data) override;
  arma::Col<double> params() const override;
  arma::Mat<double> postDraw(const arma::Mat<double>& data) const override;
  arma::Col<double> params(const arma::Mat<double>& data) const override;
  arma::Col<double> logLiklihood(const arma::Mat<double>& data,
                                 const int& level) const override;
  arma::Col<double> marginal_logLiklihood(const arma::Mat<double>& data) const override;
  double logLiklihood(const arma::Mat<double>& data) const override;
  /// 1/(n − 2), n the number of units.
  double betaCovB(const arma::Mat<double>& data, const unsigned& index) const override;
  void addIndicator(const estimator::index_column& columns,
                    const estimator::indicator_type& kind) override;
  /// `error_debug` unless there is exactly one value.
  void addStarts(const arma::Col<double>& starts) override;
  void tune() override;
  tune_results tuneResults() const override;
  /// Kind `param_value` only: a sampled record over the value slot, with
  /// proposal variance 1/(n − 2) and the log prior as its one function.
  estimator::constraint constraint(const parameter_type& kind, const unsigned& index,
                                   const unsigned& second) override;
  /// Bound to `logLiklihood` (data, level), which refuses.
  likelihood_function likelihoodFunc(const estimator::likelihood_type& kind) const override;
  const arma::Mat<double>* betas() const override;
  double getMissingPercent() const override;
  std::vector<double> getMissingPercents() const override;
  /// 0: the shared record is counted instead.
  unsigned n_estimated() const override;
  void addTransform(const evaluate::pair& transform) override;
  /// Refuses; the link is owned and deleted.
  void setCentering(estimator::covariate_link* link) override;
  /// The list is owned and not kept.
  void addLL(estimator::likelihood* list, const estimator::likelihood_type& kind) override;
  void addMulti(std::shared_ptr<Multi> block) override;
  normal_factor distributionFunc(const distribution_type& kind,
                                 const autosolver::solution& solution,
                                 const int& level) const override;
  /// A coefficient's prior factor: the normal prior (flat under an infinite
  /// variance) or the bounds, which truncate the folded conditional.
  normal_1D_factor distributionFunc(const distribution_type& kind,
                                    const autosolver::solution& solution) const override;
  /// A variance's prior factor: the inverse gamma's two numbers added.
  inv_gamma_factor distributionFunc(const distribution_type& kind) const override;
  void addDist(std::shared_ptr<autosolver::solver<autosolver::normal>> solver,
               const distribution_type& kind) override;
  arma::Mat<double> latent(const arma::Mat<double>& data) const override;
  arma::Mat<double> residual(const arma::Mat<double>& data) const override;
  arma::Mat<double> predicted(const arma::Mat<double>& data) const override;
  arma::Mat<double> compute_residual(const arma::Mat<double>& data) const override;
  arma::Mat<double> compute_predicted(const arma::Mat<double>& data) const override;
};

}  // namespace sem
}  // namespace velto

#endif
