// One Gibbs sweep of the heterogeneous-variance normal model: the phases of
// the normal model with each row's cluster variance in place of the one
// residual variance, and the cluster variances with their two
// hyperparameters in place of the residual-variance step.
#include "sem/models/normal/normal_hev.hpp"

#include <cmath>
#include <string>

#include "core/error.hpp"
#include "core/random.hpp"
#include "sem/models/core/phantom_share_variance.hpp"
#include "sem/models/core/regression_core_detail.hpp"

namespace velto {
namespace sem {

void NormalHev::draw(arma::Mat<double>& data) {
  assemble_design(data);
  cluster_phantom_offset(data);
  start_residual(data);

  // Every row weighs with its cluster's precision 1 / s_j; the variances do
  // not change before the variance step.
  const arma::Col<arma::uword>& cluster_of = row_clusters();
  const arma::uword n = work.r.n_elem;
  if (cluster_of.n_elem != n) {
    throw error_debug("The model has " + std::to_string(cluster_of.n_elem) + " rows; the sweep " +
                      std::to_string(n) + ".");
  }
  const bool phantoms = !phantom_columns.empty() && !phantom_columns[0].empty();
  const arma::Col<double>& s = phantoms ? cluster_unique_var : cluster_resid_var;
  const arma::uword J = n_clusters();
  if (hev.cluster_precision.n_elem != J) hev.cluster_precision.set_size(J);
  for (arma::uword j = 0; j < J; ++j) hev.cluster_precision[j] = 1.0 / s[j];
  if (hev.precision.n_elem != n) hev.precision.set_size(n);
  for (arma::uword i = 0; i < n; ++i) hev.precision[i] = hev.cluster_precision[cluster_of[i]];

  precision_cross_products();
  draw_coefficients_weighted(hev.precision, 1.0, cross_products::given);
  draw_random_hev(data);
  recentre_coefficients();
  if (!work.o.empty()) work.r += work.o;
  if (draw_resid) draw_cluster_variances();
  draw_level_covariances();
  if (impute) impute_hev(data);

  // The summary adds the mean of the cluster variances to the total.
  resid_var = arma::mean(s);
  RegressionCore::variance_summary();
}

void NormalHev::precision_cross_products() {
  const arma::uword k = n_drawn();
  if (work.X.n_cols == 0 || k == 0) return;
  const arma::uword m = k * (k + 1) / 2;
  const arma::uword J = n_clusters();
  // The design changes only when other models impute predictors.
  if (!work.xtx_ready || hev.cluster_xx.n_rows != m || hev.cluster_xx.n_cols != J) {
    const arma::Col<arma::uword>& cluster_of = row_clusters();
    hev.cluster_xx.zeros(m, J);
    for (arma::uword i = 0; i < cluster_of.n_elem; ++i) {
      double* c = hev.cluster_xx.colptr(cluster_of[i]);
      arma::uword t = 0;
      for (arma::uword a = 0; a < k; ++a) {
        const double xa = drawn_column(a)[i];
        for (arma::uword b = 0; b <= a; ++b) c[t++] += xa * drawn_column(b)[i];
      }
    }
    work.xtx_ready = true;
  }
  work.XtX.zeros(k, k);
  for (arma::uword j = 0; j < J; ++j) {
    const double p = hev.cluster_precision[j];
    const double* c = hev.cluster_xx.colptr(j);
    arma::uword t = 0;
    for (arma::uword a = 0; a < k; ++a)
      for (arma::uword b = 0; b <= a; ++b) work.XtX(a, b) += p * c[t++];
  }
  for (arma::uword a = 0; a < k; ++a)
    for (arma::uword b = 0; b < a; ++b) work.XtX(b, a) = work.XtX(a, b);
}

void NormalHev::cluster_phantom_offset(const arma::Mat<double>& data) {
  if (phantom_columns.empty() || phantom_columns[0].empty()) return;
  const arma::Col<unsigned long long>& own = phantom_columns[0];
  const arma::Col<arma::uword>& cluster_of = row_clusters();
  const arma::uword n = work.o.n_elem;
  if (cluster_of.n_elem != n || cluster_phantom_loadings.n_rows != own.n_elem) {
    throw error_debug("The per-cluster phantom loadings do not fit the model's rows.");
  }
  const arma::Col<arma::uword>* rows = own_level > 0 ? clusters.rows : nullptr;
  double* o = work.o.memptr();
  for (arma::uword i = 0; i < n; ++i) o[i] = 0.0;
  for (arma::uword k = 0; k < own.n_elem; ++k) {
    const double* f = data.colptr(own[k]);
    for (arma::uword i = 0; i < n; ++i) {
      o[i] += cluster_phantom_loadings(k, cluster_of[i]) * f[rows == nullptr ? i : (*rows)[i]];
    }
  }
}

void NormalHev::draw_random_hev(arma::Mat<double>& data) {
  for (std::size_t l = 0; l < work.Z.size(); ++l) {
    const arma::uword q = work.Z[l].n_cols;
    if (q == 0) continue;
    if (!detail::level_is_named(*this, l)) {
      draw_random_weighted(l, hev.precision, 1.0);
      continue;
    }
    // The core's Metropolis step with the rows of Z scaled by sqrt(1 / s_j)
    // and a unit variance proposes from (sum_j Z_j'Z_j / s_j + P)^-1 per
    // cluster; it reads Z for nothing else.
    const arma::uword n = work.r.n_elem;
    const arma::Mat<double>& Z = work.Z[l];
    hev.scaled.set_size(n, q);
    for (arma::uword k = 0; k < q; ++k)
      for (arma::uword i = 0; i < n; ++i) hev.scaled(i, k) = Z(i, k) * std::sqrt(hev.precision[i]);
    prepare_random_step(q);
    shift_residual(l, 1.0);
    const double kept_resid = resid_var;
    const double kept_unique = unique_var;
    // The core keeps Z'Z per cluster while Z stays: it is stale for the
    // scaled rows, and again once they are swapped back.
    work.Z[l].swap(hev.scaled);
    hot.ztz_ready = false;
    resid_var = 1.0;
    unique_var = 1.0;
    try {
      draw_random_metropolis(l, data);
    } catch (...) {
      work.Z[l].swap(hev.scaled);
      hot.ztz_ready = false;
      resid_var = kept_resid;
      unique_var = kept_unique;
      throw;
    }
    work.Z[l].swap(hev.scaled);
    hot.ztz_ready = false;
    resid_var = kept_resid;
    unique_var = kept_unique;
    shift_residual(l, -1.0);
  }
}

void NormalHev::draw_cluster_variances() {
  const arma::uword J = n_clusters();
  const arma::Col<arma::uword>& cluster_of = row_clusters();
  const arma::uword n = work.r.n_elem;
  if (cluster_of.n_elem != n) {
    throw error_debug("The model has " + std::to_string(cluster_of.n_elem) + " rows; the sweep " +
                      std::to_string(n) + ".");
  }
  // The rows of each cluster and their number stay as they are while the
  // cluster table does.
  cluster_runs& runs = hev.runs;
  if (runs.index != &cluster_of || runs.begin.empty() || runs.begin.back() != n ||
      hev.count.n_elem != J) {
    build_runs(&cluster_of, runs);
    if (runs.top > J) {
      throw error_debug("A row of the model lies in cluster " + std::to_string(runs.top - 1) +
                        " of " + std::to_string(J) + ".");
    }
    hev.count.zeros(J);
    for (arma::uword i = 0; i < n; ++i) hev.count[cluster_of[i]] += 1.0;
  }
  hev.ss.zeros(J);
  const double* r = work.r.memptr();
  const double a = heterogeneity_index;
  const double b = common_var;
  if (work.o.empty()) {
    double* const sums[1] = {hev.ss.memptr()};
    accumulate_runs<1>(runs, sums, [r](const arma::uword& i, double* s) { s[0] += r[i] * r[i]; });
    for (arma::uword j = 0; j < J; ++j) {
      const double w =
          rng->rgamma(hev.count[j] / 2.0 + 1.0 / (2.0 * a), 2.0 * a / (a * hev.ss[j] + b));
      cluster_resid_var[j] = 1.0 / w;
    }
  } else {
    draw_cluster_variances_given_phantom();
  }

  const double Jd = static_cast<double>(J);
  double h = 0.0;
  double ell = 0.0;
  for (arma::uword j = 0; j < J; ++j) {
    h += 1.0 / cluster_resid_var[j];
    ell += std::log(cluster_resid_var[j]);
  }
  h /= Jd;
  ell /= Jd;
  common_var = rng->rgamma(Jd / (2.0 * a) + 1.0, 2.0 * a / (Jd * h));

  // The index's step, a gamma of shape J/2 - 1 (an approximation of its
  // conditional); D is the mean of t - log t - 1 with t = b / sigma^2_j.
  const double bn = common_var;
  const double D = std::log(std::exp(ell)) + bn / (1.0 / h) - std::log(bn) - 1.0;
  if (D > 0.0 && std::isfinite(D)) {
    heterogeneity_index = 1.0 / rng->rgamma(Jd / 2.0 - 1.0, 2.0 / (Jd * D));
  }
}

void NormalHev::draw_cluster_variances_given_phantom() {
  // Each cluster's loadings grow with its own sigma_j and its unique variance
  // is sigma^2_j (1 - share): given P each sigma^2_j is drawn from its own
  // conditional, whose prior is the gamma of 1 / sigma^2_j with shape 1 / (2a)
  // and rate b / (2a) (degrees of freedom n_j + 1 / a, prior sum b / a).
  const arma::uword J = n_clusters();
  const arma::Col<arma::uword>& cluster_of = row_clusters();
  const double* r = work.r.memptr();
  const double* o = work.o.memptr();
  hev.ro.zeros(J);
  double* const sums[2] = {hev.ss.memptr(), hev.ro.memptr()};
  accumulate_runs<2>(hev.runs, sums, [r, o](const arma::uword& i, double* s) {
    s[0] += r[i] * r[i];
    s[1] += r[i] * o[i];
  });
  const double a = heterogeneity_index;
  const double b = common_var;
  const double share = arma::accu(arma::abs(phantom_corr));
  if (hev.offset_scale.n_elem != J) hev.offset_scale.set_size(J);
  for (arma::uword j = 0; j < J; ++j) {
    // sigma_o: the sigma that formed the cluster's loadings and offset.
    double squares = 0.0;
    for (arma::uword k = 0; k < cluster_phantom_loadings.n_rows; ++k)
      squares += cluster_phantom_loadings(k, j) * cluster_phantom_loadings(k, j);
    const double sigma_o = share > 0.0 ? std::sqrt(squares / share) : 0.0;
    double& v = cluster_resid_var[j];
    if (!draw_variance_given_phantom(hev.ss[j], hev.ro[j], share, sigma_o, hev.count[j] + 1.0 / a,
                                     b / a, *rng, v)) {
      v = 1.0 / rng->rgamma(hev.count[j] / 2.0 + 1.0 / (2.0 * a), 2.0 * a / (a * hev.ss[j] + b));
    }
    // The factor that brings the cluster's offset to the drawn sigma_j.
    hev.offset_scale[j] = sigma_o > 0.0 ? std::sqrt(v) / sigma_o : 1.0;
  }
  double* offset = work.o.memptr();
  for (arma::uword i = 0; i < work.o.n_elem; ++i) offset[i] *= hev.offset_scale[cluster_of[i]];
  refresh_cluster_phantoms();
}

void NormalHev::impute_hev(arma::Mat<double>& data) {
  const arma::uword k = missing_rows.n_elem;
  if (k == 0) return;
  if (work.y.n_elem == 0 || missing_rows.max() >= work.y.n_elem) {
    throw error_debug("The imputation step has no working outcome for the model's missing rows.");
  }
  // Each missing value with its own cluster's variance, as drawn in this sweep.
  const arma::Col<arma::uword>& cluster_of = row_clusters();
  const bool phantoms = !phantom_columns.empty() && !phantom_columns[0].empty();
  const arma::Col<double>& s = phantoms ? cluster_unique_var : cluster_resid_var;
  const arma::uword J = n_clusters();
  if (hev.cluster_sd.n_elem != J) hev.cluster_sd.set_size(J);
  for (arma::uword j = 0; j < J; ++j) hev.cluster_sd[j] = std::sqrt(s[j]);
  if (hev.impute_sd.n_elem != k) hev.impute_sd.set_size(k);
  for (arma::uword i = 0; i < k; ++i) hev.impute_sd[i] = hev.cluster_sd[cluster_of[missing_rows[i]]];
  impute_outcome(data, hev.impute_sd.memptr(), false);
}

}  // namespace sem
}  // namespace velto
