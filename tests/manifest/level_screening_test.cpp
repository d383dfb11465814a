#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "manifest/cluster_rows.hpp"
#include "manifest/level_screening.hpp"

namespace velto {
namespace {

using arma::uword;
using manifest::clusterRowSets;
using manifest::LevelScreening;
using manifest::screenLevels;

const double nan = arma::datum::nan;

void expect_components(const std::vector<double>& actual, const std::vector<double>& expected,
                       const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t e = 0; e < expected.size(); ++e)
    EXPECT_NEAR(actual[e], expected[e], 1e-12) << what << ", component " << e;
}

// Rows reordered by a fixed permutation, identifiers with them: the analysis
// must not depend on the rows being grouped by cluster.
arma::uvec shuffle(uword n) {
  arma::arma_rng::set_seed(11);
  return arma::randperm(n);
}

// The balanced fixtures with the strata mean squares of R's nested ANOVA:
//   y2 <- c(2,4,3, 6,5,7, 1,2,6, 4,8,3); g <- factor(rep(1:4, each = 3))
//   summary(aov(y2 ~ 1 + Error(g)))              # g: 6.75, Within: 4
//   y3 <- c(1,3,2, 5,4,6, 7,9,8, 2,6,4, 3,3,6, 8,10,6)
//   l3 <- factor(rep(1:3, each = 6)); l2 <- factor(rep(1:6, each = 3))
//   summary(aov(y3 ~ 1 + Error(l3/l2)))          # l3: 12.5, l3:l2: 20.5, Within: 28/12
//   w <- c(1.5, 2.5, 4, 7, 3, 5); k3 <- factor(rep(1:3, each = 2))
//   summary(aov(w ~ 1 + Error(k3)))              # k3: 6.1666..., Within: 2.3333...
// A component is (MS above - MS below) / the records (or clusters) per cluster.
TEST(ManifestScreenLevels, ComponentsEqualNestedAnovaOnBalancedData) {
  arma::mat ids2(12, 1);
  for (uword r = 0; r < 12; ++r) ids2(r, 0) = static_cast<double>(r / 3 + 1);
  const arma::vec y2 = {2, 4, 3, 6, 5, 7, 1, 2, 6, 4, 8, 3};
  const arma::uvec o2 = shuffle(12);
  const arma::mat Y2 = arma::join_rows(arma::vec(12, arma::fill::ones), y2.elem(o2));
  const LevelScreening two =
      screenLevels(Y2, arma::Col<int>{2, 1}, clusterRowSets(ids2.rows(o2)), 0.01);
  expect_components(two.varComps[1], {4.0, (6.75 - 4.0) / 3.0}, "two levels");
  expect_components(two.varComps[0], {0.0}, "the intercept");
  EXPECT_TRUE(two.iccKeep[0].empty());

  arma::mat ids3(18, 2);
  arma::vec level2(18);
  const arma::vec w = {1.5, 2.5, 4, 7, 3, 5};
  for (uword r = 0; r < 18; ++r) {
    ids3(r, 0) = static_cast<double>(100 - r / 3);  // descending values
    ids3(r, 1) = static_cast<double>(r / 6 + 1);
    level2[r] = w[r / 3];
  }
  const arma::vec y3 = {1, 3, 2, 5, 4, 6, 7, 9, 8, 2, 6, 4, 3, 3, 6, 8, 10, 6};
  const arma::uvec o3 = shuffle(18);
  const arma::mat Y3 = arma::join_rows(arma::vec(18, arma::fill::ones), y3.elem(o3),
                                       level2.elem(o3));
  const LevelScreening three =
      screenLevels(Y3, arma::Col<int>{3, 1, 2}, clusterRowSets(ids3.rows(o3)), 0.01);
  expect_components(three.varComps[1],
                    {28.0 / 12.0, (20.5 - 28.0 / 12.0) / 3.0, (12.5 - 20.5) / 6.0},
                    "three levels, a record-level column");
  expect_components(three.varComps[2], {7.0 / 3.0, (37.0 / 6.0 - 7.0 / 3.0) / 2.0},
                    "three levels, a level-2 column");
  // The negative level-3 share of y drops level 3 for it only; the level-2
  // column's screening writes the level-3 entry.
  EXPECT_EQ(three.iccKeep[1], (std::vector<int>{1, 0}));
  EXPECT_EQ(three.iccKeep[2], (std::vector<int>{1}));
  EXPECT_TRUE(arma::all(three.levelUse[0] == arma::Col<uword>{1, 1, 1}));
  EXPECT_TRUE(arma::all(three.levelUse[1] == arma::Col<uword>{1, 0, 1}));
}

// Unbalanced: level-3 cluster P holds level-2 clusters a {1, 3} and
// b {2, 4, 9}, Q holds c {5, 5, 6, 8}. The steps of the nested estimator:
//   a(0) = 9 / 3 records per level-2 cluster, a(1) = 3 / 2, a(2) = 2
//   level-2 means 2, 5, 6; level-3 means 19/5, 6; mean 43/9
//   SS(0) = 2 + 26 + 6 = 34
//   SS(1) = a(0) ((2 - 3.8)^2 + (5 - 3.8)^2 + 0^2) = 3 x 4.68
//   SS(2) = a(0) a(1) ((3.8 - 43/9)^2 + (6 - 43/9)^2)
//   MS(0) = SS(0) / ((a(0) - 1) a(1) a(2)), MS(1) = SS(1) / ((a(1) - 1) a(2)),
//   MS(2) = SS(2) / (a(2) - 1); v(1) = (MS(1) - MS(0)) / a(0),
//   v(2) = (MS(2) - MS(1)) / (a(0) a(1)).
// Without the level-3 identifier: a(1) = 3, MS(1) = 3 x Σ(mean - 43/9)^2 / 2.
TEST(ManifestScreenLevels, UnbalancedClustersFollowTheNestedEstimator) {
  const arma::vec x = {1, 3, 2, 4, 9, 5, 5, 6, 8};
  const arma::mat ids = {{1, 1}, {1, 1}, {2, 1}, {2, 1}, {2, 1}, {3, 2}, {3, 2}, {3, 2}, {3, 2}};
  const arma::uvec o = shuffle(9);
  const arma::mat Y = arma::join_rows(arma::vec(9, arma::fill::ones), x.elem(o));

  const double mu = 43.0 / 9.0;
  const double a0 = 3.0, a1 = 1.5, a2 = 2.0;
  const double ms0 = 34.0 / ((a0 - 1) * a1 * a2);
  const double ms1 = 3.0 * 4.68 / ((a1 - 1) * a2);
  const double ms2 = a0 * a1 * ((3.8 - mu) * (3.8 - mu) + (6 - mu) * (6 - mu)) / (a2 - 1);
  const LevelScreening three =
      screenLevels(Y, arma::Col<int>{3, 1}, clusterRowSets(ids.rows(o)), 0.01);
  expect_components(three.varComps[1], {ms0, (ms1 - ms0) / a0, (ms2 - ms1) / (a0 * a1)},
                    "three levels");

  const double between = (2 - mu) * (2 - mu) + (5 - mu) * (5 - mu) + (6 - mu) * (6 - mu);
  const double two_ms0 = 34.0 / ((3.0 - 1) * 3.0);
  const double two_ms1 = 3.0 * between / (3.0 - 1);
  const LevelScreening two =
      screenLevels(Y, arma::Col<int>{2, 1}, clusterRowSets(arma::mat(ids.rows(o).eval().col(0))), 0.01);
  expect_components(two.varComps[1], {two_ms0, (two_ms1 - two_ms0) / 3.0}, "two levels");
  EXPECT_NEAR(two.varComps[1][1], 74.0 / 27.0, 1e-12);
}

TEST(ManifestScreenLevels, MissingCellsCountAsTheMeanAndLeaveClusterMeans) {
  // Mean 4; records 1 4 3 | 5 7 4; clusters at their observed means 2 and 6.
  // Within SS 12 on 4 df; between SS 3 x (4 + 4) = 24 on 1 df.
  const arma::mat Y = arma::join_rows(arma::vec(6, arma::fill::ones),
                                      arma::vec{1, nan, 3, 5, 7, nan});
  const arma::mat ids(arma::vec{1, 1, 1, 2, 2, 2});
  const LevelScreening s = screenLevels(Y, arma::Col<int>{2, 1}, clusterRowSets(ids), 0.01);
  expect_components(s.varComps[1], {3.0, 7.0}, "with missing cells");
}

TEST(ManifestScreenLevels, TopLevelColumnsGetTheVarianceOfTheirClusterMeans) {
  // Three top-level clusters; means 2 (a missing cell left out), 5 and,
  // for a cluster without observed cells, the overall mean 4.
  const arma::mat ids(arma::vec{1, 1, 2, 2, 3, 3});
  const arma::vec z = {2, nan, 5, 5, nan, nan};
  const arma::mat Y = arma::join_rows(arma::vec(6, arma::fill::ones), z);
  const LevelScreening s = screenLevels(Y, arma::Col<int>{2, 2}, clusterRowSets(ids), 0.01);
  const double m = (2.0 + 5.0 + 4.0) / 3.0;
  const double var = ((2 - m) * (2 - m) + (5 - m) * (5 - m) + (4 - m) * (4 - m)) / 2.0;
  expect_components(s.varComps[1], {var}, "three clusters");
  EXPECT_TRUE(s.iccKeep[1].empty());
  EXPECT_EQ(s.levelUse[0][1], 1u);

  // One top-level cluster.
  const LevelScreening one =
      screenLevels(Y, arma::Col<int>{2, 2}, clusterRowSets(arma::mat(6, 1, arma::fill::ones)),
                   0.01);
  expect_components(one.varComps[1], {0.0}, "one cluster");

  // Record numbers as identifier: every column is top-level, its component
  // the sample variance of the records (missing ones at the mean).
  const LevelScreening flat =
      screenLevels(arma::mat(arma::join_rows(arma::vec(4, arma::fill::ones),
                                             arma::vec{1, 2, nan, 5})),
                   arma::Col<int>{2, 2}, clusterRowSets(arma::mat(arma::vec{0, 1, 2, 3})), 0.01);
  const double fm = 8.0 / 3.0;
  expect_components(flat.varComps[1],
                    {((1 - fm) * (1 - fm) + (2 - fm) * (2 - fm) + (5 - fm) * (5 - fm)) / 3.0},
                    "record numbers");
}

TEST(ManifestScreenLevels, DropsLevelsStrictlyBelowTheCutoff) {
  // Two levels: components {17/3, 74/27} of the unbalanced fixture.
  const arma::vec x = {1, 3, 2, 4, 9, 5, 5, 6, 8};
  const arma::mat ids(arma::vec{1, 1, 2, 2, 2, 3, 3, 3, 3});
  const arma::mat Y = arma::join_rows(arma::vec(9, arma::fill::ones), x);
  const auto sets = clusterRowSets(ids);
  const std::vector<double> v = screenLevels(Y, {2, 1}, sets, 0.0).varComps[1];
  ASSERT_EQ(v.size(), 2u);
  const double share = v[1] / (v[0] + v[1]);

  struct cutoff_case {
    const char* what;
    double cutoff;
    int kept;
  };
  const std::vector<cutoff_case> cases = {
      {"at the share", share, 1},
      {"just above the share", std::nextafter(share, 1.0), 0},
      {"twice the share", 2 * share, 0},
      {"the default", 0.01, 1},
  };
  for (const auto& c : cases) {
    const LevelScreening s = screenLevels(Y, {2, 1}, sets, c.cutoff);
    EXPECT_EQ(s.iccKeep[1], std::vector<int>{c.kept}) << c.what;
    EXPECT_EQ(s.levelUse[0][1], static_cast<uword>(c.kept)) << c.what;
    EXPECT_EQ(s.levelUse[0][0], 1u) << c.what << ": the intercept is never screened";
  }

  // A column without observed cells: its components are 0, every share 0 / 0
  // is NaN, and kept.
  const arma::mat empty = arma::join_rows(Y, arma::vec(9).fill(nan));
  const LevelScreening none = screenLevels(empty, {2, 1, 1}, sets, 0.01);
  expect_components(none.varComps[2], {0.0, 0.0}, "no observed cell");
  EXPECT_EQ(none.iccKeep[2], std::vector<int>{1});
  EXPECT_EQ(none.levelUse[0][2], 1u);
}

TEST(ManifestScreenLevels, HalfTheCutoffAtLevelTwoKeepsALargeLevelThree) {
  // Level-2 means 2 and 3 inside P, 10 alone in Q, little variation within:
  // a small level-2 share under a large level-3 one.
  const arma::vec x = {1.9, 2.1, 2.9, 3.0, 3.1, 10, 10.1, 9.9, 10};
  const arma::mat ids = {{1, 1}, {1, 1}, {2, 1}, {2, 1}, {2, 1}, {3, 2}, {3, 2}, {3, 2}, {3, 2}};
  const arma::mat Y = arma::join_rows(arma::vec(9, arma::fill::ones), x);
  const auto sets = clusterRowSets(ids);
  const std::vector<double> v = screenLevels(Y, {3, 1}, sets, 0.0).varComps[1];
  ASSERT_EQ(v.size(), 3u);
  const double total = v[0] + v[1] + v[2];
  ASSERT_GT(v[1], 0.0);
  const double cutoff = 2 * v[1] / total;
  ASSERT_GT(v[2] / total, cutoff);

  const LevelScreening s = screenLevels(Y, {3, 1}, sets, cutoff);
  EXPECT_EQ(s.iccKeep[1], (std::vector<int>{0, 1}));
  EXPECT_EQ(s.levelUse[0][1], 0u);
  EXPECT_EQ(s.levelUse[1][1], 1u);
}

}  // namespace
}  // namespace velto
