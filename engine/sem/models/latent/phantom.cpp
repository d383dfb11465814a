// The phantom variable: construction, the correlation's installation, its
// likelihood and conjugate factor, reported values and the operations that
// do not apply to a latent variable of its kind.
#include "sem/models/latent/phantom.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "core/error.hpp"
#include "core/variable_type.hpp"
#include "evaluate/pair.hpp"
#include "sem/framework/covariate_link.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/framework/autosolver/solver.hpp"

namespace velto {
namespace sem {

// The base gets empty predictor lists, since P is a pure N(0, 1) variable without a regression.
// Until addRho or fix is called, rho has no contributions and params() reports 0.
Phantom::Phantom(const Estimator* owner, const unsigned& column, const unsigned& level,
                 const estimator::cluster& cluster)
    : estimator::Outcome(owner, data::phantom, estimator::index_column{column},
                         estimator::index_column(), std::vector<estimator::compute>(), 0u, level,
                         true),
      cluster(cluster) {
  n_params = 1;
}

// Delegation completes the object first, so addRho assigns into a rho that already exists at its
// final address.
Phantom::Phantom(const Estimator* owner, const unsigned& column, const unsigned& level,
                 const estimator::cluster& cluster, const estimator::constraint& shared)
    : Phantom(owner, column, level, cluster) {
  addRho(shared);
}

void Phantom::addRho(const estimator::constraint& shared) {
  // In place: a label may already read the address of the value.
  static_cast<estimator::constraint&>(rho) = shared;
  // The assignment above covers only the constraint base, so beta_prior, a member of the derived
  // class, has to be set separately.
  rho.beta_prior = 2.0;
  fixed = false;
}

// The slots must be written before the callables run, because the loading models refresh from
// them. With value -0.4, slot 0 takes 0.4 and slot 1 takes -0.4, so the product of the loadings is
// negative.
void Phantom::fix(const double& value, const arma::Mat<double>& data) {
  rho.write(value);
  for (const estimator::constraint::function& f : rho.funcs) f(0.0, data);
  // Zero contributions make correlation::draw return at once and tune() skip the record. The flag
  // below is then what lets params() still report the held value.
  rho.contributions = 0;
  fixed = true;
}

// At level 0 each data row is a unit. Above it, cluster.rows holds one data row index per unit, so
// its length is the count.
arma::uword Phantom::n_units() const {
  if (own_level == 0) return static_cast<arma::uword>(cluster.n_units);
  if (cluster.rows == nullptr) throw error_debug("The phantom's units have no rows.");
  return cluster.rows->n_elem;
}

// ---- reported values -------------------------------------------------------------

arma::Col<double> Phantom::params() const {
  // The condition groups as (contributions != 0 || fixed), because || binds tighter than the
  // conditional operator.
  return arma::Col<double>{rho.contributions != 0 || fixed ? rho.param.value : 0.0};
}

arma::Col<double> Phantom::params(const arma::Mat<double>&) const { return params(); }

arma::Mat<double> Phantom::postDraw(const arma::Mat<double>&) const {
  return arma::Mat<double>(0, 1);
}

unsigned Phantom::n_estimated() const { return fixed ? 0u : 1u; }

// P is drawn and never observed, so its whole column counts as missing.
double Phantom::getMissingPercent() const { return 100.0; }

std::vector<double> Phantom::getMissingPercents() const { return {getMissingPercent()}; }

const arma::Mat<double>* Phantom::betas() const { return nullptr; }

double Phantom::betaCovB(const arma::Mat<double>&, const unsigned&) const { return 0.0; }

void Phantom::addIndicator(const estimator::index_column&, const estimator::indicator_type&) {}

void Phantom::addStarts(const arma::Col<double>&) {}

arma::Mat<double> Phantom::latent(const arma::Mat<double>&) const { return {}; }
arma::Mat<double> Phantom::residual(const arma::Mat<double>&) const { return {}; }
arma::Mat<double> Phantom::predicted(const arma::Mat<double>&) const { return {}; }
arma::Mat<double> Phantom::compute_residual(const arma::Mat<double>&) const { return {}; }
arma::Mat<double> Phantom::compute_predicted(const arma::Mat<double>&) const { return {}; }

// ---- tuning ----------------------------------------------------------------------

void Phantom::tune() {
  if (rho.contributions != 0) {
    // Printed before the record is tuned, so the figures are those the preceding draws used. The
    // stddev is the proposal scale that correlation::draw computes. With no steps counted the rate
    // is 0/0, a NaN that is only printed.
    if (estimator::constraint::print_debug) {
      const double rate =
          static_cast<double>(rho.tuner.accepted) / static_cast<double>(rho.tuner.total);
      std::printf("multiplier=%7.4f; stddev=%7.4f; probs=%6.3f;\n", rho.tuner.multiplier,
                  rho.tuner.multiplier * std::sqrt(rho.variance), rate);
      std::fflush(stdout);
    }
    rho.tuner.tune();
  }
  if (!ess_sampler) tuning.tune();
}

tune_results Phantom::tuneResults() const { return tune_results{tuning, rho.tuner}; }

// ---- likelihood ------------------------------------------------------------------

arma::Col<double> Phantom::compute_logLiklihood(const arma::Mat<double>& rows,
                                                const int& level) const {
  const unsigned column = outcome_columns[0];
  if (column >= rows.n_cols)
    throw error_debug("The phantom's column " + std::to_string(column) + " is outside the data.");
  const double* p = rows.colptr(column);
  // Made signed so that the subtraction below can go negative instead of wrapping around.
  const int own = static_cast<int>(own_level);
  if (level == own) {
    arma::Col<double> out(rows.n_rows);
    for (arma::uword k = 0; k < rows.n_rows; ++k) out[k] = log_density(p[k]);
    return out;
  }
  // Index into the levels above P's own: with own level 0, level 2 gives h = 1, the second entry.
  // A level below P's own gives a negative h and is refused.
  const int h = level - own - 1;
  if (h < 0 || static_cast<std::size_t>(h) >= cluster.parents.size() ||
      static_cast<std::size_t>(h) >= cluster.counts.size())
    throw error_debug("The phantom has no level " + std::to_string(level) + ".");
  const arma::Col<arma::uword>& parent = *cluster.parents[static_cast<std::size_t>(h)];
  if (parent.n_elem != rows.n_rows)
    throw error_debug("The phantom's units do not match its clusters.");
  // Zero fill is needed because the loop accumulates; a cluster without units keeps 0. With
  // parents {0, 0, 1} and values 0, 1, 2, the terms -0.919, -1.419, -2.919 sum to -2.338 and
  // -2.919.
  arma::Col<double> out(*cluster.counts[static_cast<std::size_t>(h)], arma::fill::zeros);
  for (arma::uword k = 0; k < rows.n_rows; ++k) out[parent[k]] += log_density(p[k]);
  return out;
}

arma::Col<double> Phantom::logLiklihood(const arma::Mat<double>& data, const int& level) const {
  if (own_level == 0) return compute_logLiklihood(data, level);
  if (cluster.rows == nullptr) throw error_debug("The phantom's units have no rows.");
  // Every data row of a unit repeats the unit's value, so one row per unit is taken; otherwise a
  // unit would count once for each of its rows.
  const arma::Mat<double> rows = data.rows(*cluster.rows);
  return compute_logLiklihood(rows, level);
}

double Phantom::logLiklihood(const arma::Mat<double>& data) const {
  // Summing at P's own level counts each unit exactly once.
  return arma::accu(logLiklihood(data, static_cast<int>(own_level)));
}

arma::Col<double> Phantom::marginal_logLiklihood(const arma::Mat<double>& data) const {
  if (cluster.counts.empty()) return logLiklihood(data, static_cast<int>(own_level));
  // The length still matches the topmost level, but the NaN entries carry through any sum they
  // enter.
  return arma::Col<double>(*cluster.counts.back(), arma::fill::value(arma::datum::nan));
}

Phantom::likelihood_function Phantom::likelihoodFunc(const estimator::likelihood_type&) const {
  // The term keeps a plain pointer to this object, so the phantom must outlive the returned
  // function and stay at its address.
  return prior_term{this};
}

void Phantom::addLL(estimator::likelihood* list, const estimator::likelihood_type&) {
  // Any list held before is deleted here, so pointers into it become invalid.
  likelihood_terms.reset(list);
}

// ---- conjugate factor ------------------------------------------------------------

Phantom::normal_factor Phantom::distributionFunc(const distribution_type& kind,
                                                 const autosolver::solution& solution,
                                                 const int& level) const {
  if (kind != plain_predictor) throw error_debug("Unable to get autosolver function for Phantom.");
  // A null solution gives indicator -1. The value is only passed along, since the prior of P
  // depends on neither indicator nor level.
  const int indicator = solution ? static_cast<int>(solution->indicator()) : -1;
  // The indicator and level are captured by value, but the phantom by pointer, so it must outlive
  // the solver that holds this function.
  return [this, indicator, level](const arma::Mat<double>& data, const autosolver::normal& in) {
    return distribution(data, in, indicator, level);
  };
}

Phantom::normal_1D_factor Phantom::distributionFunc(const distribution_type&,
                                                    const autosolver::solution&) const {
  throw error_debug("ERROR: Cannot obtain distribution for Phantom variables.");
}

// The variance of P is fixed at 1, so there is no variance parameter for an inverse gamma factor
// to update.
Phantom::inv_gamma_factor Phantom::distributionFunc(const distribution_type&) const {
  throw error_debug("ERROR: Cannot obtain distribution for Phantom variables.");
}

autosolver::normal Phantom::distribution(const arma::Mat<double>& data,
                                         const autosolver::normal& in, const int& indicator,
                                         const int& level) const {
  if (own_level == 0) return _distribution(data, in, indicator, level);
  if (cluster.rows == nullptr) throw error_debug("The phantom's units have no rows.");
  const arma::Mat<double> rows = data.rows(*cluster.rows);
  return _distribution(rows, in, indicator, level);
}

autosolver::normal Phantom::_distribution(const arma::Mat<double>& rows,
                                          const autosolver::normal& in, const int&,
                                          const int&) const {
  // This factor replaces its input instead of combining with it, so it has to come first in the
  // solver; a complete incoming normal would be lost.
  if (!in.mean.is_empty() && !in.variance.is_empty())
    throw error_debug("Phantom variables must always be null distributions.");
  return autosolver::normal(arma::Col<double>(rows.n_rows, arma::fill::zeros), 1.0);
}

void Phantom::addDist(std::shared_ptr<autosolver::solver<autosolver::normal>> given,
                      const distribution_type& kind) {
  if (kind != plain_predictor) throw error_debug("Unable to set autosolver for Phantom.");
  solver = std::move(given);
}

// ---- shared parameter and refusals -----------------------------------------------

estimator::constraint Phantom::constraint(const parameter_type& kind, const unsigned&,
                                          const unsigned&) {
  if (kind != param_correlation) throw error_debug("Unrecognized constraint for Phantom model.");
  // The record's slots are addresses inside this phantom and its loading models, so it is usable
  // only while they stay in place.
  return rho.make_constraint();
}

// An identity transform is accepted and changes nothing.
void Phantom::addTransform(const evaluate::pair& transform) {
  if (!transform.identity)
    throw error("ERROR: Cannot perform transformations on phantom variables.");
}

// The link is deleted before the throw because nothing after the throw runs and the caller has
// already given it up.
void Phantom::setCentering(estimator::covariate_link* link) {
  delete link;  // handed over with the call
  throw error("ERROR: Cannot center or use latent means for phantom variables.");
}

void Phantom::addMulti(std::shared_ptr<Multi>) {
  throw error_debug("ERROR: Cannot Set multivariate link in Phantom variables.");
}

}  // namespace sem
}  // namespace velto
