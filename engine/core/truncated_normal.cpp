// Truncated normal draws of `Random`: Robert's rejection samplers, with an
// exponential proposal at the optimal rate for one bound and a uniform
// proposal for two bounds.
#include "core/densities.hpp"
#include "core/normal_tail.hpp"
#include "core/random.hpp"

#include <algorithm>
#include <cmath>

namespace velto {

namespace {

// Optimal rate of the exponential proposal above the standardised bound h.
inline double optimal_rate(double h) { return (h + std::sqrt(h * h + 4)) / 2; }

// Acceptance ratio of the uniform proposal z on [m, l].
inline double uniform_ratio(double z, double m, double l) {
  if (l < 0) return std::exp((l * l - z * z) / 2);
  if (m > 0) return std::exp((m * m - z * z) / 2);
  return std::exp(-z * z / 2);
}

// Robert's exponential proposals above the standardised bound h, at most
// `trunc_norm_max_niter` of them; every proposal draws both its uniforms.
// False when the limit is exceeded, else z holds the accepted value.
inline bool exponential_rejection(Random& rng, double h, double& z) {
  const double alpha = optimal_rate(h);
  for (std::uint32_t iter = 0;;) {
    z = h - std::log(1 - rng.runif()) / alpha;
    const double rho = std::exp(-(alpha - z) * (alpha - z) / 2);
    const double u = rng.runif();
    if (++iter > Random::trunc_norm_max_niter) return false;
    if (u < rho) return true;
  }
}

}  // namespace

double Random::trNorm(double mean, double bound, double sd, bool below) {
  if (below) {
    mean = -mean;
    bound = -bound;
  }
  double z;
  if (!exponential_rejection(*this, (bound - mean) / sd, z)) {
    return below ? -(bound + 0.01) : bound + 0.01;
  }
  const double x = mean + z * sd;
  return below ? -x : x;
}

void Random::trNormT(double& x, double bound, double sd, bool below) {
  if (below) {
    x = -x;
    bound = -bound;
  }
  const double mean = x;
  const double h = (bound - mean) / sd;
  double z;
  if (exponential_rejection(*this, h, z)) {
    x = mean + z * sd;
    if (below) x = -x;
    return;
  }
  // Out of proposals: an exact draw by inversion, so the latent value still
  // honours the bound and the scale. Above the mean the upper tail is
  // inverted on the log scale, which stays exact however far the bound lies.
  const double u = uniform(engine);
  if (h > 0) {
    z = detail::upper_quantile_log(std::log1p(-u) + detail::log_phi(-h));
  } else {
    const double lower_mass = phi(h);
    z = iPhi(lower_mass + u * (1 - lower_mass), false);
  }
  x = std::max(mean + z * sd, bound);  // rounding must not leave the region
  if (below) x = -x;
}

double Random::trNorm(double mean, double lower, double upper, double sd) {
  trNormM(mean, lower, upper, sd);
  return mean;
}

void Random::trNormM(double& x, double lower, double upper, double sd) {
  const double mean = x;
  const double m = (lower - mean) / sd;
  const double l = (upper - mean) / sd;
  for (std::uint32_t iter = 0;;) {
    const double z = m + (l - m) * uniform(engine);
    const double rho = uniform_ratio(z, m, l);
    const double u = uniform(engine);
    if (++iter > trunc_norm_max_niter) {
      x = mean < upper ? upper : lower;
      return;
    }
    if (u < rho) {
      x = mean + z * sd;
      return;
    }
  }
}

}  // namespace velto
