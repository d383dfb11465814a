// Sweep steps of the regression core with weighted rows. Every buffer is the
// core's own scratch (`work`, `random_step`), so once the sizes are known a
// step allocates nothing.
#include "sem/models/regression_core_weighted.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/error.hpp"
#include "core/random.hpp"

namespace velto {
namespace sem {

// Builds X'WX and X'Wr over the drawn columns and leaves the draw itself to
// draw_coefficients_given. `varying_weights` rebuilds X'WX on each call, `fixed_weights` only when
// none is ready or its size is no longer k; any other source uses work.XtX as it stands.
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
  // `r` was taken before this call, so the call must leave the storage of work.r in place. It also
  // runs when no coefficient is drawn, as the test of k comes after it.
  subtract_held();
  const arma::uword k = n_drawn();
  if (k == 0) return;

  if (source == cross_products::varying_weights ||
      (source == cross_products::fixed_weights && (!work.xtx_ready || work.XtX.n_rows != k))) {
    work.XtX.set_size(k, k);
    for (arma::uword a = 0; a < k; ++a) {
      const double* xa = drawn_column(a);
      // Only b <= a is summed and each sum is written to both triangles: k = 3 takes 6 passes over
      // the rows for 9 entries.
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
  for (arma::uword i = 0; i < n; ++i) wr[i] = weight[i] * r[i];
  work.Xtr.set_size(k);
  for (arma::uword a = 0; a < k; ++a) {
    const double* xa = drawn_column(a);
    double s0 = 0.0, s1 = 0.0;
    arma::uword i = 0;
    // Two partial sums take alternate rows and an odd last row joins s0: with n = 5, s0 holds rows
    // 0, 2 and 4, s1 rows 1 and 3. Another split could change the rounding and with it the draws.
    for (; i + 2 <= n; i += 2) {
      s0 += xa[i] * wr[i];
      s1 += xa[i + 1] * wr[i + 1];
    }
    for (; i < n; ++i) s0 += xa[i] * wr[i];
    work.Xtr[a] = s0 + s1;
  }
  draw_coefficients_given(v, prior_precision);
}

// Adds sign * Z_l u_l to the working residual. Calls with +1 and -1 cancel, up to rounding, only
// while the level's effects stay the same between them.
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

// The per-level lists are resized only when the number of levels changes. The q-sized buffers are
// shared by the levels, so their contents do not outlast the step of one level.
void WeightedCore::prepare_random_step(const arma::uword& q) {
  random_step_work& s = random_step;
  if (s.ZtZ.size() != work.Z.size()) {
    s.ZtZ.resize(work.Z.size());
    s.Ztr.resize(work.Z.size());
    s.proposal.resize(work.Z.size());
    s.difference.resize(work.Z.size());
  }
  s.A.set_size(q, q);
  s.V.set_size(q, q);
  s.R.set_size(q, q);
  s.b.set_size(q);
  s.m.set_size(q);
  s.z.set_size(q);
  s.x.set_size(q);
}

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
  // One column per cluster, with entry (a, b) of its q by q matrix at a * q + b. The zeros are
  // needed because the rows are added up, and a cluster without rows keeps them.
  ZtZ.zeros(q * q, n_l);
  Ztr.zeros(q, n_l);
  if (q == 1) {
    const double* z = Z.memptr();
    const cluster_runs& runs = level_runs(l);
    if (runs.top > n_l) {
      throw error_debug("Random-effect level " + std::to_string(l) + " has rows of cluster " +
                        std::to_string(runs.top - 1) + " of " + std::to_string(n_l) + ".");
    }
    // With q = 1 both matrices have a single row, so their memory is indexed by the cluster
    // itself.
    double* const sums[2] = {ZtZ.memptr(), Ztr.memptr()};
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
        const double za = weight[i] * Z(i, a);
        zr[a] += za * r[i];
        for (arma::uword b = 0; b <= a; ++b) zz[a * q + b] += za * Z(i, b);
      }
    }
    for (arma::uword j = 0; j < n_l; ++j) {
      double* zz = ZtZ.colptr(j);
      for (arma::uword a = 0; a < q; ++a)
        for (arma::uword b = 0; b < a; ++b) zz[b * q + a] = zz[a * q + b];
    }
  }
  // The draw overwrites U, and the residual update below needs the old effects.
  arma::Mat<double>& previous = s.proposal[l];
  previous = U;
  // Turns Z'Wr into Z'W(r + Zu). With unit weights and z = 1, residuals 0.5 and -0.1 and u = 2
  // give 0.4 + 2 * 2 = 4.4, the sum of 2.5 and 1.9.
  for (arma::uword j = 0; j < n_l; ++j) {
    const double* zz = ZtZ.colptr(j);
    double* zr = Ztr.colptr(j);
    for (arma::uword a = 0; a < q; ++a)
      for (arma::uword b = 0; b < q; ++b) zr[a] += zz[a * q + b] * U(j, b);
  }

  draw_random_given(l, v);

  // r -= Z_l (u_new - u_old): the new part in place of the old, run by run,
  // where the cluster's change is one value.
  const cluster_runs& runs = level_runs(l);
  const std::size_t n_runs = runs.cluster.size();
  for (arma::uword k = 0; k < q; ++k) {
    const double* z = Z.colptr(k);
    const double* u = U.colptr(k);
    const double* u0 = previous.colptr(k);
    // `begin` holds one entry more than there are runs, as begin[g + 1] closes run g. An effect
    // going from 2 to 2.5 with z = 1 lowers each residual of its run by 0.5.
    for (std::size_t g = 0; g < n_runs; ++g) {
      const arma::uword c = runs.cluster[g];
      const double change = u[c] - u0[c];
      for (arma::uword i = runs.begin[g]; i < runs.begin[g + 1]; ++i) r[i] -= z[i] * change;
    }
  }
}

}  // namespace sem
}  // namespace velto
