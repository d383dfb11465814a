/*
 * Pins the numeric edges of the logit, logistic and normal quantile functions and of the two
 * bounding helpers. Tables of inputs and reference values are compared within a small tolerance,
 * while snapped or infinite results that must be exact are mostly compared by equality. NaN has to
 * pass through as NaN, so it is tested apart from the tables.
 */
#include "evaluate/link_functions.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "evaluate/error.hpp"

namespace {

using velto::evaluate::iphi;
using velto::evaluate::logit;
using velto::evaluate::sigm;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

struct point {
  double x;
  double expected;
};

// Reference logits and logistic values computed with python3 mpmath (30 digits).
TEST(LinkFunctions, LogitClampsToBound) {
  // Inputs outside 0 to 1 give the lower bound on either side: 1.0 yields 9.21, but 1.5 and inf
  // yield -9.21.
  const point cases[] = {
      {0.25, -1.0986122886681097}, {0.9, 2.1972245773362194},
      {0.0002, -8.5169931714135704}, {0.5, 0.0},
      {0.0001, -9.21},   // ln(1e-4 / 0.9999) = -9.2102 is clamped
      {0.9999, 9.21},    {0.99999, 9.21},
      {1.0, 9.21},       {0.0, -9.21},
      {-0.3, -9.21},     {1.5, -9.21},
      {inf, -9.21},      {-inf, -9.21},
  };
  for (const point& c : cases) EXPECT_NEAR(logit(c.x), c.expected, 1e-14) << "x = " << c.x;
  EXPECT_TRUE(std::isnan(logit(nan)));
}

TEST(LinkFunctions, SigmSnapsNearTheEnds) {
  // The inputs near 709.78 straddle the point where exp(x) overflows a double; a plain exp(x) / (1
  // + exp(x)) would turn into inf / inf, which is NaN, instead of 1.
  const point cases[] = {
      {0.0, 0.5},   {-2.0, 0.11920292202211756}, {3.0, 0.95257412682243322},
      {8.5, 0.99979657302194479},  // just below the high snap: unchanged
      {8.6, 1.0},                  // 0.99982 is above 0.9998
      {-9.1, 0.00011165334062956271},
      {-9.2, 0.0},                 // 0.000101 is below 0.00011
      {709.0, 1.0}, {709.782712893384, 1.0}, {710.0, 1.0}, {1e308, 1.0},
      {-inf, 0.0},
  };
  for (const point& c : cases) EXPECT_NEAR(sigm(c.x), c.expected, 1e-15) << "x = " << c.x;
  EXPECT_TRUE(std::isnan(sigm(nan)));
}

TEST(LinkFunctions, ColumnFormsMatchScalarForms) {
  const arma::vec x = {-12.0, -2.0, 0.0, 0.25, 0.9, 1.0, 8.6, nan};
  const arma::vec l = logit(x);
  const arma::vec s = sigm(x);
  ASSERT_EQ(l.n_elem, x.n_elem);
  ASSERT_EQ(s.n_elem, x.n_elem);
  // The last row is NaN and cannot pass an equality check, so the loop stops one short and the row
  // is tested below.
  for (arma::uword i = 0; i + 1 < x.n_elem; ++i) {
    EXPECT_EQ(l[i], logit(x[i]));
    EXPECT_EQ(s[i], sigm(x[i]));
  }
  EXPECT_TRUE(std::isnan(l[x.n_elem - 1]));
  EXPECT_TRUE(std::isnan(s[x.n_elem - 1]));
}

TEST(LinkFunctions, ClampAndUnclamp) {
  using velto::evaluate::clamp;
  using velto::evaluate::unclamp;
  EXPECT_EQ(clamp(-5.0, -1.0, 1.0), -1.0);
  EXPECT_EQ(clamp(5.0, -1.0, 1.0), 1.0);
  EXPECT_EQ(clamp(0.5, -1.0, 1.0), 0.5);
  EXPECT_TRUE(std::isnan(clamp(nan, -1.0, 1.0)));
  // Outside the range, unclamp jumps to 0 or 1 and not to the bound: -5 with a lower bound of -1
  // gives 0, where clamp gives -1.
  EXPECT_EQ(unclamp(-5.0, -1.0, 1.0), 0.0);
  EXPECT_EQ(unclamp(5.0, -1.0, 1.0), 1.0);
  EXPECT_EQ(unclamp(0.5, -1.0, 1.0), 0.5);
  EXPECT_TRUE(std::isnan(unclamp(nan, -1.0, 1.0)));

  // With the default bounds, a value equal to a bound is kept: 0.00011 and 0.9998 stay, while
  // 0.0001 becomes 0 and 0.99981 becomes 1.
  const arma::vec snapped = unclamp(arma::vec{0.0001, 0.00011, 0.5, 0.9998, 0.99981, nan});
  EXPECT_EQ(snapped[0], 0.0);
  EXPECT_EQ(snapped[1], 0.00011);
  EXPECT_EQ(snapped[2], 0.5);
  EXPECT_EQ(snapped[3], 0.9998);
  EXPECT_EQ(snapped[4], 1.0);
  EXPECT_TRUE(std::isnan(snapped[5]));
}

// Quantiles computed with python3 mpmath as sqrt(2)·erfinv(2p − 1), at the
// exact double value of p (near 1 its rounding moves the quantile by 1e-11).
TEST(LinkFunctions, IphiInvertsTheNormalDistribution) {
  const point cases[] = {
      {0.5, 0.0},
      {0.975, 1.9599639845400539},
      {0.025, -1.9599639845400542},
      {0.3, -0.52440051270804082},
      {1e-10, -6.3613409024040562},
      {0.999999, 4.7534243088170878},
  };
  for (const point& c : cases) EXPECT_NEAR(iphi(c.x), c.expected, 1e-12) << "p = " << c.x;
  // Subtracting equal infinities gives NaN, so the end points are compared by equality and not by
  // distance.
  EXPECT_EQ(iphi(0.0), -inf);
  EXPECT_EQ(iphi(1.0), inf);
  EXPECT_TRUE(std::isnan(iphi(nan)));
}

TEST(LinkFunctions, IphiRefusesValuesOutsideTheUnitInterval) {
  // Infinities are refused like other values out of range, whereas NaN is returned as NaN.
  for (const double p : {1.2, -0.1, inf, -inf}) {
    try {
      iphi(p);
      ADD_FAILURE() << "no error for p = " << p;
    } catch (const velto::evaluate::error& e) {
      EXPECT_STREQ(e.what(), "ERROR: 'iphi' inputs must be between 0 and 1.");
    }
  }
}

}  // namespace
