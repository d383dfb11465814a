#ifndef VELTO_SEM_MODELS_PHANTOM_GENERATOR_HPP
#define VELTO_SEM_MODELS_PHANTOM_GENERATOR_HPP

#include <armadillo>

#include <cmath>
#include <cstdint>
#include <random>

#include "core/random.hpp"

namespace velto {
namespace sem {

/// `rng.runif()`, the same value from the same engine output, without the
/// call through the distribution: the output over 2^64, held below 1.
/// The output is converted in two exact halves whose sum rounds once, as the
/// conversion of the whole does, but without its branch on the top bit.
inline double phantom_runif(Random& rng) {
  const std::uint64_t x = rng.engine() - pcg64::min();
  const double whole = static_cast<double>(static_cast<std::int64_t>(x >> 32)) * 0x1p32 +
                       static_cast<double>(static_cast<std::int64_t>(x & 0xffffffffULL));
  const double u = whole * 0x1p-64;
  constexpr double below_one = 1.0 - 0x1p-53;
  return u < below_one ? u : below_one;
}

/// n values of `rng.rnorm()` in turn into `out`, the same values and the
/// same generator state after them: a value the generator holds from its
/// last pair comes first, then whole pairs by the polar method as the
/// generator forms them (the second value of a pair first), and an odd last
/// value from the generator itself, which keeps its pair's other value.
inline void phantom_rnorm(Random& rng, double* out, const arma::uword& n) {
  arma::uword k = 0;
  if (n == 0) return;
  if (!(rng.normal == std::normal_distribution<double>(0.0, 1.0))) out[k++] = rng.rnorm();
  for (; k + 1 < n; k += 2) {
    double x, y, r2;
    do {
      x = 2.0 * phantom_runif(rng) - 1.0;
      y = 2.0 * phantom_runif(rng) - 1.0;
      r2 = x * x + y * y;
    } while (r2 > 1.0 || r2 == 0.0);
    const double mult = std::sqrt(-2 * std::log(r2) / r2);
    out[k] = y * mult;
    out[k + 1] = x * mult;
  }
  if (k < n) out[k] = rng.rnorm();
}

}  // namespace sem
}  // namespace velto

#endif
