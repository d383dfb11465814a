/*
 * Checks an accumulator that sums exponentials without leaving the range of a double. It keeps a
 * count, an elementwise maximum and the sum of exp(value - maximum), from which a log mean can be
 * recovered. Values enter one array at a time or by merging another accumulator, and both routes
 * must give the same state. The first tests use one-element cubes with known answers, the last one
 * larger random cubes cut at random places.
 */
#include "results/log_sum_exp.hpp"

#include "core/error.hpp"

#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <vector>

namespace velto {
namespace {

using Acc = LogSumExp<arma::Cube<double>>;

arma::Cube<double> cell(double v) { return arma::Cube<double>(1, 1, 1, arma::fill::value(v)); }

// An empty list returns an accumulator that was never fed, which the merge cases use as the empty
// side.
Acc fed(const std::vector<double>& values) {
  Acc acc;
  for (double v : values) acc += cell(v);
  return acc;
}

// Adds the maximum back after taking the log of the scaled sum. For -1001 and -1000 the maximum is
// -1000 and the scaled sum 1.3679, so the result is -1000 + log(1.3679 / 2), about -1000.38. Needs
// at least one observation, as element 0 is read.
double log_mean(const Acc& acc) {
  return acc.max(0) + std::log(acc.scaled_sum(0)) - std::log(static_cast<double>(acc.count));
}

TEST(LogSumExp, EqualObservationsGiveTheirValueAsLogMean) {
  const Acc acc = fed({-3.25, -3.25, -3.25, -3.25, -3.25});
  EXPECT_EQ(acc.count, 5u);
  EXPECT_EQ(acc.max(0), -3.25);
  EXPECT_EQ(acc.scaled_sum(0), 5.0);
  EXPECT_EQ(log_mean(acc), -3.25);
}

TEST(LogSumExp, StaysFiniteFarOutsideTheRangeOfExp) {
  const Acc rising = fed({0, 1000});
  EXPECT_EQ(rising.max(0), 1000.0);
  // exp(-1000) underflows to zero, so this value and the plain 1.0 below are the same double.
  EXPECT_EQ(rising.scaled_sum(0), 1.0 + std::exp(-1000.0));
  EXPECT_EQ(rising.scaled_sum(0), 1.0);

  // Likelihoods of exp(-1000) and exp(-1001): the log mean is exact, not -inf.
  const Acc low = fed({-1001, -1000});
  EXPECT_NEAR(log_mean(low), -1000.0 + std::log((1.0 + std::exp(-1.0)) / 2.0), 1e-12);
}

TEST(LogSumExp, RefusesArraysOfAnotherSize) {
  Acc acc;
  acc += arma::Cube<double>(2, 2, 3, arma::fill::zeros);
  acc += arma::Cube<double>(2, 2, 3, arma::fill::ones);
  const Acc before = acc;
  try {
    acc += arma::Cube<double>(2, 2, 2, arma::fill::zeros);
    FAIL() << "an observation of another size was accepted";
  } catch (const error_debug& e) {
    EXPECT_STREQ(e.what(), "Does not match.");
  }
  // The count is still 2, so the size is checked before the refused observation is counted.
  EXPECT_EQ(acc.count, before.count);

  Acc other;
  other += arma::Cube<double>(3, 2, 3, arma::fill::zeros);
  other += arma::Cube<double>(3, 2, 3, arma::fill::zeros);
  try {
    acc += other;
    FAIL() << "an accumulator of another size was merged";
  } catch (const error_debug& e) {
    EXPECT_STREQ(e.what(), "Does not match.");
  }
}

TEST(LogSumExp, MergeEqualsFeedingTheJoinedStream) {
  struct Case {
    const char* what;
    std::vector<double> left, right;
  };
  // The sides have different maxima in most cases, so their sums must be brought to a common one.
  // For the two pairs both sums are 1.368; the left one is scaled by exp(2 - 4) to 0.185, which
  // gives 1.553 relative to the maximum 4.
  const std::vector<Case> cases = {
      {"two pairs", {1, 2}, {3, 4}},
      {"larger maximum on the left", {50, 2}, {3, 4}},
      {"equal maxima", {7, 2}, {7, 4}},
      {"single into many", {1, 2, 3}, {10}},
      {"many into single", {10}, {1, 2, 3}},
      {"into empty", {}, {1, 2, 3}},
      {"empty source", {1, 2, 3}, {}},
      {"far apart", {-900, -901}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Acc left = fed(c.left);
    const Acc right = fed(c.right);
    const Acc right_before = right;
    left += right;

    std::vector<double> all = c.left;
    all.insert(all.end(), c.right.begin(), c.right.end());
    const Acc seq = fed(all);
    EXPECT_EQ(left.count, seq.count);
    EXPECT_EQ(left.max(0), seq.max(0));
    EXPECT_NEAR(left.scaled_sum(0), seq.scaled_sum(0), 1e-12 * seq.scaled_sum(0));
    // Merging must leave its source as it was, hence the comparison with the copy at zero
    // tolerance.
    EXPECT_EQ(right.count, right_before.count);
    EXPECT_TRUE(arma::approx_equal(right.scaled_sum, right_before.scaled_sum, "absdiff", 0.0));
    EXPECT_TRUE(arma::approx_equal(right.max, right_before.max, "absdiff", 0.0));
  }
}

TEST(LogSumExp, RandomSplitsOfAStreamMergeToTheSequentialResult) {
  arma::arma_rng::set_seed(1217);
  const arma::uword n = 500;
  std::vector<arma::Cube<double>> stream;
  for (arma::uword i = 0; i < n; ++i)
    stream.push_back(arma::Cube<double>(4, 2, 3, arma::fill::randn) * 40.0 - 500.0);

  Acc seq;
  for (const auto& x : stream) seq += x;

  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE(trial);
    // Cut points may coincide or fall on 0 or n. Such pieces are empty, so merging empty
    // accumulators is exercised too.
    arma::uvec cuts = arma::sort(arma::randi<arma::uvec>(5, arma::distr_param(0, int(n))));
    Acc merged;
    arma::uword from = 0;
    // Five cuts make six pieces; the extra round with k equal to n_elem takes the rest of the
    // stream up to n.
    for (arma::uword k = 0; k <= cuts.n_elem; ++k) {
      const arma::uword to = k < cuts.n_elem ? cuts(k) : n;
      Acc piece;
      for (arma::uword i = from; i < to; ++i) piece += stream[i];
      merged += piece;
      from = to;
    }
    EXPECT_EQ(merged.count, seq.count);
    // A maximum doesn't depend on the order of merging, so it must match exactly, whereas the sums
    // may differ by rounding.
    EXPECT_TRUE(arma::approx_equal(merged.max, seq.max, "absdiff", 0.0));
    EXPECT_TRUE(arma::approx_equal(merged.scaled_sum, seq.scaled_sum, "reldiff", 1e-12));
  }
}

}  // namespace
}  // namespace velto
