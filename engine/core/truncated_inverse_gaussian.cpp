// Truncated inverse Gaussian draw of `Random`, the left piece of the
// Polya-Gamma sampler.
#include "core/error.hpp"
#include "core/random.hpp"

#include <cmath>

namespace velto {

double Random::rtignorm(const double& mu, const double& t) {
  const std::uint32_t n = pg_max_niter;
  if (mu > t) {
    // Mean beyond the truncation point: X = t / (1 + t E)^2 with E exponential
    // given E^2 <= 2 E' / t, accepted with probability exp(-X / (2 mu^2)).
    for (std::uint32_t attempt = 0; attempt < n; ++attempt) {
      double e1 = 0;
      bool found = false;
      for (std::uint32_t pair = 0; pair < n; ++pair) {
        e1 = -std::log(1 - uniform(engine));
        const double e2 = -std::log(1 - uniform(engine));
        if (e1 * e1 <= 2 * e2 / t) {
          found = true;
          break;
        }
      }
      if (!found) continue;
      const double x = t / ((1 + t * e1) * (1 + t * e1));
      if (std::exp(-x / (2 * mu * mu)) >= uniform(engine)) return x;
    }
  } else {
    // Michael-Schucany-Haas inverse Gaussian, rejected above t.
    for (std::uint32_t iter = 0; iter < n; ++iter) {
      const double z = normal(engine);
      const double y = z * z;
      double x = mu + mu * mu * y / 2 - (mu / 2) * std::sqrt(4 * mu * y + (mu * y) * (mu * y));
      if (uniform(engine) > mu / (mu + x)) x = mu * mu / x;
      if (x <= t) return x;
    }
  }
  // A NaN weight would silently poison every later step of the chain.
  throw error_debug("Truncated inverse Gaussian draw found no value within pg_max_niter attempts.");
}

}  // namespace velto
