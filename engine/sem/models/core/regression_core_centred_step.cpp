// The centred coefficient step of a regression model's sweep (interweaving
// of the two parameterisations of the random effects). After the random
// effects are drawn given the coefficients, the coefficients that move with
// a random effect are drawn again given the centred effects
// eta_j = u_j + A_j beta_C, and the random effects are moved back. Each step
// is a full-conditional draw of one parameterisation, so the posterior stays
// as it is, while the intercept (and a random slope's fixed part, and the
// level's cluster-constant predictors) no longer crawls against the random
// effects' mean. The step reads nothing of the rows and leaves X beta +
// sum_l Z_l u_l, hence the residual, unchanged; it allocates nothing once the
// levels are found.
#include "sem/models/core/regression_core.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/error.hpp"
#include "core/random.hpp"
#include "sem/models/core/regression_core_detail.hpp"

namespace velto {
namespace sem {

namespace {

/// The covariance the random-effect step uses, as `iSigma_s` gives it.
const arma::Mat<double>& precision_in_use(const RegressionCore& m, const std::size_t& l) {
  const bool phantoms = l + 1 < m.phantom_columns.size() && !m.phantom_columns[l + 1].empty();
  return phantoms ? m.level_precisions_unique[l] : m.level_precisions[l];
}

}  // namespace

void RegressionCore::find_centring() {
  const std::size_t L = work.Z.size();
  for (std::size_t l = 0; l < L; ++l)
    if (work.Z[l].n_cols > 0) level_runs(l);
  centring.levels.resize(L);
  const arma::Mat<double>& X = work.X;
  const bool held = !held_betas.is_empty();
  const arma::uword k_drawn = held ? drawn_betas.n_elem : X.n_cols;
  for (std::size_t l = 0; l < L; ++l) {
    centring_level& level = centring.levels[l];
    level.coefficient.clear();
    level.column.clear();
    const arma::Mat<double>& Z = work.Z[l];
    const arma::uword q = Z.n_cols;
    const arma::uword n_l = random_effects[l].n_rows;
    if (q == 0 || detail::level_is_named(*this, l)) {
      level.C.set_size(n_l, 0);
      level.CC.set_size(0, 0);
      continue;
    }
    const cluster_runs& runs = hot.runs[l];
    centring.c.set_size(n_l);
    centring.seen.assign(n_l, 0);
    // Candidates as (coefficient, column); the cluster constants of the
    // accepted ones are gathered column by column afterwards.
    for (arma::uword a = 0; a < q; ++a) {
      const double* z = Z.colptr(a);
      for (arma::uword f = 0; f < k_drawn; ++f) {
        const arma::uword k = held ? drawn_betas[f] : f;
        bool taken = false;
        for (const arma::uword& c : level.coefficient) taken = taken || c == k;
        if (taken) continue;
        const double* x = X.colptr(k);
        std::fill(centring.seen.begin(), centring.seen.end(), 0);
        bool exact = true;
        bool any = false;
        // Exact equality only: a product that rounds differently (as a
        // cross-level interaction may) leaves the coefficient out.
        for (std::size_t g = 0; exact && g < runs.cluster.size(); ++g) {
          const arma::uword j = runs.cluster[g];
          for (arma::uword i = runs.begin[g]; exact && i < runs.begin[g + 1]; ++i) {
            if (z[i] == 0.0) {
              exact = x[i] == 0.0;
              continue;
            }
            if (!centring.seen[j]) {
              centring.seen[j] = 1;
              centring.c[j] = x[i] / z[i];
            }
            exact = centring.c[j] * z[i] == x[i];
            any = true;
          }
        }
        if (!exact || !any) continue;
        level.coefficient.push_back(k);
        level.column.push_back(a);
      }
    }
    const arma::uword m = level.coefficient.size();
    level.C.zeros(n_l, m);
    for (arma::uword t = 0; t < m; ++t) {
      const double* z = Z.colptr(level.column[t]);
      const double* x = X.colptr(level.coefficient[t]);
      double* c = level.C.colptr(t);
      for (std::size_t g = 0; g < runs.cluster.size(); ++g) {
        const arma::uword j = runs.cluster[g];
        for (arma::uword i = runs.begin[g]; i < runs.begin[g + 1]; ++i) {
          if (z[i] != 0.0) {
            c[j] = x[i] / z[i];
            break;
          }
        }
      }
    }
    level.CC.set_size(m, m);
    for (arma::uword a = 0; a < m; ++a) {
      for (arma::uword t = 0; t <= a; ++t) {
        const double* ca = level.C.colptr(a);
        const double* ct = level.C.colptr(t);
        double sum = 0.0;
        for (arma::uword j = 0; j < n_l; ++j) sum += ca[j] * ct[j];
        level.CC(a, t) = level.CC(t, a) = sum;
      }
    }
  }
  centring.ready = true;
}

void RegressionCore::recentre_coefficients() {
  if (work.X.n_cols == 0) return;
  if (!centring.ready || centring.levels.size() != work.Z.size()) find_centring();
  for (std::size_t l = 0; l < work.Z.size(); ++l)
    if (recentres(l)) recentre_level(l);
}

bool RegressionCore::recentres(const std::size_t& l) { return !detail::level_is_named(*this, l); }

void RegressionCore::recentre_level(const std::size_t& l) {
  if (!centring.ready || l >= centring.levels.size()) {
    throw error_debug("The centred step of random-effect level " + std::to_string(l) +
                      " runs before its coefficients were found.");
  }
  const centring_level& level = centring.levels[l];
  const arma::uword m = level.coefficient.size();
  if (m == 0) return;
  arma::Mat<double>& U = random_effects[l];
  const arma::uword q = U.n_cols;
  const arma::uword n_l = U.n_rows;
  const arma::Mat<double>& P = precision_in_use(*this, l);
  if (level.C.n_rows != n_l || P.n_rows != q || P.n_cols != q) {
    throw error_debug("The centred step of random-effect level " + std::to_string(l) +
                      " does not match its random effects.");
  }
  const arma::Mat<double>* offsets =
      l < work.M.size() && !work.M[l].empty() ? &work.M[l] : nullptr;

  centring_work& s = centring;
  s.Q.set_size(m, m);
  s.R.set_size(m, m);
  s.T.set_size(m, q);
  s.b.set_size(m);
  s.z.set_size(m);
  for (arma::uword a = 0; a < m; ++a)
    for (arma::uword t = 0; t < m; ++t)
      s.Q(a, t) = level.CC(a, t) * P(level.column[a], level.column[t]);

  // T = sum_j c_j (u_j - o_j)' + the coefficients' part of eta.
  for (arma::uword t = 0; t < m; ++t) {
    const double* c = level.C.colptr(t);
    for (arma::uword a = 0; a < q; ++a) {
      const double* u = U.colptr(a);
      double sum = 0.0;
      if (offsets == nullptr) {
        for (arma::uword j = 0; j < n_l; ++j) sum += c[j] * u[j];
      } else {
        for (arma::uword j = 0; j < n_l; ++j) {
          const arma::uword first = clusters.sel0(static_cast<int>(l), static_cast<int>(j));
          sum += c[j] * (u[j] - (*offsets)(first, a));
        }
      }
      s.T(t, a) = sum;
    }
  }
  for (arma::uword t = 0; t < m; ++t)
    for (arma::uword w = 0; w < m; ++w)
      s.T(t, level.column[w]) += level.CC(t, w) * beta[level.coefficient[w]];
  for (arma::uword t = 0; t < m; ++t) {
    double sum = 0.0;
    for (arma::uword a = 0; a < q; ++a) sum += P(level.column[t], a) * s.T(t, a);
    s.b[t] = sum;
  }

  // Q = R'R; the mean solves R'R mu = b, the draw adds R^-1 z.
  s.R.zeros();
  for (arma::uword j = 0; j < m; ++j) {
    double d = s.Q(j, j);
    for (arma::uword k = 0; k < j; ++k) d -= s.R(k, j) * s.R(k, j);
    // The moved columns of X are not of full rank: X'X is singular too, and
    // the coefficient step has failed before this one.
    if (!(d > 0.0)) return;
    d = std::sqrt(d);
    s.R(j, j) = d;
    for (arma::uword i = j + 1; i < m; ++i) {
      double t = s.Q(j, i);
      for (arma::uword k = 0; k < j; ++k) t -= s.R(k, j) * s.R(k, i);
      s.R(j, i) = t / d;
    }
  }
  for (arma::uword k = 0; k < m; ++k) {
    double t = s.b[k];
    for (arma::uword i = 0; i < k; ++i) t -= s.R(i, k) * s.b[i];
    s.b[k] = t / s.R(k, k);
  }
  for (arma::uword k = 0; k < m; ++k) s.z[k] = rng->rnorm();
  for (arma::uword k = 0; k < m; ++k) s.b[k] += s.z[k];
  for (arma::uword k = m; k-- > 0;) {
    double t = s.b[k];
    for (arma::uword i = k + 1; i < m; ++i) t -= s.R(k, i) * s.z[i];
    s.z[k] = t / s.R(k, k);
  }

  // Back to the random effects: u_j = eta_j - A_j beta_C with the new values.
  for (arma::uword t = 0; t < m; ++t) {
    const arma::uword k = level.coefficient[t];
    const double change = s.z[t] - beta[k];
    beta[k] = s.z[t];
    const double* c = level.C.colptr(t);
    double* u = U.colptr(level.column[t]);
    for (arma::uword j = 0; j < n_l; ++j) u[j] -= c[j] * change;
  }
}

}  // namespace sem
}  // namespace velto
