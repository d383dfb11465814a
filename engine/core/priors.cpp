// Prior densities of shared parameters.
#include "core/densities.hpp"

#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include <boost/math/constants/constants.hpp>

#include <cmath>
#include <limits>

namespace velto {

namespace {

constexpr double log_sqrt_2pi = boost::math::double_constants::log_root_two_pi;
constexpr double inv_sqrt_2pi = boost::math::double_constants::one_div_root_two_pi;
constexpr double log_pi = 1.1447298858494002;
constexpr double ln2 = boost::math::double_constants::ln_two;
constexpr double pi = boost::math::double_constants::pi;
constexpr double minus_inf = -std::numeric_limits<double>::infinity();

// Both ends belong to the interval; a NaN x fails the comparisons and counts as outside.
inline bool inside(double x, double lower, double upper) { return lower <= x && x <= upper; }

}  // namespace

double dnorm(const double& x, const double& mean, const double& variance, const bool& give_log) {
  const double sd = std::sqrt(variance);
  const double z = (x - mean) / sd;
  // Computed without taking the log of the density, so it stays finite far out: at z = 40 the term
  // is -800, where exp(-800) would be 0.
  if (give_log) return -(log_sqrt_2pi + 0.5 * z * z + std::log(sd));
  return inv_sqrt_2pi / sd * std::exp(-0.5 * z * z);
}

// Boost's default policy raises domain and overflow errors as exceptions.
double dbeta(const double& x, const double& a, const double& b, const bool& give_log) {
  // The derivative of the regularised incomplete beta function is the beta density itself.
  const double density = boost::math::ibeta_derivative(a, b, x);
  return give_log ? std::log(density) : density;
}

double dunif(const double& x, const double& lower, const double& upper, const bool& give_log) {
  if (give_log) return inside(x, lower, upper) ? -std::log(upper - lower) : minus_inf;
  return inside(x, lower, upper) ? 1 / (upper - lower) : 0.0;
}

double dgamma(const double& x, const double& shape, const double& scale, const bool& give_log) {
  // The derivative is the density at unit scale, so the change of variable divides by scale: shape
  // 1, scale 2 and x = 2 give exp(-1) / 2 = 0.184.
  const double density = boost::math::gamma_p_derivative(shape, x / scale) / scale;
  return give_log ? std::log(density) : density;
}

double dtrunc(const double& x, const double& lower, const double& upper, const bool& give_log) {
  // A plain indicator, not divided by the width: on [0, 4] it gives 1 where dunif gives 0.25.
  if (give_log) return inside(x, lower, upper) ? 0.0 : minus_inf;
  return inside(x, lower, upper) ? 1.0 : 0.0;
}

double dcauchy(const double& x, const double& location, const double& scale,
               const bool& give_log) {
  const double z = (x - location) / scale;
  if (give_log) return -(std::log(scale) + log_pi + std::log(z * z + 1));
  return 1 / ((z * z + 1) * pi * scale);
}

double dlaplace(const double& x, const double& location, const double& scale,
                const bool& give_log) {
  const double d = std::abs(x - location) / scale;
  // Keeps -d itself, which stays finite where exp(-d) underflows to 0.
  if (give_log) return -std::log(scale) - ln2 - d;
  return std::exp(-d) / (2 * scale);
}

double dinvgamma(const double& x, const double& shape, const double& scale,
                 const bool& give_log) {
  // Summed in logs, since the gamma function itself overflows for a shape above about 171. x must
  // be positive for log(x). With x, shape and scale all 1 the exponent is -1 and the density
  // 0.368.
  const double exponent = shape * std::log(scale) - boost::math::lgamma(shape) -
                          (1 + shape) * std::log(x) - scale / x;
  return give_log ? exponent : std::exp(exponent);
}

}  // namespace velto
