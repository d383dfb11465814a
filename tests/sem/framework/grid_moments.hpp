#ifndef VELTO_TESTS_SEM_FRAMEWORK_GRID_MOMENTS_HPP
#define VELTO_TESTS_SEM_FRAMEWORK_GRID_MOMENTS_HPP

#include <algorithm>
#include <cmath>
#include <vector>

namespace grid_moments {

struct moments {
  double mean[2];
  double sd[2];
};

/// Mean and SD of each coordinate of the density exp(`log_density`(a, b)) on
/// [a0, a1) x [b0, b1), by the midpoint rule on a square grid of side h: the
/// reference posterior of two parameters the threshold tests compare with.
template <class LogDensity>
moments midpoint(const LogDensity& log_density, const double& a0, const double& a1,
                 const double& b0, const double& b1, const double& h) {
  std::vector<double> log_w, as, bs;
  for (double a = a0 + h / 2; a < a1; a += h) {
    for (double b = b0 + h / 2; b < b1; b += h) {
      as.push_back(a);
      bs.push_back(b);
      log_w.push_back(log_density(a, b));
    }
  }
  const double peak = *std::max_element(log_w.begin(), log_w.end());
  double total = 0.0, m[2] = {0.0, 0.0}, q[2] = {0.0, 0.0};
  for (std::size_t g = 0; g < log_w.size(); ++g) {
    const double w = std::exp(log_w[g] - peak);
    total += w;
    m[0] += w * as[g];
    m[1] += w * bs[g];
    q[0] += w * as[g] * as[g];
    q[1] += w * bs[g] * bs[g];
  }
  moments out{};
  for (int k = 0; k < 2; ++k) {
    out.mean[k] = m[k] / total;
    out.sd[k] = std::sqrt(q[k] / total - out.mean[k] * out.mean[k]);
  }
  return out;
}

}  // namespace grid_moments

#endif
