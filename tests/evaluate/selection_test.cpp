/*
 * Checks two row-wise helpers: nanMask turns a column of zeros and ones into numbers while
 * carrying over missing operands, and ifelse picks one of two values by a condition. Both take
 * scalars or columns as operands and treat NaN as missing. Mismatched lengths and non-logical
 * conditions are reported as error_debug.
 */
#include "evaluate/selection.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "evaluate/error.hpp"

namespace {

namespace ev = velto::evaluate;

const double nan = std::numeric_limits<double>::quiet_NaN();

// Compares with NaN standing for NaN.
void expect_same(const arma::vec& got, const arma::vec& expected) {
  // Guards the indexing below. A failure leaves this helper but not the calling test, whose later
  // comparisons still run.
  ASSERT_EQ(got.n_elem, expected.n_elem);
  for (arma::uword i = 0; i < got.n_elem; ++i) {
    if (std::isnan(expected[i])) {
      EXPECT_TRUE(std::isnan(got[i])) << "row " << i;
    } else {
      EXPECT_EQ(got[i], expected[i]) << "row " << i;
    }
  }
}

// Operand values matter just for being missing or not. Row 1 has mask 0 and a NaN in a, so it
// becomes NaN rather than 0; row 3 is 0 against the scalar 2.0 but NaN once b is an operand.
TEST(NanMask, MissingOperandsMakeTheirRowsMissing) {
  const arma::uvec mask = {1, 0, 1, 0};
  const arma::vec a = {1.0, nan, 3.0, 4.0};
  const arma::vec b = {0.0, 0.0, 0.0, nan};
  expect_same(ev::nanMask(mask, a, b), {1.0, nan, 1.0, nan});
  expect_same(ev::nanMask(mask, a, 2.0), {1.0, nan, 1.0, 0.0});
  expect_same(ev::nanMask(mask, 2.0, b), {1.0, 0.0, 1.0, nan});
  // A missing scalar operand makes every row missing.
  expect_same(ev::nanMask(mask, a, nan), {nan, nan, nan, nan});
  expect_same(ev::nanMask(mask, nan, b), {nan, nan, nan, nan});
}

TEST(NanMask, RefusesColumnsOfAnotherLength) {
  const arma::uvec mask = {1, 0};
  try {
    ev::nanMask(mask, arma::vec{1.0, 2.0, 3.0}, 1.0);
    ADD_FAILURE() << "no error";
  } catch (const ev::error_debug& e) {
    EXPECT_STREQ(e.what(), "Elements do not match.");
  }
  EXPECT_THROW(ev::nanMask(mask, arma::vec{1.0, 2.0}, arma::vec{1.0}), ev::error_debug);
  // A one-element column is not stretched to the mask's two rows; a scalar argument is needed for
  // that.
  EXPECT_THROW(ev::nanMask(mask, 1.0, arma::vec{1.0}), ev::error_debug);
}

// Conditions strictly between -1 and 1 choose the second value, and those from 1 up to but not
// including 2 choose the first. A missing condition gives a missing row instead of an error.
TEST(Ifelse, ChoosesByTruncatedCondition) {
  // 0.5 truncates to 0 and 1.7 to 1; -0.5 truncates to 0 as well.
  const arma::vec condition = {1.0, 0.0, 0.5, 1.7, nan, -0.5};
  const arma::vec a = {10.0, 11.0, 12.0, 13.0, 14.0, 15.0};
  const arma::vec b = {20.0, 21.0, 22.0, 23.0, 24.0, 25.0};
  expect_same(ev::ifelse(condition, a, b), {10.0, 21.0, 22.0, 13.0, nan, 25.0});
  expect_same(ev::ifelse(condition, a, -1.0), {10.0, -1.0, -1.0, 13.0, nan, -1.0});
  expect_same(ev::ifelse(condition, -1.0, b), {-1.0, 21.0, 22.0, -1.0, nan, 25.0});
  expect_same(ev::ifelse(condition, 7.0, 8.0), {7.0, 8.0, 8.0, 7.0, nan, 8.0});
  // A missing chosen value stays missing; the other side is not read.
  expect_same(ev::ifelse(arma::vec{1.0, 0.0}, arma::vec{nan, 1.0}, arma::vec{2.0, nan}), {nan, nan});
  expect_same(ev::ifelse(arma::vec{0.0, 1.0}, arma::vec{nan, 1.0}, arma::vec{2.0, nan}), {2.0, 1.0});
}

// The refused values truncate to something other than 0 or 1, or are infinite. The bad value sits
// in the second row, so checking the first row alone would not be enough.
TEST(Ifelse, RefusesNonLogicalConditionsAndLengthMismatch) {
  for (const double bad : {2.0, -1.0, std::numeric_limits<double>::infinity()}) {
    try {
      ev::ifelse(arma::vec{1.0, bad}, 1.0, 0.0);
      ADD_FAILURE() << "no error for condition " << bad;
    } catch (const ev::error_debug& e) {
      EXPECT_STREQ(e.what(), "Not a logical vec.");
    }
  }
  try {
    ev::ifelse(arma::vec{1.0, 0.0}, arma::vec{1.0}, 0.0);
    ADD_FAILURE() << "no error";
  } catch (const ev::error_debug& e) {
    EXPECT_STREQ(e.what(), "Elements do not match.");
  }
  EXPECT_THROW(ev::ifelse(arma::vec{1.0}, 1.0, arma::vec{1.0, 2.0}), ev::error_debug);
}

}  // namespace
