#ifndef VELTO_TESTS_CORE_KS_STATISTIC_HPP
#define VELTO_TESTS_CORE_KS_STATISTIC_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <vector>

namespace velto {
namespace test {

/// Kolmogorov-Smirnov distance of a sample from a continuous CDF.
inline double ks_statistic(std::vector<double> x, const std::function<double(double)>& cdf) {
  std::sort(x.begin(), x.end());
  const double n = static_cast<double>(x.size());
  double d = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double f = cdf(x[i]);
    d = std::max({d, f - i / n, (i + 1) / n - f});
  }
  return d;
}

/// Critical value of the distance at the 0.1% level.
inline double ks_critical(std::size_t n) { return 1.9495 / std::sqrt(static_cast<double>(n)); }

}  // namespace test
}  // namespace velto

#endif
