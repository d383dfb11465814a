// Whole runs of the fully conditional engine with incomplete ordinal and
// nominal variables: the two samplers on one binary variable, a nominal
// variable against its generating values, and a two-level data set with
// every kind of incomplete variable. Fixed seeds; tolerances from the
// Monte Carlo errors (batch means) and the posterior SD.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "app/run_draws.hpp"
#include "manifest/mi.hpp"
#include "manifest/nom_var.hpp"
#include "manifest_fixtures.hpp"

namespace velto {
namespace {

using manifest_test::engine;
using manifest_test::EngineSettings;
using testing_support::batch_moments;

const double nan = arma::datum::nan;

// `iterations` rows of the parameters `which` after `burn` iterations; with
// `cells`, also the values of the working matrix at `row`, columns `cols`.
arma::mat draws(manifest::MI& mi, const int& burn, const int& iterations, const arma::uvec& which,
                arma::mat* cells = nullptr, const arma::uword& row = 0,
                const arma::uvec& cols = arma::uvec()) {
  for (int i = 0; i < burn; ++i) mi.impute();
  arma::mat out(static_cast<arma::uword>(iterations), which.n_elem);
  if (cells != nullptr) cells->set_size(static_cast<arma::uword>(iterations), cols.n_elem);
  for (int i = 0; i < iterations; ++i) {
    mi.impute();
    const arma::vec p = mi.getParams();
    out.row(static_cast<arma::uword>(i)) = p.elem(which).t();
    if (cells != nullptr)
      for (arma::uword c = 0; c < cols.n_elem; ++c)
        (*cells)(static_cast<arma::uword>(i), c) = mi.dataStore.level1(row, cols[c]);
  }
  return out;
}

// The shares of the values in each column of two runs' cells agree.
void expect_same_shares(const arma::mat& a, const arma::mat& b, const std::string& what) {
  for (arma::uword c = 0; c < a.n_cols; ++c) {
    const auto x = batch_moments(a.col(c), 1, 50), y = batch_moments(b.col(c), 1, 50);
    EXPECT_NEAR(x.mean.value, y.mean.value, 4.0 * std::hypot(x.mean.mcse, y.mean.mcse))
        << what << " column " << c;
  }
}

void expect_same_posterior(const arma::mat& a, const arma::mat& b, const std::string& what) {
  for (arma::uword j = 0; j < a.n_cols; ++j) {
    const auto x = batch_moments(a.col(j), 1, 50);
    const auto y = batch_moments(b.col(j), 1, 50);
    EXPECT_NEAR(x.mean.value, y.mean.value, 4.0 * std::hypot(x.mean.mcse, y.mean.mcse))
        << what << " coefficient " << j << " mean";
    EXPECT_NEAR(x.sd.value, y.sd.value, 4.0 * std::hypot(x.sd.mcse, y.sd.mcse))
        << what << " coefficient " << j << " sd";
  }
}

// One binary variable y = 1{0.3 + 0.7 x + e > 0}, 20% missing at random
// given x: as an ordinal variable with two categories and as a nominal one
// with one dummy code it is the same probit.
TEST(ManifestCategoricalPosteriorTest, BinaryOrdinalAndNominalAgree) {
  const arma::uword n = 600;
  std::mt19937 gen(41);
  std::normal_distribution<double> z;
  std::uniform_real_distribution<double> u;
  arma::mat d(n, 4);
  for (arma::uword r = 0; r < n; ++r) {
    d(r, 0) = static_cast<double>(r + 1);
    d(r, 1) = z(gen);
    d(r, 2) = 0.3 + 0.7 * d(r, 1) + z(gen) > 0.0 ? 1.0 : 0.0;
    if (u(gen) < 1.0 / (1.0 + std::exp(1.5 - 0.5 * d(r, 1)))) d(r, 2) = nan;
    d(r, 3) = d(r, 2);
  }
  EngineSettings s;
  s.seed = 23;
  const auto ordinal = engine(d, {0}, {1, 2}, arma::Col<int>{0, 1}, s);
  const auto nominal = engine(d, {0}, {1, 3}, arma::Col<int>{0, 5}, s);
  ASSERT_EQ(ordinal->levels[0].ordVars.size(), 1u);
  ASSERT_EQ(nominal->levels[0].nomVars.size(), 1u);
  // Ordinal: [1, b0, b1, 0]; nominal: [1, b0, b1]. Both keep the variable
  // in working column 2; the first missing record's imputations are compared.
  const arma::uword r0 = arma::uvec(arma::find_nonfinite(d.col(2)))[0];
  arma::mat ya, yb;
  const arma::mat a = draws(*ordinal, 500, 10000, {1, 2}, &ya, r0, {2});
  const arma::mat b = draws(*nominal, 500, 10000, {1, 2}, &yb, r0, {2});
  expect_same_posterior(a, b, "probit");
  expect_same_shares(ya, yb, "imputed ones");
}

// Three categories from the identity-covariance model, n = 3,000.
TEST(ManifestCategoricalPosteriorTest, NominalCoefficientsRecoverTheGeneratingValues) {
  const arma::uword n = 3000;
  const arma::mat beta = {{0.2, -0.3}, {0.8, -0.5}};  // rows intercept, slope
  std::mt19937 gen(43);
  std::normal_distribution<double> z;
  std::uniform_real_distribution<double> u;
  arma::mat d(n, 5);
  for (arma::uword r = 0; r < n; ++r) {
    d(r, 0) = static_cast<double>(r + 1);
    d(r, 1) = z(gen);
    arma::mat latent(1, 2);
    for (arma::uword j = 0; j < 2; ++j) latent(0, j) = beta(0, j) + beta(1, j) * d(r, 1) + z(gen);
    const arma::uword c = manifest::NomVar::nomMax(latent)[0];
    d(r, 2) = static_cast<double>(c);
    d(r, 3) = c == 1 ? 1.0 : 0.0;
    d(r, 4) = c == 2 ? 1.0 : 0.0;
    if (u(gen) < 0.2) d.submat(arma::uvec{r}, arma::uvec{2, 3, 4}).fill(nan);
  }
  std::vector<arma::mat> runs, cells(2);
  const arma::uword r0 = arma::uvec(arma::find_nonfinite(d.col(2)))[0];
  for (const bool mice : {false, true}) {
    SCOPED_TRACE(mice ? "MICE" : "Gibbs");
    EngineSettings s;
    s.mice = mice;
    s.seed = 29;
    const auto mi = engine(d, {0}, {1, 3, 4}, arma::Col<int>{0, 5, 5}, s);
    // [1, b00, b10, 1, b01, b11]
    runs.push_back(draws(*mi, 500, 5000, {1, 2, 4, 5}, &cells[mice ? 1 : 0], r0, {2, 3}));
    const arma::vec truth = {beta(0, 0), beta(1, 0), beta(0, 1), beta(1, 1)};
    for (arma::uword j = 0; j < 4; ++j) {
      const double m = arma::mean(runs.back().col(j));
      const double sd = arma::stddev(runs.back().col(j));
      EXPECT_NEAR(m, truth[j], 3.0 * sd) << "coefficient " << j;
    }
  }
  expect_same_posterior(runs[0], runs[1], "Gibbs against MICE");
  // One record's imputed dummy codes: kept latent rows (Gibbs) and fresh ones (MICE).
  expect_same_shares(cells[0], cells[1], "imputed dummy codes");
}

// 100 clusters of 20 records under `manifest`: x complete, c continuous, o
// ordinal (three categories) and a nominal variable (categories 1, 4, 6)
// incomplete. o depends on x and its own cluster intercept alone, so its
// conditional model has the generating intercept and slope and zero for
// every other predictor.
arma::mat mixed_two_level() {
  std::mt19937 gen(47);
  std::normal_distribution<double> z;
  std::uniform_real_distribution<double> u;
  arma::mat d(2000, 7);
  const double nomValues[3] = {1, 4, 6};
  for (arma::uword k = 0; k < 100; ++k) {
    const double ao = 0.5 * z(gen), ac = 0.7 * z(gen), an = 0.5 * z(gen);
    for (arma::uword i = 0; i < 20; ++i) {
      const arma::uword r = k * 20 + i;
      d(r, 0) = static_cast<double>(k + 1);
      d(r, 1) = z(gen);
      d(r, 2) = 1.0 + 0.5 * d(r, 1) + ac + z(gen);
      const double lo = 0.4 + 0.7 * d(r, 1) + ao + z(gen);
      d(r, 3) = lo < 0.0 ? 1.0 : lo < 1.0 ? 2.0 : 3.0;
      arma::mat latent(1, 2);
      latent(0, 0) = 0.3 * d(r, 1) + an + z(gen);
      latent(0, 1) = -0.2 + an + z(gen);
      const arma::uword c = manifest::NomVar::nomMax(latent)[0];
      d(r, 4) = nomValues[c];
      d(r, 5) = c == 1 ? 1.0 : 0.0;
      d(r, 6) = c == 2 ? 1.0 : 0.0;
      if (u(gen) < 0.15) d(r, 2) = nan;
      if (u(gen) < 1.0 / (1.0 + std::exp(1.6 - 0.5 * d(r, 1)))) d(r, 3) = nan;
      if (u(gen) < 0.15) d.submat(arma::uvec{r}, arma::uvec{4, 5, 6}).fill(nan);
    }
  }
  return d;
}

std::unique_ptr<manifest::MI> mixed_engine(const arma::mat& d, const int& seed) {
  EngineSettings s;
  s.mode = 1;
  s.seed = seed;
  return engine(d, {0}, {1, 2, 3, 5, 6}, arma::Col<int>{0, 0, 1, 7, 7}, s);
}

TEST(ManifestCategoricalPosteriorTest, TwoLevelsWithEveryKindOfIncompleteVariable) {
  const arma::mat d = mixed_two_level();
  const auto mi = mixed_engine(d, 31);
  ASSERT_EQ(mi->levels.size(), 1u);
  const manifest::Level& level = mi->levels[0];
  ASSERT_EQ(level.vars.size(), 1u);
  ASSERT_EQ(level.ordVars.size(), 1u);
  ASSERT_EQ(level.nomVars.size(), 1u);
  const manifest::OrdVar& o = level.ordVars[0];
  ASSERT_FALSE(o.meanCols.is_empty());
  // The ordinal block: [intercept variance, 1, beta..., 0, t1]; its place
  // follows the continuous sampler's parameters.
  const arma::uword first = static_cast<arma::uword>(level.vars[0].getParamCount());
  const arma::uword p = o.beta.n_elem;
  const arma::uvec coefficients = arma::regspace<arma::uvec>(first + 2, first + 1 + p);
  const arma::mat b = draws(*mi, 300, 1500, coefficients);
  // Predictors: intercept, x, c, the two dummy codes, then cluster means.
  arma::vec truth(p, arma::fill::zeros);
  truth[0] = 0.4;
  truth[1] = 0.7;
  ASSERT_EQ(o.predCols[0], 0u);
  ASSERT_EQ(o.predCols[1], 1u);
  for (arma::uword j = 0; j < p; ++j) {
    const double m = arma::mean(b.col(j));
    const double sd = arma::stddev(b.col(j));
    EXPECT_NEAR(m, truth[j], 3.0 * sd) << "ordinal coefficient " << j;
  }

  const arma::mat out = mi->getData({1, 2, 3}, 5);
  for (arma::uword r = 0; r < d.n_rows; ++r) {
    for (arma::uword c = 0; c < 5; ++c)
      if (std::isfinite(d(r, c))) {
        ASSERT_EQ(out(r, c), d(r, c)) << r << ", " << c;
      }
    ASSERT_TRUE(std::isfinite(out(r, 2)));
    ASSERT_TRUE(out(r, 3) == 1.0 || out(r, 3) == 2.0 || out(r, 3) == 3.0) << "row " << r;
    ASSERT_TRUE(out(r, 4) == 1.0 || out(r, 4) == 4.0 || out(r, 4) == 6.0) << "row " << r;
  }

  // Same seed, same draws.
  const auto x = mixed_engine(d, 9), y = mixed_engine(d, 9);
  for (int i = 0; i < 5; ++i) {
    x->impute();
    y->impute();
  }
  EXPECT_TRUE(arma::approx_equal(x->getParams(), y->getParams(), "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(x->dataStore.level1, y->dataStore.level1, "absdiff", 0.0));
}

// A level-2 variable of three-level data as an ordinal and as a nominal
// variable: its samplers work on the cluster rows, and the imputation of a
// cluster reaches each of its records as one category.
TEST(ManifestCategoricalPosteriorTest, ClusterLevelVariablesImputeWholeClusters) {
  arma::mat d = manifest_test::three_levels();
  for (arma::uword r = 0; r < d.n_rows; ++r) {
    if (std::isnan(d(r, 4))) continue;
    d(r, 4) = d(r, 4) < -0.5 ? 0.0 : d(r, 4) < 0.5 ? 1.0 : 2.0;
  }
  d.insert_cols(6, 2);
  for (arma::uword r = 0; r < d.n_rows; ++r) {
    d(r, 6) = std::isnan(d(r, 4)) ? nan : d(r, 4) == 1.0 ? 1.0 : 0.0;
    d(r, 7) = std::isnan(d(r, 4)) ? nan : d(r, 4) == 2.0 ? 1.0 : 0.0;
  }
  for (const bool nominal : {false, true}) {
    SCOPED_TRACE(nominal ? "nominal" : "ordinal");
    const arma::uvec vars = nominal ? arma::uvec{2, 3, 6, 7, 5} : arma::uvec{2, 3, 4, 5};
    const arma::Col<int> types = nominal ? arma::Col<int>{0, 0, 7, 7, 0} : arma::Col<int>{0, 0, 1, 0};
    const auto mi = engine(d, {0, 1}, vars, types, {});
    ASSERT_EQ(mi->levels.size(), 3u);
    const manifest::Level& level2 = mi->levels[1];
    ASSERT_EQ(level2.level, 2);
    ASSERT_EQ(nominal ? level2.nomVars.size() : level2.ordVars.size(), 1u);
    for (int i = 0; i < 30; ++i) mi->impute();
    EXPECT_TRUE(mi->getParams().is_finite());
    const arma::mat out = mi->getData(nominal ? arma::uvec{2, 3, 5} : arma::uvec{2, 3, 4, 5}, 6);
    for (arma::uword r = 20; r < 25; ++r) {
      EXPECT_EQ(out(r, 4), out(20, 4)) << "row " << r;
      EXPECT_TRUE(out(r, 4) == 0.0 || out(r, 4) == 1.0 || out(r, 4) == 2.0) << "row " << r;
    }
    for (arma::uword r = 0; r < d.n_rows; ++r) {
      if (std::isfinite(d(r, 4))) {
        ASSERT_EQ(out(r, 4), d(r, 4)) << "row " << r;
      }
    }
  }
}

}  // namespace
}  // namespace velto
