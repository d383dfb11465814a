/*
 * Checks on six hand-sized records how values travel between record rows and cluster rows. A Data
 * store fills its cluster rows with record means when built; after that nothing moves by itself.
 * Callers select columns, write through ref, which clears current, and then ask for a refresh:
 * updateHighLvl recomputes cluster means, while updateLevel1 spreads cluster values down and sets
 * current again. DataU has the same delay between row and update, but expands whole cluster rows.
 */
#include <gtest/gtest.h>

#include <armadillo>

#include <utility>
#include <vector>

#include "manifest/data.hpp"
#include "manifest/data_u.hpp"

namespace velto {
namespace {

using arma::uword;
using manifest::ClusterSets;
using manifest::Data;
using manifest::DataU;

const double nan = arma::datum::nan;

// Six records not grouped by cluster: level-2 clusters {0, 3}, {1, 4}, {2},
// {5}; level-3 clusters {0, 1, 3, 4}, {2, 5}. Columns: varying, constant
// 0.1, a missing value in the second level-2 cluster.
std::vector<ClusterSets> two_cluster_levels() {
  // Both levels list record rows, not level-2 cluster numbers, and a cluster's position in its
  // list is its row in that level's matrix.
  return {{{0, 3}, {1, 4}, {2}, {5}}, {{0, 1, 3, 4}, {2, 5}}};
}
arma::mat records() {
  return {{1.0, 0.1, 5.0}, {2.0, 0.1, nan}, {7.0, 0.1, 1.0},
          {4.0, 0.1, 3.0}, {6.0, 0.1, 2.0}, {9.0, 0.1, 4.0}};
}

TEST(ManifestData, ClusterRowsStartAsTheMeansOfTheirRecords) {
  const Data store(records(), two_cluster_levels());
  ASSERT_EQ(store.higher.size(), 2u);
  const arma::mat level2 = store.refConst(1);
  const arma::mat expected2 = {{2.5, 0.1, 4.0}, {4.0, 0.1, nan}, {7.0, 0.1, 1.0}, {9.0, 0.1, 4.0}};
  ASSERT_EQ(level2.n_rows, 4u);
  for (uword c = 0; c < 4; ++c) {
    // Column 0 averages the listed records: cluster 0 is (1 + 4) / 2 = 2.5. Column 2 is checked
    // outside the loop because NaN compares unequal even to itself.
    EXPECT_EQ(level2(c, 0), expected2(c, 0)) << "cluster " << c;
    EXPECT_EQ(level2(c, 1), 0.1) << "a constant column keeps its constant exactly";
  }
  EXPECT_EQ(level2(0, 2), 4.0);
  EXPECT_TRUE(std::isnan(level2(1, 2))) << "a missing value makes its cluster's mean missing";
  EXPECT_EQ(level2(2, 0), 7.0) << "a one-row cluster is its row";
  const arma::mat level3 = store.refConst(2);
  EXPECT_EQ(level3(0, 0), 13.0 / 4.0);
  EXPECT_EQ(level3(1, 0), 8.0);
  EXPECT_EQ(store.n_rows(0), 6);
  EXPECT_EQ(store.n_rows(2), 2);
  EXPECT_TRUE(store.current);
  for (const auto& cols : store.upCols) EXPECT_TRUE(cols.is_empty());
  for (const auto& cols : store.downCols) EXPECT_TRUE(cols.is_empty());
}

TEST(ManifestData, MovesOnlyTheSelectedColumnsUpAndDown) {
  Data store(records(), two_cluster_levels());
  // Level 2 has three numbers here: 0 in the selection calls, 1 in ref, refConst and the update
  // calls, and 2 in col, where 1 means the records.
  store.misVarsUp({0}, 0);
  store.misVarsDown({2}, 0);

  // Up: level 1 changed in columns 0 and 2; only column 0 is recomputed.
  arma::mat& rows = store.ref(0);
  rows(0, 0) = 11.0;
  rows(3, 2) = 9.0;
  store.updateHighLvl(1);
  // (11 + 4) / 2 = 7.5. Column 2 was not selected, so it keeps 4 although its records now average
  // (5 + 9) / 2 = 7.
  EXPECT_EQ(store.refConst(1)(0, 0), 7.5);
  EXPECT_EQ(store.refConst(1)(0, 2), 4.0);
  EXPECT_EQ(store.refConst(2)(0, 0), 13.0 / 4.0) << "level 3 is refreshed only on its own call";

  // Down: new cluster values of column 2 reach every row of their cluster,
  // whatever the row order; column 0 and the other rows stay.
  arma::mat& clusters = store.ref(1);
  clusters(1, 2) = -1.0;
  clusters(3, 2) = -3.0;
  clusters(1, 0) = 100.0;
  EXPECT_EQ(store.col(2, 1).n_elem, 0u) << "no column while the store is being written";
  store.updateLevel1(1);
  EXPECT_TRUE(store.current);
  const arma::vec col2 = store.col(2, 1);
  // Rows 1 and 4 take -1 and row 5 takes -3. Row 3 loses the 9 written above, because cluster 0
  // still holds 4 and overwrites both its records.
  const arma::vec expected2 = {4.0, -1.0, 1.0, 4.0, -1.0, -3.0};
  EXPECT_TRUE(arma::approx_equal(col2, expected2, "absdiff", 0.0)) << col2.t();
  EXPECT_EQ(store.col(0, 1)(1), 2.0);
  EXPECT_EQ(store.col(2, 2)(1), -1.0) << "a cluster-level column by level number";

  // A one-row cluster spread down gives its row back.
  store.misVarsDown({0}, 0);
  store.convDownLvlCol(0);
  EXPECT_EQ(store.col(0, 1)(2), 7.0);
}

TEST(ManifestData, SelectionsAppendReplaceAndIgnoreTheRecordLevel) {
  Data store(records(), two_cluster_levels());
  store.misVarsUp({0, 2}, 1);
  store.misVarsUp({2}, 1);
  // Up selections accumulate, duplicates included, whereas a second down selection replaces the
  // first.
  EXPECT_TRUE(arma::all(store.upCols[1] == arma::Col<uword>{0, 2, 2}));
  store.misVarsDown({0, 1}, 1);
  store.misVarsDown({2}, 1);
  EXPECT_TRUE(arma::all(store.downCols[1] == arma::Col<uword>{2}));
  store.misVarsUp({1}, -1);
  store.misVarsDown({1}, -1);
  EXPECT_TRUE(store.upCols[0].is_empty());
  EXPECT_TRUE(store.downCols[0].is_empty());
  EXPECT_EQ(store.upCols[1].n_elem, 3u);

  // A column listed twice is recomputed twice, to the same value.
  store.ref(0)(2, 2) = 3.0;
  store.updateLevel1(0);
  store.convUpLvlCol(1);
  // Level-3 cluster 1 holds records 2 and 5, giving (3 + 4) / 2 = 3.5.
  EXPECT_EQ(store.refConst(2)(1, 2), 3.5);
}

TEST(ManifestData, MoveKeepsTheStateAndAStoreWithoutClusterLevelsIsItsRecords) {
  Data store(records(), two_cluster_levels());
  store.misVarsDown({2}, 1);
  // Called just to clear current, so the move has a non-default flag to carry over.
  store.ref(1);
  Data moved;
  moved = std::move(store);
  EXPECT_FALSE(moved.current) << "the move keeps current";
  EXPECT_TRUE(arma::all(moved.downCols[1] == arma::Col<uword>{2}));
  EXPECT_EQ(moved.n_rows(1), 4);

  Data flat(records(), {});
  EXPECT_TRUE(flat.higher.empty());
  EXPECT_TRUE(flat.upCols.empty());
  EXPECT_TRUE(flat.downCols.empty());
  EXPECT_EQ(flat.n_rows(0), 6);
  EXPECT_EQ(&flat.ref(0), &flat.level1);
  EXPECT_EQ(flat.data(0)(5, 0), 9.0);
  flat.updateLevel1(0);
  EXPECT_TRUE(flat.current);
  // No expectation follows: the check is that the call returns with no cluster level to refresh.
  flat.updateHighLvl(0);
}

TEST(ManifestDataU, ExpandsClusterRowsToTheirRowsOnUpdate) {
  // Record 5 belongs to no cluster set, so the row count of 6 has to be passed separately.
  DataU u({{1.0, 2.0}, {3.0, 4.0}, {5.0, 6.0}}, {{0, 1}, {2}, {3, 4}}, 6);
  const arma::mat first = {{1, 2}, {1, 2}, {3, 4}, {5, 6}, {5, 6}, {0, 0}};
  EXPECT_TRUE(arma::approx_equal(u.expanded, first, "absdiff", 0.0)) << u.expanded;
  EXPECT_TRUE(u.current);
  EXPECT_EQ(u.colCount, 2);

  u.row(1, arma::mat{{7.0, 8.0}});
  EXPECT_FALSE(u.current);
  EXPECT_EQ(u.expanded(2, 0), 3.0) << "the expansion waits for update";
  u.update();
  EXPECT_TRUE(u.current);
  EXPECT_EQ(u.expanded(2, 0), 7.0);
  EXPECT_EQ(u.expanded(2, 1), 8.0);
  EXPECT_EQ(u.expanded(5, 1), 0.0) << "a row in no cluster stays 0";

  // Values given as a column, and the matrix itself, in element order.
  u.row(0, arma::vec{9.0, 10.0});
  EXPECT_EQ(u.clusterMat(0, 1), 10.0);
  // Armadillo stores matrices by column, so the first two elements are (0, 0) = 9 and (1, 0) = 7,
  // not row 0's 9 and 10.
  u.row(2, u.clusterMat);
  EXPECT_EQ(u.clusterMat(2, 0), 9.0);
  EXPECT_EQ(u.clusterMat(2, 1), 7.0);
}

}  // namespace
}  // namespace velto
