// One update of the location-scale block: each member's variance part in
// member order, then every correlation, each a random-walk Metropolis step
// over the block's joint likelihood with the correction of a proposal
// redrawn until admissible.
//
// The update keeps Z = E / sqrt(S), Z'Z, the column sums of log S, R^-1 and
// log|R| current, so no step passes over every row of every member.
#include <cmath>
#include <limits>

#include "core/error.hpp"
#include "core/random.hpp"
#include "sem/framework/log_scale.hpp"
#include "sem/models/block/multi_element_step.hpp"
#include "sem/models/block/multi_scale.hpp"

namespace velto {
namespace sem {

bool MultiScale::invert(const arma::Mat<double>& R, arma::Mat<double>& Rinv,
                        double& log_det) const {
  if (!arma::chol(chol_, R)) return false;
  log_det = 0.0;
  for (arma::uword j = 0; j < chol_.n_rows; ++j) log_det += 2.0 * std::log(chol_(j, j));
  return arma::inv_sympd(Rinv, R);
}

void MultiScale::start_state() const {
  const arma::uword n = E_.n_rows;
  if (Z_.n_rows != n || Z_.n_cols != n_members) Z_.set_size(n, n_members);
  if (log_s_.n_elem != n_members) log_s_.set_size(n_members);
  for (arma::uword j = 0; j < n_members; ++j) {
    const double* e = E_.memptr() + j * E_.n_rows;
    const double* s = S_.memptr() + j * S_.n_rows;
    double* z = Z_.memptr() + j * Z_.n_rows;
    if (log_scales[j] == nullptr) {
      // One variance for the column: no root or logarithm per row.
      const double v = variance_params[j].value;
      const double scale = 1.0 / std::sqrt(v);
      for (arma::uword r = 0; r < n; ++r) z[r] = e[r] * scale;
      log_s_[j] = static_cast<double>(n) * std::log(v);
      continue;
    }
    double sum = 0.0;
    for (arma::uword r = 0; r < n; ++r) {
      z[r] = e[r] / std::sqrt(s[r]);
      sum += std::log(s[r]);
    }
    log_s_[j] = sum;
  }
  if (ZtZ_.n_rows != n_members) ZtZ_.set_size(n_members, n_members);
  for (arma::uword a = 0; a < n_members; ++a)
    for (arma::uword b = 0; b <= a; ++b)
      ZtZ_(a, b) = ZtZ_(b, a) = Z_.n_rows == 0 ? 0.0 : arma::dot(Z_.col(a), Z_.col(b));
}

void MultiScale::draw(arma::Mat<double>& data) {
  const arma::Mat<double>& D = block_rows(data, rows_buffer_);
  const arma::uword n = D.n_rows;
  if (E_.n_rows != n || E_.n_cols != n_members) E_.set_size(n, n_members);
  if (S_.n_rows != n || S_.n_cols != n_members) S_.set_size(n, n_members);
  for (arma::uword i = 0; i < n_members; ++i) {
    arma::Col<double> column(E_.memptr() + i * E_.n_rows, n, false, true);
    members[i]->compute_residual(D, column);
    if (log_scales[i] != nullptr) {
      scale_column(i, D, S_.memptr() + i * S_.n_rows);
    } else {
      std::fill_n(S_.memptr() + i * S_.n_rows, n, variance_params[i].value);
    }
  }
  start_state();
  if (!invert(correlation, Rinv_, log_det_R_))
    throw std::runtime_error("chol(): decomposition failed");
  state_ready_ = true;

  for (arma::uword i = 0; i < n_members; ++i) {
    if (log_scales[i] != nullptr) {
      // A variance model always takes its step, also when the member's
      // common variance is fixed (an ordinal member's 1).
      scale_step(i, D);
      continue;
    }
    bool fixed = false;
    for (const arma::uword f : fixed_var_positions) fixed = fixed || f == i;
    if (!fixed) constant_step(i);
  }
  arma::uword q = n_members;
  for (arma::uword i = 0; i < n_members; ++i)
    for (arma::uword j = i + 1; j < n_members; ++j) correlation_step(i, j, tuners[q++]);
  state_ready_ = false;
  refresh_conditionals(Rinv_);
}

void MultiScale::constant_step(const arma::uword& i) {
  const double v = variance_params[i].value;
  const double n = static_cast<double>(E_.n_rows);
  // tr(R^-1 G) with row and column i of G scaled by sqrt(f), f = v / x.
  double off = 0.0;
  for (arma::uword j = 0; j < n_members; ++j)
    if (j != i) off += Rinv_(i, j) * ZtZ_(i, j);
  const double diag = Rinv_(i, i) * ZtZ_(i, i);
  const auto log_ratio = [&](const double& x) {
    const double f = v / x;
    const double change = 2.0 * off * (std::sqrt(f) - 1.0) + diag * (f - 1.0);
    return -0.5 * (n * (std::log(x) - std::log(v)) + change);
  };
  double x = v;
  tune_obj& record = tuners[i];
  if (!element_step(*rng, record, v, record.multiplier, admissible_interval{0.0, arma::datum::inf},
                    Multi::max_iter, log_ratio, x))
    return;
  const double root = std::sqrt(v / x);
  for (arma::uword j = 0; j < n_members; ++j) {
    const double factor = j == i ? root * root : root;
    ZtZ_(i, j) *= factor;
    if (j != i) ZtZ_(j, i) *= factor;
  }
  if (Z_.n_rows > 0) {
    Z_.col(i) *= root;
    S_.col(i).fill(x);
  }
  log_s_[i] = n * std::log(x);
  write_variance(i, x);
}

void MultiScale::scale_step(const arma::uword& i, const arma::Mat<double>& rows) {
  log_scales[i]->_draw_log_scale(E_, S_, correlation, rows);
  // The accepted coefficients' variances into the kept state.
  double* s = S_.memptr() + i * S_.n_rows;
  scale_column(i, rows, s);
  double log_s = 0.0;
  column_sums(i, s, z_col_, g_col_, log_s);
  if (Z_.n_rows > 0) Z_.col(i) = z_col_;
  for (arma::uword j = 0; j < n_members; ++j) ZtZ_(i, j) = ZtZ_(j, i) = g_col_[j];
  log_s_[i] = log_s;
  const arma::uword n = S_.n_rows;
  double mean = std::numeric_limits<double>::quiet_NaN();
  if (n > 0) {
    double sum = 0.0;
    for (arma::uword r = 0; r < n; ++r) sum += s[r];
    mean = sum / static_cast<double>(n);
  }
  write_variance(i, mean);
}

void MultiScale::correlation_step(const arma::uword& i, const arma::uword& j,
                                  tune_obj& record) {
  const double r0 = correlation(i, j);
  const admissible_interval admissible = geometry_.covariance(correlation, i, j);
  const double n = static_cast<double>(E_.n_rows);
  const double current_trace = arma::dot(Rinv_, ZtZ_);
  double candidate_log_det = 0.0;
  const auto log_ratio = [&](const double& x) {
    candidate_ = correlation;
    candidate_(i, j) = candidate_(j, i) = x;
    if (!invert(candidate_, candidate_inv_, candidate_log_det))
      return -std::numeric_limits<double>::infinity();
    return -0.5 * (n * (candidate_log_det - log_det_R_) +
                   arma::dot(candidate_inv_, ZtZ_) - current_trace);
  };
  double x = r0;
  if (!element_step(*rng, record, r0, record.multiplier, admissible, Multi::max_iter, log_ratio, x))
    return;
  correlation(i, j) = correlation(j, i) = x;
  Rinv_ = candidate_inv_;
  log_det_R_ = candidate_log_det;
}

}  // namespace sem
}  // namespace velto
