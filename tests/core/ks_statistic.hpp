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

/// Largest distance between the empirical CDFs of two samples.
inline double ks_two_sample(std::vector<double> x, std::vector<double> y) {
  std::sort(x.begin(), x.end());
  std::sort(y.begin(), y.end());
  const double n = x.size(), m = y.size();
  std::size_t i = 0, j = 0;
  double d = 0;
  while (i < x.size() && j < y.size()) {
    const double t = std::min(x[i], y[j]);
    while (i < x.size() && x[i] <= t) ++i;
    while (j < y.size() && y[j] <= t) ++j;
    d = std::max(d, std::fabs(i / n - j / m));
  }
  return d;
}

/// Critical value of the two-sample distance at the 0.1% level.
inline double ks_two_sample_critical(std::size_t n, std::size_t m) {
  const double a = static_cast<double>(n), b = static_cast<double>(m);
  return 1.9495 * std::sqrt((a + b) / (a * b));
}

}  // namespace test
}  // namespace velto

#endif
