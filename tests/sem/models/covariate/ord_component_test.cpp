// The own level of an ordinal covariate: start thresholds and latent values,
// categories, expected category values, the threshold move against the
// quadrature of its posterior, the ridge coefficient draw and the refusals.

#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/run_draws.hpp"
#include "core/densities.hpp"
#include "core/error.hpp"
#include "core/random.hpp"
#include "sem/framework/threshold_quadrature.hpp"
#include "sem/models/covariate/ord_component.hpp"

namespace velto {
namespace {

using arma::uword;
using sem::OrdComponent;
using testing_support::batch_moments;

std::shared_ptr<Random> chain_rng(int seed) { return std::make_shared<Random>(seed, 1); }

// Ten observed units with shares 0.2, 0.5, 0.3 of categories 1, 2, 3 and one
// missing unit (its filler 0 is ignored).
arma::Mat<double> shares_fixture() {
  return arma::Mat<double>(arma::Col<double>{1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 0});
}

TEST(OrdComponent, StartsTheThresholdsAtTheObservedSharesAndImputesTheCommonStart) {
  const double a = iPhi(0.2, true);
  const double t1 = iPhi(0.7, true) - a;
  ASSERT_NEAR(t1, 1.3660, 1e-4);
  // Seeds whose first threshold move is refused and accepted.
  bool seen_refused = false, seen_accepted = false;
  for (int seed = 1; seed <= 40 && !(seen_refused && seen_accepted); ++seed) {
    SCOPED_TRACE(seed);
    const OrdComponent c(shares_fixture(), chain_rng(seed), 0, arma::Col<uword>{10});
    EXPECT_TRUE(arma::approx_equal(c.categories, arma::vec{1, 2, 3}, "absdiff", 0.0));
    EXPECT_EQ(c.residual_variance, 1.0);
    EXPECT_EQ(c.threshold_values[0], 0.0);
    EXPECT_EQ(c.tuning.total, 1u);
    ASSERT_EQ(c.category_rows.size(), 3u);
    EXPECT_EQ(c.category_rows[1].n_elem, 5u);
    // The missing unit starts at -a, in the category that holds it.
    EXPECT_DOUBLE_EQ(c.scores(10, 0), -a);
    EXPECT_EQ(c.observed[10], c.category_of(-a));
    if (c.tuning.accepted == 0) {
      seen_refused = true;
      EXPECT_DOUBLE_EQ(c.threshold_values[1], t1);
      EXPECT_EQ(c.observed[10], 2.0);  // -a = 0.8416 lies below t1
      // Observed units' latent values are drawn within their categories.
      EXPECT_EQ(c.category_of(c.scores(0, 0)), c.observed[0]);
      EXPECT_EQ(c.category_of(c.scores(9, 0)), c.observed[9]);
    } else {
      seen_accepted = true;
      for (uword j = 0; j < 3; ++j)
        for (const uword i : c.category_rows[j])
          EXPECT_EQ(c.category_of(c.scores(i, 0)), c.categories[j]) << i;
    }
  }
  EXPECT_TRUE(seen_refused && seen_accepted);
}

// A component of four categories 0 ... 3 with thresholds 0, 1, 2.
OrdComponent four_categories(int seed = 3, int p = 0) {
  const arma::Mat<double> values(arma::Col<double>{0, 1, 2, 3, 0, 1, 2, 3});
  OrdComponent c(values, chain_rng(seed), p, arma::Col<uword>());
  c.setThresholds(arma::Mat<double>(arma::Col<double>{0.0, 1.0, 2.0}));
  c.tuning.accepted = c.tuning.total = 0;  // the construction's move
  return c;
}

TEST(OrdComponent, CategorizeTakesTheUpperEndOfEachInterval) {
  const OrdComponent c = four_categories();
  struct row {
    double latent, category;
  };
  for (const row& r : std::vector<row>{{-3.0, 0}, {0.0, 0}, {1e-12, 1}, {1.0, 1}, {1.5, 2},
                                       {2.0, 2}, {2.0000001, 3}, {50.0, 3}}) {
    EXPECT_EQ(c.categorize(arma::Mat<double>{r.latent})(0, 0), r.category) << r.latent;
  }
  EXPECT_TRUE(std::isnan(c.category_of(arma::datum::nan)));
}

TEST(OrdComponent, ExpectedCategoryValueMatchesNumericalIntegration) {
  // Unevenly spaced category values, so each gap weighs its own interval.
  const arma::Mat<double> values(arma::Col<double>{1, 2, 4, 7, 1, 2, 4, 7});
  OrdComponent c(values, chain_rng(5), 0, arma::Col<uword>());
  c.setThresholds(arma::Mat<double>(arma::Col<double>{0.0, 0.7, 1.9}));
  const auto integrated = [&](double mean, double variance) {
    // Midpoint rule over +-12 SD of the latent normal.
    const double sd = std::sqrt(variance), h = sd * 1e-4;
    double sum = 0.0;
    for (double x = mean - 12 * sd + h / 2; x < mean + 12 * sd; x += h) {
      const double density = std::exp(-0.5 * (x - mean) * (x - mean) / variance) /
                             std::sqrt(2 * arma::datum::pi * variance);
      sum += density * h * c.category_of(x);
    }
    return sum;
  };
  for (const auto& [mean, variance] : std::vector<std::pair<double, double>>{
           {0.3, 1.0}, {-1.2, 0.4}, {2.5, 2.3}, {0.9, 0.05}}) {
    EXPECT_NEAR(c.pnorm(mean, variance), integrated(mean, variance), 2e-4) << mean;
  }
  EXPECT_DOUBLE_EQ(c.pnorm(40.0, 1.0), 7.0);
  EXPECT_DOUBLE_EQ(c.pnorm(-40.0, 1.0), 1.0);
  const arma::Col<double> many = c.pnorm(arma::Col<double>{-40.0, 0.3, 40.0}, 1.0);
  EXPECT_DOUBLE_EQ(many[1], c.pnorm(0.3, 1.0));
  EXPECT_DOUBLE_EQ(many[2], 7.0);
}

TEST(OrdComponent, CountsItsCoefficientsAndFreeThresholds) {
  EXPECT_EQ(four_categories(3, 2).n_estimated(), 4u);
  EXPECT_EQ(four_categories(3, 0).n_estimated(), 2u);
}

TEST(OrdComponent, TwoCategoriesRedrawEveryObservedLatentValueWithoutAThresholdStep) {
  const arma::Mat<double> values(arma::Col<double>{0, 1, 0, 1, 1, 0});
  OrdComponent c(values, chain_rng(8), 0, arma::Col<uword>());
  const arma::Mat<double> means(6, 1, arma::fill::value(0.4));
  for (int k = 0; k < 50; ++k) {
    const arma::Mat<double> before = c.scores;
    c.drawLatent(means);
    for (uword i = 0; i < 6; ++i) {
      EXPECT_NE(c.scores(i, 0), before(i, 0));
      EXPECT_EQ(c.scores(i, 0) > 0.0, values(i, 0) == 1.0) << i;
    }
  }
  EXPECT_EQ(c.tuning.total, 0u);
  c.tuning.total = 10;  // a rate of 0 would narrow any tuned record
  c.tune();
  EXPECT_EQ(c.tuning.multiplier, 1.0);
}

// A refused move keeps the thresholds and the categories; the latent values
// are redrawn within them all the same.
TEST(OrdComponent, ARefusedMoveKeepsTheThresholdsAndCountsOneTry) {
  OrdComponent c = four_categories();
  // Proposals 70 SDs wide on eight units are refused.
  c.tuning.multiplier = 4e4;
  const arma::Mat<double> means(8, 1, arma::fill::value(1.0));
  const arma::Mat<double> scores = c.scores;
  const arma::Col<double> observed = c.observed;
  c.drawLatent(means);
  EXPECT_EQ(c.tuning.total, 1u);
  EXPECT_EQ(c.tuning.accepted, 0u);
  EXPECT_TRUE(arma::approx_equal(c.threshold_values, arma::vec{0, 1, 2}, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(c.observed, observed, "absdiff", 0.0));
  for (arma::uword i = 0; i < 8; ++i) {
    if (std::isnan(observed[i])) continue;
    EXPECT_NE(c.scores(i, 0), scores(i, 0)) << i;
    EXPECT_EQ(c.category_of(c.scores(i, 0)), observed[i]) << i;
  }
}

TEST(OrdComponent, AMeanThatIsNotANumberNeverAcceptsAMove) {
  OrdComponent c = four_categories();
  arma::Mat<double> means(8, 1, arma::fill::zeros);
  means(2, 0) = arma::datum::nan;  // a unit of category 2 counts
  for (int k = 0; k < 30; ++k) c.drawLatent(means);
  EXPECT_EQ(c.tuning.total, 30u);
  EXPECT_EQ(c.tuning.accepted, 0u);
  EXPECT_TRUE(arma::approx_equal(c.threshold_values, arma::vec{0, 1, 2}, "absdiff", 0.0));
}

// Units whose latent mean lies 40 SDs from their category: each has a
// vanishing probability under either thresholds, but their log ratio stays
// finite, so the other units decide and moves are refused as often as the
// data say (a ratio taken as 1 would accept them all).
TEST(OrdComponent, MeansFortyAwayKeepTheMoveDecidedByTheData) {
  const test::units u = test::simulated(arma::vec{0.0, 0.8, 1.6}, 1.0, 200, 11);
  arma::Mat<double> values = arma::conv_to<arma::Mat<double>>::from(u.category);
  arma::Mat<double> means(u.eta);
  values.insert_rows(200, arma::Mat<double>(arma::Col<double>{0.0, 3.0}));
  means.insert_rows(200, arma::Mat<double>(arma::Col<double>{40.0, -40.0}));
  OrdComponent c(values, chain_rng(12), 0, arma::Col<uword>());
  for (int k = 0; k < 400; ++k) c.drawLatent(means);
  EXPECT_TRUE(c.threshold_values.is_finite());
  EXPECT_GT(c.tuning.accepted, 40u);
  EXPECT_LT(c.tuning.accepted, 360u);
}

// With fixed means the move leaves the posterior of (t1, t2) under a flat
// prior on ordered thresholds invariant: draws against a 2-D quadrature.
TEST(OrdComponent, ThresholdDrawsMatchTheQuadratureOfTheirPosterior) {
  const test::units u = test::simulated(arma::vec{0.0, 0.8, 1.6}, 1.0, 300, 21);
  const arma::Mat<double> values = arma::conv_to<arma::Mat<double>>::from(u.category);
  const arma::Mat<double> means(u.eta);
  OrdComponent c(values, chain_rng(22), 0, arma::Col<uword>());
  ASSERT_EQ(c.threshold_values.n_elem, 3u);
  for (int k = 0; k < 500; ++k) c.drawLatent(means);
  const uword N = 15000;
  arma::mat draws(N, 2);
  for (uword k = 0; k < N; ++k) {
    c.drawLatent(means);
    draws(k, 0) = c.threshold_values[1];
    draws(k, 1) = c.threshold_values[2];
  }
  const test::moments expected = test::quadrature(u, 3, 1.0);
  for (uword j = 0; j < 2; ++j) {
    SCOPED_TRACE(j);
    const auto m = batch_moments(draws.col(j), 1);
    EXPECT_NEAR(m.mean.value, expected.mean[j], 4 * m.mean.mcse);
    EXPECT_NEAR(m.sd.value, expected.sd[j], 4 * m.sd.mcse);
  }
}

// A missing unit takes part in the move in the category its latent value
// lies in: the move then decides exactly as with that unit observed there.
TEST(OrdComponent, ImputedUnitsCountInTheirCurrentCategory) {
  const arma::Mat<double> observed_all(arma::Col<double>{0, 1, 2, 3, 3, 3, 0, 1, 2, 3});
  arma::Mat<double> with_missing = observed_all;
  OrdComponent a(with_missing, chain_rng(1), 0, arma::Col<uword>{4, 5});
  OrdComponent b(observed_all, chain_rng(1), 0, arma::Col<uword>());
  const arma::Mat<double> start(arma::Col<double>{0.0, 0.9, 1.8});
  a.setThresholds(start);
  a.setScore(arma::Mat<double>(arma::Col<double>{2.5, 2.7}), arma::Col<uword>{4, 5});  // category 3
  ASSERT_EQ(a.observed[4], 3.0);
  ASSERT_EQ(a.observed[5], 3.0);
  const arma::Mat<double> means(10, 1, arma::fill::value(1.2));
  for (int seed = 1; seed <= 60; ++seed) {
    a.random = chain_rng(seed);
    b.random = chain_rng(seed);
    a.setThresholds(start);
    b.setThresholds(start);
    a.drawLatent(means);
    b.drawLatent(means);
    ASSERT_TRUE(arma::approx_equal(a.threshold_values, b.threshold_values, "absdiff", 0.0))
        << seed;
  }
  EXPECT_EQ(a.tuning.accepted, b.tuning.accepted);
  EXPECT_GT(a.tuning.accepted, 0u);
}

// Coefficients under the prior N(0, 5) each: N(V X'D, V), V = (X'X + I/5)^-1,
// even when X'X is singular; the variance stays 1.
TEST(OrdComponent, RidgeCoefficientDrawHasItsConditionalMomentsOnASingularDesign) {
  const uword n = 20;
  arma::Mat<double> values(n, 1), X(n, 2), offset(n, 1, arma::fill::value(0.3));
  for (uword i = 0; i < n; ++i) {
    values(i, 0) = static_cast<double>(i % 3);
    X(i, 0) = X(i, 1) = std::sin(0.7 * static_cast<double>(i));  // identical columns
  }
  OrdComponent c(values, chain_rng(4), 2, arma::Col<uword>());
  const arma::mat V = arma::inv_sympd(X.t() * X + arma::eye(2, 2) / 5.0);
  const arma::vec M = V * X.t() * (c.scores - offset);
  const uword N = 8000;
  arma::mat draws(N, 2);
  for (uword k = 0; k < N; ++k) {
    c.draw(X, offset);
    draws.row(k) = c.coefficients.col(0).t();
  }
  EXPECT_EQ(c.residual_variance, 1.0);
  const arma::rowvec mean = arma::mean(draws, 0);
  const arma::mat cov = arma::cov(draws);
  for (uword a = 0; a < 2; ++a) {
    EXPECT_NEAR(mean[a], M[a], 4 * std::sqrt(V(a, a) / N)) << a;
    for (uword b = 0; b < 2; ++b)
      EXPECT_NEAR(cov(a, b), V(a, b), 4 * std::sqrt((V(a, a) * V(b, b) + V(a, b) * V(a, b)) / N))
          << a << b;
  }
}

TEST(OrdComponent, TakesThresholdsFromOutsideAndDrawsTruncatedValues) {
  OrdComponent c = four_categories();
  c.setThresholds(arma::Mat<double>(arma::Col<double>{0.0, 0.4, 2.2}));
  EXPECT_TRUE(arma::approx_equal(c.thresholds(), arma::mat(arma::vec{0, 0.4, 2.2}), "absdiff", 0.0));
  const arma::Col<double> mid = c.drawMid(arma::Col<double>(50, arma::fill::value(3.0)), 0.4, 2.2);
  EXPECT_TRUE(arma::all(mid > 0.4) && arma::all(mid <= 2.2));
  const arma::Col<double> low = c.drawTail(arma::Col<double>(50, arma::fill::value(3.0)), 0.0, true);
  EXPECT_TRUE(arma::all(low <= 0.0));
  // The score callable re-categorises.
  c.setScoreFunction()(arma::Mat<double>(8, 1, arma::fill::value(1.0)));
  EXPECT_TRUE(arma::all(c.observed == 2.0));
}

TEST(OrdComponent, RefusesWhatDoesNotFit) {
  OrdComponent c = four_categories();
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"An ordinal component needs two or more observed categories, not 1.",
       [] { OrdComponent(arma::Mat<double>(arma::Col<double>{2, 2, 2}), chain_rng(1), 0, {}); }},
      {"An ordinal component with 3 thresholds was handed 2.",
       [&] { c.setThresholds(arma::Mat<double>(arma::Col<double>{0.0, 1.0})); }},
      {"No SigmaE", [&] { c.SigmaE(); }},
  };
  for (const auto& [text, call] : cases) {
    try {
      call();
      ADD_FAILURE() << "no error: " << text;
    } catch (const error_debug& e) {
      EXPECT_EQ(std::string(e.what()), text);
    }
  }
}

}  // namespace
}  // namespace velto
