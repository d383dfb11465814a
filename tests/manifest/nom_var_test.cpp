// The nominal sampler of the fully conditional engine: its latent
// differences against rejection sampling and orthant probabilities, its
// parameter blocks and dummy codes, and its posterior.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "app/run_draws.hpp"
#include "core/densities.hpp"
#include "core/random.hpp"
#include "manifest/mi.hpp"
#include "manifest/nom_var.hpp"
#include "manifest_fixtures.hpp"

namespace velto {
namespace {

using manifest::NomVar;
using manifest_test::engine;
using manifest_test::EngineSettings;
using manifest_test::IterationLimit;
using testing_support::batch_moments;

// The checks work outwards from single latent rows to whole engines: NLatent is first fed
// hand-made codes and means, then engines built on simulated data are read through their
// parameters, working matrix and returned data. NomVar::nomMax links the parts: it turns a row of
// latent differences into 0 when none is positive and otherwise into one plus the column of the
// largest. The first test pins it to literal codes; later ones use it to label simulated rows and
// to classify draws. Seeds are fixed, and the statistical comparisons allow four standard errors,
// so changing the order of random draws changes the values compared but not the law expected.
const double nan = arma::datum::nan;

// Rows: reference, categories 1, 2, 3, a missing row, category 2 again.
const arma::mat kCodes = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {nan, nan, nan}, {0, 1, 0}};

TEST(ManifestNomLatentTest, OneDrawFromZeroRowsAgreesWithEveryCategory) {
  Random rng(4, 1);
  NomVar::NLatent latent(kCodes, {4}, &rng);
  latent.draw(arma::mat(6, 3, arma::fill::zeros));
  // The reference has no column of its own, so its region is every difference below zero.
  EXPECT_TRUE(arma::all(latent.diffs.row(0) < 0.0));
  // Row 4 is listed as missing, and draw must leave it at its zero start. With nothing above zero
  // nomMax then reads it as 0, hence the fifth expected code below.
  EXPECT_TRUE(arma::all(latent.diffs.row(4) == 0.0));
  const arma::Col<arma::uword> codes = NomVar::nomMax(latent.diffs);
  EXPECT_TRUE(arma::all(codes == arma::Col<arma::uword>({0, 1, 2, 3, 0, 2})));
  for (const arma::uword r : {1, 2, 3, 5}) EXPECT_GT(latent.diffs.row(r).max(), 0.0) << "row " << r;
}

TEST(ManifestNomLatentTest, OneDimensionIsAProbit) {
  Random rng(8, 1);
  NomVar::NLatent latent(arma::mat(arma::vec{1, 0, 1, 0}), {}, &rng);
  // The first two means lie three SD on the wrong side of zero for their codes, so the signs must
  // come from the truncation and not from the mean.
  latent.draw(arma::mat(arma::vec{-3, 3, 0, 0}));
  EXPECT_GT(latent.diffs(0, 0), 0.0);
  EXPECT_LT(latent.diffs(1, 0), 0.0);
  EXPECT_GT(latent.diffs(2, 0), 0.0);
  EXPECT_LT(latent.diffs(3, 0), 0.0);
}

TEST(ManifestNomLatentTest, GivingUpLandsJustInsideTheRegion) {
  const IterationLimit none(0);
  Random rng(2, 1);
  NomVar::NLatent latent(arma::mat{{1, 0}, {0, 0}}, {}, &rng);
  // Columns are updated in order, each seeing the newest value of the other. Row 0 gets 0 + 0.01
  // in column 0, and column 1 then lands 0.01 below that, at 0.0; updating both from the old zeros
  // would give another result.
  latent.draw(arma::mat(2, 2, arma::fill::zeros));
  // Category 1: above max(0, 0), then below max(0, 0.01); the reference: below 0 twice.
  EXPECT_TRUE(arma::approx_equal(latent.diffs, arma::mat{{0.01, 0.0}, {-0.01, -0.01}}, "absdiff",
                                 1e-15));
}

// P(category of N(mu, I)) for D = 2, by quadrature of one dimension.
arma::vec orthant_probabilities(const arma::vec& mu) {
  arma::vec p(3);
  // The reference needs both independent differences below zero, so its probability is a plain
  // product; phi is the normal distribution function here.
  p[0] = phi(-mu[0]) * phi(-mu[1]);
  for (arma::uword c = 0; c < 2; ++c) {
    // P(z_c > 0, z_c > z_other) = integral over z > 0 of phi(z - mu_c) Phi(z - mu_other).
    const double h = 1e-3;
    double s = 0.0;
    // Midpoint rule: the nodes sit half a step inside each cell. The upper end is at least 12 SD
    // above mu[c], where the remaining mass is negligible.
    for (double z = 0.5 * h; z < 12.0 + std::abs(mu[c]); z += h)
      s += std::exp(-0.5 * (z - mu[c]) * (z - mu[c])) * phi(z - mu[1 - c]);
    // The step width and the constant of the normal density are left out of the loop and applied
    // once here.
    p[c + 1] = s * h / std::sqrt(2.0 * arma::datum::pi);
  }
  return p;
}

TEST(ManifestNomLatentTest, ImputedRowsFallInCategoriesWithTheOrthantProbabilities) {
  const arma::vec mu = {0.4, -0.3};
  const arma::vec p = orthant_probabilities(mu);
  // The three regions partition the plane, so a sum of one checks the quadrature before it serves
  // as the reference.
  ASSERT_NEAR(arma::accu(p), 1.0, 1e-6);
  const arma::uword m = 40000;
  Random rng(12, 1);
  // Every row is missing, so impute draws all of them without a category to respect, and the
  // category frequencies estimate the orthant probabilities.
  NomVar::NLatent latent(arma::mat(m, 2, arma::fill::value(nan)),
                         arma::regspace<arma::Col<arma::uword>>(0, m - 1), &rng);
  latent.impute(arma::repmat(mu.t(), m, 1));
  const arma::Col<arma::uword> codes = NomVar::nomMax(latent.diffs);
  for (arma::uword c = 0; c < 3; ++c) {
    const double f = static_cast<double>(arma::accu(codes == c)) / static_cast<double>(m);
    // Four binomial standard errors: for a probability of 0.5 and 40000 rows this is 4 * 0.0025 =
    // 0.01.
    EXPECT_NEAR(f, p[c], 4.0 * std::sqrt(p[c] * (1.0 - p[c]) / static_cast<double>(m)))
        << "category " << c;
  }
}

// For a fixed mean row, the sweeps of one latent row are a Gibbs chain whose
// stationary law is N(mu, I) restricted to the category's region: its
// moments against rejection sampling of that law.
TEST(ManifestNomLatentTest, SweepsHaveTheTruncatedNormalAsStationaryLaw) {
  const arma::rowvec mu = {0.3, -0.5};
  std::mt19937_64 gen(5);
  std::normal_distribution<double> z;
  for (int g = 0; g < 3; ++g) {
    SCOPED_TRACE("category " + std::to_string(g));
    arma::mat codes(1, 2, arma::fill::zeros);
    // Category g is coded in column g - 1; category 0 keeps the all-zero row.
    if (g > 0) codes(0, static_cast<arma::uword>(g - 1)) = 1.0;
    Random rng(20 + g, 1);
    NomVar::NLatent latent(codes, {}, &rng);
    const int sweeps = 40000;
    arma::mat chain(sweeps, 2);
    // The 100 sweeps with negative k are burn-in and are not stored.
    for (int k = -100; k < sweeps; ++k) {
      latent.draw(mu);
      if (k >= 0) chain.row(static_cast<arma::uword>(k)) = latent.diffs.row(0);
    }
    arma::mat exact(sweeps, 2);
    // k advances only when a draw is accepted, so the loop ends with exactly as many reference
    // rows as there are stored sweeps.
    for (int k = 0; k < sweeps;) {
      const arma::mat draw = {{mu[0] + z(gen), mu[1] + z(gen)}};
      if (NomVar::nomMax(draw)[0] != static_cast<arma::uword>(g)) continue;
      exact.row(static_cast<arma::uword>(k++)) = draw;
    }
    for (arma::uword j = 0; j < 2; ++j) {
      const auto a = batch_moments(chain.col(j), 1, 50);
      const auto b = batch_moments(exact.col(j), 1, 50);
      // The chain and the reference come from separate generators, so their Monte Carlo errors
      // combine as a root sum of squares.
      EXPECT_NEAR(a.mean.value, b.mean.value, 4.0 * std::hypot(a.mean.mcse, b.mean.mcse)) << j;
      EXPECT_NEAR(a.sd.value, b.sd.value, 4.0 * std::hypot(a.sd.mcse, b.sd.mcse)) << j;
    }
  }
}

// Columns: 0 identifier, 1 x, 2 the nominal variable (categories 2, 5, 9),
// 3 and 4 its dummy codes; NaN in 2, 3 and 4 where missing.
arma::mat nominal_data(const arma::uword& n, const arma::uword& clusterSize, const int& seed,
                       const arma::mat& coefficients) {
  std::mt19937 gen(static_cast<unsigned>(seed));
  std::normal_distribution<double> z;
  std::uniform_real_distribution<double> u;
  arma::mat d(n, 5);
  const double values[3] = {2, 5, 9};
  for (arma::uword r = 0; r < n; ++r) {
    // Integer division numbers the clusters: with clusterSize 10, rows 0 to 9 get 0 and rows 10 to
    // 19 get 1. A size of 1 gives each row its own identifier.
    d(r, 0) = static_cast<double>(r / clusterSize);
    // The sine term is constant within a cluster, so x also varies between clusters.
    d(r, 1) = z(gen) + 0.8 * std::sin(1.3 * static_cast<double>(r / clusterSize));
    arma::mat latent(1, 2);
    for (arma::uword j = 0; j < 2; ++j)
      latent(0, j) = coefficients(0, j) + coefficients(1, j) * d(r, 1) + z(gen);
    const arma::uword c = NomVar::nomMax(latent)[0];
    d(r, 2) = values[c];
    d(r, 3) = c == 1 ? 1.0 : 0.0;
    d(r, 4) = c == 2 ? 1.0 : 0.0;
    // Missingness depends on x alone, with probability 1 / (1 + exp(1.5)), about 0.18, at x = 0.
    // The category and both codes go missing together, so the codes never reveal a category that
    // is hidden.
    if (u(gen) < 1.0 / (1.0 + std::exp(1.5 - 0.5 * d(r, 1))))
      d.submat(arma::uvec{r}, arma::uvec{2, 3, 4}).fill(nan);
  }
  return d;
}

std::unique_ptr<manifest::MI> nominal_engine(const arma::mat& d, const EngineSettings& s) {
  // Data columns 1, 3 and 4 become working columns 1, 2 and 3. The category column 2 is not passed
  // on; the two code columns, both given type 5, form one nominal variable.
  return engine(d, {0}, {1, 3, 4}, arma::Col<int>{0, 5, 5}, s);
}

TEST(ManifestNomVarTest, ParameterBlocksPerDimension) {
  const arma::mat coefficients = {{0.2, -0.3}, {0.8, -0.5}};
  {
    SCOPED_TRACE("top level");
    const auto mi = nominal_engine(nominal_data(60, 1, 3, coefficients), {});
    const NomVar& v = mi->levels[0].nomVars[0];
    ASSERT_EQ(v.yCols.n_elem, 2u);
    EXPECT_EQ(v.nParams, 3);
    EXPECT_EQ(v.getParamCount(), 6);
    const arma::vec p = v.getParam();
    // One block per dimension: the residual variance fixed at 1, then the intercept and the slope
    // of x, hence 2 * 3 = 6 parameters.
    const arma::vec expected = {1.0, v.dimBeta(0, 0), v.dimBeta(1, 0), 1.0, v.dimBeta(0, 1),
                                v.dimBeta(1, 1)};
    EXPECT_TRUE(arma::approx_equal(p, expected, "absdiff", 0.0));
    EXPECT_EQ(mi->levels[0].getNCount(0), 2);
    EXPECT_EQ(mi->levels[0].getY(), (std::vector<int>{2, 3}));
  }
  {
    SCOPED_TRACE("two levels with cluster means");
    EngineSettings s;
    s.mode = 1;
    const auto mi = nominal_engine(nominal_data(200, 10, 4, coefficients), s);
    const NomVar& v = mi->levels[0].nomVars[0];
    // Without cluster means the counts below would still add up, so their presence is required
    // first.
    ASSERT_FALSE(v.meanCols.is_empty());
    const int p = static_cast<int>(v.predCols.n_elem + v.meanCols.n_elem);
    EXPECT_EQ(static_cast<int>(v.dimBeta.n_rows), p);
    // Besides the p coefficients, each dimension has a random intercept variance and the fixed
    // residual variance.
    EXPECT_EQ(v.nParams, p + 2);
    EXPECT_EQ(v.getParamCount(), 2 * (p + 2));
    const arma::vec params = v.getParam();
    ASSERT_EQ(params.n_elem, static_cast<arma::uword>(v.getParamCount()));
    for (arma::uword j = 0; j < 2; ++j) {
      // Start of the block of dimension j. Were p 3, the second block would start at 5 and hold
      // its coefficients at 7 to 9.
      const arma::uword at = j * static_cast<arma::uword>(p + 2);
      // The sampler keeps the precision of the random intercepts, while the parameter vector
      // reports the variance.
      EXPECT_DOUBLE_EQ(params[at], 1.0 / v.dimRanPrec[j][0](0, 0));
      EXPECT_EQ(params[at + 1], 1.0);
      EXPECT_TRUE(arma::approx_equal(arma::vec(params.subvec(at + 2, at + 1 + p)),
                                     arma::vec(v.dimBeta.col(j)), "absdiff", 0.0));
    }
  }
}

// The category code of row r from the dummy columns 2 and 3 of the working matrix.
arma::uword a_code(const arma::mat& Y, const arma::uword& r) {
  // Anything other than an exact 1 in both columns reads as the reference, NaN included, so the
  // caller asserts valid codes before using this.
  return Y(r, 2) == 1.0 ? 1 : Y(r, 3) == 1.0 ? 2 : 0;
}

TEST(ManifestNomVarTest, ImputationsAreDummyCodesAndComeBackAsCategories) {
  const arma::mat coefficients = {{0.2, -0.3}, {0.8, -0.5}};
  const arma::mat d = nominal_data(300, 1, 6, coefficients);
  for (const bool mice : {false, true}) {
    SCOPED_TRACE(mice ? "MICE" : "Gibbs");
    EngineSettings s;
    s.mice = mice;
    const auto mi = nominal_engine(d, s);
    const NomVar& v = mi->levels[0].nomVars[0];
    // Enough missing rows are needed for the tally over 20 passes to be expected to reach all
    // three categories.
    ASSERT_GT(v.missRows.n_elem, 20u);
    std::vector<int> seen(3, 0);
    for (int k = 0; k < 20; ++k) {
      mi->impute();
      const arma::mat& Y = mi->dataStore.level1;
      const arma::mat out = mi->getData({1}, 3);
      for (arma::uword r = 0; r < d.n_rows; ++r) {
        const double a = Y(r, 2), b = Y(r, 3);
        ASSERT_TRUE((a == 0.0 && b == 0.0) || (a == 1.0 && b == 0.0) || (a == 0.0 && b == 1.0))
            << "row " << r;
        // The original labels 2, 5 and 9 must return in place of the internal codes 0, 1 and 2.
        const double expected = a == 1.0 ? 5.0 : b == 1.0 ? 9.0 : 2.0;
        ASSERT_EQ(out(r, 2), expected) << "row " << r;
        // Observed categories must survive each pass unchanged; only the missing ones may move.
        if (std::isfinite(d(r, 2))) {
          ASSERT_EQ(out(r, 2), d(r, 2)) << "row " << r;
        }
        ASSERT_EQ(out(r, 1), d(r, 1));
      }
      for (const arma::uword r : v.missRows) ++seen[static_cast<std::size_t>(a_code(Y, r))];
      if (!mice) {
        // The imputed codes are those of the kept latent rows.
        const arma::Col<arma::uword> codes = NomVar::nomMax(v.nomLatent.diffs.rows(v.missRows));
        for (arma::uword i = 0; i < v.missRows.n_elem; ++i)
          ASSERT_EQ(codes[i], a_code(Y, v.missRows[i]));
      }
    }
    // An imputation stuck in one or two categories would pass the row checks above but fail here.
    for (const int n : seen) EXPECT_GT(n, 0);
  }
}

}  // namespace
}  // namespace velto
