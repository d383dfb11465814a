// The marginal log-likelihood of a regression model: per cluster of the
// highest level, the density of the outcome with every level's random effects
// integrated out.
//
// Within a top cluster the covariance is V = D + sum_l blockdiag_c(Z_lc S_l Z_lc'),
// level l's term joining only the rows of one of its own clusters. V is never
// formed. With G = [Z_0 .. Z_{L-1} e], the sums G'D^-1 G are gathered per
// cluster of level 0; then, level by level, the determinant lemma and the
// Woodbury identity remove that level's random effects,
//   log|A + Z S Z'| = log|A| + log|I + R Z'A^-1 Z R'|          (S = R'R),
//   G_b'(A + Z S Z')^-1 G_b = G_b'A^-1 G_b - T'T,  T = C^-1 R Z'A^-1 G_b,
// with C C' = I + R Z'A^-1 Z R', and the remaining sums are added into the
// clusters of the next level. At the top only e'V^-1 e is left. The cost is
// linear in the rows.
#include "sem/models/core/regression_core.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "sem/models/core/regression_core_detail.hpp"

namespace velto {
namespace sem {

namespace {

using detail::check_columns;

const double log_2pi = std::log(2.0 * arma::datum::pi);

/// Cholesky factor L (lower, L L' = M) of the symmetric q x q matrix M in
/// place; log|M| is returned. A matrix that is not positive definite fails
/// as the library's decomposition does.
double cholesky_in_place(arma::Mat<double>& M) {
  const arma::uword q = M.n_rows;
  double log_det = 0.0;
  for (arma::uword k = 0; k < q; ++k) {
    double d = M.at(k, k);
    for (arma::uword m = 0; m < k; ++m) d -= M.at(k, m) * M.at(k, m);
    if (!(d > 0.0)) throw std::runtime_error("chol(): decomposition failed");
    const double lkk = std::sqrt(d);
    M.at(k, k) = lkk;
    log_det += 2.0 * std::log(lkk);
    for (arma::uword i = k + 1; i < q; ++i) {
      double s = M.at(i, k);
      for (arma::uword m = 0; m < k; ++m) s -= M.at(i, m) * M.at(k, m);
      M.at(i, k) = s / lkk;
    }
  }
  return log_det;
}

}  // namespace

arma::Col<double> RegressionCore::compute_marginal_logLiklihood(
    const arma::Mat<double>& rows) const {
  if (n_levels == 0) {
    return compute_logLiklihood(rows, static_cast<int>(own_level + clusters.counts.size()));
  }
  const unsigned L = n_levels;
  const arma::uword n = rows.n_rows;
  const arma::uword p = n_coefficients();
  if (outcome_columns.n_elem != 1) {
    throw error_debug("A regression model has one outcome column, not " +
                      std::to_string(outcome_columns.n_elem) + ".");
  }
  if (beta.n_elem != p) {
    throw error_debug("The model has " + std::to_string(beta.n_elem) + " coefficients for " +
                      std::to_string(p) + " predictors.");
  }
  if (clusters.parents.size() < L || clusters.counts.size() < L) {
    throw error_debug("The cluster view lacks random-effect levels of the model.");
  }
  for (unsigned l = 0; l < L; ++l) {
    if (clusters.parents[l]->n_elem != n) {
      throw error_debug("The model has " + std::to_string(clusters.parents[l]->n_elem) +
                        " rows; " + std::to_string(n) + " were given.");
    }
  }
  check_columns(outcome_columns, rows, "outcome");
  check_columns(predictor_columns, rows, "predictor");

  // e = y - X beta - the own-level phantom part: the residual with every
  // random effect integrated out.
  arma::Col<double> e;
  const double* y = regressed_outcome(rows, nullptr, e);
  if (y != e.memptr()) e = arma::Col<double>(y, n);
  // e -= beta_k x_k column after column, up to four columns per pass.
  const arma::uword p_columns = predictor_columns.n_elem;
  double* e_out = e.memptr();
  for (arma::uword a = 0; a < p_columns; a += 4) {
    const arma::uword g = std::min<arma::uword>(4, p_columns - a);
    const double* x[4] = {rows.colptr(predictor_columns[a]),
                          g > 1 ? rows.colptr(predictor_columns[a + 1]) : nullptr,
                          g > 2 ? rows.colptr(predictor_columns[a + 2]) : nullptr,
                          g > 3 ? rows.colptr(predictor_columns[a + 3]) : nullptr};
    const double b[4] = {beta[a], g > 1 ? beta[a + 1] : 0.0, g > 2 ? beta[a + 2] : 0.0,
                         g > 3 ? beta[a + 3] : 0.0};
    switch (g) {
      case 1:
        for (arma::uword i = 0; i < n; ++i) e_out[i] = e_out[i] - x[0][i] * b[0];
        break;
      case 2:
        for (arma::uword i = 0; i < n; ++i)
          e_out[i] = (e_out[i] - x[0][i] * b[0]) - x[1][i] * b[1];
        break;
      case 3:
        for (arma::uword i = 0; i < n; ++i)
          e_out[i] = ((e_out[i] - x[0][i] * b[0]) - x[1][i] * b[1]) - x[2][i] * b[2];
        break;
      default:
        for (arma::uword i = 0; i < n; ++i)
          e_out[i] =
              (((e_out[i] - x[0][i] * b[0]) - x[1][i] * b[1]) - x[2][i] * b[2]) - x[3][i] * b[3];
    }
  }
  for (std::size_t t = 0; t < predictor_computes.size(); ++t) {
    const arma::Col<double> x = predictor_computes[t]->eval(rows);
    if (x.n_elem != n) {
      throw error_debug("A computed term gives " + std::to_string(x.n_elem) + " values for " +
                        std::to_string(n) + " rows.");
    }
    e -= beta[predictor_columns.n_elem + t] * x;
  }
  if (!phantom_columns.empty() && !phantom_columns[0].empty()) {
    check_columns(phantom_columns[0], rows, "phantom");
    e -= rows.cols(phantom_columns[0]) * phantom_loadings;
  }

  // The columns of G: every level's random-effect design, then e.
  std::vector<arma::uword> offset(L + 1, 0);
  for (unsigned l = 0; l < L; ++l) offset[l + 1] = offset[l] + n_random(l);
  const arma::uword w = offset[L] + 1;
  std::vector<const double*> g_col(w, nullptr);
  std::vector<arma::Col<double>> evaluated;
  evaluated.reserve(w);
  for (unsigned l = 0; l < L; ++l) {
    check_columns(level_columns[l], rows, "random-effect design");
    for (arma::uword k = 0; k < level_columns[l].n_elem; ++k) {
      g_col[offset[l] + k] = rows.colptr(level_columns[l][k]);
    }
    for (std::size_t t = 0; t < level_computes[l].size(); ++t) {
      evaluated.push_back(level_computes[l][t]->eval(rows));
      if (evaluated.back().n_elem != n) {
        throw error_debug("A computed random-effect term gives " +
                          std::to_string(evaluated.back().n_elem) + " values for " +
                          std::to_string(n) + " rows.");
      }
      g_col[offset[l] + level_columns[l].n_elem + t] = evaluated.back().memptr();
    }
  }
  g_col[w - 1] = e.memptr();

  const double d = residVar();
  const double inv_d = 1.0 / d;

  // Per cluster of level 0: G'D^-1 G, and the row count.
  const arma::Col<arma::uword>& index0 = *clusters.parents[0];
  arma::uword n_clusters = *clusters.counts[0];
  const auto beyond = []() {
    return error_debug("A row belongs to a cluster beyond the level's count.");
  };
  // Column c holds cluster c's w x w sums (a plain matrix: a cube sets up
  // a matrix per slice).
  arma::Mat<double> Q(w * w, n_clusters, arma::fill::zeros);
  arma::Col<double> log_det(n_clusters, arma::fill::zeros);
  arma::Col<double> count(n_clusters, arma::fill::zeros);
  if (w == 2) {
    // One random effect at one level, the common case. Each run of rows of
    // one cluster sums in registers from zero and adds to its cluster, as row
    // after row would; two runs go side by side, so that their chains of
    // additions overlap.
    const double* z = g_col[0];
    const double* f = g_col[1];
    const arma::uword* cluster = index0.memptr();
    const auto run_end = [&](arma::uword r) {
      if (cluster[r] >= n_clusters) throw beyond();
      const arma::uword c = cluster[r];
      while (++r < n && cluster[r] == c) {
      }
      return r;
    };
    const auto add = [&](const arma::uword& c, const double& zz, const double& fz,
                         const double& ff, const double& rows_of_c) {
      double* q = Q.colptr(c);
      q[0] += zz * inv_d;
      q[1] += fz * inv_d;
      q[3] += ff * inv_d;
      count[c] += rows_of_c;
    };
    arma::uword a = 0;
    while (a < n) {
      const arma::uword a_end = run_end(a);
      const arma::uword b_end = a_end < n ? run_end(a_end) : a_end;
      const arma::uword la = a_end - a, lb = b_end - a_end;
      const arma::uword common = std::min(la, lb);
      double zz = 0.0, fz = 0.0, ff = 0.0, ra = 0.0;
      double zz2 = 0.0, fz2 = 0.0, ff2 = 0.0, rb = 0.0;
      arma::uword i = a, j = a_end;
      for (arma::uword t = 0; t < common; ++t, ++i, ++j) {
        zz += z[i] * z[i];
        fz += f[i] * z[i];
        ff += f[i] * f[i];
        ra += 1.0;
        zz2 += z[j] * z[j];
        fz2 += f[j] * z[j];
        ff2 += f[j] * f[j];
        rb += 1.0;
      }
      for (; i < a_end; ++i) {
        zz += z[i] * z[i];
        fz += f[i] * z[i];
        ff += f[i] * f[i];
        ra += 1.0;
      }
      for (; j < b_end; ++j) {
        zz2 += z[j] * z[j];
        fz2 += f[j] * z[j];
        ff2 += f[j] * f[j];
        rb += 1.0;
      }
      add(cluster[a], zz, fz, ff, ra);
      if (lb > 0) add(cluster[a_end], zz2, fz2, ff2, rb);
      a = b_end;
    }
  } else {
    if (!index0.empty() && index0.max() >= n_clusters) throw beyond();
    arma::Col<double> g(w);
    for (arma::uword r = 0; r < n; ++r) {
      for (arma::uword a = 0; a < w; ++a) g[a] = g_col[a][r];
      const arma::uword c = index0[r];
      double* q = Q.colptr(c);
      for (arma::uword b = 0; b < w; ++b) {
        const double gb = g[b] * inv_d;
        for (arma::uword a = b; a < w; ++a) q[a + b * w] += g[a] * gb;  // lower triangle
      }
      count[c] += 1.0;
    }
  }

  arma::Col<double> out;
  if (L == 1 && w == 2) {
    // The steps below for one level with q = m = 1, operation for operation, in straight
    // lines so that the clusters' square roots and logarithms overlap.
    const arma::Mat<double> R = arma::chol(Sigma_s(0));
    const double r = R.at(0, 0);
    const double per_row = log_2pi + std::log(d);
    out.set_size(n_clusters);
    for (arma::uword c = 0; c < n_clusters; ++c) {
      const double* s = Q.colptr(c);
      const double rq = 0.0 + r * s[1];
      const double u = 0.0 + s[0] * r;
      const double m11 = (0.0 + r * u) + 1.0;
      if (!(m11 > 0.0)) throw std::runtime_error("chol(): decomposition failed");
      const double lkk = std::sqrt(m11);
      const double ld = log_det[c] + (0.0 + 2.0 * std::log(lkk));
      const double t = rq / lkk;
      const double quadratic = s[3] - t * t;
      out[c] = -0.5 * (count[c] * per_row + ld + quadratic);
    }
    return out;
  }
  arma::uword width = w;
  for (unsigned l = 0; l < L; ++l) {
    const arma::uword q = n_random(l);
    const arma::uword m = width - q;  // what the higher levels still need
    arma::Mat<double> R;
    if (q > 0) R = arma::chol(Sigma_s(static_cast<int>(l)));
    arma::Mat<double> RQ(q, m), M(q, q);

    // Removes level l's random effects from every cluster of level l; the
    // rest of each cluster's sums is left in the top-left m x m corner.
    for (arma::uword c = 0; c < n_clusters; ++c) {
      double* s = Q.colptr(c);
      const auto at = [s, width](arma::uword i, arma::uword j) {
        return i >= j ? s[i + j * width] : s[j + i * width];
      };
      if (q > 0) {
        // M = I + R Qaa R', RQ = R Qab (rows of level l first in the slice).
        for (arma::uword i = 0; i < q; ++i) {
          for (arma::uword j = 0; j < m; ++j) {
            double t = 0.0;
            for (arma::uword k = i; k < q; ++k) t += R.at(i, k) * at(k, q + j);
            RQ.at(i, j) = t;
          }
        }
        for (arma::uword i = 0; i < q; ++i) {
          for (arma::uword j = 0; j <= i; ++j) {
            double t = 0.0;
            for (arma::uword k = i; k < q; ++k) {
              double u = 0.0;
              for (arma::uword h = j; h < q; ++h) u += at(k, h) * R.at(j, h);
              t += R.at(i, k) * u;
            }
            M.at(i, j) = M.at(j, i) = t + (i == j ? 1.0 : 0.0);
          }
        }
        log_det[c] += cholesky_in_place(M);
        // RQ <- C^-1 RQ by forward substitution.
        for (arma::uword j = 0; j < m; ++j) {
          for (arma::uword i = 0; i < q; ++i) {
            double t = RQ.at(i, j);
            for (arma::uword k = 0; k < i; ++k) t -= M.at(i, k) * RQ.at(k, j);
            RQ.at(i, j) = t / M.at(i, i);
          }
        }
      }
      // Qbb - T'T, moved to the top-left corner of the slice (lower triangle).
      for (arma::uword j = 0; j < m; ++j) {
        for (arma::uword i = j; i < m; ++i) {
          double t = at(q + i, q + j);
          for (arma::uword k = 0; k < q; ++k) t -= RQ.at(k, i) * RQ.at(k, j);
          s[i + j * width] = t;
        }
      }
    }

    if (l + 1 == L) {
      out.set_size(n_clusters);
      const double per_row = log_2pi + std::log(d);
      for (arma::uword c = 0; c < n_clusters; ++c) {
        const double quadratic = Q.colptr(c)[0];
        out[c] = -0.5 * (count[c] * per_row + log_det[c] + quadratic);
      }
      break;
    }

    // Gather the clusters of level l into those of level l + 1.
    const arma::Col<arma::uword>& upper = *clusters.parents[l + 1];
    const arma::uword n_upper = *clusters.counts[l + 1];
    if (!upper.empty() && upper.max() >= n_upper) {
      throw error_debug("A row belongs to a cluster beyond the level's count.");
    }
    arma::Col<arma::uword> parent(n_clusters);
    parent.fill(n_upper);
    const arma::Col<arma::uword>& lower = *clusters.parents[l];
    for (arma::uword r = 0; r < n; ++r) parent[lower[r]] = upper[r];
    arma::Mat<double> next(m * m, n_upper, arma::fill::zeros);
    arma::Col<double> next_log_det(n_upper, arma::fill::zeros);
    arma::Col<double> next_count(n_upper, arma::fill::zeros);
    for (arma::uword c = 0; c < n_clusters; ++c) {
      if (parent[c] == n_upper) continue;  // a cluster without rows adds nothing
      const double* s = Q.colptr(c);
      double* t = next.colptr(parent[c]);
      for (arma::uword j = 0; j < m; ++j)
        for (arma::uword i = j; i < m; ++i) t[i + j * m] += s[i + j * width];
      next_log_det[parent[c]] += log_det[c];
      next_count[parent[c]] += count[c];
    }
    Q = std::move(next);
    log_det = std::move(next_log_det);
    count = std::move(next_count);
    n_clusters = n_upper;
    width = m;
  }
  return out;
}

}  // namespace sem
}  // namespace velto
