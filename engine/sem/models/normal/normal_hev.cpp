// The heterogeneous-variance normal model: construction, reported values,
// attachments, likelihoods and shared-parameter records.
#include "sem/models/normal/normal_hev.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "core/error.hpp"

namespace velto {
namespace sem {

const arma::Col<double> NormalHev::proportions{0.25, 0.5, 0.75};

namespace {

const double log_2pi = std::log(2.0 * arma::datum::pi);
const double minus_infinity = -std::numeric_limits<double>::infinity();

/// The cluster view, refused with fewer than six level-2 clusters: the
/// a-step draws a from 1 / Gamma(J/2 - 1, .), which has no finite mean for
/// J <= 4 and still reaches indices in the hundreds for J = 5.
const estimator::cluster& enough_clusters(const estimator::cluster& clusters,
                                          const bool& draw_resid) {
  // A view without counts reads as 0 clusters, so it is refused too when the variances are drawn.
  // With `draw_resid` false the number of clusters is not limited.
  const unsigned J = clusters.counts.empty() ? 0u : *clusters.counts[0];
  if (draw_resid && J < 6) {
    throw error("ERROR: Too few level-2 clusters (" + std::to_string(J) +
                ") for heterogeneous residual variances.\n"
                "       They need at least 6; remove the heterogeneous variance option from "
                "OPTIONS.");
  }
  // The same reference comes back, so the check can wrap the constructor argument and runs before
  // `WeightedCore` is built.
  return clusters;
}

// Entries of a q by q lower triangle with its diagonal: 3 gives 6, and 0 gives 0.
std::size_t n_triangle(const arma::uword& q) { return q * (q + 1) / 2; }

/// sign(c) * sqrt(|c| * scale).
double loading(const double& c, const double& scale) {
  // The squared loading is the share |c| of the variance `scale`, and the sign of c is kept: c =
  // -0.25 with scale 4 gives -1.
  const double size = std::sqrt(std::abs(c) * scale);
  return c > 0.0 ? size : (c < 0.0 ? -size : 0.0);
}

// The outer list may exist while its first entry is empty, so both are tested before the
// per-cluster phantom part is used.
bool own_phantoms(const RegressionCore& m) {
  return !m.phantom_columns.empty() && !m.phantom_columns[0].empty();
}

}  // namespace

// Every normal model takes these arguments and builds the virtual Outcome
// base from them itself, as the most-derived class must.
NormalHev::NormalHev(const Estimator* owner, const arma::Col<unsigned long long>& missing_rows,
                     const unsigned& outcome_column,
                     const estimator::index_column& predictor_columns,
                     const std::vector<estimator::compute>& predictor_computes,
                     const std::vector<estimator::index_column>& level_columns,
                     const std::vector<std::vector<estimator::compute>>& level_computes,
                     const std::vector<estimator::index_column>& phantom_columns,
                     const unsigned& n_levels, const unsigned& own_level,
                     const estimator::cluster& clusters, const int* priors,
                     const bool& draw_resid, const bool& has_intercept,
                     const std::vector<unsigned>& random_intercepts)
    : estimator::Outcome(owner, 0, estimator::index_column{outcome_column}, predictor_columns,
                         predictor_computes, level_columns, level_computes, phantom_columns,
                         n_levels, own_level, !missing_rows.is_empty()),
      WeightedCore(missing_rows, enough_clusters(clusters, draw_resid), priors, draw_resid,
                   has_intercept, random_intercepts) {
  const arma::uword J = this->clusters.counts.empty() ? 0 : *this->clusters.counts[0];
  // Each cluster starts at variance 1 with zero loadings, so the unique variance equals the
  // residual variance until `addStarts` or a refresh changes them.
  cluster_resid_var.ones(J);
  if (!phantom_columns.empty()) {
    cluster_phantom_loadings.zeros(phantom_columns[0].n_elem, J);
    cluster_unique_var = cluster_resid_var;
  }
}

// ---- variances and reported values ----------------------------------------------

arma::Col<double> NormalHev::residVar() const {
  // With phantoms of the model's own, the residual variance is what remains after their share is
  // taken out; otherwise it is the cluster's full variance.
  return own_phantoms(*this) ? cluster_unique_var : cluster_resid_var;
}

double NormalHev::residVar(const int& j) const {
  return own_phantoms(*this) ? cluster_unique_var[static_cast<arma::uword>(j)]
                             : cluster_resid_var[static_cast<arma::uword>(j)];
}

arma::Col<double> NormalHev::variance_summary() const {
  const arma::Col<double> v = residVar();
  if (v.is_empty()) throw error_debug("Incorrect proportion size.");
  const arma::Col<double> q = arma::quantile(v, proportions);
  if (q.n_elem != 3) throw error_debug("Incorrect proportion size.");
  // The order is lower quartile, median, mean, upper quartile; `params` copies the four values as
  // they stand.
  return {q[0], q[1], arma::mean(v), q[2]};
}

arma::Col<double> NormalHev::params() const {
  // The 1 is for `heterogeneity_index` and the 4 below for the variance summary. One level with a
  // 2 by 2 covariance and 3 coefficients gives 3 + 1 + 4 + 3 = 11 values, in that order.
  std::size_t count = 1;
  for (const auto& S : level_covariances) count += n_triangle(S.n_rows);
  arma::Col<double> out(count + 4 + beta.n_elem);
  arma::uword k = 0;
  for (const auto& S : level_covariances)
    for (arma::uword r = 0; r < S.n_rows; ++r)
      for (arma::uword c = 0; c <= r; ++c) out[k++] = S(r, c);
  out[k++] = heterogeneity_index;
  out.subvec(k, k + 3) = variance_summary();
  out.tail(beta.n_elem) = beta;
  return out;
}

unsigned NormalHev::n_estimated() const {
  // Held coefficients are left out of the count. Each cluster adds its own variance, unlike in
  // `params`, which reports only their summary: 3 coefficients, one level with 2 random effects
  // and 20 clusters give 3 + 3 + 20 = 26.
  std::size_t count = held_betas.is_empty() ? n_coefficients() : drawn_betas.n_elem;
  for (unsigned l = 0; l < n_levels; ++l) count += n_triangle(n_random(l));
  return static_cast<unsigned>(count + n_clusters());
}

arma::Mat<double> NormalHev::postDraw(const arma::Mat<double>& data) const {
  arma::Mat<double> values = RegressionCore::postDraw(data);
  // The last value is replaced only when the total is a number and both variance lists cover every
  // level; otherwise the base's values pass through unchanged.
  const bool summarised = !std::isnan(total_variance) && intercept_variances.size() >= n_levels &&
                          slope_variances.size() >= n_levels;
  // The common variance, not the mean that enters the total: the shares
  // need not add up to 1.
  if (summarised && values.n_elem > 0) values[values.n_elem - 1] = common_var / total_variance;
  return values;
}

void NormalHev::addStarts(const arma::Col<double>& starts) {
  // The base takes the starts first, because `resid_var` is read right after as the common
  // variance and as the start of every cluster.
  RegressionCore::addStarts(starts);
  common_var = resid_var;
  cluster_resid_var.fill(resid_var);
  if (phantom_columns.empty()) return;
  // The core's single loadings stay at zero because `compute_predicted` adds the per-cluster part
  // on top of the core's prediction; non-zero ones would count the phantoms twice.
  phantom_loadings.zeros(phantom_columns[0].n_elem);
  refresh_cluster_phantoms();
}

void NormalHev::addMulti(std::shared_ptr<Multi>) {
  // The script asks for this combination: a user error.
  throw error("ERROR: Cannot Set multivariate link in NormalHev variables.");
}

// ---- per-cluster phantom part -------------------------------------------------------

const arma::Col<arma::uword>& NormalHev::row_clusters() const {
  // Callers use the entries as indices into the per-cluster variances and loadings, so there must
  // be one per row, each below the number of clusters.
  if (clusters.parents.empty() || clusters.parents[0] == nullptr ||
      clusters.parents[0]->n_elem != static_cast<arma::uword>(clusters.n_units)) {
    throw error_debug("The cluster view gives no level-2 cluster of every row of the model.");
  }
  return *clusters.parents[0];
}

// Recomputes loadings and unique variances from `phantom_corr` and `cluster_resid_var`, and must
// run after either changes. It returns false when the phantoms take more than a cluster's whole
// variance.
bool NormalHev::refresh_cluster_phantoms() {
  const arma::uword n0 = phantom_corr.n_elem;
  if (cluster_phantom_loadings.n_rows != n0 || cluster_phantom_loadings.n_cols != n_clusters()) {
    cluster_phantom_loadings.zeros(n0, n_clusters());
  }
  if (cluster_unique_var.n_elem != n_clusters()) cluster_unique_var = cluster_resid_var;
  for (arma::uword j = 0; j < n_clusters(); ++j) {
    double left = cluster_resid_var[j];
    for (arma::uword k = 0; k < n0; ++k) {
      const double l = loading(phantom_corr[k], cluster_resid_var[j]);
      cluster_phantom_loadings(k, j) = l;
      // Each phantom removes |c| times the cluster's variance. With variance 2 and correlations
      // 0.5 and -0.3, the loadings are 1 and about -0.775, and 2 - 1 - 0.6 = 0.4 is left.
      left -= l * l;
    }
    cluster_unique_var[j] = left;
    // The loop ends at the first negative remainder, so the later clusters keep their former
    // values and the caller has to treat the state as invalid.
    if (left < 0.0) return false;
  }
  return true;
}

arma::Mat<double> NormalHev::compute_predicted(const arma::Mat<double>& data) const {
  // The core's single loadings are zero: its prediction holds no phantom part.
  arma::Mat<double> eta = RegressionCore::compute_predicted(data);
  if (!own_phantoms(*this)) return eta;
  const arma::Col<unsigned long long>& own = phantom_columns[0];
  const arma::Col<arma::uword>& cluster_of = row_clusters();
  // `data` must hold the model's own rows in the order of the cluster view, since row i takes the
  // loading of cluster `cluster_of[i]`.
  if (cluster_of.n_elem != data.n_rows || cluster_phantom_loadings.n_rows != own.n_elem) {
    throw error_debug("The per-cluster phantom part does not fit " + std::to_string(data.n_rows) +
                      " rows.");
  }
  for (arma::uword k = 0; k < own.n_elem; ++k) {
    const double* f = data.colptr(own[k]);
    for (arma::uword i = 0; i < data.n_rows; ++i)
      eta[i] += f[i] * cluster_phantom_loadings(k, cluster_of[i]);
  }
  return eta;
}

// ---- likelihoods ------------------------------------------------------------------------

arma::Col<double> NormalHev::cluster_logLiklihood(const arma::Mat<double>& rows,
                                                  const int& level) const {
  const arma::Col<double> e = compute_residual(rows);
  const arma::Col<arma::uword>& cluster_of = row_clusters();
  const arma::uword n = rows.n_rows;
  if (cluster_of.n_elem != n) {
    throw error_debug("The model has " + std::to_string(cluster_of.n_elem) + " rows; " +
                      std::to_string(n) + " were given.");
  }
  const arma::Col<double> v = residVar();
  arma::Col<double> ll(n);
  for (arma::uword i = 0; i < n; ++i) {
    // Each row uses the variance of its own cluster. For a residual of 2 and variance 4 the log
    // density is -0.5 (1.838 + 1.386) - 0.5 = -2.112.
    const double s = v[cluster_of[i]];
    ll[i] = -0.5 * (log_2pi + std::log(s)) - 0.5 * e[i] * e[i] / s;
  }
  if (level <= static_cast<int>(own_level)) return ll;

  // Position 0 is the level just above the model's own: with `own_level` 1, level 2 gives m = 0
  // and level 3 gives m = 1.
  const std::size_t m = static_cast<std::size_t>(level) - own_level - 1;
  if (m >= clusters.parents.size() || m >= clusters.counts.size() ||
      clusters.parents[m]->n_elem != n) {
    throw error_debug("Level " + std::to_string(level) + " lies above the levels of the model.");
  }
  // `parents[m]` maps rows straight to clusters of the requested level, so no level in between is
  // visited. A cluster without rows keeps the sum 0.
  const arma::Col<arma::uword>& upper = *clusters.parents[m];
  arma::Col<double> sums(*clusters.counts[m], arma::fill::zeros);
  for (arma::uword i = 0; i < n; ++i) sums[upper[i]] += ll[i];
  return sums;
}

arma::Col<double> NormalHev::logLiklihood(const arma::Mat<double>& data, const int& level) const {
  arma::Mat<double> buffer;
  return cluster_logLiklihood(model_rows(data, buffer), level);
}

double NormalHev::logLiklihood(const arma::Mat<double>& data) const {
  // Asking for the model's own level returns one value per row, which are then added up.
  return arma::accu(logLiklihood(data, static_cast<int>(own_level)));
}

double NormalHev::compute_LL_correlation(const double& value, const arma::Mat<double>& data) {
  // The refresh comes first because the likelihood reads the loadings and unique variances it
  // writes. Correlations that leave a negative variance get log-likelihood minus infinity, which
  // is probability zero.
  if (!refresh_cluster_phantoms()) return minus_infinity;
  // The value 0 skips the likelihood, but only after the refresh, so the loadings still match
  // `phantom_corr`.
  if (value == 0.0) return 0.0;
  return logLiklihood(data);
}

arma::Col<double> NormalHev::marginal_logLiklihood(const arma::Mat<double>& data) const {
  arma::Mat<double> buffer;
  const arma::Mat<double>& rows = model_rows(data, buffer);
  // Without random effects there is nothing to integrate out, so the row likelihoods are summed at
  // the highest level: with `own_level` 1 and one entry in `counts`, that is level 2.
  if (n_levels == 0) {
    return cluster_logLiklihood(rows, static_cast<int>(own_level + clusters.counts.size()));
  }
  if (n_levels > 1) {
    throw error_debug("A heterogeneous-variance model has one random-effect level, not " +
                      std::to_string(n_levels) + ".");
  }
  // Per level-2 cluster j: V = s_j I + Z_j S Z_j', by the determinant lemma
  // and the Woodbury identity over the cluster's q random effects.
  const arma::uword q = n_random(0);
  const arma::uword n = rows.n_rows;
  // Data columns come first and computed terms after them; the columns of `random_effects[0]` and
  // of the covariance must follow the same order.
  arma::Mat<double> Z(n, q);
  for (arma::uword k = 0; k < level_columns[0].n_elem; ++k) Z.col(k) = rows.col(level_columns[0][k]);
  for (std::size_t t = 0; t < level_computes[0].size(); ++t) {
    const arma::Col<double> x = level_computes[0][t]->eval(rows);
    if (x.n_elem != n) throw error_debug("A computed random-effect term does not fit the rows.");
    Z.col(level_columns[0].n_elem + t) = x;
  }
  // The residual with the random effects' part added back.
  arma::Col<double> e = compute_residual(rows);
  const arma::Col<arma::uword>& cluster_of = row_clusters();
  // The marginal form carries the random effects in V, so they must not also be subtracted from
  // the residual.
  for (arma::uword i = 0; i < n; ++i)
    for (arma::uword k = 0; k < q; ++k) e[i] += Z(i, k) * random_effects[0](cluster_of[i], k);

  // `arma::chol` gives the upper factor, so S = R'R. It throws when S is not positive definite.
  const arma::Mat<double> R = q > 0 ? arma::Mat<double>(arma::chol(Sigma_s(0))) : arma::Mat<double>();
  arma::Col<double> out(n_clusters());
  for (arma::uword j = 0; j < n_clusters(); ++j) {
    const arma::uvec members = clusters.sel(0, static_cast<int>(j));
    const double s = residVar(static_cast<int>(j));
    const arma::Col<double> ej = e.elem(members);
    const double nj = static_cast<double>(members.n_elem);
    double log_det = nj * std::log(s);
    double quadratic = arma::dot(ej, ej) / s;
    if (q > 0) {
      const arma::Mat<double> Zj = Z.rows(members);
      // A is q by q, so the cluster's full covariance, with one row per member, is not formed or
      // factored; det V = s^n_j det A.
      const arma::Mat<double> A = arma::eye(q, q) + R * Zj.t() * Zj * R.t() / s;
      const arma::Mat<double> C = arma::chol(A, "lower");
      log_det += 2.0 * arma::accu(arma::log(C.diag()));
      const arma::Col<double> t = arma::solve(arma::trimatl(C), arma::Col<double>(R * Zj.t() * ej / s));
      // By the Woodbury identity e'V^-1 e = e'e / s - t't. For two rows with Z = 1, S = 1, s = 1
      // and residuals (1, 1), A is 3, the log determinant is log 3 and the quadratic form is 2 -
      // 4/3 = 2/3.
      quadratic -= arma::dot(t, t);
    }
    out[j] = -0.5 * (nj * log_2pi + log_det + quadratic);
  }
  return out;
}

double NormalHev::residVarAR(const double&, const arma::Mat<double>&) const {
  // One value cannot stand for a variance per cluster, so the request is refused as a user error
  // rather than as `error_debug`.
  throw error("ERROR: Constraint of variance with HEV is not possible.");
}

// ---- shared parameters --------------------------------------------------------------

double NormalHev::betaCovB(const arma::Mat<double>& data, const unsigned& index) const {
  // The proposal takes a single variance, read from cluster 0, so the check has to come before
  // that read.
  if (n_clusters() == 0) throw error_debug("The model has no level-2 clusters.");
  return coefficient_proposal(data, index, residVar(0));
}

estimator::constraint NormalHev::constraint(const parameter_type& kind, const unsigned& index,
                                            const unsigned& second) {
  // Refused before the core's helper is asked, so this message is the one the user sees for a
  // variance constraint.
  if (kind == param_residual_variance) {
    throw error("ERROR: Cannot Set Variance constraints with heterogenous variances.");
  }
  estimator::constraint out =
      shared_constraint(kind, index, second, "Unrecognized constraint for Normal Hev model.");
  if (kind == param_loading && second <= own_level) {
    // The first likelihood of the record is replaced so that each evaluation refreshes the
    // per-cluster loadings. The callable holds `this`, so the record must not be used after the
    // model is gone.
    out.funcs.front() = [this](const double& value, const arma::Mat<double>& data) {
      return compute_LL_correlation(value, data);
    };
  }
  return out;
}

}  // namespace sem
}  // namespace velto
