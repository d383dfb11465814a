// The phases of one Gibbs sweep that every normal regression model shares:
// the working design, the coefficient, residual-variance and level-covariance
// steps, and the variance summary. Every buffer lives in `work`, so once the
// sizes are known a sweep allocates nothing unless the model evaluates
// computed terms, transforms its outcome or reads a residual block.
#include "sem/models/core/regression_core.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/error.hpp"
#include "core/random.hpp"
#include "sem/models/core/multi.hpp"
#include "sem/models/core/regression_core_detail.hpp"

namespace velto {
namespace sem {

namespace {

using detail::check_columns;

// Four partial sums, so that the loop runs in vector registers.
double dot(const double* a, const double* b, const arma::uword n) {
  // Blocks of four go to separate sums and the leftover elements to s0: for n = 6 one block covers
  // 0 to 3, and 4 and 5 follow singly. The order of addition differs from a plain loop, so the
  // last bits may differ too.
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  arma::uword i = 0;
  for (; i + 4 <= n; i += 4) {
    s0 += a[i] * b[i];
    s1 += a[i + 1] * b[i + 1];
    s2 += a[i + 2] * b[i + 2];
    s3 += a[i + 3] * b[i + 3];
  }
  for (; i < n; ++i) s0 += a[i] * b[i];
  return (s0 + s1) + (s2 + s3);
}

/// Writes `src` into the memory `dst` already holds: slots of shared
/// parameters point into these matrices, which must never move.
void assign_in_place(arma::Mat<double>& dst, const arma::Mat<double>& src) {
  // The byte copy below uses the size of `src`, so a smaller `dst` would be overrun. Resizing
  // instead could move the memory that the slots point to.
  if (dst.n_rows != src.n_rows || dst.n_cols != src.n_cols) {
    throw error_debug("A level covariance of " + std::to_string(dst.n_rows) + " x " +
                      std::to_string(dst.n_cols) + " cannot take a draw of " +
                      std::to_string(src.n_rows) + " x " + std::to_string(src.n_cols) + ".");
  }
  if (src.n_elem > 0) std::memcpy(dst.memptr(), src.memptr(), src.n_elem * sizeof(double));
}

/// Column `column` of `data` at the model's rows into `out` (n values);
/// `rows` null means the data rows themselves. Returns whether any value of
/// `out` changed.
bool gather(const arma::Mat<double>& data, const unsigned long long& column,
            const arma::Col<arma::uword>* rows, double* out) {
  const double* c = data.colptr(column);
  bool changed = false;
  if (rows == nullptr) {
    // Bitwise: equal bits give the same cross-products.
    const std::size_t bytes = data.n_rows * sizeof(double);
    if (std::memcmp(out, c, bytes) == 0) return false;
    std::memcpy(out, c, bytes);
    return true;
  }
  const arma::uword* r = rows->memptr();
  for (arma::uword i = 0; i < rows->n_elem; ++i) {
    const double v = c[r[i]];
    // A NaN differs from itself, so a column with one counts as changed at every call here,
    // whereas the bitwise test above treats identical NaN bits as unchanged.
    changed |= out[i] != v;
    out[i] = v;
  }
  return changed;
}

/// A computed term over the model's rows, written into `out`; whether any
/// value changed.
bool evaluate_into(const estimator::compute& term, const arma::Mat<double>& rows, double* out) {
  const arma::Col<double> values = term->eval(rows);
  // `out` has room for exactly one value per row, so the length is checked before anything is
  // written.
  if (values.n_elem != rows.n_rows) {
    throw error_debug("A computed term gives " + std::to_string(values.n_elem) + " values for " +
                      std::to_string(rows.n_rows) + " rows.");
  }
  bool changed = false;
  for (arma::uword i = 0; i < values.n_elem; ++i) {
    changed |= out[i] != values[i];
    out[i] = values[i];
  }
  return changed;
}

/// Sets `A` to n x k, keeping its values when the size stays; whether the
/// size changed (its old values then mean nothing).
bool resize(arma::Mat<double>& A, const arma::uword& n, const arma::uword& k) {
  if (A.n_rows == n && A.n_cols == k) return false;
  A.set_size(n, k);
  return true;
}

/// Column means and the sample covariance (divisor n - 1) of the columns of A,
/// centred in the arithmetic only: A itself is left as it is.
void column_moments(const arma::Mat<double>& A, arma::Col<double>& means, arma::Mat<double>& cov) {
  // Only the lower triangle is computed and mirrored. The divisor needs at least two rows. A
  // column 1, 2, 3 has mean 2 and variance (1 + 0 + 1) / 2 = 1, and a constant column such as an
  // intercept has variance 0.
  const arma::uword n = A.n_rows;
  const arma::uword k = A.n_cols;
  means.set_size(k);
  cov.set_size(k, k);
  for (arma::uword a = 0; a < k; ++a) {
    const double* x = A.colptr(a);
    double s = 0.0;
    for (arma::uword i = 0; i < n; ++i) s += x[i];
    means[a] = s / static_cast<double>(n);
  }
  const double divisor = static_cast<double>(n) - 1.0;
  for (arma::uword a = 0; a < k; ++a) {
    const double* x = A.colptr(a);
    const double ma = means[a];
    for (arma::uword b = 0; b <= a; ++b) {
      const double* w = A.colptr(b);
      const double mb = means[b];
      double s = 0.0;
      for (arma::uword i = 0; i < n; ++i) s += (x[i] - ma) * (w[i] - mb);
      cov(a, b) = cov(b, a) = s / divisor;
    }
  }
}

}  // namespace

// Loads the outcome, the designs, the cluster indices and the phantom offsets into `work`, and
// marks cached products stale where their design changed. It has to run before `start_residual`,
// which reads y, Z, idx and o from there. The column checks come first because the copying below
// goes through raw column pointers.
void RegressionCore::assemble_design(const arma::Mat<double>& data) {
  if (outcome_columns.n_elem != 1) {
    throw error_debug("A regression model has one outcome column, not " +
                      std::to_string(outcome_columns.n_elem) + ".");
  }
  check_columns(outcome_columns, data, "outcome");
  check_columns(predictor_columns, data, "predictor");
  for (const auto& columns : level_columns) check_columns(columns, data, "random-effect design");
  for (const auto& columns : phantom_columns) check_columns(columns, data, "phantom");

  // Above the data rows each unit is read from its representative data row.
  const arma::Col<arma::uword>* rows = nullptr;
  arma::uword n = data.n_rows;
  if (own_level > 0) {
    if (clusters.rows == nullptr) {
      throw error_debug("The cluster view of a model above the data rows has no units.");
    }
    rows = clusters.rows;
    n = rows->n_elem;
    // Armadillo's `max()` throws on an empty vector, hence the test on n. Once the largest index
    // is known to fit, the gathering loops can read `c[r[i]]` unchecked.
    if (n > 0 && rows->max() >= data.n_rows) {
      throw error_debug("The cluster view does not match a data matrix of " +
                        std::to_string(data.n_rows) + " rows.");
    }
  }

  bool computes = !predictor_computes.empty();
  for (const auto& terms : level_computes) computes = computes || !terms.empty();
  const arma::Mat<double>* W = &data;
  // Computed terms address variables by their column in the full data matrix, so above the data
  // rows they need a copy holding every column at the unit rows. Without computed terms that copy
  // is skipped.
  if (rows != nullptr && computes) {
    work.W.set_size(n, data.n_cols);
    for (arma::uword c = 0; c < data.n_cols; ++c) gather(data, c, rows, work.W.colptr(c));
    W = &work.W;
  }

  // The cross-products and moments of the designs are kept while the designs
  // stay as they were (other models may impute predictors between draws).
  const arma::uword p_columns = predictor_columns.n_elem;
  // A resized matrix has meaningless old values, so the resize itself already counts as a change.
  // The `|=` on the following lines does not short-circuit: each column is still written after a
  // change has been found.
  bool x_changed = resize(work.X, n, n_coefficients());
  for (arma::uword k = 0; k < p_columns; ++k)
    x_changed |= gather(data, predictor_columns[k], rows, work.X.colptr(k));
  for (std::size_t t = 0; t < predictor_computes.size(); ++t)
    x_changed |= evaluate_into(predictor_computes[t], *W, work.X.colptr(p_columns + t));
  bool z_changed = false;

  work.y.set_size(n);
  const double* y = regressed_outcome(data, rows, work.y);
  // `regressed_outcome` may return a pointer other than the buffer it was given. Copying in that
  // case means later steps can read `work.y` alone.
  if (y != work.y.memptr()) std::memcpy(work.y.memptr(), y, n * sizeof(double));

  const std::size_t L = n_levels;
  // The per-level buffers follow the number of random-effect levels, and are left in place while
  // it stays the same so that their contents can be reused.
  if (work.Z.size() != L) {
    work.Z.resize(L);
    work.idx.resize(L);
    work.M.resize(L);
  }
  for (std::size_t l = 0; l < L; ++l) {
    const arma::uword q = n_random(static_cast<unsigned>(l));
    const arma::uword q_columns = level_columns[l].n_elem;
    arma::Mat<double>& Z = work.Z[l];
    z_changed |= resize(Z, n, q);
    for (arma::uword k = 0; k < q_columns; ++k)
      z_changed |= gather(data, level_columns[l][k], rows, Z.colptr(k));
    for (std::size_t t = 0; t < level_computes[l].size(); ++t)
      z_changed |= evaluate_into(level_computes[l][t], *W, Z.colptr(q_columns + t));

    // Each level needs one cluster index per model row, because `start_residual` later looks up a
    // random effect for each row through this table.
    if (l >= clusters.parents.size() || clusters.parents[l] == nullptr ||
        clusters.parents[l]->n_elem != n) {
      throw error_debug("The cluster view gives no cluster of every model row at random-effect "
                        "level " + std::to_string(l) + ".");
    }
    // Only the pointer is kept, so the table must outlive its use in the sweep.
    work.idx[l] = clusters.parents[l];
  }
  // Each cache is dropped only when something it was built from changed: X'X depends on X alone,
  // the Z cross-products on Z alone, and the column moments and the centring on both. A change in
  // Z therefore leaves X'X usable.
  if (x_changed) work.xtx_ready = false;
  if (x_changed || z_changed) {
    work.moments_ready = false;
    centring.ready = false;
  }
  if (z_changed) hot.ztz_ready = false;

  // Phantom offsets: the phantom variables times their loadings.
  if (!phantom_columns.empty() && !phantom_columns[0].empty()) {
    // Entry 0 of `phantom_columns` belongs to the model's own level, and entry l + 1 to
    // random-effect level l.
    const arma::Col<unsigned long long>& own = phantom_columns[0];
    if (phantom_loadings.n_elem != own.n_elem) {
      throw error_debug("The model has " + std::to_string(phantom_loadings.n_elem) +
                        " phantom loadings for " + std::to_string(own.n_elem) +
                        " phantom variables.");
    }
    // The offset is accumulated with `+=`, so it must start from zero in each sweep, or the last
    // sweep's offset would be added again.
    work.o.zeros(n);
    double* o = work.o.memptr();
    for (arma::uword k = 0; k < own.n_elem; ++k) {
      const double loading = phantom_loadings[k];
      const double* f = data.colptr(own[k]);
      if (rows == nullptr) {
        for (arma::uword i = 0; i < n; ++i) o[i] += loading * f[i];
      } else {
        for (arma::uword i = 0; i < n; ++i) o[i] += loading * f[(*rows)[i]];
      }
    }
  }
  for (std::size_t l = 0; l < L && l + 1 < phantom_columns.size(); ++l) {
    const arma::Col<unsigned long long>& phantoms = phantom_columns[l + 1];
    if (phantoms.empty()) continue;
    const arma::Mat<double>& loadings = level_phantom_loadings[l];
    const arma::uword q = work.Z[l].n_cols;
    // Loadings have one row per phantom variable and one column per random effect, the shape that
    // `loadings(k, j)` below relies on.
    if (loadings.n_rows != phantoms.n_elem || loadings.n_cols != q) {
      throw error_debug("The phantom loadings of random-effect level " + std::to_string(l) +
                        " do not match its phantom variables and random effects.");
    }
    arma::Mat<double>& M = work.M[l];
    // Entry (i, j) of M becomes the sum over k of phantom k at row i times `loadings(k, j)`.
    // Phantom values 1 and 2 with loadings 0.5 and 0.25 give 0.5 + 0.5 = 1.
    M.zeros(n, q);
    for (arma::uword k = 0; k < phantoms.n_elem; ++k) {
      const double* f = data.colptr(phantoms[k]);
      for (arma::uword j = 0; j < q; ++j) {
        const double loading = loadings(k, j);
        double* out = M.colptr(j);
        if (rows == nullptr) {
          for (arma::uword i = 0; i < n; ++i) out[i] += loading * f[i];
        } else {
          for (arma::uword i = 0; i < n; ++i) out[i] += loading * f[(*rows)[i]];
        }
      }
    }
  }
}

// Returns the runs of equal cluster labels for level l, rebuilding them only when the index table
// is another one.
const RegressionCore::cluster_runs& RegressionCore::level_runs(const std::size_t& l) {
  if (hot.runs.size() != work.idx.size()) hot.runs.resize(work.idx.size());
  cluster_runs& runs = hot.runs[l];
  const arma::Col<arma::uword>* index = work.idx[l];
  // The table is recognised by its address and length and its labels are not compared, so they
  // must not be altered in place between calls.
  if (runs.index == index && !runs.begin.empty() && runs.begin.back() == index->n_elem) return runs;
  // Other tables: the cross-products cached over the old ones are stale.
  hot.ztz_ready = false;
  centring.ready = false;
  build_runs(index, runs);
  return runs;
}

// Splits the rows into stretches with the same cluster label; run g covers rows `begin[g]` up to
// but not including `begin[g + 1]`. Labels 0, 0, 1, 1, 1, 0 give begin 0, 2, 5, 6, cluster 0, 1, 0
// and top 2. Rows need not be sorted: a cluster that comes back simply gets another run.
void RegressionCore::build_runs(const arma::Col<arma::uword>* index, cluster_runs& runs) {
  const arma::uword n = index->n_elem;
  runs.index = index;
  runs.begin.clear();
  runs.cluster.clear();
  runs.top = 0;
  const arma::uword* idx = index->memptr();
  for (arma::uword i = 0; i < n; ++i) {
    if (i == 0 || idx[i] != idx[i - 1]) {
      runs.begin.push_back(i);
      runs.cluster.push_back(idx[i]);
      // `top` is one past the largest label, so comparing it with the number of rows of U checks
      // the whole table at once.
      runs.top = std::max(runs.top, idx[i] + 1);
    }
  }
  // The closing entry ends the last run, and it is also the length that `level_runs` compares.
  // With no rows it is the only entry.
  runs.begin.push_back(n);
}

// Sets r to the outcome minus the random effects, the phantom offset and the residual block's
// conditional means. The fixed part is still in r afterwards; `draw_coefficients` needs it there
// to form X'r and takes it out itself.
void RegressionCore::start_residual(const arma::Mat<double>& data) {
  const arma::uword n = work.y.n_elem;
  work.r.set_size(n);
  double* r = work.r.memptr();
  std::memcpy(r, work.y.memptr(), n * sizeof(double));

  for (std::size_t l = 0; l < work.Z.size(); ++l) {
    const arma::Mat<double>& Z = work.Z[l];
    const arma::Mat<double>& U = random_effects[l];
    if (Z.n_cols != U.n_cols) {
      throw error_debug("Random-effect level " + std::to_string(l) + " holds " +
                        std::to_string(U.n_cols) + " random effects for " +
                        std::to_string(Z.n_cols) + " terms.");
    }
    if (Z.n_cols == 0) continue;
    const cluster_runs& runs = level_runs(l);
    // The loop below reads U through raw pointers, so this is the last point at which a label
    // without a random effect can be caught.
    if (runs.top > U.n_rows) {
      throw error_debug("A model row belongs to a cluster beyond the " + std::to_string(U.n_rows) +
                        " of random-effect level " + std::to_string(l) + ".");
    }
    // Run by run the cluster's random effect is one value.
    const std::size_t n_runs = runs.cluster.size();
    for (arma::uword k = 0; k < Z.n_cols; ++k) {
      const double* z = Z.colptr(k);
      const double* u = U.colptr(k);
      for (std::size_t g = 0; g < n_runs; ++g) {
        const double uc = u[runs.cluster[g]];
        for (arma::uword i = runs.begin[g]; i < runs.begin[g + 1]; ++i) r[i] -= z[i] * uc;
      }
    }
  }

  if (!work.o.empty()) {
    const double* o = work.o.memptr();
    for (arma::uword i = 0; i < n; ++i) r[i] -= o[i];
  }

  if (multi) {
    arma::Col<double>& part = work.shift;
    multi->A_vec(data, static_cast<unsigned>(outcome_columns[0]), part);
    // The block may answer per model row or, above the data rows, per data row. The model-row
    // length is tested first, so when the two lengths coincide the values are taken in the order
    // they come.
    if (part.n_elem == n) {
      for (arma::uword i = 0; i < n; ++i) r[i] -= part[i];
    } else if (own_level > 0 && part.n_elem == data.n_rows) {
      // One value per data row: each unit takes the value of its own row.
      const arma::Col<arma::uword>& unit_rows = *clusters.rows;
      for (arma::uword i = 0; i < n; ++i) r[i] -= part[unit_rows[i]];
    } else {
      throw error_debug("The residual block gives " + std::to_string(part.n_elem) +
                        " conditional means for " + std::to_string(n) + " rows.");
    }
  }
}

// Draws the free coefficients given the partial residual that `start_residual` left in r, and
// leaves the full residual there for the variance step. A model without design columns has nothing
// to draw or subtract.
void RegressionCore::draw_coefficients(const double& prior_precision) {
  const arma::uword n = work.r.n_elem;
  if (work.X.n_cols == 0) return;
  const double v = residVar();
  // Held terms leave r before X'r is formed, since the drawn coefficients must not explain them a
  // second time. This also precedes the return for k = 0, so r is complete even when every
  // coefficient is held.
  subtract_held();
  const bool held = !held_betas.is_empty();
  const arma::uword k = held ? drawn_betas.n_elem : work.X.n_cols;
  if (k == 0) return;
  auto column = [&](const arma::uword& a) -> const double* {
    return work.X.colptr(held ? drawn_betas[a] : a);
  };

  // X'X survives between sweeps while X is unchanged, and the size test catches a different number
  // of drawn coefficients. X'r is computed each time because r is new in every sweep.
  if (!work.xtx_ready || work.XtX.n_rows != k) {
    work.XtX.set_size(k, k);
    for (arma::uword a = 0; a < k; ++a) {
      const double* xa = column(a);
      for (arma::uword b = 0; b <= a; ++b) work.XtX(a, b) = work.XtX(b, a) = dot(xa, column(b), n);
    }
    work.xtx_ready = true;
  }
  work.Xtr.set_size(k);
  for (arma::uword a = 0; a < k; ++a) work.Xtr[a] = dot(column(a), work.r.memptr(), n);
  draw_coefficients_given(v, prior_precision);
}

// Changes r in place, so it may run only once after each `start_residual`; a second call would
// subtract the held terms twice.
void RegressionCore::subtract_held() {
  const arma::uword n = work.r.n_elem;
  double* r = work.r.memptr();
  // Held coefficients are part of the outcome the drawn ones explain.
  for (arma::uword h = 0; h < held_betas.n_elem; ++h) {
    const double b = beta[held_betas[h]];
    const double* x = work.X.colptr(held_betas[h]);
    for (arma::uword i = 0; i < n; ++i) r[i] -= x[i] * b;
  }
}

// Expects X'X and X'r for the drawn coefficients in `work`, with held terms already out of r. The
// draw is normal with mean (X'X + cI)^-1 X'r and covariance v (X'X + cI)^-1, where c is
// `prior_precision`. The prior variance is thus v / c, relative to the residual variance. With X'X
// = 4, X'r = 8 and v = 1, c = 0 gives mean 2 and variance 0.25, while c = 4 gives 1 and 0.125.
void RegressionCore::draw_coefficients_given(const double& v, const double& prior_precision) {
  const arma::uword n = work.r.n_elem;
  double* r = work.r.memptr();
  const bool held = !held_betas.is_empty();
  const arma::uword k = work.Xtr.n_elem;
  if (work.XtX.n_rows != k || work.XtX.n_cols != k) {
    throw error_debug("The coefficient step has cross-products of " +
                      std::to_string(work.XtX.n_rows) + " coefficients for " +
                      std::to_string(k) + ".");
  }
  auto column = [&](const arma::uword& a) -> const double* {
    return work.X.colptr(held ? drawn_betas[a] : a);
  };
  if (prior_precision == 0.0) {
    work.V = v * arma::inv(work.XtX);
    work.m = arma::solve(work.XtX, work.Xtr);
  } else {
    // The prior goes into a copy: XtX may be kept for the next sweep.
    work.A = work.XtX;
    work.A.diag() += prior_precision;
    work.V = v * arma::inv(work.A);
    work.m = arma::solve(work.A, work.Xtr);
  }
  // Armadillo returns the upper factor, with R'R = V. This is why the sum below stops at b = a,
  // and why standard normals times R have covariance V.
  work.R = arma::chol(work.V);

  work.z.set_size(k);
  for (arma::uword a = 0; a < k; ++a) work.z[a] = rng->rnorm();
  // beta_F = m + (z R)'
  for (arma::uword a = 0; a < k; ++a) {
    double s = work.m[a];
    for (arma::uword b = 0; b <= a; ++b) s += work.z[b] * work.R(b, a);
    beta[held ? drawn_betas[a] : a] = s;
  }

  // r -= X_F beta_F, up to four columns per pass over the rows.
  for (arma::uword a = 0; a < k; a += 4) {
    // For k = 6 the passes take four columns and then two. The tests on g keep `column` from being
    // asked for a position past k.
    const arma::uword g = std::min<arma::uword>(4, k - a);
    const double* x[4] = {column(a), g > 1 ? column(a + 1) : nullptr,
                          g > 2 ? column(a + 2) : nullptr, g > 3 ? column(a + 3) : nullptr};
    double b[4] = {0.0, 0.0, 0.0, 0.0};
    for (arma::uword c = 0; c < g; ++c) b[c] = beta[held ? drawn_betas[a + c] : a + c];
    switch (g) {
      case 1:
        for (arma::uword i = 0; i < n; ++i) r[i] -= x[0][i] * b[0];
        break;
      case 2:
        for (arma::uword i = 0; i < n; ++i) r[i] -= x[0][i] * b[0] + x[1][i] * b[1];
        break;
      case 3:
        for (arma::uword i = 0; i < n; ++i)
          r[i] -= x[0][i] * b[0] + x[1][i] * b[1] + x[2][i] * b[2];
        break;
      default:
        for (arma::uword i = 0; i < n; ++i)
          r[i] -= x[0][i] * b[0] + x[1][i] * b[1] + x[2][i] * b[2] + x[3][i] * b[3];
    }
  }
}

// Takes r as the full residual, so the coefficients must have been drawn and subtracted before.
void RegressionCore::draw_residual_variance() {
  draw_residual_variance(dot(work.r.memptr(), work.r.memptr(), work.r.n_elem));
}

// Draws a precision from its gamma conditional and stores the reciprocal. For n = 100 and ss = 50,
// prior 1 gives df 102 and sum 51, prior 2 gives df 98 and sum 50, and other values leave 100 and
// 50. Prior 2 needs n > 2 for a positive shape.
void RegressionCore::draw_residual_variance(const double& ss, const bool& every_level) {
  const double n = static_cast<double>(work.r.n_elem);
  double df = n;
  double sum = ss;
  // Above the data rows the prior's terms are left out unless the caller sets `every_level`.
  if (own_level == 0 || every_level) {
    if (prior_resvar == 1) {
      df = n + 2.0;
      sum = ss + 1.0;
    } else if (prior_resvar == 2) {
      df = n - 2.0;
    }
  }
  resid_var = 1.0 / rng->rgamma(df / 2.0, 2.0 / sum);
}

// The sums of squares and products of U are not centred, as the random effects have mean zero. A
// single random effect takes the scalar gamma draw and several take a Wishart draw; a level with
// none is skipped.
void RegressionCore::draw_level_covariances() {
  for (std::size_t l = 0; l < random_effects.size(); ++l) {
    const arma::Mat<double>& U = random_effects[l];
    const arma::uword q = U.n_cols;
    if (q == 0) continue;
    if (q == 1) {
      draw_level_variance(l, dot(U.memptr(), U.memptr(), U.n_rows));
      continue;
    }
    work.S.set_size(q, q);
    for (arma::uword a = 0; a < q; ++a)
      for (arma::uword b = 0; b <= a; ++b)
        work.S(a, b) = work.S(b, a) = dot(U.colptr(a), U.colptr(b), U.n_rows);
    draw_level_covariance(l);
  }
}

// The one-dimensional case of `draw_level_covariance`: with q = 1 its n + q + 1 and n - q - 1
// become the n + 2 and n - 2 used here. The precision and the variance are written together so
// that they stay reciprocals.
void RegressionCore::draw_level_variance(const std::size_t& l, const double& s) {
  const double n = static_cast<double>(random_effects[l].n_rows);
  double df = n;
  double sum = s;
  if (prior_raneff == 1) {
    df = n + 2.0;
    sum = s + 1.0;
  } else if (prior_raneff == 2) {
    df = n - 2.0;
  }
  const double w = rng->rgamma(df / 2.0, 2.0 / sum);
  level_precisions[l](0, 0) = w;
  level_covariances[l](0, 0) = 1.0 / w;
}

// Needs `work.S` filled with U'U for this level. Prior 1 adds the identity to it in place, so S
// must be formed anew before each call. With 50 clusters and two random effects the degrees of
// freedom are 53 under prior 1, 47 under prior 2 and 50 otherwise.
void RegressionCore::draw_level_covariance(const std::size_t& l) {
  const double n = static_cast<double>(random_effects[l].n_rows);
  const double qd = static_cast<double>(random_effects[l].n_cols);
  double df = n;
  if (prior_raneff == 1) {
    df = n + qd + 1.0;
    work.S.diag() += 1.0;
  } else if (prior_raneff == 2) {
    df = n - qd - 1.0;
  }
  // The Wishart draw is the precision matrix, so the covariance is its inverse. Both go into the
  // memory the level already holds.
  work.draw = rng->rwish(static_cast<int>(df), arma::inv(work.S));
  assign_in_place(level_precisions[l], work.draw);
  assign_in_place(level_covariances[l], arma::inv(work.draw));
}

void RegressionCore::variance_summary() { variance_summary(resid_var); }

// Splits the model's variance into fixed, intercept, slope and residual parts and standardises the
// coefficients. It reads beta and the level covariances as they stand, so it belongs after their
// draws.
void RegressionCore::variance_summary(const double& residual) {
  const arma::Mat<double>& X = work.X;
  const arma::uword p = X.n_cols;
  const std::size_t L = work.Z.size();
  // New per-level buffers hold no moments yet, so the flag is cleared to force a computation even
  // if the designs did not change.
  if (work.z_means.size() != L) {
    work.z_means.resize(L);
    work.S_Z.resize(L);
    work.moments_ready = false;
  }
  if (!work.moments_ready) {
    column_moments(X, work.x_means, work.S_X);
    for (std::size_t l = 0; l < L; ++l) column_moments(work.Z[l], work.z_means[l], work.S_Z[l]);
    work.moments_ready = true;
  }

  fixed_variance = 0.0;
  // The intercept is column 0. It is constant and adds no variance, so it is left out here and its
  // `std_beta` entry is not written below.
  const arma::uword first = has_intercept ? 1 : 0;
  for (arma::uword a = first; a < p; ++a)
    for (arma::uword b = first; b < p; ++b) fixed_variance += beta[a] * work.S_X(a, b) * beta[b];

  intercept_variances.clear();
  slope_variances.clear();
  for (std::size_t l = 0; l < L; ++l) {
    const arma::uword q = work.Z[l].n_cols;
    const arma::Col<double>& mz = work.z_means[l];
    const arma::Mat<double>& SZ = work.S_Z[l];
    const arma::Mat<double>& S = level_covariances[l];
    if (l < random_intercepts.size() && random_intercepts[l] && q > 0) {
      // The intercept's variance at the slopes' means, and the slopes' spread.
      double intercept = S(0, 0);
      double slopes = 0.0;
      // The intercept part is the quadratic form of S at (1, slope means), and the slope part is
      // the trace of S times the slopes' covariance. With S00 = 1, S01 = 0.5, S11 = 2, a slope
      // mean of 3 and a slope variance of 4, they are 1 + 3 + 18 = 22 and 8.
      for (arma::uword a = 1; a < q; ++a) {
        intercept += 2.0 * S(0, a) * mz[a];
        for (arma::uword b = 1; b < q; ++b) {
          intercept += mz[a] * S(a, b) * mz[b];
          slopes += S(a, b) * SZ(b, a);
        }
      }
      intercept_variances.push_back(intercept);
      slope_variances.push_back(slopes);
    } else {
      double slopes = 0.0;
      for (arma::uword a = 0; a < q; ++a)
        for (arma::uword b = 0; b < q; ++b) slopes += S(a, b) * SZ(b, a);
      // The zero keeps both vectors at one entry per level, since `postDraw` reads them by level
      // number.
      intercept_variances.push_back(0.0);
      slope_variances.push_back(slopes);
    }
  }

  slope_variance_sum = 0.0;
  intercept_variance_sum = 0.0;
  for (const double& s : slope_variances) slope_variance_sum += s;
  for (const double& s : intercept_variances) intercept_variance_sum += s;
  total_variance = intercept_variance_sum + fixed_variance + slope_variance_sum + residual;

  // Scales by the predictor's standard deviation over the total one: a coefficient of 2, a
  // predictor variance of 9 and a total of 36 give 2 * sqrt(0.25) = 1.
  for (arma::uword i = first; i < p; ++i)
    std_beta[i] = beta[i] * std::sqrt(work.S_X(i, i) / total_variance);
}

}  // namespace sem
}  // namespace velto
