// The continuous sampler of the fully conditional engine: construction,
// residual variance store, refusals and one pass from a fixed state.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "manifest/level.hpp"
#include "manifest/mi.hpp"
#include "manifest/var.hpp"
#include "manifest_fixtures.hpp"

namespace velto {
namespace {

using manifest::Level;
using manifest::MI;
using manifest::Var;
using manifest_test::engine;
using manifest_test::EngineSettings;

// iPhi is the standard normal quantile on the open interval (0, 1). For 0, 1 and -0.5 it prints a
// message and returns 0, so the caller carries on with a finite number, whereas NaN comes back as
// NaN.
TEST(ManifestVarTest, InverseNormalInsideAndOutsideTheUnitInterval) {
  EXPECT_EQ(Var::iPhi(0.5), 0.0);
  EXPECT_NEAR(Var::iPhi(0.975), 1.959963984540054, 1e-12);
  EXPECT_NEAR(Var::iPhi(0.025), -1.959963984540054, 1e-12);
  EXPECT_TRUE(std::isnan(Var::iPhi(arma::datum::nan)));
  for (const double p : {0.0, 1.0, -0.5}) {
    // The capture restarts for each p, so every one of the three values has to print the message
    // itself, exactly once.
    testing::internal::CaptureStdout();
    const double q = Var::iPhi(p);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "DEBUG ERROR: NaN or -INF was produced; Contact Velto support.\n");
    EXPECT_EQ(q, 0.0);
  }
}

// One sampler per level of three-level data: y (records), v (level 2), t (level 3).
TEST(ManifestVarTest, ConstructionAtEachLevel) {
  const arma::mat d = manifest_test::three_levels();
  // The engine puts the intercept in working column 0, so data columns 2 to 5 (y, x, v, t) become
  // working columns 1 to 4. The expected `own` and predictor numbers below are working columns.
  const auto mi = engine(d, {0, 1}, {2, 3, 4, 5});
  ASSERT_EQ(mi->levels.size(), 3u);
  struct Row {
    int level, above;
    arma::uword own;
  };
  // Each row gives the level, the number of levels above it and the working column of its
  // incomplete variable. x is complete and therefore has no sampler.
  for (const Row& row : {Row{1, 2, 1}, Row{2, 1, 3}, Row{3, 0, 4}}) {
    SCOPED_TRACE(row.level);
    const Level& level = mi->levels[static_cast<std::size_t>(row.level - 1)];
    ASSERT_EQ(level.vars.size(), 1u);
    const Var& v = level.vars[0];
    EXPECT_EQ(level.levelsAbove, row.above);
    // Parameters are the coefficients, one intercept variance per level above and one residual
    // variance. For the records that makes 4 + 2 + 1 = 7.
    EXPECT_EQ(v.nParams, static_cast<int>(v.beta.n_rows) + row.above + 1);
    EXPECT_EQ(v.getParam().n_rows, static_cast<arma::uword>(v.nParams));
    EXPECT_EQ(v.ranEffects.size(), static_cast<std::size_t>(row.above));
    EXPECT_EQ(v.yCols[0], row.own);
    EXPECT_FALSE(arma::any(v.predCols == row.own));
    EXPECT_EQ(v.predCols[v.interceptPos], 0u);
  }
  // Records: every other column is a predictor.
  EXPECT_TRUE(arma::all(mi->levels[0].vars[0].predCols == arma::uvec({0, 2, 3, 4})));
  // The rate is a percentage: 5 hidden cells of 120 give about 4.17.
  EXPECT_NEAR(mi->levels[0].vars[0].getMissingDataRate(), 100.0 * 5 / 120, 1e-12);
}

TEST(ManifestVarTest, ClusterLevelPredictorsFollowTheScreening) {
  // x varies within clusters only: its level-2 means are all 0, so it is no
  // predictor of the level-2 variable v.
  arma::mat d(40, 4);
  arma::arma_rng::set_seed(5);
  const arma::vec pattern = {-2, -1, 0, 1, 2};
  for (arma::uword r = 0; r < 40; ++r) {
    d(r, 0) = static_cast<double>(r / 5);
    // Each cluster holds a rotation of the pattern, for example -1, 0, 1, 2, -2 in cluster 1, so
    // its sum is exactly 0 while x still varies between records.
    d(r, 1) = pattern[(r + r / 5) % 5];
  }
  for (arma::uword c = 0; c < 8; ++c) {
    const double v = arma::randn();
    d(arma::span(c * 5, c * 5 + 4), arma::span(2, 2)).fill(v);
    for (arma::uword i = 0; i < 5; ++i) d(c * 5 + i, 3) = v + arma::randn();
  }
  // A level-2 value is hidden in all records of cluster 0; hiding only some would leave a cluster
  // that is partly observed.
  d(arma::span(0, 4), arma::span(2, 2)).fill(arma::datum::nan);
  d(7, 3) = arma::datum::nan;
  const auto mi = engine(d, {0}, {1, 2, 3});
  ASSERT_EQ(mi->levels.size(), 2u);
  // Working column 1 is x. The screening drops it at level 2 only: the level-1 sampler of y still
  // uses x itself, as the last expectation shows.
  EXPECT_EQ(mi->levelUse[0][1], 0u);
  EXPECT_TRUE(arma::all(mi->levels[1].vars[0].predCols == arma::uvec({0, 3})));
  EXPECT_TRUE(arma::all(mi->levels[0].vars[0].predCols == arma::uvec({0, 1, 2})));
}

TEST(ManifestVarTest, GibbsAndMiceClusterRows) {
  // Clusters {0, 1} and {2, 3, 4} of the records, rows 2 and 3 missing.
  const arma::mat d = {{1, 1.0, 0.5}, {1, 2.0, -1.0}, {2, arma::datum::nan, 0.0},
                       {2, arma::datum::nan, 2.0}, {2, 9.0, 1.0}};
  for (const bool mice : {false, true}) {
    SCOPED_TRACE(mice);
    EngineSettings s;
    s.mice = mice;
    // Two clusters are too few for random-effect prior 2, which the constructor refuses, so this
    // small data set needs prior 1.
    s.ranEffPrior = 1;
    s.resVarPrior = 1;
    const auto mi = engine(d, {0}, {1, 2}, s);
    const Var& v = mi->levels[0].vars[0];
    EXPECT_TRUE(arma::all(v.obsRows == arma::uvec({0, 1, 4})));
    ASSERT_EQ(v.clusterRows[0].size(), 2u);
    EXPECT_TRUE(arma::all(v.clusterRows[0][0] == arma::uvec({0, 1})));
    // Gibbs lists all records of a cluster, imputed ones included. MICE lists observed records
    // only, as positions within obsRows: record 4 is the third entry of {0, 1, 4}, hence 2.
    const arma::uvec second = mice ? arma::uvec({2}) : arma::uvec({2, 3, 4});
    EXPECT_TRUE(arma::all(v.clusterRows[0][1] == second));
  }
}

TEST(ManifestVarTest, MiceKeepsAClusterWithoutObservedRowsInItsPlace) {
  // Clusters 1, 2, 3 of four records; y is missing throughout cluster 2.
  arma::mat d(12, 3);
  for (arma::uword r = 0; r < 12; ++r) {
    d(r, 0) = static_cast<double>(r / 4 + 1);
    d(r, 2) = std::sin(static_cast<double>(r));
    d(r, 1) = r / 4 == 1 ? arma::datum::nan : d(r, 2) + std::cos(3.0 * static_cast<double>(r)) + static_cast<double>(r / 4);
  }
  EngineSettings s;
  s.mice = true;
  const auto mi = engine(d, {0}, {1, 2}, s);
  const Var& v = mi->levels[0].vars[0];
  // The empty entry has to stay: dropping it would shift cluster 3 to index 1 and pair its records
  // with the intercept of cluster 2.
  ASSERT_EQ(v.clusterRows[0].size(), 3u);
  EXPECT_TRUE(v.clusterRows[0][1].is_empty());
  // Cluster 3's observed records keep their positions 4 ... 7 within obsRows.
  EXPECT_TRUE(arma::all(v.clusterRows[0][2] == arma::uvec({4, 5, 6, 7})));
  // Cluster 2 contributes no residuals, yet its intercept must still be drawn and its four missing
  // cells filled with finite values.
  for (int i = 0; i < 20; ++i) mi->impute();
  EXPECT_TRUE(mi->getParams().is_finite());
  EXPECT_TRUE(mi->dataStore.level1.is_finite());
}

TEST(ManifestVarTest, HeterogeneousVariancesOnlyJustBelowTheTop) {
  EngineSettings s;
  s.hev = true;
  const auto three = engine(manifest_test::three_levels(), {0, 1}, {2, 3, 4, 5}, s);
  // Separate variances apply to the level directly below the top, one per top-level cluster. With
  // three levels that is level 2, with 6 variances; the top itself has no clusters above it to
  // vary over.
  EXPECT_FALSE(three->levels[0].vars[0].resVar.heterogeneous);
  EXPECT_TRUE(three->levels[1].vars[0].resVar.heterogeneous);
  EXPECT_EQ(three->levels[1].vars[0].resVar.clusterCount, 6);
  EXPECT_FALSE(three->levels[2].vars[0].resVar.heterogeneous);
  // With the level-3 identifier alone the data have two levels, so the records are now just below
  // the top.
  const auto two = engine(manifest_test::three_levels(), {1}, {2, 3}, s);
  EXPECT_TRUE(two->levels[0].vars[0].resVar.heterogeneous);
}

TEST(ManifestVarTest, ConstructorDrawsReplayOnACopyOfTheGenerator) {
  const arma::mat d = manifest_test::three_levels();
  EngineSettings s;
  s.seed = 23;
  const auto mi = engine(d, {0, 1}, {2, 3}, s);
  ASSERT_EQ(mi->levels.size(), 1u);
  const Var& v = mi->levels[0].vars[0];
  // Same seed and stream as the engine, so the replay must request its numbers in the
  // constructor's order: level-2 intercepts first, then level-3, each cluster by cluster.
  Random replay(23, 1);
  const std::vector<double>& comps = mi->varComps[1];
  // Entry 0 is the residual component, entries 1 and 2 those of levels 2 and 3. They must be
  // positive, because a negative component makes the sampler start from another value and the
  // replay would not match.
  ASSERT_GT(comps[1], 0.0);
  ASSERT_GT(comps[2], 0.0);
  for (std::size_t l = 0; l < 2; ++l) {
    const arma::mat& u = v.ranEffects[l].clusterMat;
    // 120 records in clusters of 5 give 24 level-2 clusters, which lie in 6 level-3 clusters.
    ASSERT_EQ(u.n_rows, l == 0 ? 24u : 6u);
    for (arma::uword j = 0; j < u.n_rows; ++j)
      EXPECT_DOUBLE_EQ(u(j, 0), replay.rnorm() * std::sqrt(comps[l + 1] * replay.start_scale()));
    EXPECT_DOUBLE_EQ(v.ranPrec[l](0, 0), 1.0 / comps[l + 1]);
  }
  EXPECT_DOUBLE_EQ(v.resVar.variances[0], comps[0]);
  // The engine draws from its own copy: the caller's generator is untouched
  // and the next draw of the engine's copy continues the replayed stream.
  EXPECT_DOUBLE_EQ(mi->rng->rnorm(), replay.rnorm());
}

TEST(ManifestVarTest, ResidualGammaByPriorAndPlace) {
  const auto mi = engine(manifest_test::three_levels(), {0, 1}, {2, 3, 4, 5});
  const Level& records = mi->levels[0];
  const Level& top = mi->levels[2];
  struct Row {
    const Level* level;
    int prior;
    arma::uword N;
    double SS, shape, scale;
  };
  // For the records, N = 12 and SS = 30 give shape (12 - 2) / 2 = 5 and scale 2 / 30 under prior
  // 2, (12 + 2) / 2 = 7 and 2 / (30 + 1) under prior 1, and 12 / 2 = 6 under prior 3. At the top,
  // N = 10 and SS = 9 give (10 + 2) / 2 = 6 and 2 / (9 + 1) under prior 0, but 10 / 2 = 5 and 2 /
  // 9 under priors 1 and 2.
  const std::vector<Row> rows = {
      {&records, 2, 12, 30.0, 5.0, 1.0 / 15.0}, {&records, 1, 12, 30.0, 7.0, 2.0 / 31.0},
      {&records, 3, 12, 30.0, 6.0, 1.0 / 15.0}, {&top, 0, 10, 9.0, 6.0, 0.2},
      {&top, 1, 10, 9.0, 5.0, 2.0 / 9.0},        {&top, 2, 10, 9.0, 5.0, 2.0 / 9.0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.prior) + " at level " + std::to_string(row.level->level));
    Var::VarE store(*row.level, row.prior, false, 4.0);
    EXPECT_EQ(store.getO(), 4.0);
    // Equal residuals of sqrt(SS / N) have the sum of squares SS, up to rounding.
    const arma::vec e(row.N, arma::fill::value(std::sqrt(row.SS / row.N)));
    Random rng(7, 2);
    Random replay = rng;
    // A homogeneous store pools all residuals and needs no cluster rows, so no sampler is passed.
    // The draw returns the precision and stores it together with its inverse.
    const double tau = store.draw(e, &rng, *row.level, nullptr);
    EXPECT_DOUBLE_EQ(tau, replay.rgamma(row.shape, row.scale));
    EXPECT_DOUBLE_EQ(store.precisions[0], tau);
    EXPECT_DOUBLE_EQ(store.variances[0], 1.0 / tau);
  }
}

TEST(ManifestVarTest, FirstHeterogeneousPass) {
  EngineSettings s;
  s.hev = true;
  const auto mi = engine(manifest_test::three_levels(), {1}, {2, 3}, s);
  const Level& level = mi->levels[0];
  const Var& v = level.vars[0];
  Var::VarE store(level, 2, true, 2.5);
  ASSERT_EQ(store.clusterCount, 6);
  const arma::vec e = arma::linspace(-2.0, 3.0, 120);
  Random rng(9, 1);
  Random replay = rng;
  // The pass draws in a fixed order, each step using the values just drawn: six cluster
  // precisions, then the scale b, then nu, which is returned.
  const double nu = store.draw(e, &rng, level, &v);
  // Start: b = 1 and g = 1.
  arma::vec tau(6);
  for (arma::uword c = 0; c < 6; ++c) {
    const arma::vec ec = e.elem(v.clusterRows[0][c]);
    // Each cluster has 20 records, so the shape is 20 / 2 + 0.5 = 10.5.
    tau[c] = replay.rgamma(ec.n_elem / 2.0 + 0.5, 2.0 / (arma::dot(ec, ec) + 1.0));
    EXPECT_DOUBLE_EQ(store.precisions[c], tau[c]);
  }
  const double b = replay.rgamma(6.0 / 2.0 + 1.0, 2.0 / arma::accu(tau));
  EXPECT_DOUBLE_EQ(store.priorScale, b);
  const double L = arma::mean(arma::log(1.0 / tau));
  // The bracket equals the mean of b * tau - log(b * tau) - 1 over the clusters. No term of that
  // mean can be negative, so the scale of the gamma draw stays positive unless every b * tau is 1.
  EXPECT_DOUBLE_EQ(nu, replay.rgamma(2.0, 2.0 / (6.0 * (b * arma::mean(tau) - std::log(b) + L - 1.0))));
  EXPECT_DOUBLE_EQ(store.invDf, 1.0 / nu);
}

TEST(ManifestVarTest, StoreAccessors) {
  EngineSettings s;
  s.hev = true;
  const auto mi = engine(manifest_test::three_levels(), {1}, {2, 3}, s);
  Var::VarE store(mi->levels[0], 2, true, 1.0);
  store.variances = {1, 2, 6, 1, 1, 1};
  store.precisions = 1.0 / arma::vec(store.variances);
  // A heterogeneous store reports the mean of its variances: 12 / 6 = 2.
  EXPECT_DOUBLE_EQ(store.getO(), 2.0);
  // setMis takes one cluster index per missing row, repeats allowed, and getMis returns the
  // variance of each row's cluster in that order.
  store.setMis({2, 0, 2});
  EXPECT_TRUE(arma::approx_equal(store.getMis(), arma::vec({6, 1, 6}), "absdiff", 0.0));
  EXPECT_EQ(store.get(2), 6.0);
  EXPECT_EQ(store.getInv(1), 0.5);
  // setOrd fixes the residual scale at 1 and has to reset variances and precisions together, since
  // they are kept as inverses of each other.
  store.setOrd();
  EXPECT_TRUE(arma::all(arma::vec(store.variances) == 1.0));
  EXPECT_TRUE(arma::all(store.precisions == 1.0));
  Var::VarE single(mi->levels[0], 2, false, 3.0);
  // With one common variance the cluster index makes no difference.
  EXPECT_EQ(single.get(4), 3.0);
  single.setOrd();
  EXPECT_EQ(single.getO(), 1.0);
  EXPECT_EQ(single.getInv(0), 1.0);
}

// Clusters of `sizes` records with y observed in `observed` of each (the
// others missing), x complete.
arma::mat clustered(const std::vector<int>& sizes, const int& observed) {
  int n = 0;
  for (const int s : sizes) n += s;
  arma::mat d(static_cast<arma::uword>(n), 3);
  arma::uword r = 0;
  for (std::size_t c = 0; c < sizes.size(); ++c)
    for (int i = 0; i < sizes[c]; ++i, ++r) {
      d(r, 0) = static_cast<double>(c + 1);
      d(r, 2) = std::sin(1.7 * static_cast<double>(r)) + 0.3 * static_cast<double>(c);
      d(r, 1) = i < observed ? d(r, 2) + std::cos(2.3 * static_cast<double>(r)) + static_cast<double>(c)
                             : arma::datum::nan;
    }
  return d;
}

TEST(ManifestVarTest, RefusalsOfImproperGammaShapes) {
  struct Row {
    std::vector<int> sizes;
    int observed, resVarPrior, ranEffPrior;
    bool hev, mice;
    std::string text;  // empty: accepted
  };
  // With 2 residuals the shape under prior 2 would be (2 - 2) / 2 = 0, which is no gamma
  // distribution; 3 residuals give 0.5. MICE counts observed records only, so sizes 3 and 2 with
  // one observed each make 2 units.
  const std::string units2 =
      "ERROR: A model at level-1 has only 2 units.\n       At least three units are needed to "
      "estimate it.";
  const std::string clusters2 =
      "ERROR: Too few level-2 clusters (2) for the covariance matrix of the random effects.\n"
      "       The random-effect prior in use needs at least 3; use prior1raneff in OPTIONS.";
  const std::string hev2 =
      "ERROR: Too few level-2 clusters (2) for heterogeneous residual variances.\n"
      "       They need at least 3; remove the heterogeneous variance option from OPTIONS.";
  const std::vector<Row> rows = {
      {{2, 2, 2}, 1, 2, 1, false, true, ""},       // MICE: 3 residuals
      {{3, 2}, 1, 2, 1, false, true, units2},      // MICE: 2 residuals
      {{3, 2}, 1, 1, 1, false, true, ""},          // another residual prior
      {{4, 4}, 3, 2, 2, false, false, clusters2},  // 2 clusters under prior 2
      {{4, 4, 4}, 3, 2, 2, false, false, ""},
      {{4, 4}, 3, 2, 1, false, false, ""},
      {{4, 4}, 3, 2, 3, false, false, ""},
      {{4, 4}, 3, 2, 1, true, false, hev2},
      {{4, 4, 4}, 3, 2, 1, true, false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EngineSettings s;
    s.resVarPrior = row.resVarPrior;
    s.ranEffPrior = row.ranEffPrior;
    s.hev = row.hev;
    s.mice = row.mice;
    // Without MICE the hidden cells count as units too: two clusters of 4 give 8 residuals, so
    // those rows test the number of clusters alone.
    const arma::mat d = clustered(row.sizes, row.observed);
    if (row.text.empty()) {
      EXPECT_NO_THROW(engine(d, {0}, {1, 2}, s));
      continue;
    }
    try {
      // Construction itself must throw; reaching the next statement records a failure without
      // ending the loop over the rows.
      engine(d, {0}, {1, 2}, s);
      ADD_FAILURE() << "accepted";
    } catch (const error& e) {
      // The whole text is compared, including line breaks and indentation, so rewording a message
      // in the engine means changing it here.
      EXPECT_EQ(std::string(e.what()), row.text);
    }
  }
}

TEST(ManifestVarTest, NegativeClusterComponentStartsFromTheMeanOfTheList) {
  // Every cluster has the same mean of y: its level-2 component is negative.
  arma::mat d(30, 3);
  const arma::vec pattern = {-2, 0, 1, 3, -2};
  for (arma::uword r = 0; r < 30; ++r) {
    d(r, 0) = static_cast<double>(r / 5);
    d(r, 1) = pattern[(r + r / 5) % 5];
    d(r, 2) = std::cos(static_cast<double>(r));
  }
  // Hiding these cells moves the observed means of clusters 0 and 3 from 0 to -0.75 and 0.5. The
  // check on varComps below confirms that the level-2 component is negative all the same.
  d(3, 1) = arma::datum::nan;
  d(17, 1) = arma::datum::nan;
  const auto mi = engine(d, {0}, {1, 2});
  ASSERT_LT(mi->varComps[1][1], 0.0);
  const Var& v = mi->levels[0].vars[0];
  // Residual variance and intercept variance both start from the mean of the component list;
  // components of 4 and -0.5, for instance, would start both at 1.75. The negative value itself
  // would give a negative precision.
  const double start = 0.5 * (mi->varComps[1][0] + mi->varComps[1][1]);
  ASSERT_GT(start, 0.0);
  EXPECT_DOUBLE_EQ(v.resVar.variances[0], start);
  EXPECT_DOUBLE_EQ(v.ranPrec[0](0, 0), 1.0 / start);
  // Repeated passes show that the chain stays finite after this substitute start, not just in its
  // first draw.
  for (int i = 0; i < 100; ++i) {
    mi->impute();
    ASSERT_TRUE(mi->getParams().is_finite()) << "iteration " << i;
  }
  EXPECT_TRUE(mi->dataStore.level1.is_finite());
}

}  // namespace
}  // namespace velto
