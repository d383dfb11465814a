/*
 * Holds the normal quantile and distribution functions, the normal, truncated normal and
 * multivariate normal log densities, and the prior densities to stored high-precision reference
 * values. Finite results go mostly through Close, which scales its tolerance with the expected
 * value, while infinities and other exact results are compared with EXPECT_EQ. Tables of cases are
 * looped over, and where a function has a scalar and a vector overload both are run on the same
 * numbers. Edge tests fix which inputs throw, which clamp and which return NaN or an infinity, so
 * a change in that behaviour shows up here even if ordinary values stay right.
 */
#include "core/densities.hpp"

#include "core/error.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace velto {
namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// Relative closeness with an absolute floor of `tol`.
::testing::AssertionResult Close(double actual, double expected, double tol) {
  // A NaN result makes err NaN, the comparison below is then false and the check fails. Two equal
  // infinities also give NaN here, which is why infinite results are compared with EXPECT_EQ
  // instead.
  const double err = std::abs(actual - expected);
  // With tol 1e-13 an expected 1.764 allows an error of 1.764e-13, while an expected 0.25 still
  // allows 1e-13.
  if (err <= tol * std::max(1.0, std::abs(expected))) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "actual " << actual << " expected " << expected
                                       << " (error " << err << ")";
}

// Reference quantiles: mpmath (50 digits), roots of log Phi(z) = log p for the
// double nearest p (of the upper tail for p near 1).
TEST(IPhi, MatchesReferenceQuantilesInTheBodyAndBothTails) {
  // The expected values for 0.075 and 0.925 differ in the last digit because the doubles nearest
  // to them do not add up to exactly 1.
  const double cases[][2] = {
      {1e-300, -37.047096299361199},    {1e-100, -21.273453560965324},
      {1e-20, -9.2623400897984076},     {1e-10, -6.3613409024040562},
      {0.001, -3.0902323061678135},     {0.025, -1.9599639845400542},
      {0.075, -1.4395314709384559},     {0.0751, -1.4388253927525400},
      {0.3, -0.52440051270804082},      {0.5, 0.0},
      {0.6, 0.25334710313579974},       {0.925, 1.4395314709384562},
      {0.975, 1.9599639845400539},      {0.999, 3.0902323061678133},
      {0.9999999999, 6.3613408896974219}};
  for (const auto& c : cases) EXPECT_TRUE(Close(iPhi(c[0], true), c[1], 1e-15)) << "p = " << c[0];
  EXPECT_NEAR(iPhi(0.975, true), 1.959963984540054, 1e-14);
  // Dyadic p, so that 1 - p is exact.
  for (double p : {std::ldexp(1.0, -40), std::ldexp(1.0, -10), 0.25, 0.375})
    EXPECT_NEAR(iPhi(1 - p, true), -iPhi(p, true), 1e-15 * std::abs(iPhi(p, true)) + 2e-16);
}

// The second argument picks the behaviour outside (0, 1): false clamps to -10 or 10, true throws
// error_debug. The end points 0 and 1 count as outside.
TEST(IPhi, OutsideTheOpenIntervalFailsOrClamps) {
  EXPECT_EQ(iPhi(0.0, false), -10.0);
  EXPECT_EQ(iPhi(-0.5, false), -10.0);
  EXPECT_EQ(iPhi(1.0, false), 10.0);
  EXPECT_EQ(iPhi(2.0, false), 10.0);
  for (double p : {0.0, 1.0, -1.0}) {
    try {
      iPhi(p, true);
      // ADD_FAILURE does not leave the test, so the remaining values of p are still tried.
      ADD_FAILURE() << "no failure at p = " << p;
    } catch (const error_debug& e) {
      EXPECT_STREQ(e.what(), "DEBUG ERROR: NaN or -INF was produced; Contact Velto support.");
    }
  }
  // NaN is not treated as outside the interval: it comes back as NaN even when failure is asked
  // for.
  EXPECT_TRUE(std::isnan(iPhi(nan, true)));
}

// Reference values: mpmath, Phi(x) = erfc(-x / sqrt 2) / 2 at 50 digits.
TEST(Phi, AccurateInBothTails) {
  // At -37.5 the result is just above the smallest normal double, about 2.2e-308. At 8.5 the
  // missing upper tail is about 9.5e-18, less than half the spacing of doubles below 1, so the
  // nearest double is 1 itself.
  const double cases[][2] = {{-37.5, 4.6053530095819548e-308}, {-30, 4.9067139271481871e-198},
                             {-10, 7.6198530241605261e-24},    {-8.5, 9.4795348222033184e-18},
                             {-1, 0.15865525393145705},        {0, 0.5},
                             {0.5, 0.69146246127401310},       {1, 0.84134474606854295},
                             {8.5, 1.0},                       {40, 1.0}};
  for (const auto& c : cases) EXPECT_TRUE(Close(phi(c[0]), c[1], 1e-14)) << "x = " << c[0];
  EXPECT_EQ(phi(-inf), 0.0);
  EXPECT_EQ(phi(inf), 1.0);
  EXPECT_TRUE(std::isnan(phi(nan)));

  // The matrix overload uses the first column only and returns one value per row. The column of
  // sevens would give values close to 1 if it were read by mistake.
  const arma::mat M = {{-1.0, 7.0}, {0.0, 7.0}, {1.0, 7.0}};
  const arma::vec p = phi(M);
  ASSERT_EQ(p.n_elem, 3u);
  EXPECT_EQ(p[0], phi(-1.0));
  EXPECT_EQ(p[1], 0.5);
  EXPECT_EQ(p[2], phi(1.0));
}

// The second argument is a variance, not a standard deviation: a variance of 4 lowers the log
// density by log 2, not by log 4.
TEST(LogNormPDF, TakesVariances) {
  const arma::vec r = {0.0, 1.0, -3.0};
  const arma::vec l = logNormPDF(r, 1.0);
  EXPECT_DOUBLE_EQ(l[0], -0.9189385332046728);
  EXPECT_DOUBLE_EQ(l[1], -1.4189385332046728);
  EXPECT_DOUBLE_EQ(l[2], -5.4189385332046728);
  const arma::vec v = {4.0, 4.0, 0.25};
  const arma::vec lv = logNormPDF(r, v);
  EXPECT_DOUBLE_EQ(lv[0], -0.9189385332046728 - std::log(2.0));
  EXPECT_DOUBLE_EQ(lv[1], -0.125 - 0.9189385332046728 - std::log(2.0));
  // For r = -3 and variance 0.25 the quadratic term is 9 / (2 * 0.25) = 18, and half the log of
  // 0.25 is -log 2, which is subtracted and so turns positive.
  EXPECT_DOUBLE_EQ(lv[2], -18.0 - 0.9189385332046728 + std::log(2.0));
  // Tolerance 0 demands that the scalar and the per-element variance overloads agree exactly.
  EXPECT_TRUE(arma::approx_equal(logNormPDF(r, 4.0), logNormPDF(r, arma::vec(3).fill(4.0)),
                                 "absdiff", 0.0));
}

// Reference values: mpmath at 50 digits, the normal log density minus the log
// of the kept mass (computed from erfc in the tail the interval lies in, from erf
// around the mean).
TEST(LogTrNormPDF, MatchesReferenceValuesIncludingFarTails) {
  struct Two {
    double x, mu, v, lower, upper, expected;
  };
  // In the rows around 40 the kept mass is about 4e-350, below the smallest positive double, so
  // its log cannot be taken from the mass itself. In the narrow rows the result is nearly minus
  // the log of the width: -log(2e-10) = 22.3327. For a width of 3e-17 the two distribution values
  // near 0.5 would round to the same double, so subtracting them would lose the mass.
  const Two two[] = {{0.3, 0, 1, -1, 2, -0.76377223888021016},
                     {1.5, 0.5, 4, -1, 3, -1.3332036628942888},
                     {40.5, 0, 1, 40, 41, -16.435496519450885},
                     {-40.5, 0, 1, -41, -40, -16.435496519450885},
                     {82, 2, 4, 80, 90, -36.528929149387074},
                     {5, 0, 1, 4.9, 5.1, 1.5698328542182219},
                     {0.5, 0, 2.5, 0, inf, -0.73393671858180496},
                     // Narrow intervals around the mean.
                     {0, 0, 1, -1e-10, 1e-10, 22.33270374938051},
                     {1e-18, 0, 1, -1e-17, 2e-17, 38.04533429223067}};
  for (const Two& c : two) {
    const arma::vec x = {c.x}, mu = {c.mu}, v = {c.v};
    EXPECT_TRUE(Close(logTrNormPDF(x, mu, c.v, c.lower, c.upper)[0], c.expected, 1e-13))
        << c.x << " in [" << c.lower << ", " << c.upper << "]";
    // The overload with one variance per element has to meet the same reference.
    EXPECT_TRUE(Close(logTrNormPDF(x, mu, v, c.lower, c.upper)[0], c.expected, 1e-13));
  }
  struct One {
    double x, mu, v, bound;
    // True keeps the part below the bound, false the part above it.
    bool below;
    double expected;
  };
  // The first row is the plain log density -0.9639 plus log 2, as a bound at the mean keeps half
  // the mass. In the last row x = -1 lies outside the kept part above 0, yet the result is finite:
  // -0.9189 + 1.8410 = 0.9221. The function does not compare x with the bound.
  const One one[] = {{0.3, 0, 1, 0, false, -0.27079135264472743},
                     {-0.3, 0, 1, 0, true, -0.27079135264472743},
                     {2.5, 1, 2, 2, false, -0.39985381308761568},
                     {-50, 0, 1, -40, true, -446.31049651945088},
                     {45, 1, 1, 41, false, -164.31049651945088},
                     {0.2, 3, 0.25, 1, true, -5.5456898661174365},
                     {-1, -1, 1, 0, false, 0.92208311180459076}};
  for (const One& c : one) {
    const arma::vec x = {c.x}, mu = {c.mu}, v = {c.v};
    EXPECT_TRUE(Close(logTrNormPDF(x, mu, c.v, c.bound, c.below)[0], c.expected, 1e-13))
        << c.x << (c.below ? " below " : " above ") << c.bound;
    EXPECT_TRUE(Close(logTrNormPDF(x, mu, v, c.bound, c.below)[0], c.expected, 1e-13));
  }
}

TEST(LogTrNormPDF, ReducesToTheNormalWithoutTruncation) {
  const arma::vec x = {-2.0, 0.1, 3.0}, mu = {0.5, 0.0, -1.0}, v = {1.0, 2.0, 0.5};
  // logNormPDF takes residuals, so the mean is subtracted here, whereas logTrNormPDF takes x and
  // mu separately.
  const arma::vec plain = logNormPDF(x - mu, v);
  EXPECT_TRUE(arma::approx_equal(logTrNormPDF(x, mu, v, -inf, inf), plain, "absdiff", 1e-15));
  // The bound 0 equals the mean for the second element only, and x = -2 lies below it. These
  // values are only required to be finite.
  const arma::vec at_mean_above = logTrNormPDF(x, mu, v, 0.0, false);
  const arma::vec zero = {0.0, 0.0, 0.0};
  // Bound at the mean keeps half the mass.
  EXPECT_TRUE(arma::approx_equal(logTrNormPDF(x, zero, v, 0.0, false),
                                 logNormPDF(x, v) + std::log(2.0), "absdiff", 1e-15));
  EXPECT_TRUE(arma::approx_equal(logTrNormPDF(x, zero, v, 0.0, true),
                                 logNormPDF(x, v) + std::log(2.0), "absdiff", 1e-15));
  EXPECT_TRUE(arma::is_finite(at_mean_above));
  // Empty interval: no mass, also at either infinity.
  for (double end : {1.0, 50.0, -50.0, inf, -inf})
    EXPECT_EQ(logTrNormPDF(arma::vec{1.0}, arma::vec{0.0}, 1.0, end, end)[0], inf) << end;
  // Nothing lies above inf or below -inf. Subtracting the log of zero mass gives +inf, and the
  // result must be that rather than NaN.
  EXPECT_EQ(logTrNormPDF(arma::vec{1.0}, arma::vec{0.0}, 1.0, inf, false)[0], inf);
  EXPECT_EQ(logTrNormPDF(arma::vec{1.0}, arma::vec{0.0}, 1.0, -inf, true)[0], inf);
}

// Reference values: mpmath, -1.5 ln(2 pi) - ln|S| / 2 - x' S^-1 x / 2.
TEST(LogMvnrmPDF, MatchesReferenceValues) {
  // The rows of X are observations with mean zero. The first row has no quadratic term, so it
  // isolates the determinant: |S| = 2.515 and -2.7568 - 0.4611 = -3.2180.
  const arma::mat S = {{2.0, 0.5, 0.3}, {0.5, 1.0, 0.2}, {0.3, 0.2, 1.5}};
  const arma::mat X = {{0.0, 0.0, 0.0}, {1.0, -0.5, 2.0}, {-3.0, 1.0, 0.25}};
  const arma::vec expected = {-3.2179520013898695, -5.1220275481095514, -7.2884042876721756};
  const arma::vec l = logMvnrmPDF(X, S);
  ASSERT_EQ(l.n_elem, 3u);
  for (arma::uword i = 0; i < 3; ++i) {
    EXPECT_TRUE(Close(l[i], expected[i], 1e-14)) << i;
    // dmvnorm takes a single row and also returns the log density, despite its name.
    EXPECT_TRUE(Close(dmvnorm(X.row(i), S), expected[i], 1e-14)) << i;
  }
  // With the identity the log determinant is 0, so four dimensions leave -4/2 * ln(2 pi).
  const arma::mat I = arma::eye(4, 4);
  EXPECT_NEAR(logMvnrmPDF(arma::zeros(1, 4), I)[0], -2 * 1.8378770664093453, 1e-15);
}

TEST(LogMvnrmPDF, NotPositiveDefiniteIsTheLibrarysRuntimeError) {
  // The determinant is 1 - 4 = -3, so S is symmetric but has a negative eigenvalue and no Cholesky
  // factor.
  const arma::mat S = {{1.0, 2.0}, {2.0, 1.0}};
  try {
    logMvnrmPDF(arma::zeros(1, 2), S);
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    // Armadillo's own message has to arrive unchanged.
    EXPECT_STREQ(e.what(), "chol(): decomposition failed");
  }
  EXPECT_THROW(dmvnorm(arma::rowvec{0.0, 0.0}, S), std::runtime_error);
}

// The diagonal is not 1 as in a usual correlation matrix: it carries sqrt(4) = 2 and sqrt(9) = 3,
// and the off-diagonal is 2 / (2 * 3).
TEST(Cov2Cor, CorrelationsOffAndStandardDeviationsOnTheDiagonal) {
  const arma::mat S = {{4.0, 2.0}, {2.0, 9.0}};
  const arma::mat R = cov2cor(S);
  EXPECT_DOUBLE_EQ(R(0, 1), 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(R(1, 0), 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(R(0, 0), 2.0);
  EXPECT_DOUBLE_EQ(R(1, 1), 3.0);
}

// Reference values: mpmath at 50 digits from the closed-form densities.
TEST(Priors, MatchReferenceValuesAndTheirLogs) {
  using Density = double (*)(const double&, const double&, const double&, const bool&);
  struct Case {
    const char* name;
    Density f;
    double x, a, b, density, log_density;
  };
  // The meaning of b differs by function. For dnorm it is the variance: b = 4 at the mean gives
  // 0.3989 / 2. For dgamma it is a scale, not a rate: 2.5 / 1.5^2 * exp(-2.5 / 1.5) = 0.2099. For
  // dinvgamma it stands in exp(-b / x), and for dcauchy and dlaplace it is the scale.
  const Case cases[] = {
      {"dnorm", dnorm, 0, 0, 4, 0.19947114020071634, -1.6120857137646181},
      {"dnorm", dnorm, 1.5, -0.5, 2.25, 0.10934004978399575, -2.2132925302017260},
      {"dnorm", dnorm, -30, 0, 1, 1.4736461348785475e-196, -450.91893853320467},
      {"dbeta", dbeta, 0.3, 2, 3, 1.7640000000000000, 0.56758395758459955},
      {"dbeta", dbeta, 0.01, 0.5, 0.5, 3.1991347258556543, 1.1628803750713962},
      {"dbeta", dbeta, 0.999, 5, 1.5, 0.42630971187686911, -0.85258917368096109},
      {"dbeta", dbeta, 0.5, 1, 1, 1.0, 0.0},
      {"dgamma", dgamma, 2.5, 2, 1.5, 0.20986178093062426, -1.5613061510088404},
      {"dgamma", dgamma, 0.1, 0.5, 2, 1.2000389484301359, 0.18235401329235007},
      {"dgamma", dgamma, 30, 3, 1, 4.2109303359780786e-11, -23.890752417235635},
      {"dgamma", dgamma, 0.001, 1.5, 0.2, 0.39695254747701174, -0.92393853320467281},
      {"dinvgamma", dinvgamma, 0.5, 2, 1, 1.0826822658929015, 0.079441541679835928},
      {"dinvgamma", dinvgamma, 3, 0.01, 0.01, 0.0031559575558993824, -5.7584633247900267},
      {"dinvgamma", dinvgamma, 0.05, 3, 2, 2.7189467233866224e-12, -26.630776544664143},
      {"dcauchy", dcauchy, 0, 0, 1, 0.31830988618379067, -1.1447298858494002},
      {"dcauchy", dcauchy, 3, 1, 2, 0.079577471545947668, -2.5310242469692908},
      {"dcauchy", dcauchy, -100, 0, 0.5, 1.5915096431778739e-5, -11.048242438073033},
      {"dlaplace", dlaplace, 0, 0, 2, 0.25, -1.3862943611198906},
      {"dlaplace", dlaplace, 3, 1, 0.5, 0.018315638888734180, -4.0},
      {"dlaplace", dlaplace, -4, 1, 2, 0.020521249655974699, -3.8862943611198906},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Close(c.f(c.x, c.a, c.b, false), c.density, 1e-13))
        << c.name << "(" << c.x << "; " << c.a << ", " << c.b << ")";
    // The log form has a reference value of its own instead of being compared with the log of the
    // result above.
    EXPECT_TRUE(Close(c.f(c.x, c.a, c.b, true), c.log_density, 1e-13))
        << "log " << c.name << "(" << c.x << "; " << c.a << ", " << c.b << ")";
  }
}

// Both end points belong to the support, so dunif gives 1 / (3 + 1) at -1 and at 3.
TEST(Priors, UniformAndTruncatedSupportIsClosed) {
  EXPECT_DOUBLE_EQ(dunif(-1.0, -1.0, 3.0, false), 0.25);
  EXPECT_DOUBLE_EQ(dunif(3.0, -1.0, 3.0, false), 0.25);
  EXPECT_DOUBLE_EQ(dunif(0.0, -1.0, 3.0, true), -std::log(4.0));
  EXPECT_EQ(dunif(3.5, -1.0, 3.0, false), 0.0);
  EXPECT_EQ(dunif(3.5, -1.0, 3.0, true), -inf);
  // dtrunc is an indicator, not a normalised density: 1 inside and 0 outside, or 0 and -inf as
  // logs.
  EXPECT_EQ(dtrunc(0.0, 0.0, 1.0, false), 1.0);
  EXPECT_EQ(dtrunc(1.0, 0.0, 1.0, true), 0.0);
  // The edge has no tolerance; 1e-12 below it is already outside.
  EXPECT_EQ(dtrunc(-1e-12, 0.0, 1.0, true), -inf);
  // NaN counts as outside the support and is not passed on.
  EXPECT_EQ(dtrunc(nan, 0.0, 1.0, false), 0.0);
  EXPECT_EQ(dunif(nan, 0.0, 1.0, true), -inf);
}

TEST(Priors, SupportEdgesAndDomainErrors) {
  // Zero density at the edge where the power term vanishes, the finite limit
  // where the exponent is 0.
  EXPECT_EQ(dgamma(0.0, 2.0, 1.5, false), 0.0);
  EXPECT_EQ(dgamma(0.0, 2.0, 1.5, true), -inf);
  // Shape 1 is the exponential density, which at 0 equals 1 / scale = 1 / 2.
  EXPECT_DOUBLE_EQ(dgamma(0.0, 1.0, 2.0, false), 0.5);
  EXPECT_EQ(dbeta(0.0, 2.0, 3.0, false), 0.0);
  EXPECT_EQ(dbeta(1.0, 2.0, 3.0, false), 0.0);
  EXPECT_DOUBLE_EQ(dbeta(0.0, 1.0, 3.0, false), 3.0);  // 1 / B(1, 3)
  EXPECT_DOUBLE_EQ(dbeta(1.0, 2.0, 1.0, false), 2.0);  // 1 / B(2, 1)
  // Outside the domain: the library's domain error; infinite density: overflow.
  EXPECT_THROW(dbeta(1.5, 2.0, 3.0, false), std::domain_error);
  EXPECT_THROW(dbeta(0.5, 0.0, 3.0, false), std::domain_error);
  EXPECT_THROW(dgamma(-1.0, 2.0, 1.0, false), std::domain_error);
  EXPECT_THROW(dgamma(1.0, 0.0, 1.0, false), std::domain_error);
  EXPECT_THROW(dinvgamma(1.0, 0.0, 1.0, false), std::domain_error);
  EXPECT_THROW(dinvgamma(1.0, -2.0, 1.0, true), std::domain_error);
  EXPECT_THROW(dgamma(0.0, 0.5, 1.0, false), std::overflow_error);
  EXPECT_THROW(dbeta(0.0, 0.5, 3.0, false), std::overflow_error);
  // An x at or below 0 gives NaN in dinvgamma, while a bad shape throws as above. dgamma differs,
  // since it throws for a negative x.
  EXPECT_TRUE(std::isnan(dinvgamma(0.0, 2.0, 1.0, false)));
  EXPECT_TRUE(std::isnan(dinvgamma(-1.0, 2.0, 1.0, true)));
}

}  // namespace
}  // namespace velto
