/*
 * Checks how entries are grouped by cluster and how a model's view of one level is wired to the
 * shared tables. Identifier columns go into level_tables, which numbers the clusters and builds
 * the selectors, and view() then collects pointers to the parts one level needs. Most view checks
 * compare addresses, not contents, so a view that copied a table would fail. The tables therefore
 * have to outlive the views taken from them. Level indices run from the highest level down, while
 * the tables are indexed from the data rows up.
 */
#include <gtest/gtest.h>

#include <armadillo>

#include <string>
#include <vector>

#include "core/error.hpp"
#include "sem/framework/cluster.hpp"
#include "sem/framework/cluster_fixtures.hpp"

namespace velto {
namespace {

using selector = sem::estimator::cluster::selector;
using sem_test::level_tables;

std::vector<arma::uword> entries(const arma::subview_col<arma::uword>& view) {
  return arma::conv_to<std::vector<arma::uword>>::from(arma::Col<arma::uword>(view));
}

TEST(ClusterSelector, GroupsPositionsByClusterInTheGivenOrder) {
  // Clusters listed out of order, one that no entry carries, and NaN.
  const selector s(arma::vec{7, 3, 7, 5, 3, arma::datum::nan},
                   arma::vec{3, 5, 7, 9, arma::datum::nan});
  // Starts are running totals of the counts 2, 1, 2, 0, 0, so a cluster without entries shares its
  // start with the next one. The NaN entry joins no group, even though NaN is in the cluster list.
  EXPECT_EQ(s.starts, (std::vector<int>{0, 2, 3, 5, 5}));
  EXPECT_EQ(s.counts, (std::vector<int>{2, 1, 2, 0, 0}));
  // Identifier 3 sits at positions 1 and 4. Positions stay ascending inside a group, which is what
  // lets the first one serve as the cluster's first row.
  EXPECT_EQ(entries(s[0]), (std::vector<arma::uword>{1, 4}));
  EXPECT_EQ(entries(s[2]), (std::vector<arma::uword>{0, 2}));
  EXPECT_TRUE(entries(s[3]).empty());
  EXPECT_TRUE(entries(s[4]).empty());
  // Five clusters are listed, so index 5 is just past the end; an empty cluster, by contrast, is a
  // valid index.
  EXPECT_THROW(s[5], error_debug);

  // Copies share the positions.
  const selector copy = s;
  EXPECT_EQ(copy.rows.get(), s.rows.get());
  // Equal memory addresses show that the group itself is a window on the shared positions, not a
  // copy.
  EXPECT_EQ(copy[2].colmem, s[2].colmem);
}

TEST(ClusterSelector, EmptyAndFirstEntries) {
  // Clusters are numbered by ascending identifier: identifier 1 becomes cluster 0 with rows 1 and
  // 3, and identifier 2 becomes cluster 1 with rows 0 and 2.
  const level_tables tables(arma::Mat<double>(arma::vec{2, 1, 2, 1}));
  sem::estimator::cluster view = tables.view(1);
  for (int k = 0; k < 2; ++k) EXPECT_EQ(view.sel0(0, k), view.sel(0, k)[0]);
  EXPECT_EQ(view.sel0(0, 0), 1u);
  EXPECT_EQ(view.sel0(0, 1), 0u);
  // The view has one selector with two clusters, so either index one past its end, or a negative
  // level, must raise an error.
  EXPECT_THROW(view.sel(1, 0), error_debug);
  EXPECT_THROW(view.sel(0, 2), error_debug);
  EXPECT_THROW(view.sel(-1, 0), error_debug);

  // No entry carries identifier 4. Asking for the whole group is fine and gives nothing, but
  // asking for its first entry has no answer and must fail.
  const selector none(arma::vec{1, 1}, arma::vec{4});
  view.selectors = {&none};
  EXPECT_EQ(view.sel(0, 0).n_elem, 0u);
  EXPECT_THROW(view.sel0(0, 0), error_debug);
}

// The views the sampler hands to its models, by level index (0 the highest).
TEST(ClusterView, PointsIntoTheLevelTablesOfItsLevel) {
  // One level: only the empty row column and the number of rows.
  {
    // The matrix has no columns but keeps its 5 rows, and the unit count comes from there.
    const level_tables one(arma::Mat<double>(5, 0));
    const sem::estimator::cluster v = one.view(0);
    EXPECT_EQ(v.rows, &one.cluster_first_row[0]);
    EXPECT_TRUE(v.rows->empty());
    EXPECT_TRUE(v.parents.empty() && v.row_index.empty() && v.counts.empty() &&
                v.selectors.empty());
    EXPECT_EQ(v.n_units, 5);
  }
  // Two levels: identifiers 7, 3, 5 number their clusters 2, 0, 1.
  const level_tables two(arma::Mat<double>(arma::vec{7, 3, 7, 5, 3}));
  EXPECT_EQ(arma::conv_to<std::vector<arma::uword>>::from(two.row_cluster[1]),
            (std::vector<arma::uword>{2, 0, 2, 1, 0}));
  {
    const sem::estimator::cluster rows = two.view(1);
    EXPECT_TRUE(rows.rows->empty());
    ASSERT_EQ(rows.parents.size(), 1u);
    EXPECT_EQ(rows.parents[0], &two.row_cluster[1]);
    // For data rows the parents and the row index are the same pointers, because the units are the
    // rows themselves.
    EXPECT_EQ(rows.row_index, rows.parents);
    ASSERT_EQ(rows.counts.size(), 1u);
    EXPECT_EQ(*rows.counts[0], 3u);
    EXPECT_EQ(rows.selectors[0], &two.row_selectors[0]);
    EXPECT_EQ(rows.n_units, 5);

    const sem::estimator::cluster top = two.view(0);
    EXPECT_EQ(top.rows, &two.cluster_first_row[1]);
    // Identifiers 3, 5 and 7 first appear at rows 1, 3 and 0.
    EXPECT_EQ(arma::conv_to<std::vector<arma::uword>>::from(*top.rows),
              (std::vector<arma::uword>{1, 3, 0}));
    EXPECT_EQ(top.row_index, (std::vector<const arma::Col<arma::uword>*>{&two.row_cluster[1]}));
    // Nothing lies above the highest level, so only its own row-to-cluster column remains.
    EXPECT_TRUE(top.parents.empty() && top.counts.empty() && top.selectors.empty());
    EXPECT_EQ(top.n_units, 3);
  }
  // Three levels: 2 level-3 clusters of 2 level-2 clusters of 3 rows.
  const level_tables three(sem_test::balanced_ids({3, 2}, 2));
  {
    // The 12 rows form level-2 blocks of 3 and level-3 blocks of 6, giving 4 units in the middle
    // level and 2 clusters above it.
    const sem::estimator::cluster middle = three.view(1);
    EXPECT_EQ(middle.rows, &three.cluster_first_row[1]);
    EXPECT_EQ(middle.parents, (std::vector<const arma::Col<arma::uword>*>{&three.parent_index[1]}));
    // The row index of a cluster level starts with the level itself and then goes upward, so it is
    // one entry longer than the parents.
    EXPECT_EQ(middle.row_index, (std::vector<const arma::Col<arma::uword>*>{
                                    &three.row_cluster[1], &three.row_cluster[2]}));
    EXPECT_EQ(middle.counts, (std::vector<const unsigned*>{&three.cluster_counts[1]}));
    EXPECT_EQ(middle.selectors, (std::vector<const selector*>{&three.unit_selectors[1]}));
    EXPECT_EQ(middle.n_units, 4);
    // The level-2 units of level-3 cluster 1 are units 2 and 3, not rows.
    EXPECT_EQ(entries(middle.sel(0, 1)), (std::vector<arma::uword>{2, 3}));
    EXPECT_EQ(arma::conv_to<std::vector<arma::uword>>::from(*middle.parents[0]),
              (std::vector<arma::uword>{0, 0, 1, 1}));

    const sem::estimator::cluster rows = three.view(2);
    EXPECT_EQ(rows.row_index, (std::vector<const arma::Col<arma::uword>*>{
                                  &three.row_cluster[1], &three.row_cluster[2]}));
    EXPECT_EQ(rows.parents, rows.row_index);
    // Data rows use the selectors over rows, where the middle level uses those over its units.
    EXPECT_EQ(rows.selectors, (std::vector<const selector*>{&three.row_selectors[0],
                                                            &three.row_selectors[1]}));
    // The second selector is for level 3, whose cluster 1 holds the last six rows.
    EXPECT_EQ(entries(rows.sel(1, 1)), (std::vector<arma::uword>{6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(rows.n_units, 12);
  }
  // Copies point to the same tables.
  const sem::estimator::cluster v = three.view(2);
  const sem::estimator::cluster copy(v);
  EXPECT_EQ(copy.rows, v.rows);
  EXPECT_EQ(copy.selectors, v.selectors);
  EXPECT_EQ(copy.n_units, v.n_units);
}

}  // namespace
}  // namespace velto
