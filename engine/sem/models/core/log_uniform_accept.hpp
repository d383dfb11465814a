#ifndef VELTO_SEM_MODELS_LOG_UNIFORM_ACCEPT_HPP
#define VELTO_SEM_MODELS_LOG_UNIFORM_ACCEPT_HPP

#include <cmath>
#include <cstdint>
#include <cstring>

namespace velto {
namespace sem {

/// log u <= d for a uniform u in (0, 1), the decision of the logarithm
/// itself: log u = e log 2 + 2 atanh(s), s = (m - 1)/(m + 1) for u = m 2^e,
/// m in [1/2, 1), and the series of atanh to s^7 lies above it by less than
/// 2e-5, so only a d within 1e-4 of it needs the logarithm. For Metropolis
/// steps that accept or reject one unit after another.
inline bool log_uniform_at_most(const double& u, const double& d) {
  std::uint64_t bits;
  std::memcpy(&bits, &u, sizeof bits);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  const std::uint64_t mantissa = (bits & 0x000fffffffffffffULL) | (1022ULL << 52);
  double m;
  std::memcpy(&m, &mantissa, sizeof m);
  const double s = (m - 1.0) / (m + 1.0);
  const double s2 = s * s;
  const double bound = static_cast<double>(biased - 1022) * 0.69314718055994530942 +
                       2.0 * s * (1.0 + s2 * (1.0 / 3.0 + s2 * (0.2 + s2 / 7.0)));
  const bool below = bound + 1e-4 <= d;
  const bool above = bound - 1e-4 > d;
  // Without branches on the common path: the decisions are random. Zero,
  // subnormal values, 1 and beyond, and a NaN d go to the logarithm.
  const bool settled = (biased != 0) & (biased < 1023) & (below | above);
  if (__builtin_expect(!settled, 0)) return std::log(u) <= d;
  return below;
}

}  // namespace sem
}  // namespace velto

#endif
