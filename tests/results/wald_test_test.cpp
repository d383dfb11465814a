// Wald tests on posterior draws: the statistic, its degrees of freedom and
// probability, the warnings of tests that cannot be computed, and the rows
// of the results file.

#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "model/constraint.hpp"
#include "model/parameter.hpp"
#include "model/waldtest.hpp"
#include "results/summary.hpp"
#include "results/summary_settings.hpp"
#include "results/wald_test.hpp"
#include "sem/sampler/mcmc.hpp"
#include "sem/sampler/mcmc_fixtures.hpp"

namespace velto {
namespace {

using testing::printed;

/// A parameter fixed at a value: (index, 1) against `value`.
model::contrast fixed(unsigned index, double value) {
  // The members are the coefficients, the value and whether the value counts. The value is
  // subtracted from the mean, so a mean of 2 against 3 gives -1.
  return {{{index, 1.0}}, value, true};
}

/// Two parameters set equal: (a, 1) and (b, -1), no value.
model::contrast equal(unsigned a, unsigned b) { return {{{a, 1.0}, {b, -1.0}}, 0.0, false}; }

/// A WALDTEST command holding only parameter equations.
model::waldtest command(const std::vector<model::constraint>& equations) {
  model::waldtest test;
  test.constraints = equations;
  return test;
}

// Only the left side names a parameter; the right side is a plain number, and rhsIndex keeps its
// default.
model::constraint fixed_equation(std::int32_t index, double value) {
  model::constraint c;
  c.lhsIndex = index;
  c.rhs = model::parameter(value);
  return c;
}

model::constraint equal_equation(std::int32_t a, std::int32_t b) {
  model::constraint c;
  c.lhsIndex = a;
  c.rhsIndex = b;
  return c;
}

// Stars take the place of a statistic and probability that were not computed, while df is still a
// number. The blank line at the end is part of the block.
const std::string unset_lines_df1 =
    "    Wald Statistic (Chi-Square)                   ***\n"
    "    Number of Parameters Tested (df)                1\n"
    "    Probability                                   ***\n\n";

TEST(WaldTest, OneFixedParameterPrintsStatisticDfAndProbability) {
  const arma::Mat<double> draws = {{1.0, 2.0, 3.0}};
  const sem::WaldTest test({fixed(0, 0.0)}, draws);

  EXPECT_EQ(test.df, 1);
  // The draws have mean 2 and variance 1, so the statistic is 2 squared over 1 = 4. The variance
  // is that of the draws themselves and is not divided by their number.
  EXPECT_NEAR(test.statistic, 4.0, 1e-12);
  EXPECT_TRUE(test.orthogonal);
  EXPECT_NEAR(test.probability(), 0.0455002639, 1e-9);
  EXPECT_EQ(printed([&](FILE* f) { test.print(f); }),
            "    Wald Statistic (Chi-Square)                 4.000\n"
            "    Number of Parameters Tested (df)                1\n"
            "    Probability                                 0.046\n\n");
}

TEST(WaldTest, SmallProbabilitiesKeepTheirDigits) {
  // A statistic of 144 on one df: the tail is about 4e-33, which a
  // complement of the lower tail would round to zero in the results file.
  const arma::Mat<double> draws = {{1.0, 2.0, 3.0}};
  const sem::WaldTest test({fixed(0, -10.0)}, draws);
  ASSERT_NEAR(test.statistic, 144.0, 1e-9);
  // On one df the upper tail at x is erfc(sqrt(x / 2)), here with x / 2 = 72. The ratio is
  // compared because a plain difference would accept 0 for a value near 4e-33.
  EXPECT_NEAR(test.probability() / std::erfc(std::sqrt(72.0)), 1.0, 1e-9);
}

TEST(WaldTest, ContrastValuesAreTakenPerContrast) {
  // Columns: b1, b2. Means 2 and 2, variances 1; b1 - b2 has draws -1, 1, 0.
  const arma::Mat<double> draws = {{1.0, 2.0, 3.0}, {2.0, 1.0, 3.0}};
  struct Case {
    const char* what;
    std::vector<model::contrast> contrasts;
    double statistic;
  };
  // Against the value 3 the first mean is off by -1, and 1 over the variance 1 gives 1. In the
  // last case the inverse of the covariance has 1 / 0.75 on its diagonal, which gives 4/3.
  const std::vector<Case> cases = {
      {"fixed at the mean", {fixed(0, 2.0)}, 0.0},
      {"fixed one unit above the mean", {fixed(0, 3.0)}, 1.0},
      {"equal with equal means", {equal(0, 1)}, 0.0},
      // A fixing and an equality on the same parameter: each contrast keeps its
      // own value, so the equality tests m1 - m2 = 0, not (m1 - 2) - m2.
      {"fixed at its mean and equal to another", {fixed(0, 2.0), equal(0, 1)}, 0.0},
      // Two fixings of different parameters: both values stay.
      // d = (0, -1) against the covariance [[1, 0.5], [0.5, 1]].
      {"two fixed, one off by one", {fixed(0, 2.0), fixed(1, 3.0)}, 4.0 / 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const sem::WaldTest test(c.contrasts, draws);
    EXPECT_EQ(test.df, static_cast<int>(c.contrasts.size()));
    // A test that was not computed holds -999, which is no use for the comparison below. The
    // assertion ends the whole test, not just this case.
    ASSERT_TRUE(test.computed());
    EXPECT_NEAR(test.statistic, c.statistic, 1e-12);
  }
}

TEST(WaldTest, FixedParameterAndEqualityOfEqualMeansGiveZero) {
  // b1 fixed at 1 and b1 = b2, both means 1: nothing departs from the hypothesis.
  const arma::Mat<double> draws = {{0.0, 1.0, 2.0}, {1.0, 0.0, 2.0}};
  // The draws of the two contrasts, b1 and b1 - b2, have variances 1 and covariance 0.5, so their
  // matrix can be inverted. The 0 is therefore a computed result, and the tail above it is the
  // whole distribution.
  const model::waldtest cmd = command({fixed_equation(0, 1.0), equal_equation(0, 1)});
  const sem::WaldTest test(cmd, draws);
  EXPECT_EQ(test.df, 2);
  ASSERT_TRUE(test.computed());
  EXPECT_NEAR(test.statistic, 0.0, 1e-12);
  EXPECT_NEAR(test.probability(), 1.0, 1e-12);
}

// Four ways to have no statistic: nothing to test, a singular covariance from two equal contrasts,
// variance 0 for the constant row, and a single draw that has no spread. Only the repeated
// equality clears the orthogonal flag, and its warning differs from the others. df counts the
// contrasts in all four cases.
TEST(WaldTest, UncomputableTestsPrintTheirWarning) {
  const arma::Mat<double> draws = {{1.0, 2.0, 3.0}, {2.0, 1.0, 3.0}, {5.0, 5.0, 5.0}};
  struct Case {
    const char* what;
    std::vector<model::contrast> contrasts;
    arma::Mat<double> draws;
    bool orthogonal;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"no contrast", {}, draws, true,
       "WARNING: No constraints imposed for this test.\n\n"
       "    Wald Statistic (Chi-Square)                   ***\n"
       "    Number of Parameters Tested (df)                0\n"
       "    Probability                                   ***\n\n"},
      {"the same equality twice", {equal(0, 1), equal(0, 1)}, draws, false,
       "WARNING: The Wald Statistic was unable to be computed\n"
       "         because the contrasts are not orthogonal.\n"
       "         Make sure you do not have duplicate constraints.\n\n"
       "    Wald Statistic (Chi-Square)                   ***\n"
       "    Number of Parameters Tested (df)                2\n"
       "    Probability                                   ***\n\n"},
      {"a constant parameter", {fixed(2, 0.0)}, draws, true,
       "WARNING: The Wald Statistic was unable to be computed. This may\n"
       "         indicate convergence issues in the sampler.\n\n" +
           unset_lines_df1},
      {"a single draw", {fixed(0, 0.0)}, draws.col(0), true,
       "WARNING: The Wald Statistic was unable to be computed. This may\n"
       "         indicate convergence issues in the sampler.\n\n" +
           unset_lines_df1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const sem::WaldTest test(c.contrasts, c.draws);
    EXPECT_EQ(test.df, static_cast<int>(c.contrasts.size()));
    EXPECT_EQ(test.statistic, -999.0);
    EXPECT_EQ(test.orthogonal, c.orthogonal);
    EXPECT_TRUE(std::isnan(test.probability()));
    EXPECT_EQ(printed([&](FILE* f) { test.print(f); }), c.text);
  }
}

// Two rows make 0 and 1 the valid indices, so 2 is the first one past the end. The second call
// puts the bad index in the second term of the second contrast, and the third comes in through a
// command, so the check has to cover both constructors and every term.
TEST(WaldTest, ContrastPastTheParameterRowsIsAnInternalError) {
  const arma::Mat<double> draws = {{1.0, 2.0, 3.0}, {2.0, 1.0, 3.0}};
  EXPECT_THROW(sem::WaldTest({fixed(2, 0.0)}, draws), error_debug);
  EXPECT_THROW(sem::WaldTest({fixed(0, 0.0), equal(1, 7)}, draws), error_debug);
  EXPECT_THROW(sem::WaldTest(command({equal_equation(0, 2)}), draws), error_debug);
  EXPECT_NO_THROW(sem::WaldTest({fixed(1, 0.0)}, draws));
}

// The statistic d' (R S R')^-1 d computed independently in long double: the
// contrasts' means and covariance from the draws of the parameters (p x p
// covariance, then R S R'), and Gaussian elimination with partial pivoting.
long double reference_statistic(const arma::Mat<double>& D,
                                const std::vector<model::contrast>& contrasts) {
  // Needs n of at least 2 for the division by n - 1, and contrasts that are linearly independent,
  // or a pivot becomes 0.
  const std::size_t p = D.n_rows, n = D.n_cols, k = contrasts.size();
  std::vector<long double> mean(p, 0.0L);
  for (std::size_t r = 0; r < p; ++r) {
    for (std::size_t t = 0; t < n; ++t) mean[r] += D(r, t);
    mean[r] /= n;
  }
  std::vector<std::vector<long double>> S(p, std::vector<long double>(p, 0.0L));
  for (std::size_t a = 0; a < p; ++a)
    for (std::size_t b = 0; b < p; ++b) {
      for (std::size_t t = 0; t < n; ++t) S[a][b] += (D(a, t) - mean[a]) * (D(b, t) - mean[b]);
      S[a][b] /= (n - 1);
    }
  std::vector<std::vector<long double>> R(k, std::vector<long double>(p, 0.0L));
  std::vector<long double> d(k, 0.0L);
  for (std::size_t i = 0; i < k; ++i) {
    // Assigns and does not add, so a parameter named twice in one contrast would keep its last
    // coefficient.
    for (const auto& term : contrasts[i].coefficients) R[i][term.first] = term.second;
    for (std::size_t j = 0; j < p; ++j) d[i] += R[i][j] * mean[j];
    if (contrasts[i].hasValue) d[i] -= contrasts[i].value;
  }
  // Holds R S R' with d as an extra last column, so that row swaps and eliminations carry the
  // right-hand side along.
  std::vector<std::vector<long double>> A(k, std::vector<long double>(k + 1, 0.0L));
  for (std::size_t i = 0; i < k; ++i) {
    for (std::size_t j = 0; j < k; ++j)
      for (std::size_t a = 0; a < p; ++a)
        for (std::size_t b = 0; b < p; ++b) A[i][j] += R[i][a] * S[a][b] * R[j][b];
    A[i][k] = d[i];
  }
  for (std::size_t c = 0; c < k; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < k; ++r)
      if (std::fabs(A[r][c]) > std::fabs(A[pivot][c])) pivot = r;
    std::swap(A[c], A[pivot]);
    for (std::size_t r = c + 1; r < k; ++r) {
      const long double f = A[r][c] / A[c][c];
      for (std::size_t j = c; j <= k; ++j) A[r][j] -= f * A[c][j];
    }
  }
  std::vector<long double> x(k);
  // Solves from the last unknown back to the first. The comparison comes before the decrement
  // takes effect, so the unsigned c runs from k - 1 down to 0, and the loop is skipped for k = 0.
  for (std::size_t c = k; c-- > 0;) {
    long double s = A[c][k];
    for (std::size_t j = c + 1; j < k; ++j) s -= A[c][j] * x[j];
    x[c] = s / A[c][c];
  }
  long double statistic = 0.0L;
  // Row swaps reorder the equations and not the unknowns, so x[i] still belongs to d[i], which the
  // elimination left untouched.
  for (std::size_t i = 0; i < k; ++i) statistic += d[i] * x[i];
  return statistic;
}

TEST(WaldTest, StatisticMatchesAnIndependentReferenceOnCorrelatedDraws) {
  arma::arma_rng::set_seed(20261218);
  // Six correlated parameters, 400 draws, means well away from the hypotheses.
  const arma::Mat<double> L = arma::trimatl(arma::randu<arma::Mat<double>>(6, 6)) + arma::eye(6, 6);
  arma::Mat<double> D = L * arma::randn<arma::Mat<double>>(6, 400);
  D.each_col() += arma::Col<double>{3.0, -2.0, 1.0, 5.0, 0.0, -4.0};
  // The last contrast weighs three parameters against 0.25. At the shifts added above it comes to
  // 0 - 3 - 2 - 0.25 = -5.25, well away from 0.
  const std::vector<model::contrast> contrasts = {
      fixed(0, 0.1), equal(1, 2), equal(3, 5), {{{4, 2.0}, {0, -1.0}, {5, 0.5}}, 0.25, true}};

  const sem::WaldTest test(contrasts, D);
  const long double expected = reference_statistic(D, contrasts);
  ASSERT_TRUE(test.computed());
  // The tolerance below scales with the expected value, so a value near 0 would make it vanish.
  EXPECT_GT(expected, 1.0L);
  EXPECT_NEAR(test.statistic, static_cast<double>(expected), 1e-10 * static_cast<double>(expected));
}

TEST(WaldTest, ResultsRowPerTestOnTheJoinedChains) {
  // The draws 1, 2, 3 of parameter 0 split over two chains; parameter 1 constant.
  Summary draws;
  draws.push_back(arma::Mat<double>{{1.0, 2.0}, {5.0, 5.0}});
  draws.push_back(arma::Mat<double>(arma::Col<double>{3.0, 5.0}));
  const std::vector<model::waldtest> tests = {
      command({fixed_equation(0, 0.0)}), command({}), command({fixed_equation(1, 0.0)}),
      command({equal_equation(0, 1), equal_equation(0, 1)})};

  // Each row holds the test number counted from 1, df, the statistic and the probability. The
  // first statistic is 4.0 because the chains are joined: the draws 1 and 2 alone would give 1.5
  // squared over 0.5 = 4.5.
  const arma::Mat<double> rows = sem::WaldTest::results(tests, draws);
  ASSERT_EQ(rows.n_rows, 4u);
  ASSERT_EQ(rows.n_cols, 4u);
  const std::vector<std::vector<double>> expected = {
      {1, 1, 4.0, 0.0455002639}, {2, 0, -999.0, NAN}, {3, 1, -999.0, NAN}, {4, 2, -999.0, NAN}};
  for (arma::uword r = 0; r < rows.n_rows; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(rows(r, 0), expected[r][0]);
    EXPECT_EQ(rows(r, 1), expected[r][1]);
    EXPECT_NEAR(rows(r, 2), expected[r][2], 1e-12);
    if (std::isnan(expected[r][3])) {
      EXPECT_TRUE(std::isnan(rows(r, 3)));
    } else {
      EXPECT_NEAR(rows(r, 3), expected[r][3], 1e-9);
    }
  }
  EXPECT_EQ(sem::WaldTest::results({}, draws).n_rows, 0u);
}

TEST(WaldTest, SamplerPrintsTheBlockOfTheGivenDraws) {
  mcmc_test::table t;
  t.add("y", 0)->outcome();
  t.intercept();
  t.set(0, {1, 2, 3, 4});
  const sem::Mcmc mcmc(t.list, t.data(), 4, -1, 0.01);
  const arma::Mat<double> draws = {{1.0, 2.0, 3.0}};
  const model::waldtest cmd = command({fixed_equation(0, 0.0)});
  // The block has to match the one WaldTest prints for the same draws; the values 1 to 4 of y do
  // not enter into it.
  EXPECT_EQ(printed([&](FILE* f) { mcmc.printWaldTest(f, cmd, draws); }),
            printed([&](FILE* f) { sem::WaldTest(cmd, draws).print(f); }));
  // Two empty outputs would also be equal, so this looks for the statistic itself.
  EXPECT_NE(printed([&](FILE* f) { mcmc.printWaldTest(f, cmd, draws); }).find("4.000"),
            std::string::npos);
}

}  // namespace
}  // namespace velto
