// Sweep steps of the regression core with weighted rows. Every buffer is the
// core's own scratch (`work`, `random_step`), so once the sizes are known a
// step allocates nothing.
#include "sem/models/core/regression_core_weighted.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/error.hpp"
#include "core/random.hpp"

namespace velto {
namespace sem {

// Takes weights, residuals and design columns in three stages: X'WX into work.XtX, X'Wr into
// work.Xtr, then the draw from the two. subtract_held() runs before X'Wr is formed, so the
// right-hand side is built from the residual that call leaves. The pointer r is taken before it,
// so work.r must keep its memory across the call. With no design columns, or none left to draw,
// the method returns without forming a cross-product.
void WeightedCore::draw_coefficients_weighted(const arma::Col<double>& w, const double& v,
                                              const cross_products& source,
                                              const double& prior_precision) {
  const arma::uword n = work.r.n_elem;
  if (work.X.n_cols == 0) return;
  if (w.n_elem != n) {
    throw error_debug("The coefficient step has " + std::to_string(w.n_elem) +
                      " row weights for " + std::to_string(n) + " rows.");
  }
  const double* r = work.r.memptr();
  const double* weight = w.memptr();
  subtract_held();
  const arma::uword k = n_drawn();
  if (k == 0) return;

  // For fixed weights the test sees only the flag and the size. Whoever changes the values of X,
  // the weights, or which columns are drawn must therefore clear xtx_ready, or the old
  // cross-products are used again. With `given` nothing is computed here and work.XtX must already
  // be k x k in the order of drawn_column.
  if (source == cross_products::varying_weights ||
      (source == cross_products::fixed_weights && (!work.xtx_ready || work.XtX.n_rows != k))) {
    work.XtX.set_size(k, k);
    for (arma::uword a = 0; a < k; ++a) {
      const double* xa = drawn_column(a);
      for (arma::uword b = 0; b <= a; ++b) {
        const double* xb = drawn_column(b);
        double s = 0.0;
        for (arma::uword i = 0; i < n; ++i) s += weight[i] * xa[i] * xb[i];
        work.XtX(a, b) = work.XtX(b, a) = s;
      }
    }
    // Weights of the next sweep give other cross-products.
    work.xtx_ready = source == cross_products::fixed_weights;
  }
  if (weighted_r_.n_elem != n) weighted_r_.set_size(n);
  double* wr = weighted_r_.memptr();
  // The weight enters here once, so the loop over columns below is a plain dot product and must
  // not multiply by it again.
  for (arma::uword i = 0; i < n; ++i) wr[i] = weight[i] * r[i];
  work.Xtr.set_size(k);
  for (arma::uword a = 0; a < k; ++a) {
    const double* xa = drawn_column(a);
    double s0 = 0.0, s1 = 0.0;
    arma::uword i = 0;
    // Two running sums take the even and the odd rows, and the loop after them takes the last row
    // when n is odd. With n = 5 the pairs are (0,1) and (2,3), and row 4 goes to s0. Another order
    // of summation can change the last bits of Xtr and with them the drawn values.
    for (; i + 2 <= n; i += 2) {
      s0 += xa[i] * wr[i];
      s1 += xa[i + 1] * wr[i + 1];
    }
    for (; i < n; ++i) s0 += xa[i] * wr[i];
    work.Xtr[a] = s0 + s1;
  }
  draw_coefficients_given(v, prior_precision);
}

// Walks the effects column by column and looks up each row's cluster through idx. It checks
// nothing: idx[l] must be set and Z must have one row per element of r. Adding and later removing
// a part restores r, up to rounding, only if U is unchanged in between. With sign -1, z = 2 and u
// = 0.5 the row's residual falls by 1.
void WeightedCore::shift_residual(const std::size_t& l, const double& sign) {
  const arma::Mat<double>& Z = work.Z[l];
  const arma::Mat<double>& U = random_effects[l];
  const arma::uword n = work.r.n_elem;
  const arma::uword* idx = work.idx[l]->memptr();
  double* r = work.r.memptr();
  for (arma::uword k = 0; k < Z.n_cols; ++k) {
    const double* z = Z.colptr(k);
    const double* u = U.colptr(k);
    for (arma::uword i = 0; i < n; ++i) r[i] += sign * z[i] * u[idx[i]];
  }
}

void WeightedCore::prepare_random_step(const arma::uword& q) {
  random_step_work& s = random_step;
  // The lists with one entry per level are resized only when the number of levels differs, so
  // their matrices keep their memory between sweeps.
  if (s.ZtZ.size() != work.Z.size()) {
    s.ZtZ.resize(work.Z.size());
    s.Ztr.resize(work.Z.size());
    s.proposal.resize(work.Z.size());
    s.difference.resize(work.Z.size());
  }
  // These buffers are shared by all levels and take the size of the level now being drawn. Their
  // contents are not initialised, so nothing may be carried over in them from one level to the
  // next.
  s.A.set_size(q, q);
  s.V.set_size(q, q);
  s.R.set_size(q, q);
  s.b.set_size(q);
  s.m.set_size(q);
  s.z.set_size(q);
  s.x.set_size(q);
}

// Collects the weighted sums per cluster, adds the old effects' share to them, draws the new
// effects and then corrects r by the change alone. The full residual is thus never rebuilt. On
// entry r must already be net of this level's current effects, and on exit it is net of the new
// ones.
void WeightedCore::draw_random_weighted(const std::size_t& l, const arma::Col<double>& w,
                                        const double& v) {
  const arma::Mat<double>& Z = work.Z[l];
  arma::Mat<double>& U = random_effects[l];
  const arma::uword q = Z.n_cols;
  if (q == 0) return;
  const arma::uword n = work.r.n_elem;
  const arma::uword n_l = U.n_rows;
  if (Z.n_rows != n || U.n_cols != q || work.idx[l] == nullptr || work.idx[l]->n_elem != n ||
      w.n_elem != n) {
    throw error_debug("The working design, weights or random effects of random-effect level " +
                      std::to_string(l) + " do not match.");
  }
  prepare_random_step(q);
  random_step_work& s = random_step;

  // Per cluster, Z_j'W_jZ_j and Z_j'W_jr_j in one pass over the rows, with r
  // still without the level's part; that part's share, Z_j'W_jZ_j u_j, is
  // added after.
  const arma::uword* idx = work.idx[l]->memptr();
  double* r = work.r.memptr();
  const double* weight = w.memptr();
  arma::Mat<double>& ZtZ = s.ZtZ[l];
  arma::Mat<double>& Ztr = s.Ztr[l];
  // Column j holds cluster j's q x q matrix laid out flat. The sums are accumulated, so both
  // matrices must start at zero; a cluster without rows stays at zero and adds nothing from the
  // data.
  ZtZ.zeros(q * q, n_l);
  Ztr.zeros(q, n_l);
  if (q == 1) {
    const double* z = Z.memptr();
    const cluster_runs& runs = level_runs(l);
    // The sums have one slot per row of U, so a cluster number beyond them must be refused before
    // the runs are added up.
    if (runs.top > n_l) {
      throw error_debug("Random-effect level " + std::to_string(l) + " has rows of cluster " +
                        std::to_string(runs.top - 1) + " of " + std::to_string(n_l) + ".");
    }
    double* const sums[2] = {ZtZ.memptr(), Ztr.memptr()};
    // Inside the lambda `s` is the pair of running sums and hides the scratch reference of the
    // same name: s[0] goes to ZtZ and s[1] to Ztr.
    accumulate_runs<2>(runs, sums, [&](const arma::uword& i, double* s) {
      const double wz = weight[i] * z[i];
      s[0] += wz * z[i];
      s[1] += wz * r[i];
    });
  } else {
    for (arma::uword i = 0; i < n; ++i) {
      double* zz = ZtZ.colptr(idx[i]);
      double* zr = Ztr.colptr(idx[i]);
      for (arma::uword a = 0; a < q; ++a) {
        // The weight is folded into za, so each product below carries it exactly once.
        const double za = weight[i] * Z(i, a);
        zr[a] += za * r[i];
        for (arma::uword b = 0; b <= a; ++b) zz[a * q + b] += za * Z(i, b);
      }
    }
    // Only entries with b <= a were summed, and the rest is mirrored here because the product with
    // U below reads the whole matrix. For q = 2 the sum in zz[2] is copied to zz[1].
    for (arma::uword j = 0; j < n_l; ++j) {
      double* zz = ZtZ.colptr(j);
      for (arma::uword a = 0; a < q; ++a)
        for (arma::uword b = 0; b < a; ++b) zz[b * q + a] = zz[a * q + b];
    }
  }
  arma::Mat<double>& previous = s.proposal[l];
  // The old effects must be copied before the draw overwrites U, since the residual update at the
  // end needs both. Nothing may write to this buffer in between.
  previous = U;
  for (arma::uword j = 0; j < n_l; ++j) {
    const double* zz = ZtZ.colptr(j);
    double* zr = Ztr.colptr(j);
    // Turns Z'Wr into the value it would have with the level's part put back into r. With one row,
    // z = 1, weight 2, r = 0.5 and an old effect of 3, the sums are ZtZ = 2 and Ztr = 1; this
    // gives 1 + 2 * 3 = 7, which is 2 * (0.5 + 3).
    for (arma::uword a = 0; a < q; ++a)
      for (arma::uword b = 0; b < q; ++b) zr[a] += zz[a * q + b] * U(j, b);
  }

  draw_random_given(l, v);

  // r -= Z_l (u_new - u_old): the new part in place of the old, run by run,
  // where the cluster's change is one value.
  const cluster_runs& runs = level_runs(l);
  // Run g covers rows begin[g] up to but not including begin[g + 1], so `begin` holds one entry
  // more than `cluster`.
  const std::size_t n_runs = runs.cluster.size();
  for (arma::uword k = 0; k < q; ++k) {
    const double* z = Z.colptr(k);
    const double* u = U.colptr(k);
    const double* u0 = previous.colptr(k);
    for (std::size_t g = 0; g < n_runs; ++g) {
      const arma::uword c = runs.cluster[g];
      // An effect that moves from 0.4 to 0.7 lowers the residual of a row with z = 2 by 0.6.
      const double change = u[c] - u0[c];
      for (arma::uword i = runs.begin[g]; i < runs.begin[g + 1]; ++i) r[i] -= z[i] * change;
    }
  }
}

// ---- sampling weights --------------------------------------------------------------

const arma::Col<double>& WeightedCore::weight_column(const estimator::weight& view,
                                                     const std::size_t& k) {
  // Column 0 belongs to the rows and column l + 1 to the clusters of level l. The result is a
  // reference to the view's own column, so it is valid only as long as that column is.
  if (k >= view.level_weights.size() || view.level_weights[k] == nullptr) {
    throw error_debug("The sampling weights have no column for level " + std::to_string(k) + ".");
  }
  return *view.level_weights[k];
}

void WeightedCore::check_weights(const estimator::weight& view) const {
  if (view.combined == nullptr ||
      view.combined->n_elem != static_cast<arma::uword>(clusters.n_units)) {
    throw error_debug("The sampling weights do not give one weight per unit of the model (" +
                      std::to_string(clusters.n_units) + ").");
  }
}

// Each level's draw rests on sums over its clusters in which a cluster of weight w counts w times.
// Levels without effects are skipped and need no weight column.
void WeightedCore::draw_level_covariances_weighted(const estimator::weight& view) {
  for (std::size_t l = 0; l < random_effects.size(); ++l) {
    const arma::Mat<double>& U = random_effects[l];
    const arma::uword q = U.n_cols;
    if (q == 0) continue;
    const arma::Col<double>& weights = weight_column(view, l + 1);
    if (weights.n_elem != U.n_rows) {
      throw error_debug("The cluster weights of random-effect level " + std::to_string(l) +
                        " have " + std::to_string(weights.n_elem) + " values for " +
                        std::to_string(U.n_rows) + " clusters.");
    }
    const double* w = weights.memptr();
    const arma::uword n_l = U.n_rows;
    // A single effect needs only a scalar, which is passed directly, and work.S is left alone. An
    // effect of 0.5 with weight 2 adds 0.5 to the sum, as two such clusters would.
    if (q == 1) {
      const double* u = U.memptr();
      double s = 0.0;
      for (arma::uword c = 0; c < n_l; ++c) s += w[c] * u[c] * u[c];
      draw_level_variance(l, s);
      continue;
    }
    // The sums of products travel to draw_level_covariance through work.S, so nothing may
    // overwrite it between the loop and that call.
    work.S.set_size(q, q);
    for (arma::uword a = 0; a < q; ++a) {
      for (arma::uword b = 0; b <= a; ++b) {
        const double* ua = U.colptr(a);
        const double* ub = U.colptr(b);
        double s = 0.0;
        for (arma::uword c = 0; c < n_l; ++c) s += w[c] * ua[c] * ub[c];
        work.S(a, b) = work.S(b, a) = s;
      }
    }
    draw_level_covariance(l);
  }
}

arma::Col<double> WeightedCore::weighted_cluster_sums(const arma::Col<double>& ll,
                                                      const int& level,
                                                      const estimator::weight& view) const {
  const int own = static_cast<int>(own_level);
  if (level <= own) return ll;
  // The lists start with the first level above the model's own: with own level 0, level 1 reads
  // entry 0.
  const std::size_t m = static_cast<std::size_t>(level - own - 1);
  if (m >= clusters.parents.size() || m >= clusters.counts.size() ||
      clusters.parents[m]->n_elem != ll.n_elem) {
    throw error_debug("Level " + std::to_string(level) + " lies above the levels of the model.");
  }
  const arma::Col<double>& w = weight_column(view, 0);
  if (w.n_elem != ll.n_elem) {
    throw error_debug("The row weights have " + std::to_string(w.n_elem) + " values for " +
                      std::to_string(ll.n_elem) + " rows.");
  }
  const arma::Col<arma::uword>& cluster_of = *clusters.parents[m];
  arma::Col<double> sums(*clusters.counts[m], arma::fill::zeros);
  for (arma::uword i = 0; i < ll.n_elem; ++i) {
    if (cluster_of[i] >= sums.n_elem) {
      throw error_debug("Row " + std::to_string(i) + " belongs to a cluster beyond the level's count.");
    }
    // Two units with weights 2 and 1 and values -1.5 and -0.5 give their cluster -3.5. A cluster
    // without units keeps 0.
    sums[cluster_of[i]] += w[i] * ll[i];
  }
  return sums;
}

arma::Col<double> WeightedCore::no_marginal() const {
  // With no level above the units, the result has one entry per unit.
  const arma::uword n = clusters.counts.empty() ? static_cast<arma::uword>(clusters.n_units)
                                                : static_cast<arma::uword>(*clusters.counts.back());
  return arma::Col<double>(n, arma::fill::value(std::numeric_limits<double>::quiet_NaN()));
}

double WeightedCore::weighted_residual_density(const arma::Mat<double>& data,
                                               const estimator::weight& view) const {
  // Weighted residuals with the record count, as the conjugate factor has them.
  return resid_var_density(data, view.combined);
}

}  // namespace sem
}  // namespace velto
