/*
 * Finds how far one element of a covariance or correlation matrix may move before the matrix stops
 * being positive definite, and the log probabilities of a normal proposal confined to that range.
 * Both interval methods first factor the matrix without the element's own rows, then solve against
 * that factor in scratch buffers held by the object, so one object cannot serve two threads at
 * once. The mass functions then turn such an interval into the proposal's correction.
 */
#include "sem/models/block/multi_element_step.hpp"

#include <algorithm>

#include "core/normal_tail.hpp"

namespace velto {
namespace sem {

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// NaN bounds fail both comparisons in contains(), so no candidate is ever inside.
admissible_interval empty_interval() { return {nan, nan}; }

void size_to(arma::Col<double>& v, arma::uword n) {
  if (v.n_elem != n) v.set_size(n);
}

}  // namespace

bool element_geometry::factor_rest(const arma::Mat<double>& M, arma::uword a, arma::uword b) {
  const arma::uword p = M.n_rows;
  if (rest_.n_elem != p) rest_.set_size(p);
  n_rest_ = 0;
  for (arma::uword k = 0; k < p; ++k)
    if (k != a && k != b) rest_[n_rest_++] = k;
  if (factor_.n_rows != p) factor_.set_size(p, p);
  const arma::uword n = n_rest_;
  for (arma::uword c = 0; c < n; ++c) {
    double d = M(rest_[c], rest_[c]);
    for (arma::uword k = 0; k < c; ++k) d -= factor_(c, k) * factor_(c, k);
    // Written as a negation so that a NaN pivot is refused along with zero and negative ones. The
    // scratch vectors may then be unsized, so callers must stop on false.
    if (!(d > 0.0)) return false;
    const double root = std::sqrt(d);
    factor_(c, c) = root;
    for (arma::uword r = c + 1; r < n; ++r) {
      double s = M(rest_[r], rest_[c]);
      for (arma::uword k = 0; k < c; ++k) s -= factor_(r, k) * factor_(c, k);
      factor_(r, c) = s / root;
    }
  }
  size_to(u_, p);
  size_to(v_, p);
  size_to(yu_, p);
  size_to(yv_, p);
  return true;
}

void element_geometry::forward(const arma::Col<double>& u, arma::Col<double>& y) const {
  for (arma::uword r = 0; r < n_rest_; ++r) {
    double s = u[r];
    for (arma::uword k = 0; k < r; ++k) s -= factor_(r, k) * y[k];
    y[r] = s / factor_(r, r);
  }
}

admissible_interval element_geometry::covariance(const arma::Mat<double>& M, arma::uword i,
                                                 arma::uword j) {
  if (!factor_rest(M, i, j)) return empty_interval();
  for (arma::uword r = 0; r < n_rest_; ++r) {
    u_[r] = M(rest_[r], i);
    v_[r] = M(rest_[r], j);
  }
  forward(u_, yu_);
  forward(v_, yv_);
  // Subtracting the solved columns leaves the variances of i and j given the rest, and t is the
  // centre of the interval; M(i, j) itself is never read. With one other row, unit variances and
  // correlations 0.6 and 0.8 to it, t = 0.48, cii = 0.64, cjj = 0.36 and h = 0.48, giving (0,
  // 0.96).
  double cii = M(i, i), cjj = M(j, j), t = 0.0;
  for (arma::uword r = 0; r < n_rest_; ++r) {
    cii -= yu_[r] * yu_[r];
    cjj -= yv_[r] * yv_[r];
    t += yu_[r] * yv_[r];
  }
  if (!(cii > 0.0) || !(cjj > 0.0)) return empty_interval();
  const double h = std::sqrt(cii * cjj);
  return {t - h, t + h};
}

admissible_interval element_geometry::variance(const arma::Mat<double>& M, arma::uword i,
                                               const arma::Col<double>& fixed) {
  if (!factor_rest(M, i, i)) return empty_interval();
  // Column i on the rest is a + u b, u = sqrt(x): a the free covariances, b
  // the fixed correlations times the other standard deviations.
  bool any_fixed = false;
  for (arma::uword r = 0; r < n_rest_; ++r) {
    const arma::uword k = rest_[r];
    if (std::isfinite(fixed[k])) {
      any_fixed = true;
      u_[r] = 0.0;
      v_[r] = fixed[k] * std::sqrt(M(k, k));
    } else {
      u_[r] = M(k, i);
      v_[r] = 0.0;
    }
  }
  forward(u_, yu_);
  double C = 0.0;
  for (arma::uword r = 0; r < n_rest_; ++r) C += yu_[r] * yu_[r];
  if (!any_fixed) return {C, inf};
  forward(v_, yv_);
  double A = 1.0, B = 0.0;
  for (arma::uword r = 0; r < n_rest_; ++r) {
    A -= yv_[r] * yv_[r];
    B += yu_[r] * yv_[r];
  }
  // A u^2 - 2 B u - C > 0 with u > 0; C >= 0.
  const double D = B * B + A * C;
  if (A > 0.0) {
    // The larger root, in the form without cancellation.
    const double root = B >= 0.0 ? (B + std::sqrt(D)) / A : C / (std::sqrt(D) - B);
    return {root * root, inf};
  }
  if (A < 0.0) {
    if (!(D > 0.0)) return empty_interval();
    // Dividing by a negative A swaps the order of the roots, and the quadratic is positive between
    // them. For A = -1, B = -2, C = 3, D is 1, the roots are 1 and 3, and x lies in (1, 9).
    const double small = (B + std::sqrt(D)) / A, large = (B - std::sqrt(D)) / A;
    if (!(large > 0.0)) return empty_interval();
    const double low = std::max(small, 0.0);
    return {low * low, large * large};
  }
  // With A = 0 the condition is linear, -2 B u > C, which no positive u meets unless B is
  // negative.
  if (B < 0.0) {
    const double root = C / (-2.0 * B);
    return {root * root, inf};
  }
  return empty_interval();
}

double log_admissible_mass(const double& mean, const double& scale,
                           const admissible_interval& admissible) {
  return detail::log_mass((admissible.lower - mean) / scale, (admissible.upper - mean) / scale);
}

namespace {

/// log Z(m) and log(1 - Z(m)), each accurate where it is small: 1 - Z from
/// the two tails outside the interval, Z from them while it is above 1/2.
void log_masses(const double& mean, const double& scale, const admissible_interval& admissible,
                double& log_z, double& log_miss) {
  const double a = (admissible.lower - mean) / scale, b = (admissible.upper - mean) / scale;
  const double below = detail::log_phi(a), above = detail::log_phi(-b);
  const double top = std::max(below, above);
  // Factoring out the larger tail keeps the sum from underflowing. When both tails are zero, below
  // - top would be NaN, so that case is taken first.
  log_miss = top == -inf ? -inf : top + std::log(std::exp(below - top) + std::exp(above - top));
  constexpr double log_half = -0.6931471805599453;
  if (log_miss < log_half) {
    log_z = std::log1p(-std::exp(log_miss));
  } else {
    log_z = detail::log_mass(a, b);
    log_miss = std::log1p(-std::exp(log_z));
  }
}

/// log g(m) = log(1 - (1 - Z)^(max_iter - 1)).
double log_chance(const double& log_miss, const std::int32_t& max_iter) {
  const double tested = static_cast<double>(max_iter) - 1.0;
  // expm1 keeps the digits when Z is tiny and the power is close to 1. With a miss chance of 0.5
  // and max_iter = 3, two tries count and the result is log(1 - 0.25) = log 0.75.
  return std::log(-std::expm1(tested * log_miss));
}

}  // namespace

double log_candidate_chance(const double& mean, const double& scale,
                            const admissible_interval& admissible, const std::int32_t& max_iter) {
  double log_z = 0.0, log_miss = 0.0;
  log_masses(mean, scale, admissible, log_z, log_miss);
  return log_chance(log_miss, max_iter);
}

double truncation_correction(const double& current, const double& candidate, const double& scale,
                             const admissible_interval& admissible, const std::int32_t& max_iter) {
  double z_c = 0.0, miss_c = 0.0, z_x = 0.0, miss_x = 0.0;
  log_masses(current, scale, admissible, z_c, miss_c);
  log_masses(candidate, scale, admissible, z_x, miss_x);
  // The normal density is symmetric in current and candidate, so it cancels and only these terms
  // remain.
  return z_c - z_x + log_chance(miss_x, max_iter) - log_chance(miss_c, max_iter);
}

}  // namespace sem
}  // namespace velto
