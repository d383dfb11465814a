/*
 * Checks the normal and uniform draws that take a scalar or a column for either parameter. The
 * main device is a copy of the generator made before the call: the copy replays the raw values the
 * call should have used, and equal next values afterwards show that both consumed the same amount.
 * The same device shows that refused and empty requests leave the generator untouched. Sample
 * moments then check the distributions over many rows.
 */
#include "evaluate/random_draws.hpp"

#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "core/random.hpp"
#include "evaluate/error.hpp"

namespace {

namespace ev = velto::evaluate;
using velto::Random;

// Stands for a missing input. Results must be tested with std::isnan, because NaN does not compare
// equal even to itself.
const double nan = std::numeric_limits<double>::quiet_NaN();
const char* const variance_message = "ERROR: Variance is not greater than 0.";
const char* const bounds_message = "ERROR: Lower bound is greater than or equal to upper bound.";

// The draws are the generator's own standard normal and uniform values, in
// row order: a copy of the generator taken beforehand reproduces them.
TEST(RandomDraws, NormalUsesTheGeneratorsNormalsInRowOrder) {
  Random rng(12345, 1);
  Random copy = rng;
  // The last argument is a variance, so 4.0 scales by its root: a standard normal value of 0.5
  // becomes 5 + 2 * 0.5 = 6.
  const arma::vec draws = ev::normal(&rng, 6u, 5.0, 4.0);
  const arma::mat z = copy.randn(6, 1);
  ASSERT_EQ(draws.n_elem, 6u);
  for (arma::uword i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(draws[i], 5.0 + 2.0 * z(i, 0));

  // Each input form takes its draw per row; the generators stay in step.
  const arma::vec mean = {-1.0, 0.0, 2.5};
  const arma::vec variance = {0.25, 9.0, 1.0};
  // The two letters give the form of mean and variance in that order, c for a column and s for a
  // scalar.
  const arma::vec cc = ev::normal(&rng, 3u, mean, variance);
  const arma::vec cs = ev::normal(&rng, 3u, mean, 16.0);
  const arma::vec sc = ev::normal(&rng, 3u, 1.0, variance);
  // The loops must replay the calls in the order they were made, three draws for each, or the copy
  // falls out of step.
  for (arma::uword i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(cc[i], mean[i] + std::sqrt(variance[i]) * copy.rnorm());
  for (arma::uword i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(cs[i], mean[i] + 4.0 * copy.rnorm());
  for (arma::uword i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(sc[i], 1.0 + std::sqrt(variance[i]) * copy.rnorm());
  // Exact equality of the next value shows that no call drew more or fewer values than it
  // returned.
  EXPECT_EQ(rng.runif(), copy.runif());
}

TEST(RandomDraws, UniformUsesTheGeneratorsUniformsInRowOrder) {
  Random rng(-7, 3);
  Random copy = rng;
  const arma::vec draws = ev::uniform(&rng, 5u, 2.0, 3.0);
  const arma::vec u = copy.runif(5);
  ASSERT_EQ(draws.n_elem, 5u);
  for (arma::uword i = 0; i < 5; ++i) {
    // The width is 3 - 2 = 1, so the raw uniform value is just shifted by 2. The lower bound can
    // occur, the upper one cannot.
    EXPECT_DOUBLE_EQ(draws[i], 2.0 + u[i]);
    EXPECT_GE(draws[i], 2.0);
    EXPECT_LT(draws[i], 3.0);
  }

  const arma::vec lower = {-1.0, 0.0, 10.0};
  const arma::vec upper = {1.0, 0.5, 20.0};
  const arma::vec cc = ev::uniform(&rng, 3u, lower, upper);
  const arma::vec cs = ev::uniform(&rng, 3u, lower, 30.0);
  const arma::vec sc = ev::uniform(&rng, 3u, -2.0, upper);
  for (arma::uword i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(cc[i], lower[i] + (upper[i] - lower[i]) * copy.runif());
  for (arma::uword i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(cs[i], lower[i] + (30.0 - lower[i]) * copy.runif());
  // The width is upper - (-2), hence the plus sign.
  for (arma::uword i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(sc[i], -2.0 + (upper[i] + 2.0) * copy.runif());
  // Ends with a normal draw, so agreement is also checked for the kind of draw this test did not
  // use.
  EXPECT_EQ(rng.rnorm(), copy.rnorm());
}

// A row with a missing input still uses up its draw. That is why rows 2 and 3 agree with the
// complete run although row 1 is NaN, and why both generators are still in step for the uniform
// calls that follow. A missing variance is not refused as non-positive.
TEST(RandomDraws, MissingInputsSpoilOnlyTheirOwnRow) {
  Random a(99, 2);
  Random b = a;
  const arma::vec with_missing = ev::normal(&a, 4u, 0.0, arma::vec{1.0, nan, 2.0, 3.0});
  const arma::vec complete = ev::normal(&b, 4u, 0.0, arma::vec{1.0, 1.0, 2.0, 3.0});
  EXPECT_TRUE(std::isnan(with_missing[1]));
  for (const arma::uword i : {0u, 2u, 3u}) EXPECT_EQ(with_missing[i], complete[i]);

  const arma::vec lower = ev::uniform(&a, 3u, arma::vec{0.0, 0.0, nan}, 1.0);
  const arma::vec lower_ok = ev::uniform(&b, 3u, arma::vec{0.0, 0.0, 0.0}, 1.0);
  EXPECT_TRUE(std::isnan(lower[2]));
  EXPECT_EQ(lower[0], lower_ok[0]);
  EXPECT_EQ(lower[1], lower_ok[1]);
}

// Inputs are checked before the first draw, and a bad scalar is refused even when zero rows are
// requested. Equal bounds count as an error. A NaN in a column does not hide a bad value in
// another row: {1, nan, 0} is refused for its zero.
TEST(RandomDraws, RefusedInputsDrawNothing) {
  using call = std::function<void(Random*)>;
  struct refused {
    call draw;
    const char* message;
  };
  const refused cases[] = {
      {[](Random* r) { ev::normal(r, 3u, 0.0, 0.0); }, variance_message},
      {[](Random* r) { ev::normal(r, 3u, 0.0, -1.0); }, variance_message},
      {[](Random* r) { ev::normal(r, 0u, 0.0, 0.0); }, variance_message},
      {[](Random* r) { ev::normal(r, 3u, arma::vec{1, 2, 3}, -0.5); }, variance_message},
      {[](Random* r) { ev::normal(r, 3u, 0.0, arma::vec{1, nan, 0}); }, variance_message},
      {[](Random* r) { ev::normal(r, 3u, arma::vec{1, 2, 3}, arma::vec{1, -2, 1}); }, variance_message},
      {[](Random* r) { ev::uniform(r, 3u, 1.0, 1.0); }, bounds_message},
      {[](Random* r) { ev::uniform(r, 3u, 2.0, 1.0); }, bounds_message},
      {[](Random* r) { ev::uniform(r, 0u, 2.0, 1.0); }, bounds_message},
      {[](Random* r) { ev::uniform(r, 2u, arma::vec{0, 3}, arma::vec{1, 3}); }, bounds_message},
      {[](Random* r) { ev::uniform(r, 2u, arma::vec{0, 5}, 4.0); }, bounds_message},
      {[](Random* r) { ev::uniform(r, 2u, 1.0, arma::vec{nan, 0.5}); }, bounds_message},
  };
  for (const refused& c : cases) {
    // A new generator for each case keeps one failing case from disturbing the next.
    Random rng(5, 1);
    Random untouched = rng;
    try {
      c.draw(&rng);
      ADD_FAILURE() << "no error, expected " << c.message;
    } catch (const ev::error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // Compares a uniform and a normal value, so a changed state shows through either kind of draw.
    EXPECT_EQ(rng.runif(), untouched.runif());
    EXPECT_EQ(rng.rnorm(), untouched.rnorm());
  }
}

// With acceptable inputs, zero rows give an empty column; compare the refused cases above, where
// zero rows come with bad scalars.
TEST(RandomDraws, EmptyRequestsDrawNothing) {
  Random rng(5, 1);
  Random untouched = rng;
  EXPECT_EQ(ev::normal(&rng, 0u, 1.0, 1.0).n_elem, 0u);
  EXPECT_EQ(ev::uniform(&rng, 0u, arma::vec(), arma::vec()).n_elem, 0u);
  EXPECT_EQ(rng.runif(), untouched.runif());
}

// A column must have exactly the requested number of rows. A column of one element is not
// stretched like a scalar, and the second call shows that the upper bounds are checked as well as
// the lower.
TEST(RandomDraws, ColumnsOfAnotherLengthAreAnInternalFault) {
  Random rng(5, 1);
  EXPECT_THROW(ev::normal(&rng, 3u, arma::vec{1.0, 2.0}, 1.0), ev::error_debug);
  EXPECT_THROW(ev::uniform(&rng, 2u, arma::vec{0.0, 0.0}, arma::vec{1.0}), ev::error_debug);
}

// Moments of 200,000 draws with a fixed seed. Tolerances are 4 Monte Carlo
// standard errors: sigma/sqrt(n) for a mean, and sqrt((mu4 - sigma^4)/n) for a
// variance (mu4 = 3 sigma^4 for the normal, 1/80 for the unit uniform).
constexpr std::uint32_t draws_n = 200000;

// With variance 4, fourth moment 48 and 200,000 rows, the mean may be off by 4 * sqrt(4 / 200000),
// about 0.018, and the variance by 4 * sqrt((48 - 16) / 200000), about 0.051. The seeds are fixed,
// so the outcome does not vary between runs.
void expect_moments(const arma::vec& x, double mean, double variance, double mu4) {
  const double n = static_cast<double>(x.n_elem);
  EXPECT_NEAR(arma::mean(x), mean, 4.0 * std::sqrt(variance / n));
  EXPECT_NEAR(arma::var(x), variance, 4.0 * std::sqrt((mu4 - variance * variance) / n));
}

TEST(RandomDraws, NormalMomentsMatch) {
  Random rng(20261217, 1);
  expect_moments(ev::normal(&rng, draws_n, 5.0, 4.0), 5.0, 4.0, 3.0 * 16.0);

  // Per-row means and variances: the standardised draws are standard normal.
  const arma::vec mean = arma::linspace(-50.0, 50.0, draws_n);
  // Starts at 0.01 rather than 0, because a zero variance is refused.
  const arma::vec variance = arma::linspace(0.01, 100.0, draws_n);
  const arma::vec draws = ev::normal(&rng, draws_n, mean, variance);
  expect_moments((draws - mean) / arma::sqrt(variance), 0.0, 1.0, 3.0);
}

TEST(RandomDraws, UniformMomentsMatch) {
  Random rng(20261217, 2);
  const arma::vec u = ev::uniform(&rng, draws_n, 2.0, 3.0);
  expect_moments(u, 2.5, 1.0 / 12.0, 1.0 / 80.0);
  EXPECT_GE(u.min(), 2.0);
  EXPECT_LT(u.max(), 3.0);

  const arma::vec lower = arma::linspace(-10.0, 10.0, draws_n);
  // Widths run from 0.5 to 40, so lower stays below upper in each row, as the draw requires.
  const arma::vec upper = lower + arma::linspace(0.5, 40.0, draws_n);
  const arma::vec draws = ev::uniform(&rng, draws_n, lower, upper);
  // Subtracting the lower bound and dividing by the width maps each row back to the unit interval,
  // so one set of moments fits them all.
  expect_moments((draws - lower) / (upper - lower), 0.5, 1.0 / 12.0, 1.0 / 80.0);
}

}  // namespace
