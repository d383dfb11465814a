/*
 * Implements a scalar with a prior as a model that takes part in sampling without drawing anything
 * itself. The constructor binds the log density once; `prior` evaluates it with the two stored
 * numbers, and `constraint` wraps that call in a record pointing at the value slot. Conjugate
 * updates take the other path, where `distributionFunc` returns a closure that folds the prior
 * into an accumulated factor. The record and the closures refer to this object, so it must outlive
 * them. Operations with no meaning for a lone scalar refuse, return something neutral or do
 * nothing.
 */
#include "sem/framework/parameter.hpp"

#include <cmath>
#include <limits>
#include <memory>

#include "core/densities.hpp"
#include "core/error.hpp"
#include "core/variable_type.hpp"
#include "sem/framework/autosolver/inv_gamma.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/normal_1D.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/framework/autosolver/solver.hpp"
#include "sem/framework/autosolver/truncate.hpp"
#include "sem/framework/covariate_link.hpp"
#include "sem/framework/likelihood.hpp"

namespace velto {
namespace sem {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// The autosolver's test: NaN and ±∞ are not finite.
bool finite(double v) { return std::fabs(v) <= std::numeric_limits<double>::max(); }

// The Metropolis target must agree with the conjugate factors: the solver
// reads a normal prior without a finite variance as flat and a bound that is
// not finite as absent, so the log densities do the same.
double log_normal(const double& x, const double& mean, const double& variance) {
  // 0 is a constant log density, which cancels in a Metropolis ratio; the normal formula itself
  // tends to -∞ at every x as the variance grows.
  return finite(variance) ? dnorm(x, mean, variance, true) : 0.0;
}

double log_truncate(const double& x, const double& lower, const double& upper) {
  // Each bound is opened on its own side, so (NaN, 5) is evaluated as (-∞, 5).
  return dtrunc(x, finite(lower) ? lower : -infinity, finite(upper) ? upper : infinity, true);
}

// An inverse gamma with shape or scale 0 is improper on purpose; its
// normalising constant is undefined there, so only the kernel is taken.
double log_invgamma(const double& x, const double& shape, const double& scale) {
  if (shape != 0 && scale != 0) return dinvgamma(x, shape, scale, true);
  // Written as a negation so that NaN is turned away together with zero and negative values,
  // before the logarithm. With shape and scale both 0 the kernel below is 1/x: at x = 2 its log is
  // about -0.693.
  if (!(x > 0)) return -infinity;
  return -(shape + 1) * std::log(x) - scale / x;
}

// Every density returned works on the log scale. An unsupported kind throws here, so the
// constructor fails rather than a later draw.
Parameter::density bind_density(const distribution& kind) {
  switch (kind) {
    case prior_normal:
      return log_normal;
    case prior_tnormal:
      throw error_debug("Truncated Normal currently not implemented.");
    case prior_gamma:
      return [](const double& x, const double& a, const double& b) {
        return dgamma(x, a, b, true);
      };
    case prior_invgamma:
      return log_invgamma;
    case prior_beta:
      return [](const double& x, const double& a, const double& b) {
        return dbeta(x, a, b, true);
      };
    case prior_laplace:
      return [](const double& x, const double& a, const double& b) {
        return dlaplace(x, a, b, true);
      };
    case prior_cauchy:
      return [](const double& x, const double& a, const double& b) {
        return dcauchy(x, a, b, true);
      };
    case prior_uniform:
      return [](const double& x, const double& a, const double& b) {
        return dunif(x, a, b, true);
      };
    case prior_truncate:
      return log_truncate;
    default:
      throw error_debug("Unable to parse distribution.");
  }
}

const char* no_factor = "Unable to get autosolver function for Parameter.";

}  // namespace

// The empty vector is spelled out with its type because a bare `{}` would fit both shorter base
// constructors and be ambiguous.
Parameter::Parameter(const Estimator* owner, const estimator::cluster& cluster,
                     const distribution& kind, const double& first, const double& second)
    : estimator::Outcome(owner, data::parameter, {}, {}, std::vector<estimator::index_column>{},
                         0, 0, true),
      cluster(cluster),
      value(1, arma::fill::zeros),
      kind(kind),
      first(first),
      second(second) {
  prior_density = bind_density(kind);
}

double Parameter::prior(const double& x, const arma::Mat<double>&) const {
  try {
    return prior_density(x, first, second);
  } catch (...) {
    // A log density of -∞ makes a Metropolis step reject the proposal, so a point where the
    // density throws does not end the run.
    return -infinity;
  }
}

void Parameter::draw(arma::Mat<double>&) {}

arma::Col<double> Parameter::params() const { return value; }

arma::Mat<double> Parameter::postDraw(const arma::Mat<double>&) const {
  return arma::Mat<double>(0, 1);
}

arma::Col<double> Parameter::params(const arma::Mat<double>&) const { return params(); }

arma::Col<double> Parameter::logLiklihood(const arma::Mat<double>&, const int&) const {
  throw error_debug("Parameter does not have logLikelihood for data.");
}

arma::Col<double> Parameter::marginal_logLiklihood(const arma::Mat<double>&) const {
  throw error_debug("Parameter does not have a marginal logLikelihood for data.");
}

// Zero leaves a sum of log-likelihoods unchanged, unlike the per-row forms above, which throw. The
// prior is not included here; it enters through `constraint`.
double Parameter::logLiklihood(const arma::Mat<double>&) const { return 0.0; }

double Parameter::betaCovB(const arma::Mat<double>&, const unsigned&) const {
  // With 102 units this is 1/100 = 0.01. It is positive only for more than two units.
  return 1.0 / (static_cast<double>(cluster.n_units) - 2.0);
}

void Parameter::addIndicator(const estimator::index_column&, const estimator::indicator_type&) {}

void Parameter::addStarts(const arma::Col<double>& starts) {
  // Checked before anything is written, so a refused vector leaves the current value as it was.
  if (starts.n_elem != value.n_elem) {
    throw error_debug("Starting values does not match parameters");
  }
  // Element-wise: the value's storage is the record's slot and must stay put.
  for (arma::uword k = 0; k < value.n_elem; ++k) value(k) = starts(k);
}

void Parameter::tune() {}

tune_results Parameter::tuneResults() const { return tune_results{}; }

estimator::constraint Parameter::constraint(const parameter_type& kind, const unsigned&,
                                            const unsigned&) {
  if (kind != param_value) throw error_debug("Unrecognized constraint for Parameter model.");
  // The record receives the current value and the slot's address, so what is written through that
  // address is what `params()` returns next. Replacing the storage of `value` afterwards would
  // leave the pointer dangling.
  const estimator::parameterT<double> record(value(0), 1, {value.memptr()});
  // `betaCovB` ignores both arguments, so an empty matrix is enough.
  estimator::constraint result(rng, record, betaCovB(arma::Mat<double>(), 0));
  result.funcs.emplace_back(
      [this](const double& x, const arma::Mat<double>& data) { return prior(x, data); });
  return result;
}

estimator::Outcome::likelihood_function Parameter::likelihoodFunc(
    const estimator::likelihood_type&) const {
  // Asking for the function succeeds; the refusal comes only when it is called.
  return [this](const arma::Mat<double>& data, const int& level) {
    return logLiklihood(data, level);
  };
}

const arma::Mat<double>* Parameter::betas() const { return nullptr; }

double Parameter::getMissingPercent() const { return 100.0; }

std::vector<double> Parameter::getMissingPercents() const { return {getMissingPercent()}; }

unsigned Parameter::n_estimated() const { return 0; }

void Parameter::addTransform(const evaluate::pair&) {}

void Parameter::setCentering(estimator::covariate_link* link) {
  // Ownership is taken before the throw, so unwinding the stack frees the link.
  const std::unique_ptr<estimator::covariate_link> owned(link);
  throw error_debug("ERROR: Cannot center or use latent means for Parameter variables.");
}

void Parameter::addLL(estimator::likelihood* list, const estimator::likelihood_type&) {
  // The caller has handed the list over, so dropping the pointer without deleting it would leak.
  delete list;
}

void Parameter::addMulti(std::shared_ptr<Multi>) {
  throw error_debug("ERROR: Cannot Set multivariate link in Parameter variables.");
}

estimator::Outcome::normal_factor Parameter::distributionFunc(const distribution_type&,
                                                              const autosolver::solution&,
                                                              const int&) const {
  throw error_debug("ERROR: Cannot obtain distribution for Parameter variables.");
}

// A type or prior kind without a factor throws on request, not during a draw. The closures read
// `first` and `second` at each call.
estimator::Outcome::normal_1D_factor Parameter::distributionFunc(
    const distribution_type& type, const autosolver::solution&) const {
  if (type == scalar_parameter && kind == prior_normal) {
    return [this](const arma::Mat<double>&, const autosolver::normal_1D& accumulated) {
      if (!finite(second)) return accumulated;  // flat
      // Multiplying normal densities adds their precisions: N(0, 1) times N(2, 1) is proportional
      // to N(1, 0.5).
      return autosolver::normal_1D(first, second) * accumulated;
    };
  }
  if (type == scalar_parameter && kind == prior_truncate) {
    return [this](const arma::Mat<double>&, const autosolver::normal_1D& accumulated) {
      // The result carries a single truncation, so new bounds would replace the earlier ones
      // instead of intersecting with them.
      if (accumulated.truncation) {
        throw error_debug("Cannot truncate an already truncated distribution.");
      }
      const bool lower = finite(first), upper = finite(second);
      // The code is 0 for an upper bound alone, 1 for both, 2 for a lower bound alone and 3 for
      // neither; bounds (0, ∞) give 2.
      const unsigned bounds = lower ? (upper ? 1u : 2u) : (upper ? 0u : 3u);
      return autosolver::normal_1D(
          accumulated.mean, accumulated.variance,
          std::make_shared<autosolver::_truncate<double>>(first, second, bounds));
    };
  }
  throw error_debug(no_factor);
}

estimator::Outcome::inv_gamma_factor Parameter::distributionFunc(
    const distribution_type& type) const {
  if (type == variance_parameter && kind == prior_invgamma) {
    return [this](const arma::Mat<double>&, const autosolver::inv_gamma& accumulated) {
      // In a product of inverse gamma kernels the exponents add: a prior (2, 3) on an accumulated
      // (10, 7) gives (12, 10). A prior of (0, 0) changes nothing, in line with the improper
      // kernel of `log_invgamma`.
      return autosolver::inv_gamma(accumulated.shape + first, accumulated.scale + second);
    };
  }
  throw error_debug(no_factor);
}

void Parameter::addDist(std::shared_ptr<autosolver::solver<autosolver::normal>>,
                        const distribution_type&) {
  throw error_debug("ERROR: Cannot add distribution for Parameter variables.");
}

arma::Mat<double> Parameter::latent(const arma::Mat<double>&) const { return {}; }

arma::Mat<double> Parameter::residual(const arma::Mat<double>&) const { return {}; }

arma::Mat<double> Parameter::predicted(const arma::Mat<double>&) const { return {}; }

// The result has zero columns, so the base's default column form, which insists on exactly one,
// throws when it receives this matrix.
arma::Mat<double> Parameter::compute_residual(const arma::Mat<double>&) const { return {}; }

arma::Mat<double> Parameter::compute_predicted(const arma::Mat<double>&) const { return {}; }

}  // namespace sem
}  // namespace velto
