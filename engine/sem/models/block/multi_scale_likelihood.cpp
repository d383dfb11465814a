// The location-scale block's likelihood: the row variances, the per-row
// densities and the summed forms.
//
// Sigma_r = D_r R D_r with D_r = diag(sqrt(S_r)), so with z_r = e_r / sqrt(S_r)
//   log N(e_r; 0, Sigma_r) = -(p/2) log 2pi - sum_j log sqrt(S_rj)
//                            - (1/2) log|R| - (1/2) z_r' R^-1 z_r,
// and over the rows the sum needs only Z'Z, the sums of log S and R: no
// factorisation per row.
#include <cmath>
#include <limits>
#include <string>

#include "core/error.hpp"
#include "sem/framework/cluster_sums.hpp"
#include "sem/framework/log_scale.hpp"
#include "sem/models/block/multi_scale.hpp"

namespace velto {
namespace sem {

namespace {

constexpr double log_2pi = 1.8378770664093453;

/// The upper Cholesky factor's inverse of a correlation matrix and log|R|.
void inverse_factor(const arma::Mat<double>& R, arma::Mat<double>& Uinv, double& log_det) {
  // This form of chol throws when R is not positive definite, so the log of the diagonal below is
  // defined.
  const arma::Mat<double> U = arma::chol(R);
  // The determinant is the squared product of U's diagonal. For a correlation of 0.6 the diagonal
  // is 1 and 0.8, so log|R| = 2 log 0.8 = log 0.64.
  log_det = 2.0 * arma::accu(arma::log(U.diag()));
  Uinv = arma::inv(arma::trimatu(U));
}

}  // namespace

// Computes exp(max(floor, sum_j c_j x_rj)) for each row. Member i must have a variance model, and
// `out` must have room for rows.n_rows values.
void MultiScale::scale_column(const arma::uword& i, const arma::Mat<double>& rows,
                              double* out) const {
  const LogScale& m = *log_scales[i];
  const arma::uword n = rows.n_rows;
  // The inline path only handles plain data columns with one coefficient each; computed predictors
  // or unequal counts go through the model's own variances().
  if (!m.predictor_computes.empty() || m.coefficients.n_elem != m.predictor_columns.n_elem) {
    const arma::Col<double> v = m.variances(rows);
    // Checked before the copy, because `out` has room for n values and no more.
    if (v.n_elem != n) throw error_debug("The variance model gives a variance per other rows.");
    std::copy(v.begin(), v.end(), out);
    return;
  }
  // `out` first accumulates the linear predictor and is then overwritten by its exponential, so it
  // must not overlap a predictor column.
  for (arma::uword r = 0; r < n; ++r) out[r] = 0.0;
  for (arma::uword j = 0; j < m.predictor_columns.n_elem; ++j) {
    // colptr below is followed by raw reads, so a column beyond the data must be refused first.
    if (m.predictor_columns[j] >= rows.n_cols)
      throw error_debug("Variance predictor column " + std::to_string(m.predictor_columns[j]) +
                        " is beyond the " + std::to_string(rows.n_cols) + " data columns.");
    const double c = m.coefficients[j];
    const double* v = rows.colptr(m.predictor_columns[j]);
    for (arma::uword r = 0; r < n; ++r) out[r] += v[r] * c;
  }
  const double floor = m.log_floor();
  // Neighbouring rows often share their log variance (an intercept-only model).
  double last_eta = std::numeric_limits<double>::quiet_NaN(), last = last_eta;
  for (arma::uword r = 0; r < n; ++r) {
    const double x = floor > out[r] ? floor : out[r];  // a NaN stays NaN
    // NaN compares unequal to everything, so the first row is always computed and a NaN row never
    // reuses an earlier result. Log variances 0, 0, 0.5 cost two exponentials and give 1, 1,
    // 1.6487.
    if (!(x == last_eta)) {
      last_eta = x;
      last = std::exp(x);
    }
    out[r] = last;
  }
}

// These are marginal variances without the conditional shares, as Sigma_r = D_r R D_r needs;
// multiplying by a share here would count the correlation twice.
arma::Mat<double> MultiScale::sigma2(const arma::Mat<double>& rows) const {
  arma::Mat<double> S(rows.n_rows, n_members);
  for (arma::uword i = 0; i < n_members; ++i) {
    if (log_scales[i] != nullptr) {
      scale_column(i, rows, S.memptr() + i * S.n_rows);
    } else {
      S.col(i).fill(variance_params[i].value);
    }
  }
  return S;
}

double MultiScale::log_mvnorm(const arma::Row<double>& x, const arma::Mat<double>& Sigma) {
  const arma::Mat<double> U = arma::chol(Sigma);
  const arma::Mat<double> V = arma::inv(arma::trimatu(U));
  const arma::Col<double> z = V.t() * x.t();
  const double k = static_cast<double>(x.n_elem);
  // V is the inverse of U, so its log diagonal enters with a plus sign and already equals -(1/2)
  // log|Sigma|. For x = 2 and Sigma = 4, V = 0.5 and z = 1, giving -0.6931 - 0.9189 - 0.5 =
  // -2.1121.
  return arma::accu(arma::log(V.diag())) - k * 0.5 * log_2pi - 0.5 * arma::dot(z, z);
}

arma::Col<double> MultiScale::log_likelihood(const arma::Mat<double>& E,
                                             const arma::Mat<double>& S,
                                             const arma::Mat<double>& R) {
  if (E.n_rows != S.n_rows || E.n_cols != S.n_cols || R.n_rows != E.n_cols)
    throw error_debug("The block's residuals, variances and correlations do not fit together.");
  arma::Mat<double> Uinv;
  double log_det = 0.0;
  inverse_factor(R, Uinv, log_det);
  // z_r R^-1 z_r' = |z_r U^-1|^2 with R = U'U.
  const arma::Mat<double> W = (E / arma::sqrt(S)) * Uinv;
  const double p = static_cast<double>(E.n_cols);
  // The first term is the same for every row; the other two vary with S and the residuals. One
  // member with e = 2, S = 4 and R = 1 has W = 1 and again gives -2.1121.
  arma::Col<double> ll = -0.5 * (p * log_2pi + log_det) - 0.5 * arma::sum(arma::log(S), 1) -
                         0.5 * arma::sum(arma::square(W), 1);
  return ll;
}

double MultiScale::state_ll(const arma::Mat<double>& ZtZ, const double& sum_log_s,
                            const arma::Mat<double>& Rinv, const double& log_det_R) const {
  const double n = static_cast<double>(E_.n_rows);
  const double p = static_cast<double>(n_members);
  // Both matrices are symmetric, so their elementwise dot product equals tr(R^-1 Z'Z), the sum of
  // all rows' quadratic forms. The row count comes from E_, which must be the one the sums were
  // built from.
  return -0.5 * (n * (p * log_2pi + log_det_R) + sum_log_s + arma::dot(Rinv, ZtZ));
}

// Results go to the arguments only; Z_, ZtZ_ and log_s_ stay as they are, so a candidate can be
// priced and dropped. The caller stores them once a step is settled, as scale_step does.
void MultiScale::column_sums(const arma::uword& k, const double* v, arma::Col<double>& z,
                             arma::Col<double>& g, double& log_s) const {
  const arma::uword n = E_.n_rows;
  if (z.n_elem != n) z.set_size(n);
  if (g.n_elem != n_members) g.set_size(n_members);
  const double* e = E_.memptr() + k * E_.n_rows;
  log_s = 0.0;
  for (arma::uword r = 0; r < n; ++r) {
    z[r] = e[r] / std::sqrt(v[r]);
    log_s += std::log(v[r]);
  }
  // Entry k pairs the new column with itself, since Z_ still holds the old one; the other entries
  // rely on Z_ being current.
  for (arma::uword j = 0; j < n_members; ++j)
    g[j] = Z_.n_rows == 0 ? 0.0 : j == k ? arma::dot(z, z) : arma::dot(z, Z_.col(j));
}

double MultiScale::sum_ll_scale(const arma::Mat<double>& E, const arma::Mat<double>& S,
                                const arma::Col<double>& v, const arma::uword& k) const {
  if (k >= n_members) throw error_debug("Member position beyond the block.");
  // The kept sums apply only while a draw is running and only to E_ and S_ themselves. The test is
  // by address, so an equal copy takes the full computation.
  const bool kept = state_ready_ && &E == &E_ && &S == &S_;
  if (!kept) {
    if (v.is_empty()) return arma::accu(log_likelihood(E, S, correlation));
    // The candidate column goes into a copy, leaving the caller's variances untouched.
    arma::Mat<double> local = S;
    if (v.n_elem != local.n_rows) throw error_debug("The variance column does not fit the rows.");
    local.col(k) = v;
    return arma::accu(log_likelihood(E, local, correlation));
  }
  const double current_log_s = arma::accu(log_s_);
  if (v.is_empty()) return state_ll(ZtZ_, current_log_s, Rinv_, log_det_R_);
  if (v.n_elem != E_.n_rows) throw error_debug("The variance column does not fit the rows.");
  double log_s = 0.0;
  column_sums(k, v.memptr(), z_col_, g_col_, log_s);
  // tr(R^-1 G) with row and column k of G replaced by g.
  double change = 0.0;
  for (arma::uword j = 0; j < n_members; ++j) {
    const double d = g_col_[j] - ZtZ_(k, j);
    // Replacing row and column k changes each off-diagonal entry twice and the diagonal once. With
    // two members correlated 0.6, R^-1 has 1.5625 and -0.9375; differences of -2 on the diagonal
    // and -1 off it change the trace by -3.125 + 1.875 = -1.25.
    change += (j == k ? 1.0 : 2.0) * Rinv_(k, j) * d;
  }
  const double n = static_cast<double>(E_.n_rows);
  const double p = static_cast<double>(n_members);
  // Member k's old log-variance sum is swapped for the new one, and the trace is the kept one plus
  // its change.
  return -0.5 * (n * (p * log_2pi + log_det_R_) + current_log_s - log_s_[k] + log_s +
                 arma::dot(Rinv_, ZtZ_) + change);
}

double MultiScale::compute_LL_node(const double&, const arma::Mat<double>& data) const {
  return logLiklihood(data);
}

arma::Col<double> MultiScale::compute_logLiklihood(const arma::Mat<double>& rows,
                                                   const int& level) const {
  // `rows` must already be the block's rows, one per unit, which is why the public overload passes
  // through block_rows first.
  arma::Col<double> ll = log_likelihood(compute_residual(rows), sigma2(rows), correlation);
  return estimator::sum_by_level(cluster, std::move(ll), own_level, level, "MultiScale");
}

arma::Col<double> MultiScale::logLiklihood(const arma::Mat<double>& data, const int& level) const {
  // A local buffer keeps this call from overwriting rows_buffer_, which draw may be reading its
  // rows from.
  arma::Mat<double> buffer;
  return compute_logLiklihood(block_rows(data, buffer), level);
}

double MultiScale::logLiklihood(const arma::Mat<double>& data) const {
  // Asking for the block's own level gives one value per block row, so each row enters the total
  // once.
  return arma::accu(logLiklihood(data, static_cast<int>(own_level)));
}

arma::Col<double> MultiScale::marginal_logLiklihood(const arma::Mat<double>& data) const {
  // Without cluster counts this is the plain likelihood per row; otherwise the result is NaN
  // throughout, with its length taken from the last count.
  if (cluster.counts.empty()) return logLiklihood(data, static_cast<int>(own_level));
  return arma::Col<double>(*cluster.counts.back(),
                           arma::fill::value(std::numeric_limits<double>::quiet_NaN()));
}

estimator::Outcome::likelihood_function MultiScale::likelihoodFunc(
    const estimator::likelihood_type& kind) const {
  // The refusal comes when the function is requested, not when it is later called.
  if (kind == estimator::likelihood_random)
    throw error_debug("MultiScale Does not have random effects.");
  // The returned function holds a bare pointer to this block and reads its current state on each
  // call, so it must not outlive the block.
  return [this](const arma::Mat<double>& data, const int& level) {
    return logLiklihood(data, level);
  };
}

}  // namespace sem
}  // namespace velto
