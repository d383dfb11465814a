/*
 * Checks functions that turn one or two columns into one value per row, against reference numbers
 * and on missing, single-row, constant and empty input. Each test builds its own columns and
 * shares just a NaN constant and the all_nan helper with the others. Results without rounding are
 * compared exactly, the reference statistics within 1e-14.
 */
#include "evaluate/column_summaries.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "evaluate/error.hpp"

namespace {

namespace ev = velto::evaluate;

const double nan = std::numeric_limits<double>::quiet_NaN();

// True for a column of no rows too, as std::all_of is, so it tells nothing about the length.
bool all_nan(const arma::vec& x) {
  return std::all_of(x.begin(), x.end(), [](double v) { return std::isnan(v); });
}

// Reference statistics of x = (1.5, 4.5, 3.25, -2, 8) computed with python3
// mpmath: mean 3.05, sample SD (divisor n − 1) 3.6928985905383321.
TEST(ColumnSummaries, FillEveryRowWithTheColumnStatistic) {
  const arma::vec x = {1.5, 4.5, 3.25, -2.0, 8.0};
  const double m = 3.05;
  // The squared deviations from 3.05 add up to 54.55, and the square root of 54.55 / 4 is this
  // value.
  const double s = 3.6928985905383321;

  const arma::vec mn = ev::mean(x);
  const arma::vec sd = ev::sd(x);
  const arma::vec cn = ev::center(x);
  const arma::vec sc = ev::scale(x);
  ASSERT_EQ(mn.n_elem, x.n_elem);
  for (arma::uword i = 0; i < x.n_elem; ++i) {
    EXPECT_NEAR(mn[i], m, 1e-14);
    EXPECT_NEAR(sd[i], s, 1e-14);
    EXPECT_NEAR(cn[i], x[i] - m, 1e-14);
    EXPECT_NEAR(sc[i], (x[i] - m) / s, 1e-14);
  }
}

TEST(ColumnSummaries, OneMissingValueMakesEveryRowMissing) {
  const arma::vec x = {1.0, nan, 3.0};
  EXPECT_TRUE(all_nan(ev::mean(x)));
  EXPECT_TRUE(all_nan(ev::sd(x)));
  EXPECT_TRUE(all_nan(ev::center(x)));
  EXPECT_TRUE(all_nan(ev::scale(x)));
}

TEST(ColumnSummaries, DegenerateColumns) {
  const arma::vec one = {4.0};
  EXPECT_EQ(ev::sd(one)[0], 0.0);
  // A single row has deviation 0 and SD 0, and 0 / 0 is NaN; a constant column ends the same way.
  EXPECT_TRUE(std::isnan(ev::scale(one)[0]));
  EXPECT_EQ(ev::center(one)[0], 0.0);
  EXPECT_TRUE(all_nan(ev::scale(arma::vec{2.0, 2.0, 2.0})));

  const arma::vec empty;
  EXPECT_EQ(ev::mean(empty).n_elem, 0u);
  EXPECT_EQ(ev::sd(empty).n_elem, 0u);
  EXPECT_EQ(ev::scale(empty).n_elem, 0u);
  EXPECT_EQ(ev::center(empty).n_elem, 0u);
}

TEST(ColumnSummaries, IsnanMarksMissingValues) {
  const arma::vec marks = ev::isnan(arma::vec{1.0, nan, -std::numeric_limits<double>::infinity(), 0.0});
  const arma::vec expected = {0.0, 1.0, 0.0, 0.0};
  EXPECT_TRUE(arma::approx_equal(marks, expected, "absdiff", 0.0));
}

TEST(ColumnSummaries, RowWiseMaxAndMinFollowTheComparison) {
  const arma::vec a = {1.0, nan, 1.0, 5.0, -3.0};
  const arma::vec b = {2.0, 2.0, nan, 4.0, -3.0};
  // The results fit a choice of b whenever the comparison fails, and a comparison with NaN fails:
  // row 1 gives 2 and row 2 gives NaN. Swapping the two inputs therefore changes the result.
  const arma::vec mx = ev::compute_max(a, b);
  const arma::vec mn = ev::compute_min(a, b);
  // A missing a gives b; a missing b gives NaN.
  EXPECT_EQ(mx[0], 2.0);
  EXPECT_EQ(mx[1], 2.0);
  EXPECT_TRUE(std::isnan(mx[2]));
  EXPECT_EQ(mx[3], 5.0);
  EXPECT_EQ(mx[4], -3.0);
  EXPECT_EQ(mn[0], 1.0);
  EXPECT_EQ(mn[1], 2.0);
  EXPECT_TRUE(std::isnan(mn[2]));
  EXPECT_EQ(mn[3], 4.0);
  EXPECT_EQ(mn[4], -3.0);
}

TEST(ColumnSummaries, RowWiseMaxRefusesColumnsOfDifferentLength) {
  EXPECT_THROW(ev::compute_max(arma::vec{1.0, 2.0}, arma::vec{1.0}), ev::error_debug);
  EXPECT_THROW(ev::compute_min(arma::vec{1.0}, arma::vec{1.0, 2.0}), ev::error_debug);
}

}  // namespace
