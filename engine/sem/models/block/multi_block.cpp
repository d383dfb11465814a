// The shared operations of the residual blocks with one covariance matrix:
// construction from the members' records, the conditional moments the
// members ask for, the likelihoods, the conjugate factors, shared-parameter
// records, the reported covariances and correlations, and the refusals.
#include "sem/models/block/multi_block.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "core/densities.hpp"
#include "core/error.hpp"
#include "core/random.hpp"
#include "sem/framework/autosolver/inv_gamma.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/normal_1D.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/framework/cluster_sums.hpp"
#include "sem/models/core/covariance_units.hpp"
#include "sem/models/block/multi_factors.hpp"
#include "sem/models/block/multi_members.hpp"

namespace velto {
namespace sem {

using estimator::index_column;

namespace {

/// Copies `from` into the memory `to` already holds: shared-parameter
/// records keep the addresses of elements of sigma and the correlations.
void assign_in_place(arma::Mat<double>& to, const arma::Mat<double>& from) {
  // Only a change of shape may move the elements, so addresses may be handed out only once the
  // matrix has its final size. The first assignment to the empty correlation matrix in the
  // constructor takes this path.
  if (to.n_rows != from.n_rows || to.n_cols != from.n_cols) {
    to = from;
    return;
  }
  std::copy(from.begin(), from.end(), to.begin());
}

/// The p(p - 1)/2 elements (i, j), i < j, of M in row order.
arma::Col<double> pairs_of(const arma::Mat<double>& M) {
  // For p = 3 the result holds (0,1), (0,2) and (1,2); for a single member it is empty.
  const arma::uword p = M.n_rows;
  arma::Col<double> out(p * (p - 1) / 2);
  arma::uword k = 0;
  for (arma::uword i = 0; i < p; ++i)
    for (arma::uword j = i + 1; j < p; ++j) out[k++] = M(i, j);
  return out;
}

}  // namespace

MultiBlock::MultiBlock(const std::vector<std::shared_ptr<estimator::Outcome>>& members_in,
                       const estimator::cluster& cluster_in, const int* prior,
                       const index_column& fixed_positions, const arma::Col<double>& fixed_values,
                       const estimator::weight& weight_in, std::string name_in,
                       std::string refusal, bool wishart_draw)
    : name(std::move(name_in)), link_refusal(std::move(refusal)) {
  if (prior == nullptr) throw error_debug("The " + name + " block needs the prior codes.");
  members = members_in;
  prior_code = *prior;
  fixed_var_positions = fixed_positions;
  fixed_var_values = fixed_values;
  weight = weight_in;
  const std::size_t p = members.size();
  // Placeholder values that give the vector its size; refresh_conditional_variances overwrites
  // them below once sigma has its diagonal.
  cond_variances.assign(p, 1.0);
  cluster = cluster_in;
  n_members = static_cast<std::uint32_t>(p);

  multi_members::check_members(members, own_level, fixed_var_positions, fixed_var_values.n_elem);
  if (wishart_draw) check_degrees_of_freedom();

  others = multi_factors::others_of(p);
  n_params = static_cast<int>(p * (p - 1) / 2);
  // Off-diagonal elements start at 0, so the first correlation matrix is the identity and each
  // conditional variance starts equal to the member's own variance. The ones on the diagonal are
  // replaced by the members' recorded values below, which is why the records must be taken first.
  sigma.eye(p, p);

  multi_factors::take_member_records(members, variance_params, total_var_slots, coef_var_slots,
                                     slope_var_slots, icept_var_slots);

  for (std::size_t i = 0; i < p; ++i) sigma(i, i) = variance_params[i].value;
  // Only the conditional variances are derived here. The full refresh, which also writes to the
  // members' slots, runs with the first draw.
  refresh_conditional_variances();
  assign_in_place(correlation, cov2cor(sigma));
  prior_code = *prior;
  if (prior_code == 1) {
    prior_scale.eye(p, p);
  } else {
    prior_scale.zeros(p, p);
  }
}

void MultiBlock::check_degrees_of_freedom() const {
  check_covariance_units(cluster.n_units, static_cast<long>(n_members), prior_code, own_level);
}

index_column MultiBlock::joined_outcomes(
    const std::vector<std::shared_ptr<estimator::Outcome>>& members) {
  index_column out;
  for (const auto& member : members) {
    if (!member) throw error_debug("Variable not univariate.");
    out = arma::join_cols(out, member->outcome_columns);
  }
  return out;
}

// Returns the argument itself, not a copy, so the reference is valid only as long as the caller's
// view.
const estimator::weight& MultiBlock::required_weights(const estimator::weight& weight,
                                                      const std::string& name) {
  if (weight.combined == nullptr || weight.level_weights.empty())
    throw error_debug("The " + name + " block has no sampling weights.");
  return weight;
}

// ---- attachment and refresh ---------------------------------------------------

void MultiBlock::attach(const std::shared_ptr<Multi>& self) const {
  // Members receive a shared pointer to the finished block, so this step cannot be part of the
  // constructor.
  for (const auto& member : members) member->addMulti(self);
}

// Computes sigma_ii - s' S_oo^-1 s for each member i, where o is the set of other members and s
// their covariances with i. For sigma = [4 2; 2 3] this gives 4 - 2*2/3 = 2.67 for member 0 and 3
// - 2*2/4 = 2 for member 1. The results are cached, so this must run again after every change of
// sigma, or residVar returns stale values.
void MultiBlock::refresh_conditional_variances() {
  for (arma::uword i = 0; i < n_members; ++i) {
    const index_column& o = others[i];
    if (o.is_empty()) {
      cond_variances[i] = sigma(i, i);
      continue;
    }
    const arma::Col<double> s = sigma.submat(o, arma::uvec{i});
    arma::Col<double> w;
    // With no_approx a singular system makes the solve fail instead of falling back to an
    // approximate solution, so a degenerate sigma ends in an exception and not in a plausible but
    // wrong variance.
    if (!arma::solve(w, sigma.submat(o, o), s, arma::solve_opts::no_approx))
      throw std::runtime_error("solve(): solution not found");
    cond_variances[i] = sigma(i, i) - arma::dot(s, w);
  }
}

// Call this once sigma has its final values for the iteration. The total variance is rebuilt from
// the coefficient, slope and intercept parts as their slots stand at this moment, plus the new
// residual variance. The correlation matrix is not touched here; its callers update it separately.
void MultiBlock::refresh() {
  for (arma::uword i = 0; i < n_members; ++i) {
    estimator::parameterT<double>& record = variance_params[i];
    record.value = sigma(i, i);
    record.write();
    *total_var_slots[i] =
        *coef_var_slots[i] + *slope_var_slots[i] + *icept_var_slots[i] + sigma(i, i);
  }
  refresh_conditional_variances();
}

void MultiBlock::update_correlation() { assign_in_place(correlation, cov2cor(sigma)); }

// Builds the scatter matrix S of the residuals, adds the prior's share, draws sigma, takes the
// correlations, imposes the fixed variances and only then publishes the result to the members. The
// residuals come from the members' current parameters, so the draw conditions on whatever they
// hold when it is called.
void MultiBlock::draw_unstructured(const arma::Mat<double>& data) {
  fill_residuals(block_rows(data, rows_buffer), residuals);
  const arma::Mat<double>& E = residuals;
  const arma::uword p = n_members;
  arma::Mat<double> S;
  // With weights, S is the sum over rows of w_r e_r e_r'. Each row's weight enters once, which is
  // why only one of the two factors is multiplied by it. The degrees of freedom below count rows
  // in both cases.
  if (weighted()) {
    const arma::Col<double>& w = *weight.combined;
    if (w.n_elem != E.n_rows)
      throw error_debug("The " + name + " block has " + std::to_string(w.n_elem) +
                        " weights for " + std::to_string(E.n_rows) + " rows.");
    weighted_residuals = E;
    weighted_residuals.each_col() %= w;
    S = E.t() * weighted_residuals;
  } else {
    S = E.t() * E;
  }
  const double n = static_cast<double>(E.n_rows);
  // For n = 100 rows and p = 3 members, prior code 1 gives 104 degrees of freedom and adds the
  // identity to S, code 2 gives 96, and other codes leave 100 and S as it is.
  double df = n;
  if (prior_code == 1) {
    df = n + 1.0 + static_cast<double>(p);
    S += prior_scale;
  } else if (prior_code == 2) {
    df = n - static_cast<double>(p + 1);
  }
  // symmatu mirrors the upper triangle, so rounding differences between the two halves of S do not
  // reach the draw. Writing in place keeps the element addresses held by shared-parameter records
  // valid.
  assign_in_place(sigma, rng->riwish_bartlett(static_cast<int>(df), arma::symmatu(S)));
  // Taking the correlations before the rescaling below is sound, because scaling rows and columns
  // by the same positive factors leaves them unchanged.
  assign_in_place(correlation, cov2cor(sigma));
  if (!fixed_var_positions.is_empty()) {
    arma::Col<double> f(p, arma::fill::ones);
    for (arma::uword k = 0; k < fixed_var_positions.n_elem; ++k) {
      const arma::uword at = fixed_var_positions[k];
      // The factor brings the drawn variance to its fixed value and scales the covariances along
      // with it. A drawn variance of 4 fixed at 1 gives f = 0.5, so a covariance of 1.2 with an
      // unfixed member becomes 0.6. Members without a fixed variance keep f = 1.
      f[at] = std::sqrt(fixed_var_values[k] / sigma(at, at));
    }
    // The product is evaluated into a temporary first, since it reads the same sigma that is being
    // overwritten.
    assign_in_place(sigma, arma::Mat<double>(arma::diagmat(f) * sigma * arma::diagmat(f)));
  }
  // Has to follow the rescaling, so that the members see the fixed variances and not the raw draw.
  refresh();
}

// ---- services to the members ------------------------------------------------------

arma::uword MultiBlock::position_of(const unsigned& column) const {
  return multi_factors::member_of(outcome_columns, column);
}

// Reads the cached value, which matches sigma only after a refresh.
double MultiBlock::residVar(const unsigned& column) const {
  return cond_variances[position_of(column)];
}

arma::Col<double> MultiBlock::A_vec(const arma::Mat<double>& data, const unsigned& column) const {
  arma::Col<double> out;
  A_vec(data, column, out);
  return out;
}

void MultiBlock::A_vec(const arma::Mat<double>& data, const unsigned& column,
                       arma::Col<double>& out) const {
  // The regression weights b of member k on the others solve S_oo b = s_ok, and each other member
  // then adds b_j times its residual to every row. For sigma = [4 2; 2 3] and k = 0, b is 2/3, so
  // a residual of 1.5 in member 1 shifts the mean of member 0 by 1.
  const arma::uword k = position_of(column);
  const arma::Mat<double>& rows = block_rows(data, rows_buffer);
  if (out.n_elem != rows.n_rows) out.set_size(rows.n_rows);
  out.zeros();
  const index_column& o = others[k];
  // A lone member has nothing to condition on, so its shift stays 0 in every row.
  if (o.is_empty()) return;
  arma::Col<double> b;
  if (!arma::solve(b, sigma.submat(o, o), arma::Col<double>(sigma.submat(o, arma::uvec{k})),
                   arma::solve_opts::no_approx))
    throw std::runtime_error("solve(): solution not found");
  for (arma::uword j = 0; j < o.n_elem; ++j) {
    members[o[j]]->compute_residual(rows, member_residual);
    // The loop below runs over raw pointers with the length of `out`, so a shorter residual vector
    // would be read past its end.
    if (member_residual.n_elem != out.n_elem)
      throw error_debug("A member of the " + name + " block gives " +
                        std::to_string(member_residual.n_elem) + " residuals for " +
                        std::to_string(out.n_elem) + " rows.");
    const double bj = b[j];
    const double* e = member_residual.memptr();
    double* a = out.memptr();
    for (arma::uword r = 0; r < out.n_elem; ++r) a[r] += bj * e[r];
  }
}

arma::Col<double> MultiBlock::variances(const arma::Mat<double>&, const unsigned&) {
  throw error_debug("Cannot obtain variances for Unstructured");
}

double MultiBlock::average_variance(const arma::Mat<double>&, const unsigned&) {
  throw error_debug("Cannot obtain variances for Unstructured");
}

arma::Col<double> MultiBlock::quantile_variance(const arma::Mat<double>&, const unsigned&) {
  throw error_debug("Cannot obtain variances for Unstructured");
}

void MultiBlock::addLogScale(LogScale*, const unsigned&) {
  throw error_debug("Cannot add LogScale for " + name + ".");
}

const arma::Mat<double>& MultiBlock::block_rows(const arma::Mat<double>& data,
                                                arma::Mat<double>& buffer) const {
  return multi_members::block_rows(cluster, own_level, data, buffer, name.c_str());
}

// ---- outcome operations -------------------------------------------------------------

arma::Mat<double> MultiBlock::latent(const arma::Mat<double>&) const { return {}; }
arma::Mat<double> MultiBlock::residual(const arma::Mat<double>&) const { return {}; }
arma::Mat<double> MultiBlock::predicted(const arma::Mat<double>&) const { return {}; }

void MultiBlock::fill_residuals(const arma::Mat<double>& rows, arma::Mat<double>& E) const {
  multi_members::fill_residuals(members, rows, E);
}

arma::Mat<double> MultiBlock::compute_residual(const arma::Mat<double>& rows) const {
  arma::Mat<double> E;
  fill_residuals(rows, E);
  return E;
}

arma::Mat<double> MultiBlock::compute_predicted(const arma::Mat<double>& rows) const {
  return multi_members::predictions(members, rows);
}

arma::Col<double> MultiBlock::params() const { return pairs_of(sigma); }

arma::Mat<double> MultiBlock::postDraw(const arma::Mat<double>&) const {
  return pairs_of(correlation);
}

arma::Col<double> MultiBlock::params(const arma::Mat<double>& data) const {
  // Covariances come first, then correlations: for p = 3 that is six values, of which n_params
  // counts only the first three.
  return arma::join_cols(params(), arma::Col<double>(postDraw(data)));
}

void MultiBlock::addTransform(const evaluate::pair&) {
  throw error_debug("Does not have transforms.");
}

estimator::constraint MultiBlock::constraint(const parameter_type& kind, const unsigned& first,
                                             const unsigned&) {
  estimator::constraint out;
  // The shared record is tried first and fills `out` when it applies. It may refer to elements of
  // the correlation matrix, which is why that matrix is rewritten in place after each draw.
  if (multi_factors::shared_record(this, correlation, kind, first, name, out)) return out;
  if (kind == param_residual_variance)
    throw error(
        "ERROR: Cannot specify priors or constraints for variances in multivariate models.\n"
        "       Phantom variable correlations are required.\n"
        "       Set 'OPTIONS: use_phantom;' and rerun the model.");
  throw error_debug("Unrecognized constraint for " + name + " model.");
}

void MultiBlock::addIndicator(const index_column&, const estimator::indicator_type&) {
  throw error_debug("Does not have indicators.");
}

// Sums inside a cluster use the rows' own weights, not the combined ones, because the combined
// weight also carries the weight of the cluster itself.
const arma::Col<double>* MultiBlock::cluster_row_weights() const {
  if (!weighted()) return nullptr;
  if (weight.level_weights.empty() || weight.level_weights.front() == nullptr)
    throw error_debug("The " + name + " block has no weights of its rows.");
  return weight.level_weights.front();
}

arma::Col<double> MultiBlock::compute_logLiklihood(const arma::Mat<double>& rows,
                                                   const int& level) const {
  arma::Col<double> ll = logMvnrmPDF(compute_residual(rows), sigma);
  // At the block's own level the densities are returned unweighted, and the caller applies the
  // weights. Only sums over the rows of a higher cluster are weighted here.
  if (level <= static_cast<int>(own_level)) return ll;
  if (const arma::Col<double>* c = cluster_row_weights()) {
    if (c->n_elem != ll.n_elem)
      throw error_debug("The " + name + " block has " + std::to_string(c->n_elem) +
                        " weights for " + std::to_string(ll.n_elem) + " rows.");
    ll %= *c;
  }
  return estimator::sum_by_level(cluster, std::move(ll), own_level, level, name.c_str());
}

arma::Col<double> MultiBlock::logLiklihood(const arma::Mat<double>& data, const int& level) const {
  // A local buffer in place of rows_buffer, so that evaluating the likelihood leaves the buffers
  // of the draw and of A_vec untouched.
  arma::Mat<double> buffer;
  return compute_logLiklihood(block_rows(data, buffer), level);
}

double MultiBlock::logLiklihood(const arma::Mat<double>& data) const {
  // Asks for the per-row values, which carry no weights at this level, so the combined weight in
  // the dot product below is applied exactly once.
  const arma::Col<double> ll = logLiklihood(data, static_cast<int>(own_level));
  if (!weighted()) return arma::accu(ll);
  if (weight.combined->n_elem != ll.n_elem)
    throw error_debug("The " + name + " block has " + std::to_string(weight.combined->n_elem) +
                      " weights for " + std::to_string(ll.n_elem) + " rows.");
  return arma::dot(ll, *weight.combined);
}

double MultiBlock::compute_LL_node(const double&, const arma::Mat<double>& data) const {
  return logLiklihood(data);
}

arma::Col<double> MultiBlock::marginal_logLiklihood(const arma::Mat<double>& data) const {
  // Without higher levels the rows are not grouped, so their own densities are already the
  // marginal ones.
  if (cluster.counts.empty()) return logLiklihood(data, static_cast<int>(own_level));
  return arma::Col<double>(*cluster.counts.back(),
                           arma::fill::value(std::numeric_limits<double>::quiet_NaN()));
}

double MultiBlock::betaCovB(const arma::Mat<double>&, const unsigned&) const {
  throw error_debug(name + " Constraints not allowed.");
}

void MultiBlock::addLL(estimator::likelihood*, const estimator::likelihood_type&) {
  throw error_debug("Does not have likelihood functions.");
}

void MultiBlock::addStarts(const arma::Col<double>&) {
  throw error_debug("Starts not allowed in " + name + ".");
}

const arma::Mat<double>* MultiBlock::betas() const { throw error_debug("Does not have betas."); }

double MultiBlock::getMissingPercent() const { return 0.0; }

std::vector<double> MultiBlock::getMissingPercents() const {
  return std::vector<double>(outcome_columns.n_elem, getMissingPercent());
}

estimator::Outcome::likelihood_function MultiBlock::likelihoodFunc(
    const estimator::likelihood_type& kind) const {
  if (kind == estimator::likelihood_random)
    throw error_debug(name + " Does not have random effects.");
  // The closure captures the block by raw pointer and must not be called after the block is
  // destroyed. It reads sigma and the members at the time of the call, so it follows later draws.
  return [this](const arma::Mat<double>& data, const int& level) {
    return logLiklihood(data, level);
  };
}

void MultiBlock::setCentering(estimator::covariate_link*) {
  throw error_debug("Cannot be centered.");
}

void MultiBlock::addDist(std::shared_ptr<autosolver::solver<autosolver::normal>>,
                         const distribution_type&) {
  throw error_debug("Cannot add distribution for " + name + ".");
}

void MultiBlock::addMulti(std::shared_ptr<Multi>) { throw error_debug(link_refusal); }

// ---- conjugate factors ------------------------------------------------------------------

estimator::Outcome::normal_factor MultiBlock::distributionFunc(
    const distribution_type& kind, const autosolver::solution& solution, const int& level) const {
  return multi_factors::variable(this, kind, solution, level, name);
}

estimator::Outcome::normal_1D_factor MultiBlock::distributionFunc(
    const distribution_type& kind, const autosolver::solution& solution) const {
  return multi_factors::parameter(this, kind, solution, name);
}

estimator::Outcome::inv_gamma_factor MultiBlock::distributionFunc(const distribution_type&) const {
  throw error_debug("Cannot obtain distribution for " + name + ".");
}

// The mean is member k's prediction plus the regression of its residual on those of the others,
// and the variance is what that regression leaves over. These are the quantities A_vec and
// residVar provide, recomputed here from sigma on the given rows. One variance holds for all rows.
autosolver::normal MultiBlock::_dist_self(const arma::Mat<double>& rows,
                                          const autosolver::normal& in,
                                          const arma::uword& k) const {
  // A fold has to start from an empty distribution, since the result replaces the incoming one and
  // does not combine with it.
  if (in.mean.n_elem > 0 && in.variance.n_elem > 0)
    throw error_debug("Distribution must be null to call function.");
  arma::Col<double> m = members[k]->compute_predicted(rows);
  double v = sigma(k, k);
  const index_column& o = others[k];
  if (!o.is_empty()) {
    arma::Mat<double> E_o(rows.n_rows, o.n_elem);
    for (arma::uword j = 0; j < o.n_elem; ++j) E_o.col(j) = members[o[j]]->compute_residual(rows);
    const arma::Mat<double> Q = arma::inv(sigma.submat(o, o));
    const arma::Col<double> s = sigma.submat(o, arma::uvec{k});
    const arma::Col<double> b = Q * s;
    v -= arma::dot(s, b);
    m += E_o * b;
  }
  return autosolver::normal(m, v);
}

// X has one column per entry of `positions`, while E and Q cover all p members. The callers rely
// on this when they pick rows and columns of Q by position.
void MultiBlock::factor_parts(const arma::Mat<double>& rows, const autosolver::solution& solution,
                              const index_column& positions, arma::Mat<double>& E,
                              arma::Mat<double>& X, arma::Mat<double>& Q) const {
  multi_members::solution_parts(members, rows, solution, positions, E, X, name.c_str());
  Q = arma::inv(sigma);
}

autosolver::normal_1D MultiBlock::_dist_param(const arma::Mat<double>& rows,
                                              const autosolver::normal_1D& prior,
                                              const autosolver::solution& solution,
                                              const index_column& positions) const {
  // Collects a, the sum over rows of x' Q_qq x, and b, the sum of x' Q_q e, where q stands for
  // `positions`; these are then combined with the prior. With one member, sigma = 2, x = (1, 2)
  // and e = (3, 1), Q is 0.5, so a = 0.5 * (1 + 4) = 2.5 and b = 0.5 * (3 + 2) = 2.5.
  arma::Mat<double> E, X, Q;
  factor_parts(rows, solution, positions, E, X, Q);
  arma::Mat<double> XQqq = X * Q.submat(positions, positions);
  // Takes all p columns of Q, because residuals of members the parameter does not enter still
  // carry information through their correlation with those it does.
  arma::Mat<double> XQq = X * Q.rows(positions);
  if (weighted()) {
    const arma::Col<double>& c = *weight.combined;
    if (c.n_elem != X.n_rows)
      throw error_debug("The " + name + " block has " + std::to_string(c.n_elem) +
                        " weights for " + std::to_string(X.n_rows) + " rows.");
    // Each row's weight goes on one factor of each product, so it counts once in a and once in b.
    XQqq.each_col() %= c;
    XQq.each_col() %= c;
  }
  const double a = arma::accu(XQqq % X);
  const double b = arma::accu(XQq % E);
  return multi_factors::scalar_conditional(a, b, prior);
}

autosolver::normal MultiBlock::_dist_compute(const arma::Mat<double>& rows,
                                             const autosolver::normal& in,
                                             const autosolver::solution& solution,
                                             const index_column& positions,
                                             const int& level) const {
  // Unlike _dist_self, this step updates a distribution that is already under way, so the incoming
  // one is checked before any matrix work.
  multi_factors::require_incoming(in);
  arma::Mat<double> E, X, Q;
  factor_parts(rows, solution, positions, E, X, Q);
  // The two arma::sum calls below give the same terms as in _dist_param, but one value per row, so
  // that they can be kept per row or gathered by cluster. Row weights are passed only for a
  // variable above the block's level, where several rows share one value.
  const bool above = level > static_cast<int>(own_level);
  return multi_factors::variable_conditionals(
      cluster, arma::sum(X * Q.submat(positions, positions) % X, 1),
      arma::sum(X * Q.rows(positions) % E, 1), above ? cluster_row_weights() : nullptr,
      own_level, level, in, name);
}

}  // namespace sem
}  // namespace velto
