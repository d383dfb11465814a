// The own level of a nominal covariate: its fixed latent covariance and the
// conditioning it implies, the categories of the observed units, the latent
// Gibbs pass and the conjugate coefficient draw, and its refusals.

#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/densities.hpp"
#include "core/error.hpp"
#include "core/random.hpp"
#include "sem/models/covariate/nom_component.hpp"

namespace velto {
namespace {

using sem::NomComponent;
using uword = arma::uword;

std::shared_ptr<Random> chain_rng(int seed) { return std::make_shared<Random>(seed, 1, 0.0); }

// n units cycling through the K + 1 categories (reference first).
arma::Mat<double> cycling_codes(uword n, uword K) {
  // Rows left at zero are the reference category. With K = 2, units 0, 1 and 2 get (0, 0), (1, 0)
  // and (0, 1), and unit 3 starts over.
  arma::Mat<double> codes(n, K, arma::fill::zeros);
  for (uword i = 0; i < n; ++i)
    if (i % (K + 1) != 0) codes(i, i % (K + 1) - 1) = 1.0;
  return codes;
}

// Returns the message of the error_debug that f throws, or an empty string when f returns
// normally, so a refusal that does not happen fails the comparison. Other exception types pass
// through and fail the test.
std::string debug_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const error_debug& e) {
    return e.what();
  }
  return "";
}

TEST(NomComponent, ItsConditioningIsTheGaussianConditioningOfTheLatentCovariance) {
  for (const uword K : {1u, 2u, 3u}) {
    SCOPED_TRACE(K);
    const NomComponent c(cycling_codes(8, K), chain_rng(1), 0, {});
    const arma::Mat<double>& S = c.covariance;
    // Ones on the diagonal and 0.5 elsewhere, compared with zero tolerance.
    EXPECT_TRUE(arma::approx_equal(c.SigmaE(), 0.5 * arma::eye(K, K) + 0.5 * arma::ones(K, K),
                                   "absdiff", 0.0));
    // The factor is the upper one: its transpose comes first in the product.
    EXPECT_TRUE(arma::approx_equal(c.covariance_chol.t() * c.covariance_chol, S, "absdiff", 1e-14));
    ASSERT_EQ(c.conditional_sd.size(), K);
    for (uword m = 0; m < K; ++m) {
      // The remaining columns in ascending order; for K = 1 this stays empty.
      arma::Col<uword> others;
      for (uword j = 0; j < K; ++j)
        if (j != m) others = arma::join_cols(others, arma::Col<uword>{j});
      EXPECT_TRUE(arma::all(c.other_index[m] == others));
      EXPECT_TRUE(arma::all(c.unit_index[m] == arma::Col<uword>{m}));
      double variance = 1.0;
      if (K > 1) {
        // Regression weights of column m on the others. For K = 3 both are 0.5 / 1.5 = 1/3,
        // leaving variance 1 - 2 * 0.5 / 3 = 2/3; for K = 2 the weight is 0.5 and the variance
        // 0.75.
        const arma::Col<double> weights =
            arma::inv(S(others, others)) * S(others, arma::Col<uword>{m});
        variance -= arma::as_scalar(S(arma::Col<uword>{m}, others) * weights);
        ASSERT_EQ(c.conditional_coef.n_elem, K - 1);
        // One coefficient vector serves all m, which holds only because the columns have equal
        // variances and equal correlations.
        for (uword j = 0; j < K - 1; ++j) EXPECT_NEAR(c.conditional_coef[j], weights[j], 1e-14);
      } else {
        EXPECT_TRUE(c.conditional_coef.is_empty());
      }
      EXPECT_NEAR(c.conditional_sd[m], std::sqrt(variance), 1e-14);
    }
  }
}

TEST(NomComponent, ObservedUnitsKeepTheirCategoriesAndLatentValuesAgreeWithThem) {
  // Units 1 and 4 are missing: unit 4's codes say category 1 but are not read.
  const arma::Mat<double> codes = {{0, 0}, {0, 0}, {1, 0}, {0, 1}, {1, 0}, {0, 0}};
  const NomComponent c(codes, chain_rng(2), 0, arma::Col<uword>{1, 4});
  EXPECT_TRUE(arma::all(c.observed_rows == arma::Col<uword>{0, 2, 3, 5}));
  // Entries run parallel to observed_rows, not to the units: -1 is the reference, otherwise the
  // value is the index of the dummy column holding the 1.
  EXPECT_TRUE(arma::all(c.category == arma::Col<int>{-1, 0, 1, -1}));
  // The codes passed in for missing units are still handed back at this point, so unit 4 reads (1,
  // 0) although its latent values are zero.
  EXPECT_TRUE(arma::approx_equal(c.data(), codes, "absdiff", 0.0));
  // The starting latent values imply the observed categories; the missing
  // units start at zero.
  const arma::Mat<double> implied = c.categorize(c.scores.rows(c.observed_rows));
  EXPECT_TRUE(arma::approx_equal(implied, codes.rows(c.observed_rows), "absdiff", 0.0));
  EXPECT_TRUE(arma::all(arma::vectorise(c.scores.rows(arma::Col<uword>{1, 4})) == 0.0));
}

TEST(NomComponent, LatentRowsMakeCategoriesWithTiesToTheFirstColumn) {
  const NomComponent c(cycling_codes(4, 3), chain_rng(3), 0, {});
  // A category needs a strictly positive maximum: the third row peaks at 0.0 and becomes the
  // reference. In the second row columns 1 and 2 tie at 0.4 and column 1 wins.
  const arma::Mat<double> latent = {{0.3, -0.2, 0.1}, {-0.1, 0.4, 0.4}, {0.0, -0.5, 0.0},
                                    {-0.5, -0.2, -0.1}, {0.7, 0.7, 0.7}, {-1.0, 0.0, 0.2}};
  const arma::Mat<double> expected = {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0},
                                      {0, 0, 1}};
  EXPECT_TRUE(arma::approx_equal(c.categorize(latent), expected, "absdiff", 0.0));
}

TEST(NomComponent, SettingLatentRowsRecodesTheMissingUnitsOnly) {
  arma::Mat<double> codes = cycling_codes(6, 2);
  NomComponent c(codes, chain_rng(4), 0, arma::Col<uword>{1, 5});
  // Both missing units change category: unit 1 goes from (1, 0) to (0, 1) because 0.8 is its
  // positive maximum, and unit 5 from (0, 1) to the reference because both values are negative.
  c.setScore(arma::Mat<double>{{-0.3, 0.8}, {-1.0, -2.0}}, arma::Col<uword>{1, 5});
  codes.row(1) = arma::Row<double>{0, 1};
  codes.row(5) = arma::Row<double>{0, 0};
  EXPECT_TRUE(arma::approx_equal(c.data(), codes, "absdiff", 0.0));
  EXPECT_DOUBLE_EQ(c.scores(1, 1), 0.8);
}

TEST(NomComponent, RefusesWhatDoesNotApplyAndCountsItsCoefficients) {
  NomComponent c(cycling_codes(6, 2), chain_rng(5), 3, {});
  // Three predictors times two latent columns. The latent covariance is fixed and adds nothing to
  // the count.
  EXPECT_EQ(c.n_estimated(), 6u);
  // Only the form without row indices is refused; the form that names the missing rows works, as
  // the test above shows.
  EXPECT_EQ(debug_text([&] { c.setScore(arma::zeros(6, 2)); }),
            "Nominal Component Should always be lowest level");
  EXPECT_EQ(debug_text([&] { c.thresholds(); }), "No thresholds");
  EXPECT_EQ(debug_text([&] { c.tune(); }), "No thresholds");
  EXPECT_EQ(debug_text([&] { c.tuneResults(); }), "No thresholds");
  EXPECT_EQ(debug_text([&] { c.pnorm(0.0, 1.0); }), "Not Ordinal");
  EXPECT_EQ(debug_text([&] { c.pnorm(arma::Col<double>{0.0}, 1.0); }), "Not Ordinal");
  EXPECT_EQ(debug_text([&] { c.setScoreFunction()(arma::zeros(6, 2)); }),
            "Nominal Component Should always be lowest level");
  EXPECT_DOUBLE_EQ(c.residual_variance, 1.0);
}

TEST(NomComponent, WithoutPredictorsTheCoefficientDrawDrawsNothing) {
  auto rng = chain_rng(6);
  NomComponent c(cycling_codes(6, 2), rng, 0, {});
  EXPECT_TRUE(c.prior_mean.is_empty());
  EXPECT_TRUE(c.prior_precision.is_empty());
  // Drawing from a copy reveals the next value without advancing the shared generator. It is taken
  // after construction, so whatever the constructor draws does not matter.
  const double next = Random(*rng).rnorm();
  c.draw(arma::zeros(6, 0), arma::zeros(6, 2));
  EXPECT_EQ(c.coefficients.n_rows, 0u);
  // Exact equality shows that draw() left the shared stream where it was.
  EXPECT_EQ(rng->rnorm(), next);
}

// Many units of one category and one mean: after some Gibbs passes every
// unit's latent vector is a draw from N(mean, covariance) restricted to the
// category's region, whose moments rejection sampling gives independently.
TEST(NomComponent, TheLatentPassLeavesTheTruncatedNormalOfEachCategory) {
  const arma::Row<double> mean = {0.4, -0.3};
  // The lower factor turns two independent standard normals into a vector with the component's K =
  // 2 covariance.
  const arma::Mat<double> chol = arma::chol(arma::Mat<double>{{1.0, 0.5}, {0.5, 1.0}}, "lower");
  std::mt19937_64 engine(99);
  std::normal_distribution<double> normal;
  for (const int category : {-1, 0, 1}) {
    SCOPED_TRACE(category);
    const uword n = 4000;
    arma::Mat<double> codes(n, 2, arma::fill::zeros);
    if (category >= 0) codes.col(category).ones();
    NomComponent c(codes, chain_rng(7 + category), 0, {});
    arma::Mat<double> means(n, 2);
    means.each_row() = mean;
    // A single pass would still depend on the starting values, since the two columns are
    // correlated and updated in turn; repeated passes let that dependence fade. Only the final
    // state is used, giving 4000 independent units.
    for (int pass = 0; pass < 30; ++pass) c.drawLatent(means);
    // Rejection sampling of the same region.
    arma::Mat<double> kept(n, 2);
    // k advances only when a candidate falls in the wanted region, so the loop ends with exactly n
    // kept rows.
    for (uword k = 0; k < n;) {
      const arma::Col<double> z = mean.t() + chol * arma::Col<double>{normal(engine), normal(engine)};
      // The same rule as categorize(): no positive value means the reference, otherwise the
      // largest column.
      const int own = z.max() <= 0.0 ? -1 : static_cast<int>(z.index_max());
      if (own == category) kept.row(k++) = z.t();
    }
    for (uword j = 0; j < 2; ++j) {
      // Both means are estimates from n independent rows, so their variances add.
      const double se = std::sqrt((arma::var(c.scores.col(j)) + arma::var(kept.col(j))) / n);
      EXPECT_NEAR(arma::mean(c.scores.col(j)), arma::mean(kept.col(j)), 4.0 * se) << j;
    }
  }
}

TEST(NomComponent, WithTwoCategoriesTheLatentDrawIsAProbitDraw) {
  const double mu = 0.3;
  const uword n = 20000;
  const double pdf = std::exp(-0.5 * mu * mu) / std::sqrt(2.0 * arma::datum::pi);
  for (const double observed : {0.0, 1.0}) {
    NomComponent c(arma::Mat<double>(n, 1, arma::fill::value(observed)), chain_rng(9), 0, {});
    // With one latent column there is nothing else to condition on, so a single pass already gives
    // an exact draw.
    c.drawLatent(arma::Mat<double>(n, 1, arma::fill::value(mu)));
    const arma::Col<double> z = c.scores.col(0);
    // Mean of a unit-variance normal cut at zero, where phi is the cumulative distribution and pdf
    // the density at mu. For mu = 0.3 it is about 0.92 on the positive side and -0.70 on the
    // negative side.
    const double expected = observed == 1.0 ? mu + pdf / phi(mu) : mu - pdf / (1.0 - phi(mu));
    EXPECT_NEAR(arma::mean(z), expected, 4.0 * arma::stddev(z) / std::sqrt(n)) << observed;
    // The sign must hold for all units, not just on average, or the latent values would contradict
    // the observed category.
    EXPECT_EQ(observed == 1.0 ? arma::min(z) > 0.0 : arma::max(z) < 0.0, true);
  }
}

// Fixed latent values: the coefficients are matrix normal with mean
// (X'X + I/5)^-1 X'D, row covariance (X'X + I/5)^-1 and column covariance
// the fixed latent one.
TEST(NomComponent, CoefficientsFollowTheConjugateMatrixNormal) {
  const uword n = 12;
  arma::Mat<double> X(n, 2);
  for (uword i = 0; i < n; ++i) {
    X(i, 0) = 1.0;
    X(i, 1) = std::sin(0.7 * static_cast<double>(i));
  }
  NomComponent c(cycling_codes(n, 2), chain_rng(10), 2, {});
  arma::Mat<double> offset(n, 2);
  for (uword i = 0; i < n; ++i) offset.row(i) = {0.1 * static_cast<double>(i % 3), -0.2};
  // I/5 is the prior precision, a variance of 5 per coefficient around a zero mean; it shrinks M
  // slightly towards zero.
  const arma::Mat<double> V0 = arma::inv(X.t() * X + arma::eye(2, 2) / 5.0);
  // Computed once before the loop, which relies on draw() leaving the latent scores alone.
  const arma::Mat<double> M = V0 * X.t() * (c.scores - offset);
  // Columns are stacked, so entry (3, 0) pairs coefficient (1, 1) with (0, 0) and equals 0.5 V0(1,
  // 0).
  const arma::Mat<double> cov = arma::kron(c.covariance, V0);  // of vec(coefficients)
  const int draws = 20000;
  arma::Mat<double> vecs(4, draws);
  for (int d = 0; d < draws; ++d) {
    // Nothing is reset between draws: the covariance is fixed and the scores do not move, so the
    // draws are independent.
    c.draw(X, offset);
    vecs.col(d) = arma::vectorise(c.coefficients);
  }
  const arma::Col<double> mean = arma::mean(vecs, 1);
  const arma::Mat<double> sample = arma::cov(vecs.t());
  for (uword a = 0; a < 4; ++a) {
    EXPECT_NEAR(mean[a], M[a], 4.0 * std::sqrt(cov(a, a) / draws)) << a;
    for (uword b = 0; b <= a; ++b) {
      // SE of a sample covariance of normals: sqrt((s_aa s_bb + s_ab^2) / n).
      const double se = std::sqrt((cov(a, a) * cov(b, b) + cov(a, b) * cov(a, b)) / draws);
      EXPECT_NEAR(sample(a, b), cov(a, b), 4.0 * se) << a << " " << b;
    }
  }
}

}  // namespace
}  // namespace velto
