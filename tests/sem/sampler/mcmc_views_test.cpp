// Cluster and sampling-weight views handed out by the chain sampler.

#include <gtest/gtest.h>

#include <armadillo>

#include <string>
#include <vector>

#include "core/error.hpp"
#include "model/model_list_test_support.hpp"
#include "sem/sampler/mcmc.hpp"
#include "sem/sampler/mcmc_fixtures.hpp"

namespace velto {
namespace {

using arma::uword;
using mcmc_test::table;
using model_test::thrown;
using col_ptr = const arma::Col<uword>*;

// Six rows whose level positions count from the top: 0 is the highest level and levels - 1 the
// data rows. L2 has four clusters nested in the two of L3, and its ids first appear as 20, 10, 30,
// 40, so order of appearance differs from sorted order.
table clustered(unsigned levels) {
  table t;
  if (levels == 3) t.set(t.add("L3", 0, data::identifier), {2, 1, 1, 1, 2, 2});
  if (levels >= 2) t.set(t.add("L2", levels - 2, data::identifier), {20, 10, 10, 30, 20, 40});
  t.set(t.covariate("x", levels - 1, true), {1, 2, 3, 4, 5, 6});
  t.intercept();
  return t;
}

// What a view should point at, by table entry; -1 marks no entry.
struct view_case {
  unsigned levels;
  int level_index;
  // Counts from the data rows up, against level_index: levels - 1 - level_index, so 3 levels at
  // index 0 give entry 2.
  int rows;                        // cluster_first_row entry
  // The data rows' view expects its parents to be the same pointers as its row_index; the middle
  // of three levels has its own parent_index entry instead.
  std::vector<int> parents;        // parent_index entries; -2: copy of row_index
  std::vector<int> row_index;      // row_cluster entries
  std::vector<int> counts;         // cluster_counts entries
  std::vector<int> row_selectors;  // row_selectors entries
  std::vector<int> unit_selectors;
  // Six data rows, four L2 clusters or two L3 clusters.
  int n_units;
};

TEST(McmcViews, ClusterViewsPointIntoTheLevelTables) {
  const std::vector<view_case> cases{
      {1, 0, 0, {}, {}, {}, {}, {}, 6},
      {2, 1, 0, {-2}, {1}, {0}, {0}, {}, 6},
      {2, 0, 1, {}, {1}, {}, {}, {}, 4},
      {3, 2, 0, {-2}, {1, 2}, {0, 1}, {0, 1}, {}, 6},
      {3, 1, 1, {1}, {1, 2}, {1}, {}, {1}, 4},
      {3, 0, 2, {}, {2}, {}, {}, {}, 2},
  };
  for (const view_case& c : cases) {
    const table t = clustered(c.levels);
    const sem::Mcmc mcmc(t.list, t.data(), 5, -1, 0.01);
    const sem::estimator::cluster view = mcmc.clusters(c.level_index);
    const std::string where =
        std::to_string(c.levels) + " levels, index " + std::to_string(c.level_index);

    // Addresses are compared, here and for the lists below, so a view holding an equal copy of a
    // table would fail.
    EXPECT_EQ(view.rows, &(*mcmc.cluster_first_row)[c.rows]) << where;
    std::vector<col_ptr> row_index;
    for (const int e : c.row_index) row_index.push_back(&(*mcmc.row_cluster)[e]);
    EXPECT_EQ(view.row_index, row_index) << where;
    std::vector<col_ptr> parents;
    for (const int e : c.parents) {
      // Replaces the whole list, so row_index has to be filled before this loop.
      if (e == -2) parents = row_index;
      else parents.push_back(&(*mcmc.parent_index)[e]);
    }
    EXPECT_EQ(view.parents, parents) << where;
    std::vector<const unsigned*> counts;
    for (const int e : c.counts) counts.push_back(&(*mcmc.cluster_counts)[e]);
    EXPECT_EQ(view.counts, counts) << where;
    std::vector<const sem::estimator::cluster::selector*> selectors;
    for (const int e : c.row_selectors) selectors.push_back(&(*mcmc.row_selectors)[e]);
    for (const int e : c.unit_selectors) selectors.push_back(&(*mcmc.unit_selectors)[e]);
    EXPECT_EQ(view.selectors, selectors) << where;
    EXPECT_EQ(view.n_units, c.n_units) << where;
  }
}

TEST(McmcViews, WithoutWeightsEveryWeightViewIsRefused) {
  const table t = clustered(2);
  const sem::Mcmc mcmc(t.list, t.data(), 5, -1, 0.01);
  // With two levels, -1 and 2 are no valid positions, yet they give the same message: missing
  // weights are reported ahead of a bad index.
  for (const int index : {-1, 0, 1, 2}) {
    EXPECT_EQ(thrown([&] { mcmc.weights(index); }),
              "ERROR: Cannot use sampling weights when none have been set.")
        << index;
  }
}

TEST(McmcViews, OneLevelWeightViewsPointAtTheNormalisedRowWeights) {
  table t;
  t.set(t.covariate("x", 0, true), {1, 2, 3, 4});
  t.set(t.add("wt", 0, data::weight), {1, 1, 2, 4});
  t.intercept();
  const sem::Mcmc mcmc(t.list, t.data(), 5, -1, 0.01);

  ASSERT_EQ(mcmc.sampling_weights.level_weights.size(), 1u);
  const arma::Col<double>& rows = mcmc.sampling_weights.level_weights[0];
  // The weights sum to 8 over 4 rows, so each is scaled by 4/8 and they then sum to the number of
  // rows.
  EXPECT_TRUE(arma::approx_equal(rows, arma::Col<double>{0.5, 0.5, 1, 2}, "absdiff", 1e-12));
  const sem::estimator::weight view = mcmc.weights(0);
  EXPECT_EQ(view.level_weights, (std::vector<const arma::Col<double>*>{&rows}));
  // With a single level the combined weight is the level's own column, not a separate one.
  EXPECT_EQ(view.combined, &rows);
  EXPECT_EQ(thrown([&] { mcmc.weights(2); }), "internal error: Too many levels.");
}

TEST(McmcViews, TwoLevelWeightsFillMissingLevelsWithTheIntercept) {
  // Only a level-2 weight: the data rows weigh 1 each. Of two weights of
  // one level the later in the list's order holds.
  table t = clustered(2);
  // Equal weights would normalise to 1 for each cluster, so the check of w[1] below fails if this
  // column is the one used.
  t.set(t.add("w_old", 0, data::weight), {9, 9, 9, 9, 9, 9});
  // Constant within each L2 cluster, so the first row of a cluster speaks for all its rows.
  t.set(t.add("w2", 0, data::weight), {1, 2, 2, 3, 1, 6});
  const sem::Mcmc mcmc(t.list, t.data(), 5, -1, 0.01);

  const auto& w = mcmc.sampling_weights.level_weights;
  ASSERT_EQ(w.size(), 2u);
  EXPECT_TRUE(arma::approx_equal(w[0], arma::Col<double>(6, arma::fill::ones), "absdiff", 1e-12));
  // Clusters 10, 20, 30, 40 weigh 2, 1, 3, 6 (first rows), scaled to sum 4.
  EXPECT_TRUE(arma::approx_equal(w[1], arma::Col<double>{2, 1, 3, 6} * (4.0 / 12.0), "absdiff",
                                 1e-12));

  // View positions count from the top while level_weights counts from the data rows, so position 0
  // reads w[1].
  const sem::estimator::weight top = mcmc.weights(0);
  EXPECT_EQ(top.level_weights, (std::vector<const arma::Col<double>*>{&w[1]}));
  EXPECT_EQ(top.combined, &w[1]);
  const sem::estimator::weight rows = mcmc.weights(1);
  // The data rows' view lists its own weights first, then those of the level above, and its
  // combined column is one the sampler stores apart from both.
  EXPECT_EQ(rows.level_weights, (std::vector<const arma::Col<double>*>{&w[0], &w[1]}));
  EXPECT_EQ(rows.combined, &mcmc.sampling_weights.combined);
}

TEST(McmcViews, ThreeLevelWeightsAreRefusedByTheNormalisation) {
  table t = clustered(3);
  t.set(t.add("wt", 2, data::weight), {1, 1, 1, 1, 1, 1});
  // The constructor itself throws, before a view is requested.
  EXPECT_EQ(thrown([&] { sem::Mcmc(t.list, t.data(), 5, -1, 0.01); }),
            "internal error: Too many levels.");
}

}  // namespace
}  // namespace velto
