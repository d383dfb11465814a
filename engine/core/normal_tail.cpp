#include "core/normal_tail.hpp"

#include "core/densities.hpp"

#include <boost/math/constants/constants.hpp>

#include <cmath>
#include <limits>

namespace velto {
namespace detail {

namespace {

constexpr double log_sqrt_2pi = boost::math::double_constants::log_root_two_pi;
constexpr double sqrt2 = boost::math::double_constants::root_two;
// Below this, erfc has underflowed or nearly so; the continued fraction of
// the Mills ratio is accurate to full precision from here on.
constexpr double far_tail = 30.0;
constexpr double ln2 = boost::math::double_constants::ln_two;

// Mills ratio Q(z)/phi(z) for z >= far_tail, by its continued fraction
// 1/(z + 1/(z + 2/(z + 3/(z + ...)))), evaluated backwards.
double mills_ratio(double z) {
  double f = z;
  for (int k = 40; k >= 1; --k) f = z + k / f;
  return 1 / f;
}

// log Q(z) for z >= far_tail.
double log_upper_far(double z) { return -0.5 * z * z - log_sqrt_2pi + std::log(mills_ratio(z)); }

// log(1 - exp(a)) for a <= 0, accurate at both ends.
double log1mexp(double a) {
  return a > -ln2 ? std::log(-std::expm1(a)) : std::log1p(-std::exp(a));
}

}  // namespace

double log_phi(double x) {
  if (x > 0) return std::log1p(-0.5 * std::erfc(x / sqrt2));
  if (x > -far_tail) return std::log(0.5 * std::erfc(-x / sqrt2));
  return log_upper_far(-x);  // also -inf and NaN
}

// Computed in the tail the interval lies in: a mass far from the mean keeps
// its logarithm finite where Phi(b) - Phi(a) would give 0 or 0/0.
double log_mass(double a, double b) {
  if (a == b) return -std::numeric_limits<double>::infinity();
  if (a > 0) {
    const double la = log_phi(-a);
    return la + log1mexp(log_phi(-b) - la);
  }
  if (b < 0) {
    const double lb = log_phi(b);
    return lb + log1mexp(log_phi(a) - lb);
  }
  // Around the mean erf(b) - erf(a) adds two terms of equal sign, so even a
  // narrow interval keeps its mass exact.
  return std::log(0.5 * (std::erf(b / sqrt2) - std::erf(a / sqrt2)));
}

double upper_quantile_log(double log_p) {
  // AS 241 is accurate down to p = 1e-300.
  if (log_p >= -690.0) return -iPhi(std::exp(log_p), false);
  // Newton on log Q, concave and decreasing: from the right of the root it
  // converges monotonically; sqrt(-2 log p) lies to the right.
  double z = std::sqrt(-2 * log_p);
  for (int i = 0; i < 100; ++i) {
    const double r = mills_ratio(z);
    const double g = -0.5 * z * z - log_sqrt_2pi + std::log(r) - log_p;
    const double step = g * r;  // g / (d log Q / dz), with d log Q / dz = -1/r
    z += step;
    if (std::abs(step) <= 1e-16 * z) break;
  }
  return z;
}

}  // namespace detail
}  // namespace velto
