/*
 * Pins the row-lag functions on small literal columns, for a whole column and within clusters.
 * Results go to a comparer that accepts NaN against NaN, and refused inputs go to a checker that
 * demands one exact message. Nothing is shared but two constants, so the tests can run in any
 * order.
 */
#include "evaluate/lag.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "evaluate/error.hpp"

namespace {

namespace ev = velto::evaluate;

const double nan = std::numeric_limits<double>::quiet_NaN();
const char* const repeat_message = "ERROR: Non unique time elements in lag1 function.";

// The size assertion must come first, since the loop indexes both vectors by one length. A NaN is
// unequal to itself, so missing rows need isnan.
void expect_same(const arma::vec& got, const arma::vec& expected) {
  ASSERT_EQ(got.n_elem, expected.n_elem);
  for (arma::uword i = 0; i < got.n_elem; ++i) {
    if (std::isnan(expected[i])) {
      EXPECT_TRUE(std::isnan(got[i])) << "row " << i << " is " << got[i];
    } else {
      EXPECT_EQ(got[i], expected[i]) << "row " << i;
    }
  }
}

template <typename F>
void expect_repeat_error(F&& call) {
  try {
    call();
    ADD_FAILURE() << "no error";
  } catch (const ev::error& e) {
    EXPECT_STREQ(e.what(), repeat_message);
  }
}

TEST(Lag, PreviousRowInDataOrder) {
  const arma::vec x = {5, 6, 7};
  expect_same(ev::compute_lag1(x, arma::vec{1, 2, 3}), {nan, 5, 6});
  // Times are only tested, not used to reorder the rows.
  expect_same(ev::compute_lag1(x, arma::vec{3, 2, 1}), {nan, 5, 6});
  expect_same(ev::compute_lag1(arma::vec{nan, 6, 7}, arma::vec{1, 2, 3}), {nan, nan, 6});
  // A lone row has no other time to clash with, so even a NaN time is accepted here.
  expect_same(ev::compute_lag1(arma::vec{4}, arma::vec{nan}), {nan});
  EXPECT_EQ(ev::compute_lag1(arma::vec(), arma::vec()).n_elem, 0u);
}

TEST(Lag, RepeatedOrMissingTimesAreRefused) {
  const arma::vec x = {5, 6, 7};
  expect_repeat_error([&] { ev::compute_lag1(x, arma::vec{1, 1, 2}); });
  expect_repeat_error([&] { ev::compute_lag1(x, arma::vec{1, nan, 2}); });
  // 0.0 and -0.0 compare equal, so they count as a repeated time.
  expect_repeat_error([&] { ev::compute_lag1(x, arma::vec{0.0, -0.0, 2}); });
}

TEST(Lag, WithinClusters) {
  expect_same(ev::aggregate_lag1(arma::vec{5, 6, 7, 8}, arma::vec{1, 2, 1, 2}, arma::vec{1, 1, 2, 2}),
              {nan, 5, nan, 7});
  // Interleaved clusters keep their own data order; a missing identifier
  // gives a missing lag.
  const arma::vec x = {10, 20, 11, 21, 12, 99, 22};
  // Cluster 7 owns rows 0, 2 and 4 (10, 11, 12), giving lags NaN, 10, 11; cluster 3 owns rows 1, 3
  // and 6, giving NaN, 20, 21.
  const arma::vec time = {1, 1, 2, 2, 3, 1, 3};
  const arma::vec id = {7, 3, 7, 3, 7, nan, 3};
  expect_same(ev::aggregate_lag1(x, time, id), {nan, nan, 10, 20, 11, nan, 21});
}

TEST(Lag, TimesMustBeDistinctWithinEachCluster) {
  const arma::vec x = {5, 6, 7, 8};
  // Equal times in different clusters are fine.
  expect_same(ev::aggregate_lag1(x, arma::vec{1, 2, 2, 1}, arma::vec{1, 1, 2, 2}), {nan, 5, nan, 7});
  expect_repeat_error([&] { ev::aggregate_lag1(x, arma::vec{1, 2, 2, 2}, arma::vec{1, 1, 2, 2}); });
  expect_repeat_error([&] { ev::aggregate_lag1(x, arma::vec{1, 2, nan, 1}, arma::vec{1, 1, 2, 2}); });
}

}  // namespace
