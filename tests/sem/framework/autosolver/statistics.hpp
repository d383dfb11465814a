#ifndef VELTO_TESTS_SEM_FRAMEWORK_AUTOSOLVER_STATISTICS_HPP
#define VELTO_TESTS_SEM_FRAMEWORK_AUTOSOLVER_STATISTICS_HPP

// Sample checks of the direct draws: Kolmogorov-Smirnov distance against a
// continuous CDF at the 0.1% level, and moments within four Monte Carlo
// standard errors.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "core/ks_statistic.hpp"

namespace velto {
namespace sem {
namespace autosolver {
namespace test {

inline double normal_cdf(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

using velto::test::ks_statistic;

inline ::testing::AssertionResult FitsCdf(const std::vector<double>& x,
                                         const std::function<double(double)>& cdf) {
  const double d = ks_statistic(x, cdf);
  const double critical = velto::test::ks_critical(x.size());
  if (d < critical) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "KS distance " << d << " >= " << critical;
}

/// Sample mean and variance against the true ones, within four standard
/// errors (the variance's from the normal fourth moment unless given).
inline ::testing::AssertionResult MomentsMatch(const std::vector<double>& x, double mean,
                                              double variance, double variance_se = -1) {
  const double n = static_cast<double>(x.size());
  double m = 0;
  for (double v : x) m += v;
  m /= n;
  double s2 = 0;
  for (double v : x) s2 += (v - m) * (v - m);
  s2 /= n - 1;
  const double mean_se = std::sqrt(variance / n);
  if (variance_se < 0) variance_se = variance * std::sqrt(2.0 / (n - 1));
  if (std::fabs(m - mean) > 4 * mean_se) {
    return ::testing::AssertionFailure() << "mean " << m << " vs " << mean << " (se " << mean_se
                                         << ")";
  }
  if (std::fabs(s2 - variance) > 4 * variance_se) {
    return ::testing::AssertionFailure() << "variance " << s2 << " vs " << variance << " (se "
                                         << variance_se << ")";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace test
}  // namespace autosolver
}  // namespace sem
}  // namespace velto

#endif
