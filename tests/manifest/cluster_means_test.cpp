#include <gtest/gtest.h>

#include <armadillo>

#include <vector>

#include "evaluate/cluster_statistics.hpp"
#include "manifest/check_mns.hpp"
#include "manifest/cluster_means.hpp"
#include "manifest/cluster_rows.hpp"
#include "manifest/convert_id.hpp"
#include "manifest/data.hpp"
#include "manifest/manifest_fixtures.hpp"
#include "manifest/mean_positions.hpp"

namespace velto {
namespace {

using arma::uword;
using manifest::clusterRowSets;
using manifest_test::shuffled_ids;
using manifest_test::shuffled_working;

const double nan = arma::datum::nan;

bool same(const arma::Col<uword>& a, const arma::Col<uword>& b) {
  return a.n_elem == b.n_elem && arma::all(a == b);
}

// Working columns 0 intercept (level 3), 1 y and 2 x (level 1), 3 w (level 2).
const arma::Col<int> layout_levels = {3, 1, 1, 2};

TEST(ManifestClusterMeans, OneColumnPerWorkingColumnAndLevelAboveInRecordOrder) {
  const arma::mat Y = shuffled_working();
  const arma::mat ids = shuffled_ids();
  const manifest::ClusterMeans m = manifest::clusterMeanMatrix(Y, layout_levels, clusterRowSets(ids));
  ASSERT_EQ(m.means.n_rows, 8u);
  ASSERT_EQ(m.means.n_cols, 5u);
  EXPECT_TRUE(same(m.meanSource, {0, 0, 1, 1, 2}));
  // Rows are not grouped by cluster: each still gets its own cluster's mean.
  const std::vector<std::pair<uword, uword>> source = {{1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 1}};
  for (uword j = 0; j < 5; ++j) {
    const arma::vec expected = evaluate::aggregate_mn(Y.col(source[j].first),
                                                      ids.col(source[j].second));
    EXPECT_TRUE(arma::approx_equal(m.means.col(j), expected, "absdiff", 1e-12))
        << "column " << j << ": " << m.means.col(j).t();
  }
}

TEST(ManifestClusterMeans, PositionsOfOwnMeansAndOfOtherColumnsKeptAbove) {
  std::vector<std::vector<int>> keep = {{}, {1, 1}, {1, 1}, {1}};
  const auto y = manifest::meanPositions({1}, 1, layout_levels, 3, keep);
  EXPECT_TRUE(same(y.own, {0, 1}));
  EXPECT_TRUE(same(y.predictors, {2, 3, 4}));
  const auto w = manifest::meanPositions({3}, 2, layout_levels, 3, keep);
  EXPECT_TRUE(same(w.own, {4}));
  EXPECT_TRUE(same(w.predictors, {1, 3})) << "only means above level 2";
  const auto both = manifest::meanPositions({1, 2}, 1, layout_levels, 3, keep);
  EXPECT_TRUE(same(both.own, {0, 1, 2, 3})) << "a variable of two columns";
  EXPECT_TRUE(same(both.predictors, {4}));

  // x screened at level 2, y at both levels: y's own means stay listed.
  keep[2][0] = 0;
  keep[1] = {0, 0};
  const auto screened = manifest::meanPositions({1}, 1, layout_levels, 3, keep);
  EXPECT_TRUE(same(screened.own, {0, 1}));
  EXPECT_TRUE(same(screened.predictors, {3, 4}));
  const auto w_screened = manifest::meanPositions({3}, 2, layout_levels, 3, keep);
  EXPECT_TRUE(same(w_screened.predictors, {3}));
}

TEST(ManifestClusterMeans, LevelMeansOfRecordsMatchTheSetUpLayout) {
  // At level 1 the columns y, x at levels 2 and 3 stand at i * 2 + b.
  const arma::mat Y = shuffled_working();
  const auto sets = clusterRowSets(shuffled_ids());
  const arma::mat refreshed = manifest::levelMeans(Y, {1, 2}, sets);
  const arma::mat setUp = manifest::clusterMeanMatrix(Y, layout_levels, sets).means;
  EXPECT_TRUE(arma::approx_equal(refreshed, setUp.cols(0, 3), "absdiff", 1e-12)) << refreshed;
  EXPECT_EQ(manifest::levelMeans(Y, {1}, {}).n_cols, 0u) << "the top level has no means";
}

TEST(ManifestClusterMeans, LevelMeansAtLevelTwoCountEachClusterOnce) {
  // Level-2 clusters of 2, 3 and 4 records with w = 1, 4, 7; level-3
  // clusters {1, 2} and {3}. Over level-2 rows the first level-3 mean is
  // (1 + 4) / 2, not (2 x 1 + 3 x 4) / 5 as over the records.
  const arma::mat ids = {{1, 1}, {1, 1}, {2, 1}, {2, 1}, {2, 1}, {3, 2}, {3, 2}, {3, 2}, {3, 2}};
  const arma::vec w = {1, 1, 4, 4, 4, 7, 7, 7, 7};
  const auto sets = clusterRowSets(ids);
  const manifest::Data store(arma::join_rows(arma::vec(9, arma::fill::ones), w), sets);
  const arma::mat above = manifest::convertID(1, ids, sets, 3);
  const arma::mat means = manifest::levelMeans(store.refConst(1), {1}, clusterRowSets(above));
  ASSERT_EQ(means.n_rows, 3u);
  ASSERT_EQ(means.n_cols, 1u);
  EXPECT_TRUE(arma::approx_equal(means, arma::mat(arma::vec{2.5, 2.5, 7.0}), "absdiff", 1e-12))
      << means.t();
}

// Four level-2 clusters of two records, shuffled: 14 24 | -2 4 | 8 12 |
// 10 10. Cluster means 19, 1, 10, 10 around 10: between SS 324, total 400,
// so the mean correlates with the column at exactly 324 / 360 = 0.9.
struct collinearity_fixture {
  arma::mat ids = arma::mat(arma::vec{3, 1, 2, 4, 1, 3, 2, 4});
  arma::vec x = {8, 14, -2, 10, 24, 12, 4, 10};
  std::vector<std::vector<int>> keep;
  std::vector<arma::Col<uword>> use;

  void run(const arma::mat& extra, const arma::Col<int>& levels, const arma::Col<uword>& missCols,
           const std::vector<arma::Col<uword>>& missRows) {
    const arma::mat Y = arma::join_rows(arma::vec(8, arma::fill::ones), x, extra);
    keep.assign(Y.n_cols, std::vector<int>());
    for (uword c = 0; c < Y.n_cols; ++c) {
      if (levels[c] == 1) keep[c] = {1};
    }
    use.assign(1, arma::Col<uword>(Y.n_cols, arma::fill::ones));
    manifest::checkMns(Y, missCols, missRows, levels, clusterRowSets(ids), keep, use);
  }
};

TEST(ManifestCheckMns, DropsMeansCorrelatedAboveTheBoundOnly) {
  collinearity_fixture f;
  // Column 2: minus x's cluster means (correlation -1); column 3: missing
  // everywhere (NaN correlations, and a NaN mean of its own).
  arma::mat extra(8, 2);
  extra.col(0) = -evaluate::aggregate_mn(f.x, f.ids.col(0));
  extra.col(1).fill(nan);
  f.run(extra, {2, 1, 2, 1}, {3}, {arma::regspace<arma::Col<uword>>(0, 7)});
  EXPECT_EQ(f.keep[1], std::vector<int>{1}) << "a correlation of exactly 0.9 is kept";
  EXPECT_EQ(f.keep[3], std::vector<int>{1}) << "NaN never drops";
  EXPECT_TRUE(arma::all(f.use[0] == 1));

  // Less variation within cluster 3: the correlation rises just above 0.9.
  f.x[0] = 8.01;
  f.x[5] = 11.99;
  f.run(extra, {2, 1, 2, 1}, {3}, {arma::regspace<arma::Col<uword>>(0, 7)});
  EXPECT_EQ(f.keep[1], std::vector<int>{0});
  EXPECT_EQ(f.use[0][1], 0u);
  EXPECT_EQ(f.use[0][2], 1u);
  EXPECT_EQ(f.keep[3], std::vector<int>{1});
}

TEST(ManifestCheckMns, FillsMissingCellsBeforeCorrelating) {
  // Nearly constant within clusters, with one missing cell: left missing,
  // every correlation would be NaN and the mean kept.
  collinearity_fixture f;
  f.x = {20, 10, 30, 22.5, 10.1, 20.1, 30.1, nan};  // the fill: floor(20.4)
  f.run(arma::mat(8, 0), {2, 1}, {1}, {arma::Col<uword>{7}});
  EXPECT_EQ(f.keep[1], std::vector<int>{0});
  EXPECT_EQ(f.use[0][1], 0u);
}

TEST(ManifestCheckMns, ScreensALevelTwoColumnAtLevelThree) {
  // w nearly constant within level-3 clusters: its level-3 mean is dropped,
  // its use at level 2 untouched.
  const arma::mat ids = shuffled_ids();
  arma::vec w(8);
  const std::vector<double> by_cluster = {10, 20, 20.1, 10.1};  // clusters 3, 5, 7, 9
  for (uword r = 0; r < 8; ++r) w[r] = by_cluster[static_cast<uword>(ids(r, 0) - 3) / 2];
  const arma::mat Y = arma::join_rows(arma::vec(8, arma::fill::ones), w);
  std::vector<std::vector<int>> keep = {{}, {1}};
  std::vector<arma::Col<uword>> use(2, arma::Col<uword>(2, arma::fill::ones));
  manifest::checkMns(Y, {}, {}, {3, 2}, clusterRowSets(ids), keep, use);
  EXPECT_EQ(keep[1], std::vector<int>{0});
  EXPECT_EQ(use[1][1], 0u);
  EXPECT_EQ(use[0][1], 1u);

  // A mean already screened out is left alone.
  keep[1] = {0};
  use.assign(2, arma::Col<uword>(2, arma::fill::ones));
  manifest::checkMns(Y, {}, {}, {3, 2}, clusterRowSets(ids), keep, use);
  EXPECT_EQ(use[1][1], 1u);
}

}  // namespace
}  // namespace velto
