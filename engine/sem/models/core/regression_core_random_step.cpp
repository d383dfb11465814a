// The random-effect step of a regression model's sweep: each level's random
// effects from their normal full conditional, cluster by cluster, or, when
// other models read them through data columns, by a random-walk Metropolis
// step whose target includes those models' likelihood. All scratch lives in
// `random_step`; only the likelihood lists of the Metropolis step allocate.
#include "sem/models/core/regression_core.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/error.hpp"
#include "core/random.hpp"
#include "sem/framework/estimator.hpp"

namespace velto {
namespace sem {

namespace {

/// Upper Cholesky factor R of the q x q matrix A (A = R'R), lower part zero;
/// false when A is not positive definite. Only the upper triangle of A is read.
bool cholesky_upper(const arma::Mat<double>& A, arma::Mat<double>& R) {
  const arma::uword q = A.n_rows;
  R.zeros();
  for (arma::uword j = 0; j < q; ++j) {
    double s = A(j, j);
    for (arma::uword k = 0; k < j; ++k) s -= R(k, j) * R(k, j);
    if (!(s > 0.0)) return false;
    const double d = std::sqrt(s);
    R(j, j) = d;
    for (arma::uword i = j + 1; i < q; ++i) {
      double t = A(j, i);
      for (arma::uword k = 0; k < j; ++k) t -= R(k, j) * R(k, i);
      R(j, i) = t / d;
    }
  }
  return true;
}

/// Solves R'w = x in place (forward substitution) and returns |w|^2, the
/// quadratic form x'(R'R)^-1 x.
double quadratic_form(const arma::Mat<double>& R, arma::Col<double>& x) {
  const arma::uword q = R.n_rows;
  double sum = 0.0;
  for (arma::uword k = 0; k < q; ++k) {
    double s = x[k];
    for (arma::uword i = 0; i < k; ++i) s -= R(i, k) * x[i];
    x[k] = s / R(k, k);
    sum += x[k] * x[k];
  }
  return sum;
}

[[noreturn]] void decomposition_failed() {
  throw std::runtime_error("chol(): decomposition failed");
}

/// Phantom variables load on the random effects of level l.
bool level_has_phantoms(const RegressionCore& m, const std::size_t& l) {
  return l + 1 < m.phantom_columns.size() && !m.phantom_columns[l + 1].empty();
}

/// What `Sigma_s` and `iSigma_s` hand out, without the copy.
const arma::Mat<double>& covariance_used(const RegressionCore& m, const std::size_t& l) {
  return level_has_phantoms(m, l) ? m.level_covariances_unique[l] : m.level_covariances[l];
}
const arma::Mat<double>& precision_used(const RegressionCore& m, const std::size_t& l) {
  return level_has_phantoms(m, l) ? m.level_precisions_unique[l] : m.level_precisions[l];
}

}  // namespace

void RegressionCore::random_cross_products(const std::size_t& l) {
  const arma::Mat<double>& Z = work.Z[l];
  const arma::uword q = Z.n_cols;
  const arma::uword n_l = random_effects[l].n_rows;
  const cluster_runs& runs = level_runs(l);
  const std::size_t n_runs = runs.cluster.size();
  const double* r = work.r.memptr();
  arma::Mat<double>& ZtZ = random_step.ZtZ[l];
  arma::Mat<double>& Ztr = random_step.Ztr[l];

  // Z_j'Z_j depend on the design and the clusters alone: summed once while
  // they stay as they are (every level in one go), then copied.
  if (hot.ztz.size() != work.Z.size()) {
    hot.ztz.resize(work.Z.size());
    hot.ztz_ready = false;
  }
  if (!hot.ztz_ready) {
    for (std::size_t m = 0; m < work.Z.size(); ++m) {
      const arma::Mat<double>& Zm = work.Z[m];
      const arma::uword qm = Zm.n_cols;
      arma::Mat<double>& zz = hot.ztz[m];
      zz.zeros(qm * qm, random_effects[m].n_rows);
      if (qm == 0) continue;
      const cluster_runs& rm = level_runs(m);
      if (rm.top > zz.n_cols) {
        throw error_debug("A model row belongs to a cluster beyond the " +
                          std::to_string(zz.n_cols) + " of random-effect level " +
                          std::to_string(m) + ".");
      }
      for (std::size_t g = 0; g < rm.cluster.size(); ++g) {
        double* out = zz.colptr(rm.cluster[g]);
        for (arma::uword i = rm.begin[g]; i < rm.begin[g + 1]; ++i) {
          for (arma::uword a = 0; a < qm; ++a) {
            const double za = Zm(i, a);
            for (arma::uword b = 0; b <= a; ++b) out[a * qm + b] += za * Zm(i, b);
          }
        }
      }
      for (arma::uword j = 0; j < zz.n_cols; ++j) {
        double* out = zz.colptr(j);
        for (arma::uword a = 0; a < qm; ++a)
          for (arma::uword b = 0; b < a; ++b) out[b * qm + a] = out[a * qm + b];
      }
    }
    hot.ztz_ready = true;
  }
  ZtZ = hot.ztz[l];
  Ztr.zeros(q, n_l);

  // Z_j'r_j: each run's sum stays in a register, continuing from what earlier
  // runs of the cluster left, so the sums are added in row order as before.
  // Two neighbouring runs (always of two clusters) go side by side, so that
  // their chains of additions overlap.
  if (q == 1) {
    const double* z = Z.memptr();
    double* zr = Ztr.memptr();
    std::size_t g = 0;
    for (; g + 1 < n_runs; g += 2) {
      const arma::uword ca = runs.cluster[g], cb = runs.cluster[g + 1];
      arma::uword i = runs.begin[g], k = runs.begin[g + 1];
      const arma::uword a_end = k, b_end = runs.begin[g + 2];
      const arma::uword common = std::min(a_end - i, b_end - k);
      double sa = zr[ca], sb = zr[cb];
      for (arma::uword t = 0; t < common; ++t, ++i, ++k) {
        sa += z[i] * r[i];
        sb += z[k] * r[k];
      }
      for (; i < a_end; ++i) sa += z[i] * r[i];
      for (; k < b_end; ++k) sb += z[k] * r[k];
      zr[ca] = sa;
      zr[cb] = sb;
    }
    if (g < n_runs) {
      const arma::uword c = runs.cluster[g];
      double s = zr[c];
      for (arma::uword i = runs.begin[g]; i < runs.begin[g + 1]; ++i) s += z[i] * r[i];
      zr[c] = s;
    }
    return;
  }
  for (std::size_t g = 0; g < n_runs; ++g) {
    double* zr = Ztr.colptr(runs.cluster[g]);
    for (arma::uword i = runs.begin[g]; i < runs.begin[g + 1]; ++i)
      for (arma::uword a = 0; a < q; ++a) zr[a] += Z(i, a) * r[i];
  }
}

void RegressionCore::random_conditional(const std::size_t& l, const arma::uword& j,
                                        const arma::Mat<double>& P, const double& v) {
  random_step_work& s = random_step;
  const arma::uword q = P.n_rows;
  const double* zz = s.ZtZ[l].colptr(j);
  for (arma::uword k = 0; k < q * q; ++k) s.A[k] = zz[k] / v + P[k];
  // V = A^-1 through A = R'R, one unit column at a time; x is scratch here.
  if (!cholesky_upper(s.A, s.R)) decomposition_failed();
  for (arma::uword c = 0; c < q; ++c) {
    for (arma::uword k = 0; k < q; ++k) {
      double t = k == c ? 1.0 : 0.0;
      for (arma::uword i = 0; i < k; ++i) t -= s.R(i, k) * s.x[i];
      s.x[k] = t / s.R(k, k);
    }
    for (arma::uword k = q; k-- > 0;) {
      double t = s.x[k];
      for (arma::uword i = k + 1; i < q; ++i) t -= s.R(k, i) * s.V(i, c);
      s.V(k, c) = t / s.R(k, k);
    }
  }
  if (!cholesky_upper(s.V, s.R)) decomposition_failed();
}

void RegressionCore::draw_random_effects(arma::Mat<double>& data) {
  const std::size_t L = work.Z.size();
  if (random_step.ZtZ.size() != L) {
    random_step.ZtZ.resize(L);
    random_step.Ztr.resize(L);
    random_step.proposal.resize(L);
    random_step.difference.resize(L);
  }
  const arma::uword n = work.r.n_elem;
  double* r = work.r.memptr();
  for (std::size_t l = 0; l < L; ++l) {
    const arma::Mat<double>& Z = work.Z[l];
    arma::Mat<double>& U = random_effects[l];
    const arma::uword q = Z.n_cols;
    if (q == 0) continue;
    // The cluster numbers themselves were checked against U by `start_residual`.
    if (Z.n_rows != n || U.n_cols != q || work.idx[l] == nullptr || work.idx[l]->n_elem != n) {
      throw error_debug("The working design of random-effect level " + std::to_string(l) +
                        " does not match its random effects.");
    }
    random_step.A.set_size(q, q);
    random_step.V.set_size(q, q);
    random_step.R.set_size(q, q);
    random_step.b.set_size(q);
    random_step.m.set_size(q);
    random_step.z.set_size(q);
    random_step.x.set_size(q);

    // Run by run the cluster's random effect is one value.
    const cluster_runs& runs = level_runs(l);
    const std::size_t n_runs = runs.cluster.size();
    for (arma::uword k = 0; k < q; ++k) {
      const double* z = Z.colptr(k);
      const double* u = U.colptr(k);
      for (std::size_t g = 0; g < n_runs; ++g) {
        const double uc = u[runs.cluster[g]];
        for (arma::uword i = runs.begin[g]; i < runs.begin[g + 1]; ++i) r[i] += z[i] * uc;
      }
    }
    if (l < random_effect_columns.size() && !random_effect_columns[l].empty()) {
      draw_random_metropolis(l, data);
    } else {
      draw_random_direct(l);
    }
    for (arma::uword k = 0; k < q; ++k) {
      const double* z = Z.colptr(k);
      const double* u = U.colptr(k);
      for (std::size_t g = 0; g < n_runs; ++g) {
        const double uc = u[runs.cluster[g]];
        for (arma::uword i = runs.begin[g]; i < runs.begin[g + 1]; ++i) r[i] -= z[i] * uc;
      }
    }
  }
}

void RegressionCore::draw_random_direct(const std::size_t& l) {
  random_cross_products(l);
  draw_random_given(l, residVar());
}

void RegressionCore::draw_random_given(const std::size_t& l, const double& v) {
  random_step_work& s = random_step;
  arma::Mat<double>& U = random_effects[l];
  const arma::uword q = U.n_cols;
  const arma::uword n_l = U.n_rows;
  const arma::Mat<double>& P = precision_used(*this, l);
  const arma::Mat<double>* offsets = l < work.M.size() && !work.M[l].empty() ? &work.M[l] : nullptr;

  if (q == 1) {
    const double p = P[0];
    const double* zz = s.ZtZ[l].memptr();
    const double* zr = s.Ztr[l].memptr();
    double* u = U.memptr();
    for (arma::uword j = 0; j < n_l; ++j) {
      const double V = 1.0 / (zz[j] / v + p);
      double b = zr[j] / v;
      if (offsets != nullptr) {
        b += p * (*offsets)(clusters.sel0(static_cast<int>(l), static_cast<int>(j)), 0);
      }
      const double mean = V * b;
      u[j] = mean + rng->rnorm() * std::sqrt(V);
    }
    return;
  }

  for (arma::uword j = 0; j < n_l; ++j) {
    random_conditional(l, j, P, v);
    const double* zr = s.Ztr[l].colptr(j);
    for (arma::uword k = 0; k < q; ++k) s.b[k] = zr[k] / v;
    if (offsets != nullptr) {
      const arma::uword first = clusters.sel0(static_cast<int>(l), static_cast<int>(j));
      for (arma::uword a = 0; a < q; ++a)
        for (arma::uword c = 0; c < q; ++c) s.b[a] += P(a, c) * (*offsets)(first, c);
    }
    for (arma::uword a = 0; a < q; ++a) {
      double t = 0.0;
      for (arma::uword c = 0; c < q; ++c) t += s.V(a, c) * s.b[c];
      s.m[a] = t;
    }
    for (arma::uword k = 0; k < q; ++k) s.z[k] = rng->rnorm();
    for (arma::uword k = 0; k < q; ++k) {
      double t = s.m[k];
      for (arma::uword i = 0; i <= k; ++i) t += s.z[i] * s.R(i, k);
      U(j, k) = t;
    }
  }
}

void RegressionCore::draw_random_metropolis(const std::size_t& l, arma::Mat<double>& data) {
  random_cross_products(l);
  draw_random_metropolis_given(l, data, residVar());
}

void RegressionCore::draw_random_metropolis_given(const std::size_t& l, arma::Mat<double>& data,
                                                  const double& v) {
  random_step_work& s = random_step;
  arma::Mat<double>& U = random_effects[l];
  const arma::uword q = U.n_cols;
  const arma::uword n_l = U.n_rows;
  const arma::Col<unsigned long long>& columns = random_effect_columns[l];
  if (columns.n_elem != q || (q > 0 && columns.max() >= data.n_cols)) {
    throw error_debug("Random-effect level " + std::to_string(l) + " names " +
                      std::to_string(columns.n_elem) + " data columns for " + std::to_string(q) +
                      " random effects of a data matrix with " + std::to_string(data.n_cols) +
                      " columns.");
  }
  // The data rows' clusters of this level: above the data rows the first map
  // is the model's own level.
  const std::size_t map_level = own_level == 0 ? l : l + 1;
  if (map_level >= clusters.row_index.size() || clusters.row_index[map_level] == nullptr ||
      clusters.row_index[map_level]->n_elem != data.n_rows ||
      (data.n_rows > 0 && clusters.row_index[map_level]->max() >= n_l)) {
    throw error_debug("The cluster view gives no cluster of every data row at random-effect "
                      "level " + std::to_string(l) + ".");
  }
  const arma::uword* cluster_of_row = clusters.row_index[map_level]->memptr();
  const auto write_rows = [&](const arma::Mat<double>& values) {
    for (arma::uword k = 0; k < q; ++k) {
      double* out = data.colptr(columns[k]);
      const double* in = values.colptr(k);
      for (arma::uword i = 0; i < data.n_rows; ++i) out[i] = in[cluster_of_row[i]];
    }
  };

  // Proposals: each cluster's conditional given this model's data, widened by
  // the tuned multiplier.
  const arma::Mat<double>& P = precision_used(*this, l);
  const double multiplier = level_tunes[l].multiplier;
  arma::Mat<double>& proposal = s.proposal[l];
  proposal.set_size(n_l, q);
  for (arma::uword j = 0; j < n_l; ++j) {
    random_conditional(l, j, P, v);
    for (arma::uword k = 0; k < q; ++k) s.z[k] = rng->rnorm();
    for (arma::uword k = 0; k < q; ++k) {
      double t = 0.0;
      for (arma::uword i = 0; i <= k; ++i) t += s.z[i] * s.R(i, k);
      proposal(j, k) = U(j, k) + multiplier * t;
    }
  }

  // The data columns stand in for the proposal while the likelihood of the
  // models that read them is evaluated; no copy of the data is made.
  const int level = static_cast<int>(own_level + l + 1);
  const auto likelihood = [&]() {
    return random_likelihood != nullptr ? random_likelihood->logLiklihood(data, level)
                                        : estimator->logLiklihood(data, level);
  };
  const arma::Col<double> current_ll = likelihood();
  write_rows(proposal);
  const arma::Col<double> proposed_ll = likelihood();
  if (current_ll.n_elem != n_l || proposed_ll.n_elem != n_l) {
    throw error_debug("The likelihood of random-effect level " + std::to_string(l) + " gives " +
                      std::to_string(proposed_ll.n_elem) + " values for " + std::to_string(n_l) +
                      " clusters.");
  }
  arma::Col<double>& d = s.difference[l];
  d.set_size(n_l);
  for (arma::uword j = 0; j < n_l; ++j) d[j] = proposed_ll[j] - current_ll[j];

  // Prior ratio under N(o_j, Sigma): the normalising constants cancel.
  const arma::Mat<double>& S = covariance_used(*this, l);
  if (!cholesky_upper(S, s.R)) decomposition_failed();
  const arma::Mat<double>* offsets = l < work.M.size() && !work.M[l].empty() ? &work.M[l] : nullptr;
  for (arma::uword j = 0; j < n_l; ++j) {
    const arma::uword first =
        offsets != nullptr ? clusters.sel0(static_cast<int>(l), static_cast<int>(j)) : 0;
    for (arma::uword k = 0; k < q; ++k)
      s.x[k] = proposal(j, k) - (offsets != nullptr ? (*offsets)(first, k) : 0.0);
    const double proposed = quadratic_form(s.R, s.x);
    for (arma::uword k = 0; k < q; ++k)
      s.x[k] = U(j, k) - (offsets != nullptr ? (*offsets)(first, k) : 0.0);
    const double current = quadratic_form(s.R, s.x);
    d[j] += -0.5 * proposed + 0.5 * current;
  }

  std::uint64_t accepted = 0;
  for (arma::uword j = 0; j < n_l; ++j) {
    if (std::log(rng->runif()) <= d[j]) {
      for (arma::uword k = 0; k < q; ++k) U(j, k) = proposal(j, k);
      ++accepted;
    }
  }
  write_rows(U);
  level_tunes[l].accepted += accepted;
  level_tunes[l].total += n_l;
}

}  // namespace sem
}  // namespace velto
