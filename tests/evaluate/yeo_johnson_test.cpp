#include "evaluate/yeo_johnson.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

using velto::evaluate::iyjt;
using velto::evaluate::yjt;

const double nan = std::numeric_limits<double>::quiet_NaN();

struct yj_case {
  double x;
  double lambda;
  double expected;
};

// Reference values computed with python3 mpmath (30 digits) from the
// definition: ((x+1)^λ − 1)/λ for x ≥ 0 (ln(1+x) at λ = 0) and
// −((1−x)^(2−λ) − 1)/(2−λ) for x < 0 (−ln(1−x) at λ = 2).
const yj_case cases[] = {
    {2.0, 0.5, 1.4641016151377546},
    {-2.0, 0.5, -2.7974349484710879},
    {0.7, -1.3, 0.38333230526783418},
    {-0.7, -1.3, -1.4426612105912117},
    {5.0, 2.5, 34.872652296077765},
    {-5.0, 2.5, -1.183503419072274},
    {3.0, 0.0, 1.3862943611198906},         // ln(1 + x)
    {1.5, 0.00005, 0.91629073187415507},    // within the tolerance of 0
    {-3.0, 2.0, -1.3862943611198906},       // −ln(1 − x)
    {-1.5, 1.99995, -0.91629073187415507},  // within the band around 2
    // Both edges of the tolerance and of the band belong to them.
    {1.5, 0.0001, 0.91629073187415507},
    {1.5, -0.0001, 0.91629073187415507},
    {-1.5, 1.9999, -0.91629073187415507},
    {-1.5, 2.0001, -0.91629073187415507},
    {3.0, 1.0, 3.0},                        // λ = 1 is the identity
    {-3.0, 1.0, -3.0},
    {0.0, 0.7, 0.0},
};

TEST(YeoJohnson, MatchesTheDefinition) {
  for (const yj_case& c : cases) {
    EXPECT_NEAR(yjt(c.x, c.lambda), c.expected, 1e-13 * (1.0 + std::abs(c.expected)))
        << "x = " << c.x << ", lambda = " << c.lambda;
  }
}

TEST(YeoJohnson, InverseUndoesTheTransformation) {
  for (const yj_case& c : cases) {
    EXPECT_NEAR(iyjt(c.expected, c.lambda), c.x, 1e-12 * (1.0 + std::abs(c.x)))
        << "x = " << c.x << ", lambda = " << c.lambda;
  }
  // Round trip over a grid, including λ at the edges of the special bands.
  const arma::vec x = arma::linspace(-6.0, 6.0, 49);
  for (const double lambda : {-2.0, -0.5, -0.0001, 0.0001, 0.3, 1.0, 1.9999, 2.0001, 3.5}) {
    const arma::vec back = iyjt(yjt(x, lambda), lambda);
    EXPECT_LT(arma::abs(back - x).max(), 1e-10) << "lambda = " << lambda;
  }
}

TEST(YeoJohnson, MissingValuesStayMissing) {
  EXPECT_TRUE(std::isnan(yjt(nan, 0.5)));
  EXPECT_TRUE(std::isnan(iyjt(nan, 0.5)));
  EXPECT_TRUE(std::isnan(yjt(nan, 2.0)));
  EXPECT_TRUE(std::isnan(iyjt(nan, 2.0)));

  const arma::vec column = yjt(arma::vec{2.0, nan, -2.0}, 0.5);
  ASSERT_EQ(column.n_elem, 3u);
  EXPECT_DOUBLE_EQ(column[0], yjt(2.0, 0.5));
  EXPECT_TRUE(std::isnan(column[1]));
  EXPECT_DOUBLE_EQ(column[2], yjt(-2.0, 0.5));
}

}  // namespace
