/*
 * Exercises RunStat, an accumulator holding a count, a running mean and a sum of squared
 * deviations, for vectors, matrices and cubes. fed() adds single observations one by one and so
 * supplies the sequential result that merging with += has to reproduce. The typed tests check
 * plain feeding in the three shapes; the others merge hand-picked pairs and random pieces of a
 * stream.
 */
#include "core/run_stat.hpp"

#include <gtest/gtest.h>

#include <armadillo>

#include <cstddef>
#include <vector>

namespace velto {
namespace {

// A one-element array of each shape in use, holding v.
template <typename T>
T scalar(double v);
// T appears only in the return type, so callers must name it, as in scalar<T>(v). The braces give
// a vector holding v; in parentheses the argument of Col would be a length.
template <>
arma::Col<double> scalar(double v) { return arma::Col<double>{v}; }
template <>
arma::Mat<double> scalar(double v) { return arma::Mat<double>(1, 1, arma::fill::value(v)); }
template <>
arma::Cube<double> scalar(double v) { return arma::Cube<double>(1, 1, 1, arma::fill::value(v)); }

// An empty list returns the accumulator as constructed, which the merge test uses for its empty
// sides.
template <typename T>
RunStat<T> fed(const std::vector<double>& values) {
  RunStat<T> acc;
  for (double v : values) acc += scalar<T>(v);
  return acc;
}

template <typename T>
class RunStatShapes : public ::testing::Test {};
using Shapes = ::testing::Types<arma::Col<double>, arma::Mat<double>, arma::Cube<double>>;
TYPED_TEST_SUITE(RunStatShapes, Shapes);

TYPED_TEST(RunStatShapes, FirstObservationIsTheMeanWithoutSpread) {
  const RunStat<TypeParam> acc = fed<TypeParam>({7.5});
  EXPECT_EQ(acc.count, 1u);
  ASSERT_EQ(acc.mean.n_elem, 1u);
  EXPECT_EQ(acc.mean(0), 7.5);
  // sum_sq has no elements until a second observation arrives, so code that reads it must test
  // is_empty() first.
  EXPECT_TRUE(acc.sum_sq.is_empty());
}

TYPED_TEST(RunStatShapes, OneToFourGivesMeanAndSumOfSquares) {
  // The mean is 2.5, the deviations are -1.5, -0.5, 0.5 and 1.5, and their squares add up to 5.
  // Dividing by count - 1 = 3 gives the sample variance.
  const RunStat<TypeParam> acc = fed<TypeParam>({1, 2, 3, 4});
  EXPECT_EQ(acc.count, 4u);
  EXPECT_DOUBLE_EQ(acc.mean(0), 2.5);
  EXPECT_DOUBLE_EQ(acc.sum_sq(0), 5.0);
  EXPECT_DOUBLE_EQ(acc.sum_sq(0) / (acc.count - 1.0), 5.0 / 3.0);
}

// Every branch of the merge: empty sides, one-observation sides (which have no
// spread yet), the pairwise formula, and merging an accumulator into itself.
TEST(RunStat, MergeEqualsFeedingTheJoinedStream) {
  struct Case {
    const char* what;
    std::vector<double> left, right;
  };
  const std::vector<Case> cases = {
      {"two pairs", {1, 2}, {3, 4}},
      {"two singles", {1}, {3}},
      {"single into many", {1, 2, 3}, {10}},
      {"many into single", {10}, {1, 2, 3}},
      {"into empty", {}, {1, 2, 3}},
      {"empty source", {1, 2, 3}, {}},
      {"single into empty", {}, {5}},
      {"unequal sizes", {-3, 8, 0.5, 2, 11}, {4, 4.25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunStat<arma::Col<double>> left = fed<arma::Col<double>>(c.left);
    const RunStat<arma::Col<double>> right = fed<arma::Col<double>>(c.right);
    const RunStat<arma::Col<double>> right_before = right;
    left += right;

    std::vector<double> all = c.left;
    all.insert(all.end(), c.right.begin(), c.right.end());
    const RunStat<arma::Col<double>> seq = fed<arma::Col<double>>(all);
    EXPECT_EQ(left.count, seq.count);
    ASSERT_EQ(left.mean.n_elem, 1u);
    EXPECT_NEAR(left.mean(0), seq.mean(0), 1e-12);
    // Comparing the sizes makes sure that a merge ending with one observation, such as {} with
    // {5}, still has no spread, and that two singles do get one.
    EXPECT_EQ(left.sum_sq.n_elem, seq.sum_sq.n_elem);
    if (!seq.sum_sq.is_empty()) {
      EXPECT_NEAR(left.sum_sq(0), seq.sum_sq(0), 1e-12);
    }
    // The source is never changed.
    EXPECT_EQ(right.count, right_before.count);
    EXPECT_TRUE(arma::approx_equal(right.mean, right_before.mean, "absdiff", 0.0));
  }

  // Neither side has a sum_sq here, so the merge must create it from the means alone: 1 and 3 lie
  // one away from their mean 2, which gives 1 + 1 = 2.
  const RunStat<arma::Col<double>> singles = [] {
    RunStat<arma::Col<double>> a = fed<arma::Col<double>>({1});
    a += fed<arma::Col<double>>({3});
    return a;
  }();
  EXPECT_EQ(singles.mean(0), 2.0);
  EXPECT_EQ(singles.sum_sq(0), 2.0);
  EXPECT_EQ(singles.count, 2u);

  RunStat<arma::Col<double>> self = fed<arma::Col<double>>({1, 2, 6});
  // Source and target are the same object, so a merge that updates its fields too early would read
  // its own new values. {1, 2, 6} has mean 3 and sum of squares 14; merged with itself it keeps
  // the mean and reaches 28.
  self += self;
  const RunStat<arma::Col<double>> twice = fed<arma::Col<double>>({1, 2, 6, 1, 2, 6});
  EXPECT_EQ(self.count, 6u);
  EXPECT_NEAR(self.mean(0), twice.mean(0), 1e-12);
  EXPECT_NEAR(self.sum_sq(0), twice.sum_sq(0), 1e-12);
}

// Chains cut a stream at arbitrary points; folding the pieces together in order
// must give the sequential result element by element.
TEST(RunStat, RandomSplitsOfAStreamMergeToTheSequentialResult) {
  // A fixed seed makes the stream and the cut points repeatable, so a failing trial can be run
  // again.
  arma::arma_rng::set_seed(20261217);
  const arma::uword n = 500;
  std::vector<arma::Cube<double>> stream;
  for (arma::uword i = 0; i < n; ++i)
    stream.push_back(arma::Cube<double>(4, 2, 3, arma::fill::randn) * 30.0 + 100.0);

  RunStat<arma::Cube<double>> seq;
  for (const auto& x : stream) seq += x;

  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE(trial);
    // Sorted random cut points; pieces may be empty or hold one observation.
    arma::uvec cuts = arma::sort(arma::randi<arma::uvec>(5, arma::distr_param(0, int(n))));
    RunStat<arma::Cube<double>> merged;
    arma::uword from = 0;
    // Five cuts make six pieces, hence the <=: the last round runs from the final cut to n. Equal
    // cuts, or a cut at 0 or n, give an empty piece.
    for (arma::uword k = 0; k <= cuts.n_elem; ++k) {
      const arma::uword to = k < cuts.n_elem ? cuts(k) : n;
      RunStat<arma::Cube<double>> piece;
      for (arma::uword i = from; i < to; ++i) piece += stream[i];
      merged += piece;
      from = to;
    }
    EXPECT_EQ(merged.count, seq.count);
    // The tolerance is relative because the sums of squares are near 499 * 900, about 450000,
    // where neighbouring doubles already lie further apart than 1e-12.
    EXPECT_TRUE(arma::approx_equal(merged.mean, seq.mean, "reldiff", 1e-12));
    EXPECT_TRUE(arma::approx_equal(merged.sum_sq, seq.sum_sq, "reldiff", 1e-12));
  }
}

}  // namespace
}  // namespace velto
