// The location-scale residual block: construction from the members'
// records, attachment of the variance models, reported values, shared
// parameter records and the refusals.
#include "sem/models/block/multi_scale.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/error.hpp"
#include "core/variable_type.hpp"
#include "sem/framework/log_scale.hpp"
#include "sem/models/block/multi_block.hpp"
#include "sem/models/block/multi_factors.hpp"
#include "sem/models/block/multi_members.hpp"
#include "sem/models/core/too_few_units.hpp"

namespace velto {
namespace sem {

using estimator::index_column;

// The base class gets the members' joined outcomes and no predictors, since the predictions stay
// with the members. The body's order matters: the member records must be taken before fixed
// variances are written through them, and the conditionals come last because they read the
// correlation, `others` and the member count.
MultiScale::MultiScale(const Estimator* estimator,
                       const std::vector<std::shared_ptr<estimator::Outcome>>& members_in,
                       const unsigned& level, const estimator::cluster& cluster_in,
                       const index_column& fixed_positions, const arma::Col<double>& fixed_values)
    : estimator::Outcome(estimator, data::multi_marker, MultiBlock::joined_outcomes(members_in),
                         index_column{}, std::vector<index_column>{}, 0, level, false) {
  members = members_in;
  const std::size_t p = members.size();
  // An entry stays null until `addLogScale` sets it for that member.
  log_scales.assign(p, nullptr);
  fixed_var_positions = fixed_positions;
  cluster = cluster_in;
  n_members = static_cast<std::uint32_t>(p);

  multi_members::check_members(members, own_level, fixed_var_positions, fixed_values.n_elem);
  // The proposals start at 1 / (n - 2).
  const int n = cluster.n_units;
  refuse_too_few_units(n, own_level);

  // Only the correlations are counted as the block's own parameters, 3 for p = 3. They start at
  // zero through the identity matrix below.
  n_params = static_cast<int>(p * (p - 1) / 2);
  correlation.eye(p, p);
  others = multi_factors::others_of(p);

  multi_factors::take_member_records(members, variance_params, total_var_slots, coef_var_slots,
                                     slope_var_slots, icept_var_slots);
  for (arma::uword e = 0; e < fixed_var_positions.n_elem; ++e)
    write_variance(fixed_var_positions[e], fixed_values[e]);

  // The divisor needs more than two units, which is why the unit check stands before it; 102 units
  // give a start of 0.01.
  const double start = 1.0 / (static_cast<double>(static_cast<std::uint32_t>(n)) - 2.0);
  // The number of records is p plus the p(p - 1) / 2 pairs, so 6 for p = 3.
  tuners.assign(p * (p + 1) / 2, tune_obj(start, 0, 0, 0.55, 0.45, 0.5, 7));
  refresh_conditionals();
}

// Sets member i's variance and keeps the total in its slot consistent with the parts. With
// coefficient, slope and intercept parts of 0.5, 0.2 and 0.3, a w of 1 makes the total 2. The
// slots are pointers, so they must have been filled by `take_member_records` first.
void MultiScale::write_variance(const arma::uword& i, const double& w) {
  estimator::parameterT<double>& record = variance_params[i];
  record.value = w;
  record.write();
  // A member without a residual-variance slot (a location-scale member
  // summarises its row variances in its own draw) keeps the total of that
  // summary: a total of other variances would break its shares of variance.
  if (record.slots.empty()) return;
  *total_var_slots[i] = *coef_var_slots[i] + *slope_var_slots[i] + *icept_var_slots[i] + w;
}

// Must run after a change of the correlation, as `shares` and `regressions` are derived from it. A
// single member has nothing to condition on: its share is 1 and its regression stays empty.
// `inv_sympd` throws when the matrix cannot be inverted as positive definite, before either result
// is altered.
void MultiScale::refresh_conditionals() {
  if (n_members < 2) {
    shares.assign(n_members, 1.0);
    regressions.resize(n_members);
    return;
  }
  refresh_conditionals(arma::inv_sympd(correlation));
}

// Takes a ready inverse, which must belong to the current correlation, or the stored conditionals
// describe another matrix.
void MultiScale::refresh_conditionals(const arma::Mat<double>& Rinv) {
  const arma::uword p = n_members;
  shares.resize(p);
  regressions.resize(p);
  for (arma::uword k = 0; k < p; ++k) {
    // The share is the part of member k's unit variance left once the others are known. For two
    // members correlated 0.6 the inverse has diagonal 1 / 0.64 = 1.5625 and off-diagonal -0.9375,
    // so the share is 0.64 and the regression weight 0.9375 * 0.64 = 0.6.
    shares[k] = 1.0 / Rinv(k, k);
    const index_column& o = others[k];
    // R_oo^-1 R_ok = -(R^-1)_ok / (R^-1)_kk, from the partitioned inverse.
    if (regressions[k].n_elem != o.n_elem) regressions[k].set_size(o.n_elem);
    for (arma::uword j = 0; j < o.n_elem; ++j) regressions[k][j] = -Rinv(o[j], k) * shares[k];
  }
}

// `shared_from_this` needs the block to be owned by a shared pointer already, so this is a
// separate step to call after construction and cannot move into the constructor.
void MultiScale::register_ptrs() {
  const std::shared_ptr<Multi> self = shared_from_this();
  for (const auto& member : members) member->addMulti(self);
}

// Links a variance model to the member that holds the outcome column. The scale model is kept as a
// plain pointer and gets callbacks holding a plain `this`, so each side must stay alive while the
// other uses it. The member position k is copied into the second callback; the first passes only
// the value and the data on.
void MultiScale::addLogScale(LogScale* scale, const unsigned& column) {
  if (scale == nullptr) throw error_debug("Cannot set null LogScale model.");
  const arma::uword k = position_of(column);
  log_scales[k] = scale;
  scale->constraint_function = [this](const double& value, const arma::Mat<double>& data) {
    return compute_LL_node(value, data);
  };
  scale->block_likelihood = [this, k](const arma::Mat<double>& E, const arma::Mat<double>& S,
                                      const arma::Col<double>& v) {
    return sum_ll_scale(E, S, v, k);
  };
}

arma::uword MultiScale::position_of(const unsigned& column) const {
  return multi_factors::member_of(outcome_columns, column);
}

const arma::Mat<double>& MultiScale::block_rows(const arma::Mat<double>& data,
                                                arma::Mat<double>& buffer) const {
  return multi_members::block_rows(cluster, own_level, data, buffer, "MultiScale");
}

// ---- reported values ------------------------------------------------------------

arma::Col<double> MultiScale::params() const {
  // Walks the upper triangle row by row, so three members give the pairs (0,1), (0,2), (1,2).
  // `postDraw` uses the same order, which keeps the two halves of `params(data)` aligned.
  const arma::uword p = n_members;
  arma::Col<double> out(p * (p - 1) / 2);
  arma::uword q = 0;
  for (arma::uword i = 0; i < p; ++i)
    for (arma::uword j = i + 1; j < p; ++j) out[q++] = correlation(i, j);
  return out;
}

arma::Mat<double> MultiScale::postDraw(const arma::Mat<double>& data) const {
  const arma::uword p = n_members;
  arma::Col<double> out(p * (p - 1) / 2);
  // With fewer than two members there is no pair, and the data are not read.
  if (out.is_empty()) return out;
  arma::Mat<double> buffer;
  // The variances differ between rows, so each member's are averaged over the block's rows to give
  // one covariance per pair. A correlation of 0.5 with mean variances 4 and 9 is reported as 0.5 *
  // 6 = 3.
  const arma::Row<double> mean = arma::mean(sigma2(block_rows(data, buffer)), 0);
  arma::uword q = 0;
  for (arma::uword i = 0; i < p; ++i)
    for (arma::uword j = i + 1; j < p; ++j)
      out[q++] = correlation(i, j) * std::sqrt(mean[i] * mean[j]);
  return out;
}

arma::Col<double> MultiScale::params(const arma::Mat<double>& data) const {
  // Covariances come first, then correlations, 3 + 3 values for three members.
  return arma::join_cols(arma::Col<double>(postDraw(data)), params());
}

unsigned MultiScale::n_estimated() const { return n_members * (n_members - 1) / 2; }

void MultiScale::tune() {
  for (tune_obj& record : tuners) record.tune();
}

tune_results MultiScale::tuneResults() const { return tune_results(tuners); }

double MultiScale::getMissingPercent() const { return 0.0; }

std::vector<double> MultiScale::getMissingPercents() const {
  return std::vector<double>(outcome_columns.n_elem, getMissingPercent());
}

// These three return empty matrices whatever the data, so a caller must not index into them.
// Residuals and predictions come from the `compute_` forms, which hand the given matrix to the
// members without selecting the block's rows.
arma::Mat<double> MultiScale::latent(const arma::Mat<double>&) const { return {}; }
arma::Mat<double> MultiScale::residual(const arma::Mat<double>&) const { return {}; }
arma::Mat<double> MultiScale::predicted(const arma::Mat<double>&) const { return {}; }

arma::Mat<double> MultiScale::compute_residual(const arma::Mat<double>& data) const {
  arma::Mat<double> E;
  multi_members::fill_residuals(members, data, E);
  return E;
}

arma::Mat<double> MultiScale::compute_predicted(const arma::Mat<double>& data) const {
  return multi_members::predictions(members, data);
}

// ---- shared parameters -------------------------------------------------------------

estimator::constraint MultiScale::constraint(const parameter_type& kind, const unsigned& first,
                                             const unsigned&) {
  estimator::constraint out;
  // `out` is returned only when `shared_record` reports success; other kinds end in the error. The
  // second index is ignored.
  if (multi_factors::shared_record(this, correlation, kind, first, "MultiScale", out)) return out;
  throw error_debug("Unrecognized constraint for MultiScale model.");
}

// ---- refusals -----------------------------------------------------------------------

void MultiScale::addTransform(const evaluate::pair&) {
  throw error_debug("Does not have transforms.");
}

void MultiScale::addIndicator(const index_column&, const estimator::indicator_type&) {
  throw error_debug("Does not have indicators.");
}

double MultiScale::betaCovB(const arma::Mat<double>&, const unsigned&) const {
  throw error_debug("MultiScale Constraints not allowed.");
}

void MultiScale::addLL(estimator::likelihood*, const estimator::likelihood_type&) {
  throw error_debug("Does not have likelihood functions.");
}

// The correlation therefore begins at the identity set in the constructor.
void MultiScale::addStarts(const arma::Col<double>&) {
  throw error_debug("Starts not allowed in MultiScale.");
}

const arma::Mat<double>* MultiScale::betas() const { throw error_debug("Does not have betas."); }

void MultiScale::setCentering(estimator::covariate_link*) {
  throw error_debug("Cannot be centered.");
}

void MultiScale::addDist(std::shared_ptr<autosolver::solver<autosolver::normal>>,
                         const distribution_type&) {
  throw error_debug("Cannot add distribution for MultiScale.");
}

// `register_ptrs` calls `addMulti` on its members, so a block of this class nested inside another
// is refused at that point.
void MultiScale::addMulti(std::shared_ptr<Multi>) {
  throw error_debug("Cannot Set multivariate link in Multi variables.");
}

}  // namespace sem
}  // namespace velto
