// The latent factor models: what they have over their regression core, and
// the plain factor model's construction, likelihoods and shared parameters.
#include "sem/models/factor/factor.hpp"

#include <cmath>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

#include "core/error.hpp"
#include "core/variable_type.hpp"
#include "sem/models/core/regression_core_detail.hpp"
#include "sem/models/normal/normal_scale.hpp"
#include "sem/models/normal/normal_weighted.hpp"
#include "sem/models/core/regression_core_weighted.hpp"

namespace velto {
namespace sem {

// ---- common to the factor models ------------------------------------------------

template <class Core>
FactorCore<Core>::FactorCore(const estimator::cluster& clusters, const int* priors,
                             const bool& draw_resid, const bool& has_intercept,
                             const std::vector<unsigned>& random_intercepts)
    // The virtual base is built by the most-derived class; this one is ignored.
    : estimator::Outcome(nullptr, 0, estimator::index_column(), estimator::index_column(),
                         std::vector<estimator::index_column>(), 0, 0, false),
      Core(arma::Col<unsigned long long>(), clusters, priors, draw_resid, has_intercept,
           random_intercepts),
      latent_tune(std::sqrt(5.0), 0, 0, 0.55, 0.45, 0.5, tune_latent_alt) {
  // The imputation machinery draws every unit, records its Metropolis steps
  // in the column's own record and, without a list, targets the set.
  this->imputing.rows = &every_unit;
  // Both pointers lead to members of this object, so `draw_latent_column` can refill `every_unit`
  // later and the imputation reads the new list without being attached again.
  this->imputing.record = &latent_tune;
  this->imputing.against_set = true;
}

template <class Core>
void FactorCore<Core>::tune() {
  // Without tries the rate is NaN and the record stays as it is.
  latent_tune.tune();
}

template <class Core>
tune_results FactorCore<Core>::tuneResults() const {
  return tune_results{latent_tune};
}

template <class Core>
double FactorCore<Core>::getMissingPercent() const {
  return 100.0;
}

template <class Core>
arma::Mat<double> FactorCore<Core>::compute_latent(const arma::Mat<double>& data) const {
  // Runs before the column is read by its index in the next step.
  detail::check_columns(this->outcome_columns, data, "factor");
  // The factor comes first and the core's random effects follow: with 2 effects on one level and 1
  // on another the result has 1 + 2 + 1 = 4 columns. Both parts need the same number of rows to be
  // joined.
  return arma::join_rows(data.col(this->outcome_columns[0]), Core::compute_latent(data));
}

template <class Core>
arma::Mat<double> FactorCore<Core>::latent(const arma::Mat<double>& data) const {
  // At level 0 the model's rows are the records themselves, so nothing has to be spread from units
  // to rows.
  if (this->own_level == 0) return compute_latent(data);
  // The value at every record is its unit's, read at the unit's row; the
  // core carries its random effects to the records itself.
  const estimator::cluster& view = this->clusters;
  // The null and empty tests stand first because the last one dereferences `row_index[0]`. That
  // map needs one entry per data row, since the loop below reads it at each of them.
  if (view.rows == nullptr || view.row_index.empty() ||
      view.row_index[0]->n_elem != data.n_rows) {
    throw error_debug("The cluster view does not match a data matrix of " +
                      std::to_string(data.n_rows) + " rows.");
  }
  detail::check_columns(this->outcome_columns, data, "factor");
  // Two maps in opposite directions: `unit_rows` gives the data row that holds a unit's value,
  // `unit_of_row` gives the unit a data row belongs to.
  const arma::Col<arma::uword>& unit_rows = *view.rows;
  const arma::Col<arma::uword>& unit_of_row = *view.row_index[0];
  const double* f = data.colptr(this->outcome_columns[0]);
  arma::Col<double> column(data.n_rows);
  for (arma::uword i = 0; i < data.n_rows; ++i) {
    const arma::uword unit = unit_of_row[i];
    // The unit is checked before it serves as an index into `unit_rows`, and the row found there
    // before it serves as an index into the factor's column.
    if (unit >= unit_rows.n_elem || unit_rows[unit] >= data.n_rows) {
      throw error_debug("Data row " + std::to_string(i) +
                        " belongs to a unit the model does not have.");
    }
    // With `unit_of_row` = 0, 0, 1 and `unit_rows` = 0, 2, a factor column 1.5, 9, -0.3 becomes
    // 1.5, 1.5, -0.3: the 9 at row 1 is not the row its unit is read from, so it is ignored.
    column[i] = f[unit_rows[unit]];
  }
  return arma::join_rows(column, Core::latent(data));
}

template <class Core>
void FactorCore<Core>::draw_latent_column(arma::Mat<double>& data, const bool& slice,
                                          const double* sd, const bool& in_block) {
  const arma::uword n = this->work.y.n_elem;
  // Without rows there is nothing to draw, and n - 1 below would wrap round in unsigned
  // arithmetic.
  if (n == 0) return;
  // The list depends on n alone, so it is rebuilt only when the number of rows changes; n = 4
  // gives 0, 1, 2, 3.
  if (every_unit.n_elem != n) every_unit = arma::regspace<arma::Col<unsigned long long>>(0, n - 1);
  // The direct slice step needs all five conditions: a caller that allows it in a block, slicing
  // allowed, a model that is in a block, no attached solver and a run that asks for slice
  // sampling. If one fails, `impute_outcome` does the whole job, including the write into `data`.
  if (!(in_block && slice && this->multi && !this->impute_solver &&
        estimator::Outcome::ess_sampler)) {
    this->impute_outcome(data, sd, slice);
    return;
  }
  // The core keeps a block member off the slice road; here it takes it.
  this->impute_slice(data, sd);
  // This repeats what follows a draw on the other road: the column is copied from `work.y` into
  // the imputation buffer, written to `data`, and only then is the centring updated, so that it
  // follows the new values.
  arma::Col<double>& x = this->imputing.x;
  if (x.n_elem != n) x.set_size(n);
  for (arma::uword i = 0; i < n; ++i) x[i] = this->work.y[i];
  this->write_missing(data, x);
  this->update_centering(data);
}

template <class Core>
autosolver::normal FactorCore<Core>::factor_phantom_d1(const arma::Mat<double>& rows,
                                                       const autosolver::normal& in,
                                                       const unsigned& k, const int& level) const {
  // The unsigned level is cast to int so that a negative `level` compares as negative instead of
  // turning into a large unsigned number.
  if (level != static_cast<int>(this->own_level)) {
    throw error_debug("Cannot derive for other levels.");
  }
  if (detail::is_empty(in)) {
    throw error_debug("Cannot be null distribution for Factor solving Phantom.");
  }
  // The call is qualified with the core on purpose: `_dist_phantom_d1` is virtual and its
  // overrides in the factor models come here, so an unqualified call would return to them without
  // end.
  return Core::_dist_phantom_d1(rows, in, k, level);
}

// The member definitions live in this source file, so every core a factor model stands on needs
// its instantiation here; a model on a further core would not link without one.
template class FactorCore<RegressionCore>;
template class FactorCore<WeightedCore>;
template class FactorCore<NormalWeighted>;
template class FactorCore<NormalScale>;

// ---- the plain factor model ------------------------------------------------------

namespace {

const char* const no_factor = "Unable to get autosolver function for Factor.";

}  // namespace

// As the most-derived class this constructor builds the virtual `Outcome` base itself, with type
// latent and the impute flag true. The braces make a one-element list of `column`, the element
// that the shared factor code reads as `outcome_columns[0]`.
Factor::Factor(const Estimator* owner, const unsigned& column,
               const estimator::index_column& predictor_columns,
               const std::vector<estimator::compute>& predictor_computes,
               const std::vector<estimator::index_column>& level_columns,
               const std::vector<std::vector<estimator::compute>>& level_computes,
               const std::vector<estimator::index_column>& phantom_columns,
               const unsigned& n_levels, const unsigned& own_level,
               const estimator::cluster& clusters, const int* priors, const bool& draw_resid,
               const bool& has_intercept, const std::vector<unsigned>& random_intercepts)
    : estimator::Outcome(owner, data::latent, estimator::index_column{column}, predictor_columns,
                         predictor_computes, level_columns, level_computes, phantom_columns,
                         n_levels, own_level, true),
      FactorCore<RegressionCore>(clusters, priors, draw_resid, has_intercept, random_intercepts) {}

// One Gibbs sweep on the current latent column, then the column itself.
void Factor::draw(arma::Mat<double>& data) {
  // The design and the residual must be in place before the draws, which work on them in turn; the
  // column comes after all parameters, so it is drawn given this sweep's values and enters the
  // next sweep through these two calls.
  assemble_design(data);
  start_residual(data);
  draw_coefficients();
  draw_random_effects(data);
  // The residual variance is that of the residual with the phantom part in it.
  if (!work.o.empty()) work.r += work.o;
  // A member of a residual block leaves its residual variance alone here, whatever `draw_resid`
  // says.
  if (draw_resid && !multi) {
    // Given P the phantom part is no free share of the residual.
    if (work.o.empty()) {
      // The first argument is the residual sum of squares: residuals 1, -2, 2 give 1 + 4 + 4 = 9.
      draw_residual_variance(arma::dot(work.r, work.r), true);
    } else {
      draw_residual_variance_given_phantom(data, nullptr, true);
    }
  }
  draw_level_covariances();
  draw_latent_column(data);
  variance_summary();
}

void Factor::addDist(std::shared_ptr<autosolver::solver<autosolver::normal>> solver,
                     const distribution_type& kind) {
  // The kind is checked before the assignment, so a refused call leaves the solver already held in
  // place. Once a solver is set, `draw_latent_column` no longer takes its own slice step.
  if (kind != plain_predictor) throw error_debug("Unable to set autosolver for Factor.");
  impute_solver = std::move(solver);
}

Factor::normal_factor Factor::distributionFunc(const distribution_type& kind,
                                               const autosolver::solution& solution,
                                               const int& level) const {
  return normal_factor_of(kind, solution, level, no_factor);
}

Factor::normal_1D_factor Factor::distributionFunc(const distribution_type& kind,
                                                  const autosolver::solution& solution) const {
  return normal_1D_factor_of(kind, solution, no_factor);
}

Factor::inv_gamma_factor Factor::distributionFunc(const distribution_type& kind) const {
  return inv_gamma_factor_of(kind, no_factor);
}

autosolver::normal Factor::_dist_phantom_d1(const arma::Mat<double>& rows,
                                            const autosolver::normal& in, const unsigned& k,
                                            const int& level) const {
  return factor_phantom_d1(rows, in, k, level);
}

void Factor::addIndicator(const estimator::index_column& list,
                          const estimator::indicator_type& kind) {
  if (kind == estimator::indicator_coefficients) RegressionCore::addIndicator(list, kind);
}

void Factor::addLL(estimator::likelihood* list, const estimator::likelihood_type& type) {
  if (type == estimator::likelihood_random) {
    // The list was handed over; the terms held before stay.
    delete list;
    throw error_debug("Unable to set randomEffect optimization for Factor.");
  }
  // Qualified with the core, because the plain name would call this override again.
  RegressionCore::addLL(list, type);
}

arma::Col<double> Factor::logLiklihood(const arma::Mat<double>& data, const int& level) const {
  return unit_logLiklihood(data, level);
}

double Factor::logLiklihood(const arma::Mat<double>& data) const {
  return compute_LL_node(0.0, data);
}

arma::Col<double> Factor::marginal_logLiklihood(const arma::Mat<double>& data) const {
  return unit_marginal_logLiklihood(data);
}

double Factor::betaCovB(const arma::Mat<double>& data, const unsigned& index) const {
  return coefficient_proposal(data, index, resid_var);
}

estimator::constraint Factor::constraint(const parameter_type& kind, const unsigned& index,
                                         const unsigned& second) {
  return shared_constraint(kind, index, second, "Unrecognized constraint for Factor model.");
}

// Compares the dynamic type, so an object of a class derived from `Factor` answers false; a
// dynamic_cast would accept it.
bool Factor::plain_factor() const { return typeid(*this) == typeid(Factor); }

}  // namespace sem
}  // namespace velto
