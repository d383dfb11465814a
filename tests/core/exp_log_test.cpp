// Exponentials and logarithms of arrays: those of std::exp and std::log to a
// few ulp, special values as the scalar functions give them, and a value's
// result the same wherever it stands in an array of any length (a memo that
// takes some rows at a time must give what a pass over every row gives).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/exp_log.hpp"
#include "core/random.hpp"

namespace velto {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

struct function_case {
  const char* name;
  void (*each)(const double*, std::size_t, double*);
  double (*scalar)(double);
  std::vector<double> special;
};

double scalar_exp(double x) { return std::exp(x); }
double scalar_log(double x) { return std::log(x); }

bool same(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || a == b;
}

TEST(ExpLog, MatchTheScalarFunctionsAndDependOnTheValueAlone) {
  const function_case cases[] = {
      {"exp", exp_each, scalar_exp, {0.0, -0.0, 1.0, -745.2, 709.8, 710.0, -inf, inf, -1e-300}},
      {"log", log_each, scalar_log, {1.0, 0.0, -0.0, -1.0, 1e-310, inf, 2.0, 0.5, 1.0 + 1e-15}}};
  for (const function_case& c : cases) {
    SCOPED_TRACE(c.name);
    Random g(29, 1);
    std::vector<double> values = c.special;
    values.push_back(std::numeric_limits<double>::quiet_NaN());
    while (values.size() < 1003)
      values.push_back(c.each == exp_each ? 60.0 * (g.runif() - 0.5) : std::exp(60.0 * (g.runif() - 0.5)));
    for (const std::size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 1002u}) {
      SCOPED_TRACE("n " + std::to_string(n));
      // Shifted by one, so a value meets another lane than in the full array.
      const double* x = values.data() + (n == 1002u ? 0 : 1);
      std::vector<double> out(n + 1, 7.0);
      c.each(x, n, out.data());
      EXPECT_EQ(out[n], 7.0);  // nothing past the end
      for (std::size_t i = 0; i < n; ++i) {
        SCOPED_TRACE("x " + std::to_string(x[i]));
        const double want = c.scalar(x[i]);
        if (std::isfinite(want) && want != 0.0) {
          EXPECT_NEAR(out[i], want, 4 * std::fabs(want) * std::numeric_limits<double>::epsilon());
        } else {
          EXPECT_TRUE(same(out[i], want)) << out[i] << " against " << want;
        }
        double alone = 0.0;
        c.each(x + i, 1, &alone);
        EXPECT_TRUE(same(out[i], alone));
      }
    }
    // In place.
    std::vector<double> copy(values.begin(), values.begin() + 9), apart(9);
    c.each(copy.data(), 9, apart.data());
    c.each(copy.data(), 9, copy.data());
    for (std::size_t i = 0; i < 9; ++i) EXPECT_TRUE(same(copy[i], apart[i])) << i;
  }
}

}  // namespace
}  // namespace velto
