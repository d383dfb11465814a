#ifndef VELTO_SEM_FRAMEWORK_COMPUTATION_HPP
#define VELTO_SEM_FRAMEWORK_COMPUTATION_HPP

#include <armadillo>

#include <memory>
#include <vector>

#include "evaluate/node.hpp"
#include "sem/framework/constraint.hpp"
#include "sem/framework/outcome.hpp"

namespace velto {
namespace sem {

/// A generated parameter: an expression of other parameters, evaluated
/// whenever its parameters are read. It draws nothing; when the model set
/// links it to the parameter record of its label, every evaluation writes
/// the value into that record's slots, so the models see it from then on.
class Computation : public virtual estimator::Outcome {
 public:
  /// The tree, its variable references bound to the parameters it names.
  evaluate::node* expression = nullptr;
  /// Owns `expression`.
  std::shared_ptr<evaluate::node> expression_owner;
  /// The parameter record of the label; empty unless the model set links it.
  std::shared_ptr<estimator::parameterT<double>> link;

  /// Takes ownership of `tree` (deleted even if taking it fails).
  Computation(const Estimator* owner, evaluate::node* tree);

  void draw(arma::Mat<double>& data) override;
  /// The expression's value as one element; written into the linked record.
  arma::Col<double> params() const override;
  arma::Mat<double> postDraw(const arma::Mat<double>& data) const override;
  /// As `params()`; the data are not read.
  arma::Col<double> params(const arma::Mat<double>& data) const override;
  arma::Col<double> logLiklihood(const arma::Mat<double>& data,
                                 const int& level) const override;
  arma::Col<double> marginal_logLiklihood(const arma::Mat<double>& data) const override;
  double logLiklihood(const arma::Mat<double>& data) const override;
  void addIndicator(const estimator::index_column& columns,
                    const estimator::indicator_type& kind) override;
  /// The list is owned and not kept.
  void addLL(estimator::likelihood* list, const estimator::likelihood_type& kind) override;
  void addDist(std::shared_ptr<autosolver::solver<autosolver::normal>> solver,
               const distribution_type& kind) override;
  void addStarts(const arma::Col<double>& starts) override;
  void tune() override;
  tune_results tuneResults() const override;
  double betaCovB(const arma::Mat<double>& data, const unsigned& index) const override;
  const arma::Mat<double>* betas() const override;
  estimator::constraint constraint(const parameter_type& kind, const unsigned& index,
                                   const unsigned& second) override;
  /// Bound to `logLiklihood` (data, level), which refuses.
  likelihood_function likelihoodFunc(const estimator::likelihood_type& kind) const override;
  normal_factor distributionFunc(const distribution_type& kind,
                                 const autosolver::solution& solution,
                                 const int& level) const override;
  normal_1D_factor distributionFunc(const distribution_type& kind,
                                    const autosolver::solution& solution) const override;
  inv_gamma_factor distributionFunc(const distribution_type& kind) const override;
  void addTransform(const evaluate::pair& transform) override;
  /// Refuses; the link is owned and deleted.
  void setCentering(estimator::covariate_link* link) override;
  double getMissingPercent() const override;
  std::vector<double> getMissingPercents() const override;
  arma::Mat<double> latent(const arma::Mat<double>& data) const override;
  arma::Mat<double> residual(const arma::Mat<double>& data) const override;
  arma::Mat<double> predicted(const arma::Mat<double>& data) const override;
  arma::Mat<double> compute_residual(const arma::Mat<double>& data) const override;
  arma::Mat<double> compute_predicted(const arma::Mat<double>& data) const override;
  /// 0: a generated parameter is not estimated.
  unsigned n_estimated() const override;
  void addMulti(std::shared_ptr<Multi> block) override;
};

}  // namespace sem
}  // namespace velto

#endif
