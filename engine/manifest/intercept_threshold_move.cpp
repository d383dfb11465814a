/*
 * Proposes and scores joint steps of an ordinal intercept and its thresholds. `start` derives a
 * first covariance from the category counts, and `propose` turns its Cholesky factor and fresh
 * noise into a step, returning the log Jacobian that belongs beside the difference of two
 * `ordinalLogLikelihood` values. `moveInformation` measures the curvature of that same target, and
 * `fit` inverts such a matrix into a new covariance. `start` has to come first, since `propose`
 * throws on a walk of another size.
 */
#include "manifest/intercept_threshold_move.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/densities.hpp"
#include "core/error.hpp"
#include "core/normal_tail.hpp"

namespace velto {
namespace manifest {

namespace {

// The standard normal density.
double density(const double& x) { return 0.3989422804014327 * std::exp(-0.5 * x * x); }

}  // namespace

void InterceptThresholdWalk::start(const arma::Col<double>& thresholds,
                                   const arma::Col<arma::uword>& codes) {
  const arma::uword T = thresholds.n_elem;
  if (T < 2)
    throw error_debug("A joint intercept and threshold move needs two or more thresholds, not " +
                      std::to_string(T) + ".");
  dim_ = T;
  // Cumulative shares p_k of the categories up to k, k = 0 ... T - 1.
  arma::Col<double> share(T + 1, arma::fill::zeros);
  double n = 0.0;
  for (const arma::uword c : codes) {
    // Skips `none` too, which is the largest unsigned value, so n counts only rows that lie in a
    // category.
    if (c > T) continue;
    share[c] += 1.0;
    n += 1.0;
  }
  // Without any category row this makes every p[k] 0.5 instead of dividing by zero.
  n = std::max(n, 1.0);
  arma::Col<double> p(T), a(T), f(T);
  double cumulative = 0.0;
  for (arma::uword k = 0; k < T; ++k) {
    // With n = 10 and an empty first category, p[0] becomes 0.5 / 10 = 0.05 rather than 0, whose
    // quantile is infinite.
    cumulative += share[k];
    // Half a row off either end keeps an empty side finite.
    p[k] = std::min(std::max(cumulative, 0.5), n - 0.5) / n;
    a[k] = iPhi(p[k], false);
    f[k] = density(a[k]);
  }
  // The cut points' quantile covariance p_j (1 - p_k) / (n f_j f_k), j <= k,
  // carried to theta: b0 = -a_0, z_k = log(a_k - a_{k-1}).
  arma::Mat<double> A(T, T);
  for (arma::uword j = 0; j < T; ++j)
    for (arma::uword k = j; k < T; ++k) A(j, k) = A(k, j) = p[j] * (1.0 - p[k]) / (n * f[j] * f[k]);
  arma::Mat<double> J(T, T, arma::fill::zeros);
  J(0, 0) = -1.0;
  for (arma::uword k = 1; k < T; ++k) {
    // An empty category gives two equal cut points; the floor keeps 1 / gap finite.
    const double gap = std::max(a[k] - a[k - 1], 1e-3);
    J(k, k) = 1.0 / gap;
    J(k, k - 1) = -1.0 / gap;
  }
  // Delta method: J holds the derivatives of theta by the cut points, so J A J' is the covariance
  // of theta to first order.
  covariance_ = J * A * J.t();
  covariance_ = 0.5 * (covariance_ + covariance_.t());
  if (!covariance_.is_finite() || !arma::chol(factor_, covariance_, "lower")) {
    // Fallback of independent steps with variance 1 / n. The elementwise root is the Cholesky
    // factor here because the matrix is diagonal.
    covariance_ = arma::diagmat(arma::Col<double>(T, arma::fill::value(1.0 / n)));
    factor_ = arma::sqrt(covariance_);
  }
  noise_.zeros(T);
}

double InterceptThresholdWalk::propose(Random& rng, const arma::Col<double>& thresholds,
                                       const double& scale, arma::Col<double>& proposal,
                                       double& shift) {
  if (!started(thresholds.n_elem) || proposal.n_elem != thresholds.n_elem)
    throw error_debug("The joint threshold walk is sized for " + std::to_string(dim_) +
                      " thresholds, not " + std::to_string(thresholds.n_elem) + ".");
  // Written as a negation so that NaN is rejected as well.
  if (!(scale > 0.0))
    throw error_debug("The threshold proposal needs a positive scale, not " +
                      std::to_string(scale) + ".");
  const double c = scale * 2.38 / std::sqrt(static_cast<double>(dim_));
  const double* t = thresholds.memptr();
  double* e = noise_.memptr();
  for (arma::uword k = 0; k < dim_; ++k) e[k] = rng.rnorm();
  double* p = proposal.memptr();
  p[0] = t[0];
  double log_q = 0.0;
  for (arma::uword k = 0; k < dim_; ++k) {
    // Row k of the lower factor times the noise.
    const double* row = factor_.memptr() + k;
    double step = 0.0;
    // Storage is by column, so a stride of `dim_` walks along row k; the sum stops at the diagonal
    // because the factor is lower triangular.
    for (arma::uword j = 0; j <= k; ++j) step += row[j * dim_] * e[j];
    step *= c;
    if (k == 0) {
      shift = step;
    } else {
      // Each gap is multiplied by a positive factor, so the order holds, and later thresholds move
      // along with earlier ones. From (0, 1, 3) with steps 0.1 and 0 the proposal is about (0,
      // 1.105, 3.105).
      p[k] = p[k - 1] + (t[k] - t[k - 1]) * std::exp(step);
      log_q += step;
    }
  }
  return log_q;
}

// The members are assigned only after both factorisations succeed, so a false return leaves the
// previous covariance and factor in use.
bool InterceptThresholdWalk::fit(const arma::Mat<double>& information) {
  if (information.n_rows != dim_ || information.n_cols != dim_ || !information.is_finite())
    return false;
  arma::Mat<double> root;
  if (!arma::chol(root, arma::symmatu(information))) return false;
  // `root` is upper triangular with R'R = information, hence the inverse is R^-1 times its
  // transpose.
  const arma::Mat<double> inverse = arma::inv(arma::trimatu(root));
  arma::Mat<double> next = inverse * inverse.t();
  next = 0.5 * (next + next.t());
  arma::Mat<double> factor;
  if (!next.is_finite() || !arma::chol(factor, next, "lower")) return false;
  covariance_ = next;
  factor_ = factor;
  return true;
}

double ordinalLogLikelihood(const arma::Col<double>& t, const double& shift,
                            const arma::Col<arma::uword>& codes, const arma::Col<double>& eta,
                            const double* x) {
  const arma::uword T = t.n_elem;
  const double* u = t.memptr();
  const arma::uword* c = codes.memptr();
  const double* m = eta.memptr();
  double sum = 0.0;
  for (arma::uword i = 0; i < codes.n_elem; ++i) {
    const arma::uword k = c[i];
    if (k > T) continue;
    const double mean = m[i] + shift * x[i];
    if (k == 0) {
      sum += detail::log_phi(u[0] - mean);
    } else if (k == T) {
      // The upper tail 1 - Phi(a) is taken as Phi(-a), which keeps its precision in logs when a is
      // large.
      sum += detail::log_phi(mean - u[T - 1]);
    } else {
      sum += detail::log_mass(u[k - 1] - mean, u[k] - mean);
    }
  }
  return sum;
}

// Needs strictly increasing thresholds, since it takes logs of their gaps. The target is evaluated
// 2 T^2 + 1 times, 19 for T = 3, each a pass over all rows.
arma::Mat<double> moveInformation(const arma::Col<double>& t, const arma::Col<arma::uword>& codes,
                                  const arma::Col<double>& eta, const double* x) {
  const arma::uword T = t.n_elem;
  arma::Col<double> theta(T, arma::fill::zeros);
  for (arma::uword k = 1; k < T; ++k) theta[k] = std::log(t[k] - t[k - 1]);
  arma::Col<double> u(T);
  const auto target = [&](const arma::Col<double>& at) {
    u[0] = t[0];
    double jacobian = 0.0;
    for (arma::uword k = 1; k < T; ++k) {
      u[k] = u[k - 1] + std::exp(at[k]);
      jacobian += at[k];
    }
    return ordinalLogLikelihood(u, at[0], codes, eta, x) + jacobian;
  };
  const double h = 1e-3;
  const double centre = target(theta);
  arma::Mat<double> H(T, T);
  arma::Col<double> at = theta;
  for (arma::uword i = 0; i < T; ++i) {
    at[i] = theta[i] + h;
    const double up = target(at);
    at[i] = theta[i] - h;
    const double down = target(at);
    at[i] = theta[i];
    // The sign is turned so that a peak of the target gives positive diagonal values, as `fit`
    // needs.
    H(i, i) = -(up - 2.0 * centre + down) / (h * h);
    for (arma::uword j = 0; j < i; ++j) {
      double sum = 0.0;
      for (const double si : {1.0, -1.0})
        for (const double sj : {1.0, -1.0}) {
          at[i] = theta[i] + si * h;
          at[j] = theta[j] + sj * h;
          sum += si * sj * target(at);
        }
      // Both coordinates return to theta before the next pair; otherwise later differences would
      // be taken around a shifted point.
      at[i] = theta[i];
      at[j] = theta[j];
      H(i, j) = H(j, i) = -sum / (4.0 * h * h);
    }
  }
  return H;
}

}  // namespace manifest
}  // namespace velto
