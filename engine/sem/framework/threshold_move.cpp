#include "sem/framework/threshold_move.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/densities.hpp"
#include "core/error.hpp"
#include "core/normal_tail.hpp"
#include "core/random.hpp"

namespace velto {
namespace sem {
namespace threshold_move {

namespace {

void check_thresholds(const arma::Col<double>& thresholds) {
  if (thresholds.n_elem < 2) {
    throw error_debug("A threshold move needs two or more thresholds, not " +
                      std::to_string(thresholds.n_elem) + ".");
  }
}

// What every reader of `Units` needs: categories and means, SDs and column
// of one length, a positive common SD where no per-unit SDs are given.
void check_units(const Units& units) {
  if (units.category == nullptr || units.eta == nullptr) {
    throw error_debug("A threshold target needs the units' categories and means.");
  }
  const arma::uword n = units.category->n_elem;
  if (units.eta->n_elem != n || (units.sds != nullptr && units.sds->n_elem != n) ||
      (units.column != nullptr && units.column->n_elem != n)) {
    throw error_debug("The threshold target's means, SDs or column do not match its " +
                      std::to_string(n) + " units.");
  }
  if (units.sds == nullptr && !(units.sd > 0.0)) {
    throw error_debug("The latent responses need a positive SD, not " + std::to_string(units.sd) +
                      ".");
  }
}

void check_units(const arma::Col<double>& current, const arma::Col<double>& proposal,
                 const arma::Col<arma::uword>& category, const arma::Col<double>& eta) {
  check_thresholds(current);
  if (proposal.n_elem != current.n_elem) {
    throw error_debug("The proposal has " + std::to_string(proposal.n_elem) +
                      " thresholds; the current thresholds are " +
                      std::to_string(current.n_elem) + ".");
  }
  if (eta.n_elem != category.n_elem) {
    throw error_debug("The threshold move has " + std::to_string(eta.n_elem) + " means for " +
                      std::to_string(category.n_elem) + " units.");
  }
}

// log P(category c | thresholds t, mean eta, SD s) less the same under u,
// for one unit; c is 1 ... T (category 0 adds nothing).
double unit_term(const double* t, const double* u, const arma::uword& T, const arma::uword& c,
                 const double& eta, const double& s) {
  if (c == T) {
    return detail::log_phi((eta - t[T - 1]) / s) - detail::log_phi((eta - u[T - 1]) / s);
  }
  return detail::log_mass((t[c - 1] - eta) / s, (t[c] - eta) / s) -
         detail::log_mass((u[c - 1] - eta) / s, (u[c] - eta) / s);
}

template <class Sd>
double sum_terms(const arma::Col<double>& current, const arma::Col<double>& proposal,
                 const arma::Col<arma::uword>& category, const arma::Col<double>& eta,
                 const Sd& sd_of) {
  const arma::uword T = current.n_elem;
  const double* t = current.memptr();
  const double* p = proposal.memptr();
  const arma::uword* c = category.memptr();
  const double* m = eta.memptr();
  double sum = 0.0;
  for (arma::uword i = 0; i < category.n_elem; ++i) {
    if (c[i] == 0) continue;
    if (c[i] > T) {
      throw error_debug("Unit " + std::to_string(i) + " lies in category " +
                        std::to_string(c[i]) + " of a variable with " + std::to_string(T + 1) +
                        " categories.");
    }
    sum += unit_term(p, t, T, c[i], m[i], sd_of(i));
  }
  return sum;
}

}  // namespace

double log_ratio(const arma::Col<double>& current, const arma::Col<double>& proposal,
                 const arma::Col<arma::uword>& category, const arma::Col<double>& eta,
                 const double& sd) {
  check_units(current, proposal, category, eta);
  if (!(sd > 0.0)) {
    throw error_debug("The latent responses need a positive SD, not " + std::to_string(sd) + ".");
  }
  return sum_terms(current, proposal, category, eta, [&sd](const arma::uword&) { return sd; });
}

double log_ratio(const arma::Col<double>& current, const arma::Col<double>& proposal,
                 const arma::Col<arma::uword>& category, const arma::Col<double>& eta,
                 const arma::Col<double>& sd) {
  check_units(current, proposal, category, eta);
  if (sd.n_elem != category.n_elem) {
    throw error_debug("The threshold move has " + std::to_string(sd.n_elem) + " SDs for " +
                      std::to_string(category.n_elem) + " units.");
  }
  const double* s = sd.memptr();
  return sum_terms(current, proposal, category, eta, [s](const arma::uword& i) { return s[i]; });
}

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// log Q(z), Q the standard normal upper tail; Q(-inf) = 1, Q(inf) = 0.
double log_upper(const double& z) { return z == inf ? -inf : detail::log_phi(-z); }

// Q(z).
double upper(const double& z) { return z == inf ? 0.0 : 0.5 * std::erfc(z * 0.7071067811865476); }

// z with log Q(z) = lq, for any lq <= 0.
double from_log_upper(const double& lq) {
  if (lq < -0.6931471805599453) return detail::upper_quantile_log(lq);
  if (lq >= 0.0) return -inf;
  // Q(z) >= 1/2: z = -z'' with Q(z'') = 1 - Q(z).
  return -detail::upper_quantile_log(lq > -0.6931471805599453 ? std::log(-std::expm1(lq))
                                                              : lq);
}

// log(1 - exp(a)) for a <= 0, accurate at both ends.
double log1mexp(const double& a) {
  return a > -0.6931471805599453 ? std::log(-std::expm1(a)) : std::log1p(-std::exp(a));
}

// log(exp(a) + exp(b)).
double log_add(double a, double b) {
  if (a < b) std::swap(a, b);
  if (b == -inf) return a;
  return a + std::log1p(std::exp(b - a));
}

// z on the standard scale carried from (a, b] to (a2, b2], for an interval
// not below the mean: the share p of the interval's mass above z, taken in
// logs of upper-tail probabilities, so that a value deep in a far tail keeps
// its position where probabilities underflow.
double carry_upper(const double& z, const double& a, const double& b, const double& a2,
                   const double& b2) {
  if (a <= 3.0 && a2 <= 3.0) {
    // Both intervals reach within 3 SDs of the mean: their masses are
    // large enough for plain probabilities, at a third of the cost.
    const double qa = upper(a), qb = upper(b), qz = upper(std::min(b, std::max(a, z)));
    const double p = std::min(1.0, std::max(0.0, (qz - qb) / (qa - qb)));
    const double qa2 = upper(a2), qb2 = upper(b2);
    const double q = qb2 + p * (qa2 - qb2);
    const double x = q <= 0.0 ? inf : q >= 1.0 ? -inf : -iPhi(q, false);
    return std::min(b2, std::max(a2, x));
  }
  const double la = log_upper(a), lb = log_upper(b);
  const double lz = log_upper(std::min(b, std::max(a, z)));
  // p = (Q(z) - Q(b)) / (Q(a) - Q(b)).
  const double log_p =
      std::min(0.0, (lz - la) + log1mexp(std::min(0.0, lb - lz)) - log1mexp(lb - la));
  const double la2 = log_upper(a2), lb2 = log_upper(b2);
  // Q(z') = Q(b2) + p (Q(a2) - Q(b2)).
  const double x = from_log_upper(la2 + log_add(lb2 - la2, log_p + log1mexp(lb2 - la2)));
  return std::min(b2, std::max(a2, x));
}

// The same for any interval: one lying below the mean is carried on its
// mirror image.
double carry_one(const double& z, const double& a, const double& b, const double& a2,
                 const double& b2) {
  const bool below = a == -inf || (b != inf && a + b < 0.0);
  if (!below) return carry_upper(z, a, b, a2, b2);
  return -carry_upper(-z, -b, -a, -b2, -a2);
}

// Unit i's mean before the move is before(i), after it after(i).
template <class Sd, class Before, class After>
void carry_with(const arma::Col<double>& current, const arma::Col<double>& proposal,
                const arma::Col<arma::uword>& category, const arma::Col<double>& eta,
                const Sd& sd_of, const Before& before, const After& after,
                arma::Col<double>& values) {
  check_units(current, proposal, category, eta);
  if (values.n_elem != category.n_elem) {
    throw error_debug("The threshold move carries " + std::to_string(values.n_elem) +
                      " latent values for " + std::to_string(category.n_elem) + " units.");
  }
  const arma::uword T = current.n_elem;
  const double* t = current.memptr();
  const double* p = proposal.memptr();
  const arma::uword* c = category.memptr();
  double* y = values.memptr();
  for (arma::uword i = 0; i < category.n_elem; ++i) {
    const arma::uword k = c[i];
    if (k > T) {
      throw error_debug("Unit " + std::to_string(i) + " lies in category " + std::to_string(k) +
                        " of a variable with " + std::to_string(T + 1) + " categories.");
    }
    const double m = before(i), m2 = after(i);
    // Below the fixed t_0 the interval moves only with the mean.
    if (k == 0 && m == m2) continue;
    const double s = sd_of(i);
    const double lower = k == 0 ? -inf : (t[k - 1] - m) / s;
    const double lower2 = k == 0 ? -inf : (p[k - 1] - m2) / s;
    const double upper = k == T ? inf : (t[k] - m) / s;
    const double upper2 = k == T ? inf : (p[k] - m2) / s;
    const double z = carry_one((y[i] - m) / s, lower, upper, lower2, upper2);
    y[i] = m2 + s * z;
  }
}

template <class Sd>
void carry_with(const arma::Col<double>& current, const arma::Col<double>& proposal,
                const arma::Col<arma::uword>& category, const arma::Col<double>& eta,
                const Sd& sd_of, arma::Col<double>& values) {
  const double* m = eta.memptr();
  const auto mean = [m](const arma::uword& i) { return m[i]; };
  carry_with(current, proposal, category, eta, sd_of, mean, mean, values);
}

}  // namespace

void carry(const arma::Col<double>& current, const arma::Col<double>& proposal,
           const arma::Col<arma::uword>& category, const arma::Col<double>& eta, const double& sd,
           arma::Col<double>& values) {
  if (!(sd > 0.0)) {
    throw error_debug("The latent responses need a positive SD, not " + std::to_string(sd) + ".");
  }
  carry_with(current, proposal, category, eta, [&sd](const arma::uword&) { return sd; }, values);
}

void carry(const arma::Col<double>& current, const arma::Col<double>& proposal,
           const arma::Col<arma::uword>& category, const arma::Col<double>& eta,
           const arma::Col<double>& sd, arma::Col<double>& values) {
  if (sd.n_elem != category.n_elem) {
    throw error_debug("The threshold move has " + std::to_string(sd.n_elem) + " SDs for " +
                      std::to_string(category.n_elem) + " units.");
  }
  const double* s = sd.memptr();
  carry_with(current, proposal, category, eta, [s](const arma::uword& i) { return s[i]; },
             values);
}

void carry(const arma::Col<double>& current, const double& shift_from,
           const arma::Col<double>& proposal, const double& shift_to, const Units& units,
           arma::Col<double>& values) {
  check_units(units);
  const double* m = units.eta->memptr();
  const double* x = units.column != nullptr ? units.column->memptr() : nullptr;
  const auto mean_at = [m, x](const double& d) {
    return [m, x, d](const arma::uword& i) { return m[i] + d * (x != nullptr ? x[i] : 1.0); };
  };
  const double sd = units.sd;
  const double* s = units.sds != nullptr ? units.sds->memptr() : nullptr;
  const auto sd_of = [s, sd](const arma::uword& i) { return s != nullptr ? s[i] : sd; };
  carry_with(current, proposal, *units.category, *units.eta, sd_of, mean_at(shift_from),
             mean_at(shift_to), values);
}

namespace {

constexpr double log_root_2pi = 0.9189385332046727;
constexpr double inv_root_2pi = 0.3989422804014327;
constexpr double root_half = 0.7071067811865476;

void check_target(const arma::Col<double>& thresholds, const arma::uword& free,
                  const Units& units) {
  check_units(units);
  if (thresholds.n_elem != free + 1) {
    throw error_debug("The threshold move is sized for " + std::to_string(free + 1) +
                      " thresholds, not " + std::to_string(thresholds.n_elem) + ".");
  }
}

}  // namespace

void Langevin::start(const arma::Col<double>& thresholds, const bool& shifted,
                     tune_obj* tuning) {
  check_thresholds(thresholds);
  if (tuning != nullptr) {
    tuning->upper = 0.8;
    tuning->lower = 0.3;
    tuning->target = 0.57;
  }
  free_ = thresholds.n_elem - 1;
  shifted_ = shifted;
  dim_ = free_ + (shifted ? 1 : 0);
  ready_ = false;
  due_ = false;
  takes_ = 0;
  covariance_.eye(dim_, dim_);
  factor_.eye(dim_, dim_);
  precision_.eye(dim_, dim_);
  theta_.zeros(dim_);
  proposal_.zeros(dim_);
  gradient_.zeros(dim_);
  gradient2_.zeros(dim_);
  drift_.zeros(dim_);
  noise_.zeros(dim_);
  rest_.zeros(dim_);
  grad_t_.zeros(free_ + 1);
  t_.zeros(free_ + 1);
}

void Langevin::set_theta(const arma::Col<double>& thresholds, double* theta) const {
  const double* t = thresholds.memptr();
  const arma::uword o = shifted_ ? 1 : 0;
  if (shifted_) theta[0] = 0.0;
  for (arma::uword k = 0; k < free_; ++k) theta[o + k] = std::log(t[k + 1] - t[k]);
}

double Langevin::log_target(const arma::Col<double>& thresholds, const double* theta,
                            const Units& units, double* gradient) {
  check_target(thresholds, free_, units);
  const arma::uword T = free_ + 1;
  const arma::uword o = shifted_ ? 1 : 0;
  const double d = shifted_ ? theta[0] : 0.0;
  double* t = t_.memptr();
  t[0] = thresholds[0];
  double target = 0.0;
  for (arma::uword k = 0; k < free_; ++k) {
    t[k + 1] = t[k] + std::exp(theta[o + k]);
    target += theta[o + k];  // the Jacobian of z
  }
  double* gt = grad_t_.memptr();
  for (arma::uword k = 0; k < T; ++k) gt[k] = 0.0;
  double gd = 0.0;
  const arma::uword* c = units.category->memptr();
  const double* m = units.eta->memptr();
  const double* sds = units.sds != nullptr ? units.sds->memptr() : nullptr;
  const double* x = units.column != nullptr ? units.column->memptr() : nullptr;
  const arma::uword n = units.category->n_elem;
  for (arma::uword i = 0; i < n; ++i) {
    const arma::uword k = c[i];
    if (k > T) {
      throw error_debug("Unit " + std::to_string(i) + " lies in category " + std::to_string(k) +
                        " of a variable with " + std::to_string(T + 1) + " categories.");
    }
    const double xi = x != nullptr ? x[i] : 1.0;
    const double mean = m[i] + d * xi;
    const double s = sds != nullptr ? sds[i] : units.sd;
    // The unit's mass between a and b and its derivatives in a and b.
    // Where the mass is not small it is taken directly (two erfc, one log);
    // in a far tail in logs, which stays finite.
    double log_p = 0.0, ga = 0.0, gb = 0.0;
    const double a = k == 0 ? -inf : (t[k - 1] - mean) / s;
    const double b = k == T ? inf : (t[k] - mean) / s;
    const double pa = k == 0 ? 0.0 : std::exp(-0.5 * a * a) * inv_root_2pi;
    const double pb = k == T ? 0.0 : std::exp(-0.5 * b * b) * inv_root_2pi;
    double mass = 0.0;
    if (k == 0) {
      mass = b > -5.0 ? 0.5 * std::erfc(-b * root_half) : 0.0;
    } else if (k == T) {
      mass = a < 5.0 ? 0.5 * std::erfc(a * root_half) : 0.0;
    } else if (a + b < 0.0) {
      mass = b > -5.0 ? 0.5 * (std::erfc(-b * root_half) - std::erfc(-a * root_half)) : 0.0;
    } else {
      mass = a < 5.0 ? 0.5 * (std::erfc(a * root_half) - std::erfc(b * root_half)) : 0.0;
    }
    if (mass > 1e-8) {
      log_p = std::log(mass);
      ga = -pa / (s * mass);
      gb = pb / (s * mass);
    } else {
      log_p = k == 0 ? detail::log_phi(b) : k == T ? detail::log_phi(-a) : detail::log_mass(a, b);
      if (k != 0) ga = -std::exp(-0.5 * a * a - log_root_2pi - log_p) / s;
      if (k != T) gb = std::exp(-0.5 * b * b - log_root_2pi - log_p) / s;
    }
    target += log_p;
    if (k >= 1 && k < T) gt[k] += gb;
    if (k >= 2) gt[k - 1] += ga;
    gd -= xi * (ga + gb);
  }
  // dt_k / dz_j = exp(z_j) for j <= k: the gradient in z sums the later ones.
  double tail = 0.0;
  for (arma::uword k = free_; k >= 1; --k) {
    tail += gt[k];
    gradient[o + k - 1] = (t[k] - t[k - 1]) * tail + 1.0;
  }
  if (shifted_) {
    const double b = units.coefficient + d;
    target -= 0.5 * units.precision * b * b;
    gradient[0] = gd - units.precision * b;
  }
  return std::isfinite(target) ? target : -std::numeric_limits<double>::infinity();
}

void Langevin::adapt(const arma::Col<double>& thresholds, const Units& units) {
  if (!started(thresholds.n_elem, shifted_)) {
    throw error_debug("The threshold move is sized for " + std::to_string(free_ + 1) +
                      " thresholds, not " + std::to_string(thresholds.n_elem) + ".");
  }
  set_theta(thresholds, theta_.memptr());
  arma::Mat<double> curvature(dim_, dim_);
  const double step = 1e-5;
  for (arma::uword j = 0; j < dim_; ++j) {
    arma::Col<double> up = theta_, down = theta_;
    up[j] += step;
    down[j] -= step;
    log_target(thresholds, up.memptr(), units, gradient_.memptr());
    log_target(thresholds, down.memptr(), units, gradient2_.memptr());
    curvature.col(j) = -(gradient_ - gradient2_) / (2.0 * step);
  }
  curvature = 0.5 * (curvature + curvature.t());
  // Half the new curvature and half the earlier ones' mean (the one of the
  // chain's first move dropped), so that the kernel settles as the tuning
  // points pass and the start's weight fades.
  if (curvature.is_finite()) {
    if (takes_ >= 1) {
      curvature_sum_ = takes_ == 1 ? curvature : 0.5 * (curvature_sum_ + curvature);
      curvature = curvature_sum_;
    }
    ++takes_;
  }
  arma::Mat<double> covariance, factor;
  bool taken = curvature.is_finite() && arma::inv_sympd(covariance, curvature) &&
               arma::chol(factor, covariance, "lower");
  if (!taken) {
    // Not concave here: each coordinate on its own curvature's scale.
    curvature = arma::diagmat(curvature);
    for (arma::uword j = 0; j < dim_; ++j) {
      const double q = curvature(j, j);
      if (!(q > 0.0) || !std::isfinite(q)) curvature(j, j) = 1.0;
    }
    covariance = arma::inv(curvature);
    factor = arma::sqrt(covariance);
  }
  precision_ = curvature;
  covariance_ = covariance;
  factor_ = factor;
  ready_ = true;
  due_ = false;
}

int Langevin::move(Random& rng, const double& scale, arma::Col<double>& thresholds,
                   const Units& units, double& shift, const int& steps) {
  shift = 0.0;
  if (!started(thresholds.n_elem, shifted_)) {
    throw error_debug("The threshold move is sized for " + std::to_string(free_ + 1) +
                      " thresholds, not " + std::to_string(thresholds.n_elem) + ".");
  }
  if (!(scale > 0.0)) {
    throw error_debug("The threshold proposal needs a positive scale, not " +
                      std::to_string(scale) + ".");
  }
  if (!ready_ || due_) adapt(thresholds, units);
  double* theta = theta_.memptr();
  set_theta(thresholds, theta);
  double current = log_target(thresholds, theta, units, gradient_.memptr());
  if (!std::isfinite(current)) return 0;
  // The reader's term at the chain's values, then at each proposal.
  double outside = units.reader != nullptr ? units.reader->log_likelihood(thresholds, 0.0) : 0.0;
  const double h = scale * 1.65 / std::pow(static_cast<double>(dim_), 1.0 / 6.0);
  const double half = 0.5 * h * h;
  const double* M = covariance_.memptr();
  const double* L = factor_.memptr();
  const double* Q = precision_.memptr();
  double* e = noise_.memptr();
  double* p = proposal_.memptr();
  double* r = rest_.memptr();
  int accepted = 0;
  // Each step starts where the last ended: theta (the shift so far and the
  // log increments) with its target and gradient, one pass per step.
  for (int step = 0; step < steps; ++step) {
    const double* g = gradient_.memptr();
    double forward = 0.0;
    for (arma::uword k = 0; k < dim_; ++k) {
      e[k] = rng.rnorm();
      forward += e[k] * e[k];
    }
    for (arma::uword k = 0; k < dim_; ++k) {
      double drift = 0.0, noise = 0.0;
      for (arma::uword j = 0; j < dim_; ++j) drift += M[k + j * dim_] * g[j];
      for (arma::uword j = 0; j <= k; ++j) noise += L[k + j * dim_] * e[j];
      p[k] = theta[k] + half * drift + h * noise;
    }
    const double proposed = log_target(thresholds, p, units, gradient2_.memptr());
    if (!std::isfinite(proposed)) continue;
    // The reverse step's residual theta - theta' - h^2/2 M g(theta').
    const double* g2 = gradient2_.memptr();
    for (arma::uword k = 0; k < dim_; ++k) {
      double drift = 0.0;
      for (arma::uword j = 0; j < dim_; ++j) drift += M[k + j * dim_] * g2[j];
      r[k] = theta[k] - p[k] - half * drift;
    }
    double backward = 0.0;
    for (arma::uword j = 0; j < dim_; ++j) {
      double row = 0.0;
      for (arma::uword k = 0; k < dim_; ++k) row += Q[k + j * dim_] * r[k];
      backward += r[j] * row;
    }
    double log_alpha = proposed - current - backward / (2.0 * h * h) + 0.5 * forward;
    double outside_proposed = 0.0;
    if (units.reader != nullptr) {
      // t_ holds the proposal's thresholds after its target.
      outside_proposed = units.reader->log_likelihood(t_, shifted_ ? p[0] : 0.0);
      log_alpha += outside_proposed - outside;
    }
    if (!(std::log(rng.runif()) <= log_alpha)) continue;
    ++accepted;
    current = proposed;
    outside = outside_proposed;
    std::copy(proposal_.begin(), proposal_.end(), theta_.begin());
    gradient_.swap(gradient2_);
  }
  if (accepted == 0) return 0;
  // The thresholds of the last accepted theta, t_0 kept.
  const arma::uword o = shifted_ ? 1 : 0;
  double* t = thresholds.memptr();
  for (arma::uword k = 0; k < free_; ++k) t[k + 1] = t[k] + std::exp(theta[o + k]);
  if (shifted_) shift = theta[0];
  return accepted;
}

bool accept(Random& rng, const double& log_q, const double& log_ratio) {
  // A NaN sum fails the comparison: such a move is rejected, never taken.
  return std::log(rng.runif()) <= log_q + log_ratio;
}

}  // namespace threshold_move
}  // namespace sem
}  // namespace velto
