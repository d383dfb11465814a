// The part of one level of a continuous covariate: construction, the
// coefficient and residual-variance draws, and the members it refuses.

#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "allocation_count.hpp"
#include "core/error.hpp"
#include "core/random.hpp"
#include "sem/models/covariate/component.hpp"

namespace velto {
namespace {

using sem::Component;

// The generator is shared, so a test that keeps the pointer can copy its state just before a draw
// and replay the same numbers. `dispersion` changes only how a given start variance is scaled: 0
// keeps it, 1 doubles it and -1 halves it.
std::shared_ptr<Random> chain_rng(int seed, double dispersion = 0.0) {
  return std::make_shared<Random>(seed, 1, dispersion);
}

// Goes through `arma::Col` because a matrix built directly from a flat list would be a single row.
arma::Mat<double> column(std::initializer_list<double> values) {
  return arma::Mat<double>(arma::Col<double>(values));
}

// Units' scores, a design [1, x] and an offset the levels above explain.
struct level_fixture {
  arma::Mat<double> scores;
  arma::Mat<double> X;
  arma::Mat<double> offset;

  // Everything is a fixed function of i, so no random numbers are used up. Row 0 has x = 0 and
  // offset 0 and scores 1 + cos(0) = 2; the offsets cycle through 0, 0.25 and 0.5.
  explicit level_fixture(arma::uword n) : scores(n, 1), X(n, 2), offset(n, 1) {
    for (arma::uword i = 0; i < n; ++i) {
      const double x = std::sin(1.3 * static_cast<double>(i)) * 2.0;
      X(i, 0) = 1.0;
      X(i, 1) = x;
      offset(i, 0) = 0.25 * static_cast<double>(i % 3);
      scores(i, 0) = 1.0 + 0.5 * x + std::cos(2.1 * static_cast<double>(i)) + offset(i, 0);
    }
  }
};

TEST(Component, ConstructionSetsTheStartVarianceAndThePrior) {
  // The mean is 3.5 and the squared deviations 6.25, 2.25, 0.25 and 12.25 sum to 21, which over n
  // - 1 = 3 gives 7.
  const arma::Mat<double> data = column({1.0, 2.0, 4.0, 7.0});  // sample variance 7
  struct row {
    int prior_code;
    double df, scale;
  };
  // The prior code sets the degrees of freedom and scale that the variance step later adds to n
  // and to the sum of squares; codes 0 and 3 add nothing.
  for (const row& r : std::vector<row>{{1, 2.0, 1.0}, {2, -2.0, 0.0}, {0, 0.0, 0.0}, {3, 0.0, 0.0}}) {
    const Component c(data, chain_rng(1), 3, r.prior_code);
    EXPECT_DOUBLE_EQ(c.residual_variance, 7.0) << r.prior_code;
    EXPECT_EQ(c.prior_df, r.df) << r.prior_code;
    EXPECT_EQ(c.prior_scale, r.scale) << r.prior_code;
    EXPECT_TRUE(arma::approx_equal(c.gamma(), arma::Mat<double>(3, 1, arma::fill::zeros), "absdiff", 0.0));
    EXPECT_EQ(c.n_estimated(), 4u);
  }
  // A given start is multiplied by the chain's start-value scale.
  EXPECT_DOUBLE_EQ(Component(data, chain_rng(1, 0.0), 1, 0, 1.5).sigma2(), 1.5);
  EXPECT_DOUBLE_EQ(Component(data, chain_rng(1, 1.0), 1, 0, 1.5).sigma2(), 3.0);
  EXPECT_DOUBLE_EQ(Component(data, chain_rng(1, -1.0), 1, 0, 1.5).sigma2(), 0.75);
}

// Ten units whose scores minus offset have a sum of squares of 9: the gamma
// of the variance step is replayed on a copy of the generator.
TEST(Component, TheVarianceStepDrawsItsGammaFromThePriorAdjustedSums) {
  const arma::Mat<double> scores = column({1.5, -0.5, 1.5, -0.5, 1.5, -0.5, 1.5, -0.5, 1.5, 0.5});
  const arma::Mat<double> offset(10, 1, arma::fill::value(0.5));
  struct row {
    int prior_code;
    double shape, scale;
  };
  // The shape is (n + df) / 2 and the scale 2 / (SS + prior scale). For code 1 that is (10 + 2) /
  // 2 = 6 and 2 / (9 + 1) = 0.2; for code 2 it is (10 - 2) / 2 = 4 and 2 / 9.
  const std::vector<row> rows = {
      {1, 6.0, 0.2}, {2, 4.0, 2.0 / 9.0}, {0, 5.0, 2.0 / 9.0}, {3, 5.0, 2.0 / 9.0}};
  for (const row& r : rows) {
    const auto rng = chain_rng(7);
    Component c(scores, rng, 0, r.prior_code, 1.0);
    // Copied by value after construction and before the draw, so the twin starts from the very
    // state the component is about to use.
    Random twin = *rng;
    // A design without columns leaves no coefficients to draw, so the gamma is the first number
    // taken from the generator.
    c.draw(arma::Mat<double>(10, 0), offset);
    EXPECT_EQ(c.gamma().n_elem, 0u);
    EXPECT_DOUBLE_EQ(c.sigma2(), 1.0 / twin.rgamma(r.shape, r.scale)) << r.prior_code;
  }

  // With design columns the variance step takes the residuals of the
  // coefficients just drawn, after exactly one normal per coefficient.
  const level_fixture f(10);
  const auto rng = chain_rng(8);
  Component c(f.scores, rng, 2, 1, 1.0);
  Random twin = *rng;
  c.draw(f.X, f.offset);
  // These two calls discard the normals spent on the two coefficients; without them the twin's
  // gamma would come from an earlier point of the stream.
  twin.rnorm();
  twin.rnorm();
  const arma::Mat<double> e = f.scores - f.offset - f.X * c.gamma();
  EXPECT_DOUBLE_EQ(c.sigma2(), 1.0 / twin.rgamma(6.0, 2.0 / (arma::accu(e % e) + 1.0)));
}

TEST(Component, CoefficientsFollowTheirNormalConditionalGivenTheHeldVariance) {
  const level_fixture f(12);
  const double s2 = 0.7;
  Component c(f.scores, chain_rng(21), 2, 0, s2);
  const arma::Mat<double> XtX = f.X.t() * f.X;
  // Under the flat coefficient prior the conditional mean is the least squares fit to the scores
  // less their offset, and the covariance is s2 times the inverse of X'X.
  const arma::Col<double> mean = arma::solve(XtX, f.X.t() * (f.scores - f.offset));
  const arma::Mat<double> V = s2 * arma::inv_sympd(XtX);

  const int N = 20000;
  arma::Mat<double> draws(2, N);
  for (int t = 0; t < N; ++t) {
    // Each draw ends by replacing the variance, so it is put back first. That makes the 20000
    // draws independent draws from one fixed normal instead of a chain over both blocks.
    c.residual_variance = s2;
    c.draw(f.X, f.offset);
    draws.col(t) = c.coefficients.col(0);
  }
  const arma::Col<double> m = arma::mean(draws, 1);
  const arma::Mat<double> C = arma::cov(draws.t());
  for (arma::uword a = 0; a < 2; ++a) {
    EXPECT_NEAR(m[a], mean[a], 4.0 * std::sqrt(V(a, a) / N)) << a;
    // The standard error of a normal sample variance is V sqrt(2 / (N - 1)), about 1% of V here,
    // so the tolerance is about 4%.
    EXPECT_NEAR(C(a, a), V(a, a), 4.0 * V(a, a) * std::sqrt(2.0 / (N - 1))) << a;
  }
  EXPECT_NEAR(C(0, 1), V(0, 1), 4.0 * std::sqrt((V(0, 0) * V(1, 1) + V(0, 1) * V(0, 1)) / N));
}

// With a flat coefficient prior the chain's variance has the marginal
// inverse gamma ((n - p + df) / 2, (SSE + scale) / 2), SSE of least squares.
TEST(Component, TheChainsVarianceHasItsMarginalPosteriorMean) {
  const level_fixture f(30);
  const arma::Mat<double> D = f.scores - f.offset;
  const arma::Mat<double> e = D - f.X * arma::solve(f.X, D);
  const double sse = arma::accu(e % e);
  for (const int prior_code : {0, 1}) {
    Component c(f.scores, chain_rng(31 + prior_code), 2, prior_code, 1.0);
    // Here n = 30 and p = 2. Code 0 gives a = 14 and an expected variance of sse / 26; code 1
    // gives a = 15 and (sse + 1) / 28.
    const double a = (30.0 - 2.0 + c.prior_df) / 2.0;
    const double b = (sse + c.prior_scale) / 2.0;
    const double expected = b / (a - 1.0);
    // Batch means absorb the chain's small autocorrelation.
    const int batches = 200, length = 100;
    arma::Col<double> batch(batches, arma::fill::zeros);
    for (int t = 0; t < batches * length; ++t) {
      c.draw(f.X, f.offset);
      // Integer division assigns the sweep to its batch, so t = 250 falls in batch 2, and dividing
      // each term by `length` makes the batch a mean.
      batch[t / length] += c.sigma2() / length;
    }
    EXPECT_NEAR(arma::mean(batch), expected, 4.0 * arma::stddev(batch) / std::sqrt(batches))
        << prior_code;
  }
}

TEST(Component, RefusesTheCategoricalMembersAndChecksItsArguments) {
  Component c(arma::Mat<double>(4, 1, arma::fill::ones), chain_rng(1), 1, 0);
  // Each of the two bad `draw` calls breaks one argument and keeps the other valid, so its message
  // can come only from the check it names.
  const std::vector<std::pair<std::string, std::function<void()>>> refusals = {
      {"No SigmaE", [&] { c.SigmaE(); }},
      {"No thresholds", [&] { c.categorize(arma::Mat<double>(2, 1)); }},
      {"No thresholds", [&] { c.thresholds(); }},
      {"No thresholds", [&] { c.tuneResults(); }},
      {"No thresholds", [&] { c.tune(); }},
      {"Not Ordinal", [&] { c.pnorm(0.0, 1.0); }},
      {"Not Ordinal", [&] { c.pnorm(arma::Col<double>(2, arma::fill::zeros), 1.0); }},
      {"The component's design is 3 x 1 for 4 units and 1 coefficients.",
       [&] { c.draw(arma::Mat<double>(3, 1, arma::fill::ones), arma::Mat<double>(4, 1)); }},
      {"The component's offset is 4 x 2 for scores of 4 x 1.",
       [&] { c.draw(arma::Mat<double>(4, 1, arma::fill::ones), arma::Mat<double>(4, 2)); }},
  };
  for (const auto& [text, call] : refusals) {
    // A call that returns normally is recorded as a failure, and an exception of another type is
    // not caught here and fails the test.
    try {
      call();
      ADD_FAILURE() << "no refusal: " << text;
    } catch (const error_debug& e) {
      EXPECT_EQ(std::string(e.what()), text);
    }
  }
  // The scores are four ones, so the start variance is 0, and the refused draws must have left it
  // there.
  EXPECT_DOUBLE_EQ(c.sigma2(), 0.0);
  // `drawLatent` is accepted but must leave the data alone: the ones stay although fives are
  // passed.
  c.drawLatent(arma::Mat<double>(4, 1, arma::fill::value(5.0)));
  EXPECT_TRUE(arma::all(arma::vectorise(c.data()) == 1.0));
}

TEST(Component, ScoresAreReplacedWholeByItsCallableOrByRows) {
  Component c(arma::Mat<double>(4, 1, arma::fill::zeros), chain_rng(1), 1, 0);
  const sem::estimator::score_function set = c.setScoreFunction();
  set(column({1.0, 2.0, 3.0, 4.0}));
  // The row indices need not be sorted: 9 goes to row 3 and 8 to row 0, while rows 1 and 2 keep
  // the values set through the callable.
  c.setScore(column({9.0, 8.0}), arma::Col<arma::uword>{3, 0});
  EXPECT_TRUE(arma::approx_equal(c.score(), column({8.0, 2.0, 3.0, 9.0}),
                                 "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(c.score(arma::Col<arma::uword>{2, 3}),
                                 column({3.0, 9.0}), "absdiff", 0.0));
}

TEST(Component, DrawsAllocateNothingOnceSized) {
  if (!VELTO_COUNTS_ALLOCATIONS) GTEST_SKIP() << "the sanitizer owns the allocation functions";
  level_fixture f(60);
  // The squared covariate adds a third column, matching the three coefficients the component is
  // built with.
  arma::Mat<double> X = arma::join_rows(f.X, arma::square(f.X.col(1)));
  Component c(f.scores, chain_rng(41), 3, 1, 1.0);
  // This first draw stays outside the count because it may still size the working storage; the
  // hundred draws after it must reuse that storage.
  c.draw(X, f.offset);
  EXPECT_EQ(counting::allocations_of([&] {
              for (int t = 0; t < 100; ++t) c.draw(X, f.offset);
            }),
            0);
}

}  // namespace
}  // namespace velto
