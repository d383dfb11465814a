/*
 * Checks how a categorical column becomes indicator columns. dummyvalues lists the distinct values
 * in ascending order, or with a chosen reference moved to the front, and dummycode makes one
 * column for each listed category after the first. The order of the list therefore decides which
 * category is the reference. Both take a missing code, where NaN means that there is none and that
 * values which are not finite count as missing.
 */
#include "core/dummy_coding.hpp"

#include "core/error.hpp"

#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <limits>
#include <vector>

namespace velto {
namespace {

const double NA = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

// Copies into a std::vector because its == compares length and order as a whole, while Armadillo's
// works element by element.
std::vector<double> as_vector(const arma::Col<double>& v) { return {v.begin(), v.end()}; }

TEST(DummyValues, DistinctValuesWithoutMissing) {
  struct Case {
    std::vector<double> column;
    double code;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {{3, 1, 2, 1, 3}, NA, {1, 2, 3}},
      {{3, NA, 1, INF, -INF, 1}, NA, {1, 3}},     // no code: finite values only
      {{3, -99, 1, 1}, -99, {1, 3}},              // the code is dropped
      {{3, INF, 1, -99}, -99, {1, 3, INF}},       // other values stay
      {{3, NA, 1, -99}, -99, {}},                 // NaN with a finite code: none
      {{NA, NA}, NA, {}},
      {{}, NA, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(as_vector(dummyvalues(arma::Col<double>(c.column), c.code)), c.expected);
  }
}

TEST(DummyValues, ReferenceComesFirst) {
  const arma::Col<double> col = {4, 2, 3, 1, NA, 3};
  EXPECT_EQ(dummyvalues(col, 3.0, NA), (std::vector<double>{3, 1, 2, 4}));
  EXPECT_EQ(dummyvalues(col, 1.0, NA), (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(dummyvalues(col, 4.0, NA), (std::vector<double>{4, 1, 2, 3}));
  // A reference that is not finite means no reference, and the plain ascending order stays.
  EXPECT_EQ(dummyvalues(col, NA, NA), (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(dummyvalues(col, INF, NA), (std::vector<double>{1, 2, 3, 4}));
  try {
    dummyvalues(col, 5.0, NA);
    FAIL() << "accepted a reference that is not a value";
  } catch (const error_debug& e) {
    EXPECT_STREQ(e.what(), "Could not find reference");
  }
}

TEST(DummyCode, IndicatorsOfTheNonReferenceCategories) {
  // Category 1 is listed first, so its record is all zeros; column 0 marks 2 and column 1 marks 3.
  const arma::Mat<double> codes = dummycode({1, 2, NA, 3}, {1, 2, 3}, NA);
  ASSERT_EQ(codes.n_rows, 4u);
  ASSERT_EQ(codes.n_cols, 2u);
  EXPECT_EQ(codes(0, 0), 0);
  EXPECT_EQ(codes(0, 1), 0);
  EXPECT_EQ(codes(1, 0), 1);
  EXPECT_EQ(codes(1, 1), 0);
  // A missing record is missing in each column; zeros would make it look like the reference
  // category.
  EXPECT_TRUE(std::isnan(codes(2, 0)) && std::isnan(codes(2, 1)));
  EXPECT_EQ(codes(3, 0), 0);
  EXPECT_EQ(codes(3, 1), 1);
}

TEST(DummyCode, ReferenceFirstAndFiniteMissingCode) {
  // Reference 3 first: the codes are those of 1 and 2.
  const arma::Mat<double> codes = dummycode({3, 1, -9, 2, INF}, {3, 1, 2}, -9);
  // The missing code -9 fills its whole row. INF is neither the code nor a listed category, so it
  // gets zeros just like the reference.
  const arma::Mat<double> expected = {{0, 0}, {1, 0}, {-9, -9}, {0, 1}, {0, 0}};
  EXPECT_TRUE(arma::approx_equal(codes, expected, "absdiff", 0.0));
  // Without a code every value that is not finite is missing.
  const arma::Mat<double> inf_missing = dummycode({INF, 2}, {1, 2}, NA);
  EXPECT_TRUE(std::isnan(inf_missing(0, 0)));
  EXPECT_EQ(inf_missing(1, 0), 1);
  // A single category gives no indicator.
  EXPECT_EQ(dummycode({1, 1}, {1}, NA).n_cols, 0u);
  // An empty list has no reference to leave out and is refused.
  EXPECT_THROW(dummycode({1, 1}, {}, NA), error_debug);
}

}  // namespace
}  // namespace velto
