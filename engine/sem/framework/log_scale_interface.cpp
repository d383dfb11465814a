// The operations of the outcome interface that a variance model does not
// carry out: it has no values of its own, no likelihood of its own in the
// model set and no conjugate factors.
#include "sem/framework/log_scale.hpp"

#include <memory>

#include "core/error.hpp"
#include "sem/framework/autosolver/inv_gamma.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/normal_1D.hpp"
#include "sem/framework/autosolver/solver.hpp"
#include "sem/framework/covariate_link.hpp"
#include "sem/framework/likelihood.hpp"

namespace velto {
namespace sem {

// Left empty because a step needs the owner's residuals, which this signature does not carry.
void LogScale::draw(arma::Mat<double>&) {}

// Zero rows and one column, whatever the data.
arma::Mat<double> LogScale::postDraw(const arma::Mat<double>&) const {
  return arma::Mat<double>(0, 1);
}

// Asking for values by row is an error, while the overload that returns a total gives 0 and so can
// be summed with the other models' totals.
arma::Col<double> LogScale::logLiklihood(const arma::Mat<double>&, const int&) const {
  throw error_debug("LogScale does not have logLikelihood for data.");
}

arma::Col<double> LogScale::marginal_logLiklihood(const arma::Mat<double>&) const {
  throw error_debug("LogScale does not have a marginal logLikelihood for data.");
}

double LogScale::logLiklihood(const arma::Mat<double>&) const { return 0.0; }

estimator::Outcome::likelihood_function LogScale::likelihoodFunc(
    const estimator::likelihood_type&) const {
  throw error_debug("Does Not Have a Likelihood Function.");
}

// A constant, because the constructor gives the base class no outcome column in which values could
// be present.
double LogScale::getMissingPercent() const { return 100.0; }

std::vector<double> LogScale::getMissingPercents() const { return {getMissingPercent()}; }

// A transform is ignored without an error, unlike a centering link or a distribution.
void LogScale::addTransform(const evaluate::pair&) {}

void LogScale::setCentering(estimator::covariate_link* link) {
  // The link is ours to release, also when it is refused.
  const std::unique_ptr<estimator::covariate_link> owned(link);
  // Thrown once `owned` holds the link, so unwinding deletes it; a caller that catches the error
  // must not use or delete the pointer again.
  throw error_debug("ERROR: Cannot center or use latent means for LogScale variables.");
}

// The list is deleted on return, so the caller's pointer is dangling afterwards. A null pointer is
// harmless here.
void LogScale::addLL(estimator::likelihood* list, const estimator::likelihood_type&) {
  const std::unique_ptr<estimator::likelihood> owned(list);
}

// The coefficients act on the variance through an exponential, which leaves no normal full
// conditional to hand out; they are moved by Metropolis steps instead.
estimator::Outcome::normal_factor LogScale::distributionFunc(const distribution_type&,
                                                             const autosolver::solution&,
                                                             const int&) const {
  throw error_debug("ERROR: Cannot obtain distribution for LogScale variables.");
}

estimator::Outcome::normal_1D_factor LogScale::distributionFunc(
    const distribution_type&, const autosolver::solution&) const {
  throw error_debug("Unable to get autosolver function for LogScale.");
}

estimator::Outcome::inv_gamma_factor LogScale::distributionFunc(const distribution_type&) const {
  throw error_debug("Unable to get autosolver function for LogScale.");
}

// The solver arrives by value, so the error releases only this reference to it.
void LogScale::addDist(std::shared_ptr<autosolver::solver<autosolver::normal>>,
                       const distribution_type&) {
  throw error_debug("ERROR: Cannot add distribution for LogScale variables.");
}

void LogScale::addMulti(std::shared_ptr<Multi>) {
  throw error_debug("ERROR: Cannot Set multivariate link in LogScale variables.");
}

// This method and the two after it return a matrix of 0 by 0 instead of throwing, so a caller has
// to check the size before it indexes the result.
arma::Mat<double> LogScale::latent(const arma::Mat<double>&) const { return {}; }

arma::Mat<double> LogScale::residual(const arma::Mat<double>&) const { return {}; }

arma::Mat<double> LogScale::compute_residual(const arma::Mat<double>&) const { return {}; }

}  // namespace sem
}  // namespace velto
