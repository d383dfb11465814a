// The sampling step, records, likelihoods and refusals of the multivariate
// regressions; their conjugate factors are in multi_regression_factors.cpp.
#include "sem/models/block/multi_regression.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/densities.hpp"
#include "core/error.hpp"
#include "core/random.hpp"
#include "sem/framework/cluster_sums.hpp"
#include "sem/framework/estimator.hpp"
#include "sem/models/core/covariance_units.hpp"
#include "sem/models/core/phantom_accept.hpp"

namespace velto {
namespace sem {

using estimator::index_column;

namespace {

/// The p(p - 1)/2 elements (i, j), i < j, of M in row order, after `head`
/// leading values.
void upper_pairs(const arma::Mat<double>& M, arma::Col<double>& out, arma::uword at) {
  // The caller sizes `out`. For p = 3 and at = 3, M(0,1), M(0,2) and M(1,2) land in out[3], out[4]
  // and out[5].
  for (arma::uword i = 0; i < M.n_rows; ++i)
    for (arma::uword j = i + 1; j < M.n_cols; ++j) out[at++] = M(i, j);
}

}  // namespace

// Outcome is a virtual base that the most derived class constructs first, so outcome_columns,
// predictor_columns and n_levels can already be read in this body.
MultiRegression::MultiRegression(const estimator::cluster& view, const int* priors,
                                 const bool& draws_resid, const bool& intercept,
                                 const tune_obj& record, std::string name_in,
                                 std::string word_in)
    : cluster(view),
      draw_resid(draws_resid),
      has_intercept(intercept),
      name(std::move(name_in)),
      word(std::move(word_in)) {
  if (priors == nullptr) throw error_debug("The " + name + " model needs the prior codes.");
  // The class has no random effects: dropping them silently would fit
  // another model than the one asked for.
  if (n_levels > 0)
    throw error(
        "ERROR: Random effects are not supported in an equation with several outcomes.\n"
        "       Correlate the dependent variables instead using <->");
  prior_code = priors[0];
  const arma::uword p = outcome_columns.n_elem;
  // Terms are the plain predictors followed by the computed ones. Rows of `coefficients`, columns
  // of the design and the pointers in columns.x all share this order.
  const arma::uword q = predictor_columns.n_elem + predictor_computes.size();
  if (p < 2) throw error_debug("The " + name + " model needs two or more outcomes.");
  // A null solver sends the outcome to the Metropolis step in draw_outcomes; its tuner holds the
  // step size and the acceptance counts.
  solvers.assign(p, nullptr);
  tuners.assign(p, record);
  coefficients.zeros(q, p);
  // The first draw of the coefficients takes the Cholesky factor of this matrix, so it must start
  // out positive definite. The zero coefficients are replaced before that draw reads them.
  sigma.eye(p, p);
  if (prior_code == 1) {
    prior_scale.eye(p, p);
  } else {
    prior_scale.zeros(p, p);
  }
  // Variances and covariances plus one coefficient per term and outcome: p = 2 and q = 3 give 3 +
  // 6 = 9.
  n_parameters = static_cast<std::int32_t>(p * (p + 1) / 2 + q * p);
  n_params = n_parameters;
  check_covariance_units(cluster.n_units, static_cast<long>(p), prior_code, own_level);
}

// ---- rows and columns ----------------------------------------------------------

const arma::Mat<double>& MultiRegression::working_rows(const arma::Mat<double>& data,
                                                       arma::Mat<double>& buffer) const {
  // Without representative rows the data themselves are returned and `buffer` stays untouched.
  // Otherwise the result refers to `buffer`, so it is valid as long as the buffer is neither
  // resized nor destroyed.
  if (own_level == 0 || cluster.rows == nullptr || cluster.rows->is_empty()) return data;
  const arma::Col<arma::uword>& rows = *cluster.rows;
  if (rows.max() >= data.n_rows)
    throw error_debug("The " + name + " model's units reach beyond the data rows.");
  buffer = data.rows(rows);
  return buffer;
}

void MultiRegression::fill_design(const arma::Mat<double>& rows, arma::Mat<double>& X) const {
  const arma::uword n = rows.n_rows, k = predictor_columns.n_elem;
  const arma::uword q = k + predictor_computes.size();
  // The matrix is reallocated when its shape changes; otherwise its memory is reused and every
  // column is overwritten below.
  if (X.n_rows != n || X.n_cols != q) X.set_size(n, q);
  for (arma::uword j = 0; j < k; ++j) {
    const arma::uword c = predictor_columns[j];
    if (c >= rows.n_cols) throw error_debug("A predictor of the " + name + " model is outside the data.");
    std::copy(rows.colptr(c), rows.colptr(c) + n, X.colptr(j));
  }
  for (std::size_t t = 0; t < predictor_computes.size(); ++t) {
    const arma::Col<double> x = predictor_computes[t]->eval(rows);
    if (x.n_elem != n) throw error_debug("A computed term of the " + name + " model gives " +
                                         std::to_string(x.n_elem) + " values for " +
                                         std::to_string(n) + " rows.");
    // Computed terms follow the k plain predictors, matching the rows of `coefficients`.
    std::copy(x.begin(), x.end(), X.colptr(k + t));
  }
}

void MultiRegression::fill_outcomes(const arma::Mat<double>& rows, arma::Mat<double>& Y) const {
  const arma::uword n = rows.n_rows, p = outcome_columns.n_elem;
  if (Y.n_rows != n || Y.n_cols != p) Y.set_size(n, p);
  for (arma::uword j = 0; j < p; ++j) {
    const arma::uword c = outcome_columns[j];
    if (c >= rows.n_cols) throw error_debug("An outcome of the " + name + " model is outside the data.");
    std::copy(rows.colptr(c), rows.colptr(c) + n, Y.colptr(j));
  }
}

// Turns one row per unit into one row per data row by repeating each unit's row. With unit_of =
// {0, 0, 1} the result holds rows 0, 0 and 1 of `values`.
arma::Mat<double> MultiRegression::expand(const arma::Mat<double>& values,
                                          const arma::uword& n_rows) const {
  if (own_level == 0) return values;
  if (cluster.row_index.empty() || cluster.row_index[0] == nullptr ||
      cluster.row_index[0]->n_elem != n_rows)
    throw error_debug("The " + name + " model's units do not map the data rows.");
  const arma::Col<arma::uword>& unit_of = *cluster.row_index[0];
  if (!unit_of.is_empty() && unit_of.max() >= values.n_rows)
    throw error_debug("A data row belongs to no unit of the " + name + " model.");
  return values.rows(unit_of);
}

// Inverts the map from data rows to units with a counting sort, so that the rows of unit u are
// unit_rows[unit_starts[u]] up to, but not including, unit_rows[unit_starts[u + 1]]. For unit_of =
// {1, 0, 1} and two units, unit_starts is {0, 1, 3} and unit_rows is {1, 0, 2}. The result is kept
// while the number of data rows stays the same.
void MultiRegression::map_units(const arma::uword& n_rows) {
  if (own_level == 0 || work.mapped_for == n_rows) return;
  if (cluster.row_index.empty() || cluster.row_index[0] == nullptr ||
      cluster.row_index[0]->n_elem != n_rows || cluster.n_units < 0)
    throw error_debug("The " + name + " model's units do not map the data rows.");
  const arma::Col<arma::uword>& unit_of = *cluster.row_index[0];
  const auto n_units = static_cast<arma::uword>(cluster.n_units);
  arma::Col<arma::uword> counts(n_units + 1, arma::fill::zeros);
  for (arma::uword r = 0; r < n_rows; ++r) {
    if (unit_of[r] >= n_units)
      throw error_debug("Data row " + std::to_string(r) + " belongs to no unit of the " + name +
                        " model.");
    // Counting one place further on makes the cumulative sum give the start of each unit rather
    // than its end.
    ++counts[unit_of[r] + 1];
  }
  work.unit_starts = arma::cumsum(counts);
  work.unit_rows.set_size(n_rows);
  // A separate copy of the starts moves forward as rows are placed; unit_starts itself must stay
  // as it is for later lookups.
  arma::Col<arma::uword> next = work.unit_starts.head(n_units);
  for (arma::uword r = 0; r < n_rows; ++r) work.unit_rows[next[unit_of[r]]++] = r;
  // Set last, so that a call that throws earlier does not mark the map as ready.
  work.mapped_for = n_rows;
}

// Above the data rows the value goes to every row of the unit, which keeps those rows equal.
// map_units must have run before.
void MultiRegression::write_unit(arma::Mat<double>& data, const arma::uword& column,
                                 const arma::uword& unit, const double& value) const {
  double* c = data.colptr(column);
  if (own_level == 0) {
    c[unit] = value;
    return;
  }
  for (arma::uword j = work.unit_starts[unit]; j < work.unit_starts[unit + 1]; ++j)
    c[work.unit_rows[j]] = value;
}

double MultiRegression::unit_value(const arma::Mat<double>& data, const arma::uword& column,
                                   const arma::uword& unit) const {
  if (own_level == 0) return data(unit, column);
  // The unit's first data row stands for all of them, which relies on write_unit keeping them
  // equal. It also needs the index built by map_units.
  return data(work.unit_rows[work.unit_starts[unit]], column);
}

// ---- the sampling step ------------------------------------------------------------

void MultiRegression::draw(arma::Mat<double>& data) {
  // One Gibbs sweep: coefficients and sigma given the present outcomes, then the drawn outcome
  // values given the new coefficients and sigma.
  draw_parameters(data);
  draw_outcomes(data);
}

// Stores pointers into `rows` instead of copies, so later writes to the same matrix are seen
// through them, and the matrix must outlive their use. Computed terms are the exception: they are
// evaluated once here and do not follow later changes.
void MultiRegression::point_columns(const arma::Mat<double>& rows) const {
  const arma::uword n = rows.n_rows, k = predictor_columns.n_elem, c = predictor_computes.size();
  columns.x.resize(k + c);
  for (arma::uword j = 0; j < k; ++j) {
    if (predictor_columns[j] >= rows.n_cols)
      throw error_debug("A predictor of the " + name + " model is outside the data.");
    columns.x[j] = rows.colptr(predictor_columns[j]);
  }
  if (c > 0) {
    // Sized before the loop, because resizing it afterwards would invalidate the pointers taken
    // below.
    if (columns.computed.n_rows != n || columns.computed.n_cols != c) columns.computed.set_size(n, c);
    for (arma::uword t = 0; t < c; ++t) {
      const arma::Col<double> x = predictor_computes[t]->eval(rows);
      if (x.n_elem != n)
        throw error_debug("A computed term of the " + name + " model gives " +
                          std::to_string(x.n_elem) + " values for " + std::to_string(n) + " rows.");
      std::copy(x.begin(), x.end(), columns.computed.colptr(t));
      columns.x[k + t] = columns.computed.colptr(t);
    }
  }
  columns.y.resize(outcome_columns.n_elem);
  for (arma::uword j = 0; j < outcome_columns.n_elem; ++j) {
    if (outcome_columns[j] >= rows.n_cols)
      throw error_debug("An outcome of the " + name + " model is outside the data.");
    columns.y[j] = rows.colptr(outcome_columns[j]);
  }
}

// Fills rows 0 to len - 1 of columns.chunk with y - x B for the data rows from `start` on.
// point_columns must have set the pointers, and the chunk needs at least `len` rows and p columns.
void MultiRegression::chunk_residuals(const arma::uword& start, const arma::uword& len) const {
  const arma::uword p = columns.y.size(), q = columns.x.size();
  // The block of residuals never overlaps the data columns.
  // Two terms per pass over the block, so that e is read and written half
  // as often.
  for (arma::uword k = 0; k < p; ++k) {
    double* __restrict e = columns.chunk.colptr(k);
    const double* __restrict y = columns.y[k] + start;
    arma::uword a = 0;
    // An odd number of terms is made even by taking the first one together with the copy of y.
    // With q = 5 that is term 0, then the pairs (1, 2) and (3, 4); with q = 0 the residual is y
    // itself.
    if (q % 2 == 1) {
      const double b = coefficients(0, k);
      const double* __restrict x = columns.x[0] + start;
      for (arma::uword r = 0; r < len; ++r) e[r] = y[r] - b * x[r];
      a = 1;
    } else {
      for (arma::uword r = 0; r < len; ++r) e[r] = y[r];
    }
    for (; a + 1 < q; a += 2) {
      const double b0 = coefficients(a, k), b1 = coefficients(a + 1, k);
      const double* __restrict x0 = columns.x[a] + start;
      const double* __restrict x1 = columns.x[a + 1] + start;
      for (arma::uword r = 0; r < len; ++r) e[r] -= b0 * x0[r] + b1 * x1[r];
    }
  }
}

namespace {

/// Rows per block of the passes: the columns of one block stay in cache.
constexpr arma::uword block_rows = 1024;

/// Four running sums, so that the additions do not wait on each other.
double dot(const double* a, const double* b, const arma::uword& n) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  arma::uword r = 0;
  for (; r + 4 <= n; r += 4) {
    s0 += a[r] * b[r];
    s1 += a[r + 1] * b[r + 1];
    s2 += a[r + 2] * b[r + 2];
    s3 += a[r + 3] * b[r + 3];
  }
  // The rows left over after the groups of four: for n = 10 the loop above covers 8 and this one
  // the last 2.
  for (; r < n; ++r) s0 += a[r] * b[r];
  return (s0 + s1) + (s2 + s3);
}

}  // namespace

void MultiRegression::draw_parameters(const arma::Mat<double>& data) {
  // The pointers set next refer to `data` or to work.rows, so work.rows must not change until
  // sigma has been drawn.
  const arma::Mat<double>& rows = working_rows(data, work.rows);
  point_columns(rows);
  const arma::uword n = rows.n_rows, q = columns.x.size(), p = columns.y.size();
  if (coefficients.n_rows != q || coefficients.n_cols != p)
    throw error_debug("The " + name + " model's coefficients do not fit its terms.");

  // X'X and X'Y in one pass over blocks of rows.
  work.XtX.zeros(q, q);
  work.XtY.zeros(q, p);
  for (arma::uword start = 0; start < n; start += block_rows) {
    // The last block may be shorter: 2500 rows are taken as 1024, 1024 and 452.
    const arma::uword len = std::min(block_rows, n - start);
    for (arma::uword a = 0; a < q; ++a) {
      const double* xa = columns.x[a] + start;
      // X'X is symmetric, so the lower triangle is summed here and symmatl mirrors it after the
      // loop.
      for (arma::uword b = 0; b <= a; ++b) work.XtX(a, b) += dot(xa, columns.x[b] + start, len);
      for (arma::uword j = 0; j < p; ++j) work.XtY(a, j) += dot(xa, columns.y[j] + start, len);
    }
  }
  work.XtX = arma::symmatl(work.XtX);

  // B | sigma: matrix normal with row covariance (X'X)^-1 and column
  // covariance sigma around the least-squares fit.
  if (!arma::inv(work.A, work.XtX)) throw std::runtime_error("inv(): matrix is singular");
  // With A = L L' and sigma = R'R, the product L Z R of a standard normal matrix Z has row
  // covariance A and column covariance sigma. L must therefore be the lower factor and R the upper
  // one.
  if (!arma::chol(work.L, work.A, "lower") || !arma::chol(work.R, sigma))
    throw std::runtime_error("chol(): decomposition failed");
  if (work.Z.n_rows != q || work.Z.n_cols != p) work.Z.set_size(q, p);
  // Filled column by column, one outcome after the other; changing this order changes the draws
  // obtained from a given seed.
  for (double& z : work.Z) z = rng->rnorm();
  // (X'X)^-1 X'Y is the least-squares fit, the mean of the draw; the noise is added to it two
  // lines below.
  coefficients = work.A * work.XtY;
  work.LZ = work.L * work.Z;
  coefficients += work.LZ * work.R;
  if (!draw_resid) throw error_debug("Currently cannot fix variance for multivariate factors.");

  // sigma | B: inverse Wishart on the residual scatter, taken block by block.
  if (columns.chunk.n_rows != block_rows || columns.chunk.n_cols != p)
    columns.chunk.set_size(block_rows, p);
  work.S.zeros(p, p);
  for (arma::uword start = 0; start < n; start += block_rows) {
    const arma::uword len = std::min(block_rows, n - start);
    // These residuals already use the coefficients just drawn, as the conditional of sigma
    // requires.
    chunk_residuals(start, len);
    for (arma::uword i = 0; i < p; ++i)
      for (arma::uword j = 0; j <= i; ++j)
        work.S(i, j) += dot(columns.chunk.colptr(i), columns.chunk.colptr(j), len);
  }
  work.S = arma::symmatl(work.S);
  // The prior code sets the degrees of freedom. With n = 100 and p = 2, code 1 adds the identity
  // scale and gives 103, code 2 gives 97, and other codes keep 100.
  double df = static_cast<double>(n);
  if (prior_code == 1) {
    work.S += prior_scale;
    df += static_cast<double>(p) + 1.0;
  } else if (prior_code == 2) {
    df -= static_cast<double>(p + 1);
  }
  sigma = rng->riwish_bartlett(static_cast<int>(df), work.S);
}

// Supplies the log-likelihood that whole-likelihood proposals are judged by: the terms set through
// addLL if there are some, otherwise those of the owning estimator. It is asked for at the model's
// own level, as draw_outcomes needs one value per unit.
arma::Col<double> MultiRegression::set_logLiklihood(const arma::Mat<double>& data) const {
  const int level = static_cast<int>(own_level);
  if (likelihood_terms) return likelihood_terms->logLiklihood(data, level);
  if (estimator == nullptr) throw error_debug("The " + name + " model belongs to no model set.");
  return estimator->logLiklihood(data, level);
}

// The operator is | and not ||, so both sides are evaluated. With || a rise would skip the
// uniform, and the number of random values used would depend on the decisions.
bool MultiRegression::accept(const double& rise) {
  // A rise is always accepted; the uniform is still drawn. The bounds of
  // log u spare most logarithms with the same decisions.
  return (rise >= 0.0) | phantom_log_at_most(rng->runif(), rise);
}

// Tells whether a proposal can be judged by the unit's own density. The subclass must have allowed
// it, no separate likelihood terms may be set, and there may be no computed terms, since
// point_columns evaluates those once and they would not follow an outcome written during the step.
bool MultiRegression::own_terms_by_unit() const {
  return own_terms_suffice && !likelihood_terms && estimator != nullptr &&
         predictor_computes.empty();
}

void MultiRegression::draw_outcomes(arma::Mat<double>& data) {
  // Must come first: above the data rows, unit_value and write_unit read the index it builds.
  map_units(data.n_rows);
  const auto n_units = static_cast<arma::uword>(cluster.n_units);
  // Sigma and B stay fixed through the outcomes' steps: one factorisation.
  const bool by_unit = own_terms_by_unit();
  if (by_unit) {
    if (own_level > 0 && cluster.rows != nullptr && !cluster.rows->is_empty() &&
        cluster.rows->max() >= data.n_rows)
      throw error_debug("The " + name + " model's units reach beyond the data rows.");
    // Points into the full data rather than a copy of the representative rows, so that each
    // outcome's step sees the values accepted for the outcomes before it.
    point_columns(data);
    // unit_conditionals reads the inverse factor computed here, so the two calls cannot be
    // swapped.
    likelihood_factor();
    unit_conditionals();
  }
  for (arma::uword k = 0; k < outcome_columns.n_elem; ++k) {
    const index_column& units = drawn_units[k];
    const arma::uword m = units.n_elem;
    // An outcome with nothing to draw is skipped before units.max(), which Armadillo refuses for
    // an empty vector.
    if (m == 0) continue;
    const arma::uword column = outcome_columns[k];
    if (column >= data.n_cols || units.max() >= n_units)
      throw error_debug("The " + name + " model draws outside the data.");

    // A conjugate solver draws the values directly, so nothing is accepted or rejected and the
    // tuner's counts stay unchanged.
    if (solvers[k]) {
      solvers[k]->draw(data, units, work.fold, work.values);
      if (work.values.n_elem != m)
        throw error_debug("The conjugate conditional gives " + std::to_string(work.values.n_elem) +
                          " values for " + std::to_string(m) + " units.");
      for (arma::uword i = 0; i < m; ++i) write_unit(data, column, units[i], work.values[i]);
      continue;
    }

    // Random-walk Metropolis on every drawn unit at once, each accepted on
    // its own unit's change of the log-likelihood.
    tune_obj& record = tuners[k];
    if (by_unit) {
      // Only the drawn units' own terms, from the unit's conditional;
      // accepted values are written.
      record.accepted += metropolis_by_unit(data, k, units, record.multiplier);
      record.total += m;
      continue;
    }
    // The whole likelihood: proposals are written in place and rejected
    // units get their value back.
    if (work.values.n_elem != m) work.values.set_size(m);
    // The old values are saved before a proposal overwrites them; both the rejections and the
    // catch block restore from here.
    for (arma::uword i = 0; i < m; ++i) work.values[i] = unit_value(data, column, units[i]);
    // Evaluated anew for each outcome, because the steps of earlier outcomes may have changed the
    // data.
    work.current = set_logLiklihood(data);
    // Proposals already sit in the data while the second likelihood is evaluated. If anything
    // throws, the old values go back before the exception is passed on.
    try {
      for (arma::uword i = 0; i < m; ++i)
        write_unit(data, column, units[i],
                   work.values[i] + record.multiplier * rng->rnorm_ziggurat());
      work.proposed = set_logLiklihood(data);
      if (work.current.n_elem != n_units || work.proposed.n_elem != n_units)
        throw error_debug("The likelihood of the " + name + " model's outcomes gives " +
                          std::to_string(work.proposed.n_elem) + " values for " +
                          std::to_string(n_units) + " units.");
    } catch (...) {
      for (arma::uword i = 0; i < m; ++i) write_unit(data, column, units[i], work.values[i]);
      throw;
    }
    std::uint64_t accepted = 0;
    // `i` counts the drawn units and indexes work.values, while `u` is the unit's number among all
    // units and indexes the likelihoods. With units {2, 5}, i = 1 compares entries 5.
    for (arma::uword i = 0; i < m; ++i) {
      const arma::uword u = units[i];
      if (accept(work.proposed[u] - work.current[u])) {
        ++accepted;
      } else {
        write_unit(data, column, u, work.values[i]);
      }
    }
    // The counts are added once the whole pass is done, so a pass that throws leaves the
    // acceptance rate as it was.
    record.accepted += accepted;
    record.total += m;
  }
}

// ---- parameters and records ---------------------------------------------------------

arma::Col<double> MultiRegression::params() const {
  // The order is variances, then covariances by row of the upper triangle, then coefficients one
  // outcome after the other. For p = 2 and q = 1 that is sigma(0,0), sigma(1,1), sigma(0,1),
  // B(0,0), B(0,1).
  const arma::uword p = sigma.n_rows;
  arma::Col<double> out(p * (p + 1) / 2 + coefficients.n_elem);
  for (arma::uword i = 0; i < p; ++i) out[i] = sigma(i, i);
  upper_pairs(sigma, out, p);
  std::copy(coefficients.begin(), coefficients.end(), out.begin() + p * (p + 1) / 2);
  return out;
}

arma::Mat<double> MultiRegression::postDraw(const arma::Mat<double>&) const {
  const arma::uword p = sigma.n_rows;
  // The correlations use the same layout as the covariance part of params(), so the first p
  // entries are the diagonal of the correlation matrix. The data argument is not needed.
  const arma::Mat<double> R = cov2cor(sigma);
  arma::Col<double> out(p * (p + 1) / 2);
  for (arma::uword i = 0; i < p; ++i) out[i] = R(i, i);
  upper_pairs(R, out, p);
  return out;
}

arma::Col<double> MultiRegression::params(const arma::Mat<double>& data) const {
  return arma::join_cols(params(), arma::Col<double>(postDraw(data)));
}

unsigned MultiRegression::n_estimated() const {
  const arma::uword p = sigma.n_rows;
  return static_cast<unsigned>(p * (p + 1) / 2 + coefficients.n_elem);
}

// Reads sigma as its lower triangle row by row, then the coefficients one outcome after the other.
// For p = 2 the first three values are sigma(0,0), sigma(1,0) and sigma(1,1), which differs from
// the order of params().
void MultiRegression::addStarts(const arma::Col<double>& starts) {
  const arma::uword p = sigma.n_rows;
  const arma::uword length = p * (p + 1) / 2 + coefficients.n_elem;
  if (starts.n_elem != length)
    throw error_debug("Starting values have " + std::to_string(starts.n_elem) +
                      " elements; the model needs " + std::to_string(length) + ".");
  arma::uword at = 0;
  for (arma::uword i = 0; i < p; ++i)
    for (arma::uword j = 0; j <= i; ++j) {
      sigma(i, j) = starts[at];
      // The index moves on with this second assignment, so both mirrored cells receive the same
      // starting value.
      sigma(j, i) = starts[at++];
    }
  std::copy(starts.begin() + at, starts.end(), coefficients.begin());
}

// Points at the live matrix, so the values seen through it change with each draw.
const arma::Mat<double>* MultiRegression::betas() const { return &coefficients; }

void MultiRegression::tune() {
  // Each outcome has its own record and so adapts its own step size; records of the logistic kind
  // are left alone.
  for (tune_obj& record : tuners)
    if (record.kind != tune_logistic) record.tune();
}

tune_results MultiRegression::tuneResults() const { return tune_results(tuners); }

void MultiRegression::addIndicator(const index_column&, const estimator::indicator_type&) {}

// ---- likelihoods and values -----------------------------------------------------------

arma::Mat<double> MultiRegression::compute_predicted(const arma::Mat<double>& rows) const {
  arma::Mat<double> X;
  fill_design(rows, X);
  return X * coefficients;
}

arma::Mat<double> MultiRegression::compute_latent(const arma::Mat<double>& rows) const {
  arma::Mat<double> Y;
  fill_outcomes(rows, Y);
  return Y;
}

// Works on rows already reduced to one per unit; residual() does the reduction before and the
// expansion after.
arma::Mat<double> MultiRegression::compute_residual(const arma::Mat<double>& rows) const {
  arma::Mat<double> E = compute_latent(rows);
  E -= compute_predicted(rows);
  return E;
}

arma::Mat<double> MultiRegression::latent(const arma::Mat<double>& data) const {
  // The local buffer keeps this call apart from the shared work matrices. Values are computed once
  // per unit and then repeated for its data rows; residual() and predicted() follow the same path.
  arma::Mat<double> buffer;
  return expand(compute_latent(working_rows(data, buffer)), data.n_rows);
}

arma::Mat<double> MultiRegression::residual(const arma::Mat<double>& data) const {
  arma::Mat<double> buffer;
  return expand(compute_residual(working_rows(data, buffer)), data.n_rows);
}

arma::Mat<double> MultiRegression::predicted(const arma::Mat<double>& data) const {
  arma::Mat<double> buffer;
  return expand(compute_predicted(working_rows(data, buffer)), data.n_rows);
}

arma::Col<double> MultiRegression::compute_logLiklihood(const arma::Mat<double>& rows,
                                                        const int& level) const {
  // log N(e; 0, sigma) = c - |W e|^2 / 2, W the inverse of the lower
  // Cholesky factor of sigma, row by row in blocks.
  point_columns(rows);
  const arma::uword n = rows.n_rows, p = columns.y.size();
  // Recomputed on each call, since sigma may have been drawn or set since the last one.
  likelihood_factor();
  const double c = columns.constant;
  if (columns.chunk.n_rows != block_rows || columns.chunk.n_cols != p)
    columns.chunk.set_size(block_rows, p);
  // Left uninitialised because the blocks below assign every element before anything is subtracted
  // from it.
  arma::Col<double> ll(n, arma::fill::none);
  for (arma::uword start = 0; start < n; start += block_rows) {
    const arma::uword len = std::min(block_rows, n - start);
    chunk_residuals(start, len);
    // z_i = sum_{j <= i} W_ij e_j in place, the last column first: z_i
    // reads only the columns before it, which still hold residuals.
    for (arma::uword i = p; i-- > 0;) {
      double* __restrict z = columns.chunk.colptr(i);
      const double wii = columns.W(i, i);
      // The column is scaled by its own weight before the others are added. For p = 2, z_1 = W11
      // e_1 + W10 e_0 is formed first, then z_0 = W00 e_0.
      for (arma::uword r = 0; r < len; ++r) z[r] *= wii;
      for (arma::uword j = 0; j < i; ++j) {
        const double w = columns.W(i, j);
        const double* __restrict e = columns.chunk.colptr(j);
        for (arma::uword r = 0; r < len; ++r) z[r] += w * e[r];
      }
    }
    double* __restrict out = ll.memptr() + start;
    for (arma::uword r = 0; r < len; ++r) out[r] = c;
    for (arma::uword i = 0; i < p; ++i) {
      const double* __restrict z = columns.chunk.colptr(i);
      for (arma::uword r = 0; r < len; ++r) out[r] -= 0.5 * z[r] * z[r];
    }
  }
  // Up to here there is one term per working row; the requested level may be another one than the
  // model's own.
  return estimator::sum_by_level(cluster, std::move(ll), own_level, level, name.c_str());
}

// Prepares the inverse Cholesky factor and the constant of the normal density, and must run again
// whenever sigma changes. Half the log determinant of sigma is the sum of the logs of L's
// diagonal. For p = 2 and sigma the identity the constant is -log(2 pi), about -1.838.
void MultiRegression::likelihood_factor() const {
  const arma::uword p = sigma.n_rows;
  if (!arma::chol(columns.L, sigma, "lower")) throw std::runtime_error("chol(): decomposition failed");
  if (!arma::inv(columns.W, arma::trimatl(columns.L)))
    throw std::runtime_error("inv(): matrix is singular");
  columns.constant = -0.5 * static_cast<double>(p) * std::log(2.0 * arma::datum::pi) -
                     arma::accu(arma::log(columns.L.diag()));
}

void MultiRegression::unit_conditionals() {
  // P = W'W = sigma^-1 and C = B P, so that (P e)_k = sum_j P_kj y_j - x C_k.
  const arma::uword p = sigma.n_rows, q = coefficients.n_rows;
  const arma::Mat<double>& W = columns.W;
  if (work.precision.n_rows != p || work.precision.n_cols != p) work.precision.set_size(p, p);
  if (work.shifts.n_rows != q || work.shifts.n_cols != p) work.shifts.set_size(q, p);
  for (arma::uword i = 0; i < p; ++i)
    for (arma::uword j = 0; j <= i; ++j) {
      double v = 0.0;
      // W is lower triangular, so W(l, i) is zero for l < i and the sum can start at i. For p = 2,
      // P(0,0) = W00^2 + W10^2 and P(1,0) = W11 W10.
      for (arma::uword l = i; l < p; ++l) v += W.at(l, i) * W.at(l, j);
      work.precision.at(i, j) = v;
      work.precision.at(j, i) = v;
    }
  for (arma::uword k = 0; k < p; ++k)
    for (arma::uword t = 0; t < q; ++t) {
      double v = 0.0;
      for (arma::uword j = 0; j < p; ++j) v += coefficients.at(t, j) * work.precision.at(j, k);
      // Column k gathers what the terms contribute to (P e)_k, so metropolis_by_unit needs one
      // product per term instead of a residual for each outcome.
      work.shifts.at(t, k) = v;
    }
}

std::uint64_t MultiRegression::metropolis_by_unit(arma::Mat<double>& data, const arma::uword& k,
                                                  const index_column& units,
                                                  const double& scale) {
  // With e' = e + d u_k the unit's own term changes by
  // -d ((P e)_k + P_kk d / 2): p + q products per proposal.
  const arma::uword p = columns.y.size(), q = columns.x.size(), m = units.n_elem;
  // Without representative rows a unit's number is also its data row; otherwise the values are
  // read at the unit's representative row.
  const bool by_row = own_level == 0 || cluster.rows == nullptr || cluster.rows->is_empty();
  const arma::uword* representative = by_row ? nullptr : cluster.rows->memptr();
  // The steps of all units, then their uniforms, in unit order: the
  // sequence of the whole-likelihood step. Drawn in tight loops, so that
  // the loop of decisions calls nothing and needs no branch on them.
  if (work.steps.n_elem != m) work.steps.set_size(m);
  if (work.uniforms.n_elem != m) work.uniforms.set_size(m);
  double* const step = work.steps.memptr();
  double* const uniform = work.uniforms.memptr();
  // All normal steps come before all uniforms, as in the whole-likelihood branch of draw_outcomes.
  // Mixing them in one loop would change the sequence of draws.
  for (arma::uword a = 0; a < m; ++a) step[a] = scale * rng->rnorm_ziggurat();
  for (arma::uword a = 0; a < m; ++a) uniform[a] = rng->runif();
  // (P e)_k of every unit, one column after the other: gathers without a
  // loop over the few outcomes and terms inside the loop over the units.
  const arma::uword* rows = units.memptr();
  if (!by_row) {
    if (work.drawn_rows.n_elem != m) work.drawn_rows.set_size(m);
    // Looked up once per drawn unit, so that the loops over outcomes and terms can share the list
    // of rows.
    for (arma::uword a = 0; a < m; ++a) work.drawn_rows[a] = representative[units[a]];
    rows = work.drawn_rows.memptr();
  }
  if (work.rise.n_elem != m) work.rise.set_size(m);
  double* const g = work.rise.memptr();
  const double* const pk = work.precision.colptr(k);
  const double* const ck = work.shifts.colptr(k);
  for (arma::uword a = 0; a < m; ++a) g[a] = 0.0;
  for (arma::uword j = 0; j < p; ++j) {
    const double w = pk[j];
    const double* const v = columns.y[j];
    // Reads the outcomes through pointers into `data`, including values accepted earlier in this
    // sweep. The sums are complete before the first write below, and a unit's sum uses its own row
    // alone.
    for (arma::uword a = 0; a < m; ++a) g[a] += w * v[rows[a]];
  }
  for (arma::uword t = 0; t < q; ++t) {
    const double c = ck[t];
    const double* const v = columns.x[t];
    for (arma::uword a = 0; a < m; ++a) g[a] -= c * v[rows[a]];
  }
  const double half = 0.5 * pk[k];
  const arma::uword column = outcome_columns[k];
  double* const own = data.colptr(column);
  std::uint64_t accepted = 0;
  for (arma::uword a = 0; a < m; ++a) {
    const double d = step[a];
    // With P_kk = 1, (P e)_k = 0.5 and d = -0.2 the change is 0.2 * (0.5 - 0.1) = 0.08, a rise, so
    // the step is kept.
    const double rise = -d * (g[a] + half * d);
    // A rise is always accepted.
    const bool keep = (rise >= 0.0) | phantom_log_at_most(uniform[a], rise);
    accepted += keep;
    if (own_level == 0) {
      // A rejected step adds zero, which leaves the value as it was and spares a branch.
      own[units[a]] += keep ? d : 0.0;
    } else if (keep) {
      // Adds the step to the unit's present value and writes the sum to all its data rows, so that
      // they stay equal.
      write_unit(data, column, units[a], unit_value(data, column, units[a]) + d);
    }
  }
  return accepted;
}

arma::Col<double> MultiRegression::logLiklihood(const arma::Mat<double>& data,
                                                const int& level) const {
  // Uses the buffer in `columns`, not work.rows, and resets the shared column pointers. It must
  // not be called between point_columns and the last use of those pointers, nor twice at once on
  // the same model.
  return compute_logLiklihood(working_rows(data, columns.rows), level);
}

double MultiRegression::logLiklihood(const arma::Mat<double>& data) const {
  return arma::accu(logLiklihood(data, static_cast<int>(own_level)));
}

arma::Col<double> MultiRegression::marginal_logLiklihood(const arma::Mat<double>& data) const {
  // Without group counts the own-level terms are returned. Otherwise the result has the length
  // given by the last count and is filled with NaN.
  if (cluster.counts.empty()) return logLiklihood(data, static_cast<int>(own_level));
  return arma::Col<double>(*cluster.counts.back(),
                           arma::fill::value(std::numeric_limits<double>::quiet_NaN()));
}

estimator::Outcome::likelihood_function MultiRegression::likelihoodFunc(
    const estimator::likelihood_type& kind) const {
  if (kind == estimator::likelihood_random)
    throw error_debug("Has no random effects to return likelihood function.");
  // The returned function keeps a pointer to this model, so the model must outlive it. It reads
  // the coefficients and sigma at the time of each call.
  return [this](const arma::Mat<double>& data, const int& level) {
    return logLiklihood(data, level);
  };
}

void MultiRegression::addLL(estimator::likelihood* list, const estimator::likelihood_type& kind) {
  // Ownership is taken before the check, so the list is freed even when the call is refused.
  std::unique_ptr<estimator::likelihood> owned(list);
  if (kind == estimator::likelihood_random)
    throw error_debug("Unable to set randomEffect optimization for " + name + ".");
  // From now on draw_outcomes judges proposals by these terms, and own_terms_by_unit turns false.
  // A null list returns the model to the likelihood of its estimator.
  likelihood_terms = std::move(owned);
}

// ---- refusals ----------------------------------------------------------------------------

double MultiRegression::betaCovB(const arma::Mat<double>&, const unsigned&) const {
  throw error_debug("Cannot add constraints to multivariate factor.");
}

estimator::constraint MultiRegression::constraint(const parameter_type&, const unsigned&,
                                                  const unsigned&) {
  throw error_debug("Cannot add constraints to multivariate factor.");
}

void MultiRegression::addTransform(const evaluate::pair&) {
  // `word` is the lower-case noun handed in by the subclass: for MultiNormal the message ends in
  // "multivariate normal."
  throw error_debug("Cannot perform transformations on multivariate " + word + ".");
}

void MultiRegression::setCentering(estimator::covariate_link*) {
  throw error_debug("Cannot center or produce latent means for multivariate " + word + ".");
}

void MultiRegression::addMulti(std::shared_ptr<Multi>) {
  throw error_debug("ERROR: Cannot Set multivariate link in " + name + " variables.");
}

}  // namespace sem
}  // namespace velto
