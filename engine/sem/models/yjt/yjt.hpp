#ifndef VELTO_SEM_MODELS_YJT_HPP
#define VELTO_SEM_MODELS_YJT_HPP

#include <armadillo>

#include <memory>
#include <vector>

#include "evaluate/node.hpp"
#include "evaluate/pair.hpp"
#include "sem/framework/cluster.hpp"
#include "sem/framework/constraint.hpp"
#include "sem/framework/outcome.hpp"
#include "sem/framework/transform.hpp"

namespace velto {
namespace sem {

class Factor;
class Normal;
class NormalScale;

/// The outcome model of a variable whose Yeo-Johnson transform psi(u, lambda)
/// follows the regression model T, with lambda estimated as well. T does all
/// the regression work on the transformed outcome; the wrapper draws lambda
/// by random-walk Metropolis with the Jacobian of the transformation,
/// reports it last and forwards every other operation to T.
///
/// T implements the outcome interface and a const `transformed` (data)
/// giving its outcome column through its transformation.
template <class T>
class yjt : public virtual estimator::Outcome {
 public:
  estimator::cluster clusters;   ///< levels seen from the model's level
  double lambda_lower = 0.0;     ///< the default prior of lambda is uniform
  double lambda_upper = 2.0;     ///< on [lambda_lower, lambda_upper]
  /// The Metropolis step of lambda; empty once lambda is shared or computed.
  estimator::constraint lambda_sampler;
  /// The node holding lambda; the transformation trees refer to it. While
  /// lambda is drawn or shared it is an `evaluate::yjt_lambda`, whose memo
  /// of logarithms serves the trees and the Jacobian.
  std::shared_ptr<evaluate::node> lambda;
  std::shared_ptr<T> inner;      ///< the wrapped regression model
  /// The expression u inside the transformation; identity: u is the outcome.
  estimator::transform argument_transform;

  /// Wraps `model` (shared with the caller) and hands it the transformation
  /// yjt(outcome, lambda) with lambda = 1. `error_debug` "Invalid starting
  /// values." with two units or fewer at the model's level.
  yjt(const Estimator* owner, const estimator::cluster& clusters, std::shared_ptr<T> model);
  yjt(const yjt&) = delete;
  yjt& operator=(const yjt&) = delete;
  ~yjt() override;

  /// The wrapped model, shared; the outcome set attaches a variance model
  /// to it through this.
  const std::shared_ptr<T>& model() const { return inner; }

  /// The lambda step, then the inner model's draw.
  void draw(arma::Mat<double>& data) override;
  /// Adapts the lambda step while the wrapper draws lambda, then the inner
  /// model's records.
  void tune() override;
  /// The inner model's records, then the lambda step's record.
  tune_results tuneResults() const override;
  /// The inner model's parameters, then lambda.
  arma::Col<double> params() const override;
  /// The outcome's transformation from the model statement. Its variable
  /// reference 0 is bound to `lambda`; without one, lambda is computed from
  /// the transformation's second argument and no longer drawn. The first
  /// argument becomes `argument_transform`. An identity pair changes nothing.
  void addTransform(const evaluate::pair& transform) override;
  /// Kind 10 hands the lambda step over to a labelled parameter's sampler
  /// (returned); other kinds go to the inner model.
  estimator::constraint constraint(const parameter_type& kind, const unsigned& index,
                                   const unsigned& second) override;
  /// The inner model's count, plus lambda while the wrapper draws it.
  unsigned n_estimated() const override;
  void addIndicator(const estimator::index_column& columns,
                    const estimator::indicator_type& kind) override;
  arma::Mat<double> postDraw(const arma::Mat<double>& data) const override;
  /// `params()` followed by `postDraw` (data).
  arma::Col<double> params(const arma::Mat<double>& data) const override;
  arma::Col<double> logLiklihood(const arma::Mat<double>& data, const int& level) const override;
  arma::Col<double> marginal_logLiklihood(const arma::Mat<double>& data) const override;
  double logLiklihood(const arma::Mat<double>& data) const override;
  double betaCovB(const arma::Mat<double>& data, const unsigned& index) const override;
  void addLL(estimator::likelihood* list, const estimator::likelihood_type& kind) override;
  void addStarts(const arma::Col<double>& starts) override;
  const arma::Mat<double>* betas() const override;
  double getMissingPercent() const override;
  std::vector<double> getMissingPercents() const override;
  /// The inner model's term of either type: this wrapper's `logLiklihood`
  /// (data, level) is the inner model's.
  likelihood_function likelihoodFunc(const estimator::likelihood_type& kind) const override;
  void setCentering(estimator::covariate_link* link) override;
  /// Keeps the block, then hands it to the inner model.
  void addMulti(std::shared_ptr<Multi> block) override;
  normal_factor distributionFunc(const distribution_type& kind,
                                 const autosolver::solution& solution,
                                 const int& level) const override;
  normal_1D_factor distributionFunc(const distribution_type& kind,
                                    const autosolver::solution& solution) const override;
  inv_gamma_factor distributionFunc(const distribution_type& kind) const override;
  /// Always `error_debug`: the conjugate solver cannot impute a transformed outcome.
  void addDist(std::shared_ptr<autosolver::solver<autosolver::normal>> solver,
               const distribution_type& kind) override;
  /// The transformed outcome column, then the inner model's latent values.
  arma::Mat<double> latent(const arma::Mat<double>& data) const override;
  arma::Mat<double> residual(const arma::Mat<double>& data) const override;
  arma::Mat<double> predicted(const arma::Mat<double>& data) const override;
  arma::Mat<double> compute_residual(const arma::Mat<double>& data) const override;
  arma::Mat<double> compute_predicted(const arma::Mat<double>& data) const override;

  /// Log-likelihood of the transformed outcome at the lambda held by the
  /// node (the block's when one is attached), plus the log-Jacobian
  /// (value - 1) * sum_i sign(u_i) log(1 + |u_i|) over the model's rows.
  double compute_ll(const double& value, const arma::Mat<double>& data) const;
  /// `compute_ll` plus `default_prior`.
  double compute_ll_default(const double& value, const arma::Mat<double>& data) const;
  /// Log density of the uniform default prior of lambda: minus infinity
  /// outside [lambda_lower, lambda_upper]. A labelled lambda keeps it unless
  /// a PARAMETER statement gives the label a prior.
  double default_prior(const double& value) const;

  /// sum_i sign(u_i) log1p(|u_i|) over the model's rows of `data`; at the
  /// first level from the logarithms that the lambda node keeps.
  double jacobian_sum(const arma::Mat<double>& data) const;

 protected:
  /// Owns the trees of `argument_transform`.
  evaluate::pair argument_trees;
  /// The argument is the outcome column itself: u needs no tree evaluation.
  bool argument_is_outcome = false;
  /// What the lambda step computes once for both of its evaluations, since
  /// it does not depend on lambda; valid only inside that step.
  struct lambda_step_work {
    bool ready = false;
    double jacobian = 0.0;  ///< sum_i sign(u_i) log1p(|u_i|)
    /// A factor's column is drawn anew every sweep: its likelihood at a
    /// lambda is taken from the row means and precisions kept here,
    /// constant - sum_i w_i (psi(u_i) - mu_i)^2 / 2, and the memo's
    /// transform, rather than from the model's likelihood at each lambda.
    bool direct = false;
    bool have_jacobian = false;  ///< `jacobian` is taken
    double constant = 0.0;
    double precision = 0.0;      ///< the plain factor's one precision
    arma::Col<double> mu, y;     ///< per row: mean, transform
    arma::Col<double> w;         ///< per row: the location-scale model's precision
    arma::Col<double> v;         ///< per row: the location-scale model's variance
    /// lambda before the step; the first evaluation, at the proposal, also
    /// takes the column at it (`y_current`) and its quadratic form.
    double current = 0.0;
    bool have_current = false;
    double current_q = 0.0;
    arma::Col<double> y_current;
  };
  mutable lambda_step_work step;

  /// Fills `step` from the data before the lambda step.
  void prepare_step(const arma::Mat<double>& data);
  /// The direct form of `step` for a factor at the data rows, alone, whose
  /// transformation reads its column through the memo; false otherwise.
  bool prepare_direct(const arma::Mat<double>& data);
};

extern template class yjt<Normal>;
extern template class yjt<NormalScale>;

}  // namespace sem
}  // namespace velto

#endif
