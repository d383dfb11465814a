/*
 * Checks, on small matrices with answers worked out by hand, the steps that turn raw data into the
 * index lists an imputation needs. clusterRowSets comes first: its row lists, one set per
 * identifier column and ordered by identifier value, are the input of findLevel and convertID. The
 * search for missing cells and the nominal coding work on the data alone. The eight fixture
 * records are not grouped by cluster, so a step that relied on contiguous clusters would fail
 * here.
 */
#include <gtest/gtest.h>

#include <armadillo>

#include <vector>

#include "manifest/cluster_rows.hpp"
#include "manifest/convert_id.hpp"
#include "manifest/find_level.hpp"
#include "manifest/find_missi.hpp"
#include "manifest/manifest_fixtures.hpp"
#include "manifest/nominal_setup.hpp"

namespace velto {
namespace {

using arma::uword;
using manifest::clusterRowSets;
using manifest_test::shuffled_ids;
using manifest_test::shuffled_working;

const double nan = arma::datum::nan;
const double inf = arma::datum::inf;

// The length test has to come first: Armadillo raises an error when == compares vectors of
// different lengths, and the short circuit turns that case into a plain false.
bool same(const arma::Col<uword>& a, const arma::Col<uword>& b) {
  return a.n_elem == b.n_elem && arma::all(a == b);
}

TEST(ManifestClusterRows, ClustersRunInAscendingIdentifierValue) {
  const auto sets = clusterRowSets(arma::mat(arma::vec{7, 3, 5, 3, 7, 7}));
  ASSERT_EQ(sets.size(), 1u);
  ASSERT_EQ(sets[0].size(), 3u);
  EXPECT_TRUE(same(sets[0][0], {1, 3})) << "identifier 3";
  EXPECT_TRUE(same(sets[0][1], {2})) << "identifier 5";
  EXPECT_TRUE(same(sets[0][2], {0, 4, 5})) << "identifier 7";

  const auto three = clusterRowSets(shuffled_ids());
  // The outer index picks the identifier column, so three[1] holds the level-3 clusters, which
  // together cover the eight rows once.
  ASSERT_EQ(three.size(), 2u);
  EXPECT_TRUE(same(three[1][0], {1, 4, 6, 7}));
  EXPECT_TRUE(same(three[1][1], {0, 2, 3, 5}));
}

TEST(ManifestFindLevel, PutsEachColumnAtTheHighestLevelItIsConstantWithin) {
  const auto sets = clusterRowSets(shuffled_ids());
  arma::mat Y = shuffled_working();
  // 4: a level-3 column; 5: a level-2 column missing in all of cluster 7;
  // 6: the level-2 column w with its cluster 5 split.
  Y.insert_cols(4, arma::vec{5, 8, 5, 5, 8, 5, 8, 8});
  // Rows 0 and 3 form cluster 7. NaN compares unequal to itself, yet a cluster that is missing
  // throughout must not count as varying, or the column would drop to level 1.
  Y.insert_cols(5, arma::vec{nan, 1, 4, nan, 1, 4, 2, 2});
  Y.insert_cols(6, Y.col(3));
  // Row 5 now differs from row 2, its partner in cluster 5, so this copy of w falls to level 1.
  Y(5, 6) = 3.0;
  const arma::Col<int> levels = manifest::findLevel(Y, sets, 3);
  const arma::Col<int> expected = {3, 1, 1, 2, 3, 2, 1};
  EXPECT_TRUE(arma::all(levels == expected)) << levels.t();

  // Two levels: only the level-2 identifier.
  const auto two = clusterRowSets(arma::mat(shuffled_ids().col(0)));
  // Without a level-3 identifier the search ends at 2: columns 0 and 4, at level 3 above, now come
  // out as 2.
  const arma::Col<int> levels2 = manifest::findLevel(Y, two, 2);
  const arma::Col<int> expected2 = {2, 1, 1, 2, 2, 2, 1};
  EXPECT_TRUE(arma::all(levels2 == expected2)) << levels2.t();

  // Record numbers as identifier: one record per cluster, all at level 2.
  const arma::vec record_numbers = arma::regspace(0.0, 7.0);
  // A single row cannot vary within its cluster, so even the split column 6 reaches level 2.
  const arma::Col<int> flat = manifest::findLevel(Y, clusterRowSets(record_numbers), 2);
  EXPECT_TRUE(arma::all(flat == 2)) << flat.t();
}

TEST(ManifestFindMissi, ListsColumnsWithCellsThatAreNotFinite) {
  const arma::mat Y = {{1, 2, nan, 4}, {1, inf, 3, 5}, {1, 0, nan, -inf}};
  const manifest::Missingness m = manifest::findMissi(Y);
  // Infinite cells count as missing along with NaN. missRows runs parallel to missCols, so
  // missRows[1] belongs to column 2.
  EXPECT_TRUE(same(m.missCols, {1, 2, 3}));
  ASSERT_EQ(m.missRows.size(), 3u);
  EXPECT_TRUE(same(m.missRows[0], {1}));
  EXPECT_TRUE(same(m.missRows[1], {0, 2}));
  EXPECT_TRUE(same(m.missRows[2], {2}));

  const manifest::Missingness none = manifest::findMissi(arma::mat(3, 2, arma::fill::ones));
  EXPECT_TRUE(none.missCols.is_empty());
  EXPECT_TRUE(none.missRows.empty());
}

TEST(ManifestConvertId, GivesTheIdentifiersAboveEachLevelInItsRows) {
  const arma::mat ids = shuffled_ids();
  const auto sets = clusterRowSets(ids);
  // The level argument is zero-based: 0 means the records, which keep every identifier column.
  EXPECT_TRUE(arma::approx_equal(manifest::convertID(0, ids, sets, 3), ids, "absdiff", 0.0));
  // Level 2: its clusters 3, 5, 7, 9 lie in level-3 clusters 1, 2, 2, 1.
  const arma::mat middle = manifest::convertID(1, ids, sets, 3);
  ASSERT_EQ(middle.n_rows, 4u);
  ASSERT_EQ(middle.n_cols, 1u);
  EXPECT_TRUE(arma::approx_equal(middle, arma::mat(arma::vec{1, 2, 2, 1}), "absdiff", 0.0))
      << middle.t();
  // Nothing lies above the top level, hence a matrix without rows or columns.
  const arma::mat top = manifest::convertID(2, ids, sets, 3);
  EXPECT_EQ(top.n_rows, 0u);
  EXPECT_EQ(top.n_cols, 0u);
}

TEST(ManifestNominalSetup, CodesIncompleteAndCompleteNominalVariables) {
  // Data columns: 0 continuous, 1 a complete nominal (0/1), 2 ordinal,
  // 3 unused, 4 an incomplete nominal with categories 9, 2, 5.
  const arma::mat data = {{0.5, 1, 2, 0, 9}, {1.5, 0, 1, 0, nan}, {2.5, 1, 3, 0, 2},
                          {3.5, 0, 1, 0, 5}, {4.5, 0, 2, 0, 9}};
  // Imputation columns: continuous, the two dummies of column 4, ordinal,
  // the dummy of column 1.
  const arma::Col<int> types = {0, 7, 7, 1, 4};
  // A nominal code is the data column plus 3: 7 points to column 4 and 4 to column 1.
  const manifest::NominalCoding coding = manifest::nominalSetup(data, types);
  EXPECT_TRUE(arma::all(coding.allNomCols == arma::Col<int>{1, 4}));
  // Only nominals with a missing cell enter nomCols; the complete column 1 stays in allNomCols
  // alone.
  ASSERT_EQ(coding.nomCols.n_elem, 1u);
  EXPECT_EQ(coding.nomCols[0], 4);
  ASSERT_EQ(coding.nomDummyPos.size(), 1u);
  // Positions count imputation columns, not data columns.
  EXPECT_TRUE(same(coding.nomDummyPos[0], {1, 2}));
  ASSERT_EQ(coding.nomCategories.size(), 1u);
  // Categories are sorted and leave NaN out.
  EXPECT_TRUE(arma::all(coding.nomCategories[0] == arma::vec{2, 5, 9}));
  ASSERT_EQ(coding.allNomCategories.size(), 2u);
  EXPECT_TRUE(arma::all(coding.allNomCategories[0] == arma::vec{0, 1}));
  EXPECT_TRUE(arma::all(coding.allNomCategories[1] == arma::vec{2, 5, 9}));

  const manifest::NominalCoding none = manifest::nominalSetup(data, arma::Col<int>{0, 1});
  EXPECT_TRUE(none.allNomCols.is_empty());
  EXPECT_TRUE(none.nomCols.is_empty());
}

}  // namespace
}  // namespace velto
