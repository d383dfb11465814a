/*
 * Lets an expression of other parameters take part in the model set as an outcome that samples
 * nothing. Reading the parameters evaluates the tree and, when a record is linked, pushes the
 * result into its slots, so a changed input reaches those slots at the next read. The rest of the
 * interface does nothing, returns an empty or neutral result, or throws `error_debug` for things a
 * computed value cannot have, such as starting values or a distribution.
 */
#include "sem/framework/computation.hpp"

#include <memory>

#include "core/error.hpp"
#include "core/variable_type.hpp"
#include "sem/framework/autosolver/inv_gamma.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/normal_1D.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/framework/autosolver/solver.hpp"
#include "sem/framework/covariate_link.hpp"
#include "sem/framework/likelihood.hpp"

namespace velto {
namespace sem {

// Both members start from the same raw pointer: `expression` is for plain access, while
// `expression_owner` deletes the tree with its last copy. Copies of the object share the tree, so
// their raw pointers stay valid as long as one owner remains.
Computation::Computation(const Estimator* owner, evaluate::node* tree)
    : estimator::Outcome(owner, data::computation, {}, {},
                         std::vector<estimator::compute>{}, 0, 0, true),
      expression(tree),
      expression_owner(tree) {}

void Computation::draw(arma::Mat<double>&) {}

// Const, yet it changes the linked record, because constness does not pass through the shared
// pointer. The value is stored before `write()`, which copies the record's value into its slots.
arma::Col<double> Computation::params() const {
  const double v = expression->eval();
  if (link) {
    link->value = v;
    link->write();
  }
  return arma::Col<double>{v};
}

arma::Mat<double> Computation::postDraw(const arma::Mat<double>&) const {
  return arma::Mat<double>(0, 1);
}

arma::Col<double> Computation::params(const arma::Mat<double>&) const { return params(); }

arma::Col<double> Computation::logLiklihood(const arma::Mat<double>&, const int&) const {
  throw error_debug("Computation does not have logLikelihood.");
}

arma::Col<double> Computation::marginal_logLiklihood(const arma::Mat<double>&) const {
  throw error_debug("Computation does not have marginal logLikelihood.");
}

// The summed form gives a neutral 0, so adding it to a total changes nothing, whereas the two
// per-unit forms above throw.
double Computation::logLiklihood(const arma::Mat<double>&) const { return 0.0; }

void Computation::addIndicator(const estimator::index_column&,
                               const estimator::indicator_type&) {}

// The list arrives as an owned raw pointer, so it has to be deleted here or it would leak; a null
// pointer is harmless.
void Computation::addLL(estimator::likelihood* list, const estimator::likelihood_type&) {
  delete list;
}

void Computation::addDist(std::shared_ptr<autosolver::solver<autosolver::normal>>,
                          const distribution_type&) {
  throw error_debug("ERROR: Cannot add distribution for Computation variables.");
}

void Computation::addStarts(const arma::Col<double>&) {
  throw error_debug("Does not have values as starts.");
}

void Computation::tune() {}

tune_results Computation::tuneResults() const { return tune_results{}; }

double Computation::betaCovB(const arma::Mat<double>&, const unsigned&) const { return 0.0; }

const arma::Mat<double>* Computation::betas() const { return nullptr; }

estimator::constraint Computation::constraint(const parameter_type&, const unsigned&,
                                              const unsigned&) {
  throw error_debug("Unrecognized constraint for Computation model.");
}

// Building the function succeeds; the error comes only when it is called, from the two-argument
// `logLiklihood`. It captures `this`, so it must not outlive the object.
estimator::Outcome::likelihood_function Computation::likelihoodFunc(
    const estimator::likelihood_type&) const {
  return [this](const arma::Mat<double>& data, const int& level) {
    return logLiklihood(data, level);
  };
}

estimator::Outcome::normal_factor Computation::distributionFunc(
    const distribution_type&, const autosolver::solution&, const int&) const {
  throw error_debug("ERROR: Cannot obtain distribution for Computation variables.");
}

estimator::Outcome::normal_1D_factor Computation::distributionFunc(
    const distribution_type&, const autosolver::solution&) const {
  throw error_debug("ERROR: Cannot obtain distribution for Computation variables.");
}

estimator::Outcome::inv_gamma_factor Computation::distributionFunc(
    const distribution_type&) const {
  throw error_debug("ERROR: Cannot obtain distribution for Computation variables.");
}

void Computation::addTransform(const evaluate::pair&) {}

void Computation::setCentering(estimator::covariate_link* link) {
  // Taking ownership before the throw lets unwinding delete the link; a bare throw would leak it.
  const std::unique_ptr<estimator::covariate_link> owned(link);
  throw error_debug("ERROR: Cannot center or use latent means for Computation variables.");
}

// A percentage, not a fraction: 100.0 stands for entirely missing.
double Computation::getMissingPercent() const { return 100.0; }

std::vector<double> Computation::getMissingPercents() const { return {getMissingPercent()}; }

arma::Mat<double> Computation::latent(const arma::Mat<double>&) const { return {}; }

arma::Mat<double> Computation::residual(const arma::Mat<double>&) const { return {}; }

arma::Mat<double> Computation::predicted(const arma::Mat<double>&) const { return {}; }

arma::Mat<double> Computation::compute_residual(const arma::Mat<double>&) const { return {}; }

arma::Mat<double> Computation::compute_predicted(const arma::Mat<double>&) const { return {}; }

unsigned Computation::n_estimated() const { return 0; }

void Computation::addMulti(std::shared_ptr<Multi>) {
  throw error_debug("ERROR: Cannot Set multivariate link in Computation variables.");
}

}  // namespace sem
}  // namespace velto
