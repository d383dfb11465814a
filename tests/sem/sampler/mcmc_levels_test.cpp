// Level tables, working copies and generators of the chain sampler.

#include <gtest/gtest.h>

#include <armadillo>

#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/random.hpp"
#include "sem/sampler/mcmc.hpp"
#include "sem/sampler/mcmc_fixtures.hpp"
#include "model/model_list_test_support.hpp"

namespace velto {
namespace {

using arma::uword;
using mcmc_test::table;
using uvec = arma::Col<uword>;

// Plain vectors compare with == and print readably in a failed check. This overload takes a column
// of a matrix, the other a whole column vector.
std::vector<uword> as_vector(const arma::subview_col<uword>& v) {
  return std::vector<uword>(v.begin(), v.end());
}
std::vector<uword> as_vector(const uvec& v) { return std::vector<uword>(v.begin(), v.end()); }

// Entry k lists the members of cluster k, so the tests can compare a whole selector with nested
// braces.
std::vector<std::vector<uword>> groups(const sem::estimator::cluster::selector& s) {
  std::vector<std::vector<uword>> out;
  for (uword k = 0; k < s.size(); ++k) out.push_back(as_vector(s[k]));
  return out;
}

// Two levels; identifiers out of order and repeated, a fixed covariate at
// each level.
table two_levels() {
  // Identifier 7 comes first and 3 second, so numbering by first appearance and numbering by
  // ascending value give different results. w is constant within each cluster: 9 for 7, 8 for 3
  // and 6 for 5.
  table t;
  auto id = t.add("ID", 0, data::identifier);
  auto x = t.covariate("x", 1, true);
  auto w = t.covariate("w", 0, true);
  t.intercept();
  t.set(id, {7, 3, 5, 7, 3});
  t.set(x, {1, 2, 3, 4, 5});
  t.set(w, {9, 8, 6, 9, 8});
  return t;
}

// Three levels: level-2 identifiers 10..40 inside level-3 identifiers 1, 2.
table three_levels() {
  // L3 is added before L2, so the higher identifier has the lower column number. The tests use
  // this to show that the order of levels does not follow the order of columns. Each level-2
  // identifier lies in one level-3 cluster: 10 and 30 in 1, 20 and 40 in 2.
  table t;
  auto l3 = t.add("L3", 0, data::identifier);
  auto l2 = t.add("L2", 1, data::identifier);
  auto x = t.covariate("x", 2, true);
  t.intercept();
  t.set(l3, {2, 1, 1, 1, 2, 2});
  t.set(l2, {20, 10, 10, 30, 20, 40});
  t.set(x, {1, 2, 3, 4, 5, 6});
  return t;
}

TEST(McmcLevels, ClustersAreNumberedByAscendingIdentifier) {
  const table t = two_levels();
  const sem::Mcmc mcmc(t.list, t.data(), 5, -1, 0.01);

  EXPECT_EQ(mcmc.levels, 2u);
  EXPECT_EQ(as_vector(mcmc.id_columns), (std::vector<uword>{0}));
  ASSERT_EQ(mcmc.cluster_counts->size(), 1u);
  EXPECT_EQ((*mcmc.cluster_counts)[0], 3u);
  // Identifier 3 is cluster 0, 5 cluster 1, 7 cluster 2.
  EXPECT_EQ(as_vector((*mcmc.row_cluster)[1]), (std::vector<uword>{2, 0, 1, 2, 0}));
  // Cluster 0 (identifier 3) first occurs in row 1, cluster 1 (5) in row 2 and cluster 2 (7) in
  // row 0.
  EXPECT_EQ(as_vector((*mcmc.cluster_first_row)[1]), (std::vector<uword>{1, 2, 0}));
  // The units directly below level 2 are the records themselves, so this table equals row_cluster
  // for that level, and the row and unit selectors below agree as well.
  EXPECT_EQ(as_vector((*mcmc.parent_index)[0]), (std::vector<uword>{2, 0, 1, 2, 0}));
  const std::vector<std::vector<uword>> rows{{1, 4}, {2}, {0, 3}};
  EXPECT_EQ(groups((*mcmc.row_selectors)[0]), rows);
  EXPECT_EQ(groups((*mcmc.unit_selectors)[0]), rows);
  // Slot 0 stands for the records and stays empty, so these two tables are indexed by level.
  // parent_index and the selectors have no such slot: their entry 0 already belongs to the first
  // cluster level.
  EXPECT_TRUE((*mcmc.row_cluster)[0].is_empty());
  EXPECT_TRUE((*mcmc.cluster_first_row)[0].is_empty());

  // One component matrix per level, one column per covariate column.
  ASSERT_EQ(mcmc.level_components.size(), 2u);
  EXPECT_EQ(mcmc.level_components[0].n_rows, 5u);
  EXPECT_EQ(mcmc.level_components[1].n_rows, 3u);
  EXPECT_EQ(mcmc.level_components[1].n_cols, 2u);
  // One entry per cluster level; the record level has none here.
  EXPECT_EQ(mcmc.level_variance.size(), 1u);
}

TEST(McmcLevels, ThreeLevelsNestUnitsInTheClustersAbove) {
  const table t = three_levels();
  // The identifiers come from the list, lowest cluster level first.
  const sem::Mcmc mcmc(t.list, t.data(), 5, -1, 0.01);

  EXPECT_EQ(mcmc.levels, 3u);
  EXPECT_EQ(as_vector(mcmc.id_columns), (std::vector<uword>{1, 0}));
  EXPECT_EQ(*mcmc.cluster_counts, (std::vector<unsigned>{4, 2}));
  // In ascending order 10, 20, 30, 40 become clusters 0 to 3, so the identifiers 20, 10, 10, 30,
  // 20, 40 read 1, 0, 0, 2, 1, 3.
  EXPECT_EQ(as_vector((*mcmc.row_cluster)[1]), (std::vector<uword>{1, 0, 0, 2, 1, 3}));
  EXPECT_EQ(as_vector((*mcmc.row_cluster)[2]), (std::vector<uword>{1, 0, 0, 0, 1, 1}));
  EXPECT_EQ(as_vector((*mcmc.cluster_first_row)[1]), (std::vector<uword>{1, 0, 3, 5}));
  EXPECT_EQ(as_vector((*mcmc.cluster_first_row)[2]), (std::vector<uword>{1, 0}));
  // Level-3 units are the level-2 clusters, read at their first rows.
  EXPECT_EQ(as_vector((*mcmc.parent_index)[1]), (std::vector<uword>{0, 1, 0, 1}));
  // From here the two selectors differ: unit selectors hold numbers of level-2 clusters, row
  // selectors hold data rows. Level-3 cluster 0 owns clusters 0 and 2, which together are rows 1,
  // 2 and 3.
  EXPECT_EQ(groups((*mcmc.unit_selectors)[1]), (std::vector<std::vector<uword>>{{0, 2}, {1, 3}}));
  EXPECT_EQ(groups((*mcmc.row_selectors)[1]),
            (std::vector<std::vector<uword>>{{1, 2, 3}, {0, 4, 5}}));
  EXPECT_EQ(groups((*mcmc.row_selectors)[0]),
            (std::vector<std::vector<uword>>{{1, 2}, {0, 4}, {3}, {5}}));
  ASSERT_EQ(mcmc.level_components.size(), 3u);
  EXPECT_EQ(mcmc.level_components[2].n_rows, 2u);
  EXPECT_EQ(mcmc.level_variance.size(), 2u);
}

// With no identifier the cluster tables are empty, but they still exist as objects. The two tables
// indexed by level keep their empty slot for the records.
TEST(McmcLevels, OneLevelHasOnlyTheDataRowLevel) {
  table t;
  auto x = t.covariate("x", 0, true);
  t.intercept();
  t.set(x, {1, 2, 3});
  const sem::Mcmc mcmc(t.list, t.data(), 5, -1, 0.01);

  EXPECT_EQ(mcmc.levels, 1u);
  EXPECT_TRUE(mcmc.parent_index->empty());
  EXPECT_TRUE(mcmc.unit_selectors->empty());
  EXPECT_TRUE(mcmc.row_selectors->empty());
  EXPECT_TRUE(mcmc.cluster_counts->empty());
  EXPECT_TRUE(mcmc.level_variance.empty());
  ASSERT_EQ(mcmc.row_cluster->size(), 1u);
  ASSERT_EQ(mcmc.cluster_first_row->size(), 1u);
  EXPECT_TRUE((*mcmc.row_cluster)[0].is_empty());
  ASSERT_EQ(mcmc.level_components.size(), 1u);
  EXPECT_EQ(mcmc.level_components[0].n_rows, 3u);
  EXPECT_EQ(mcmc.level_components[0].n_cols, 1u);
}

TEST(McmcLevels, CovariateSideTablesFollowTheVariables) {
  // Covariates by column (dummy codes left out), then centred outcomes.
  table t;
  auto id = t.add("ID", 0, data::identifier);
  auto y = t.add("y", 1);
  auto w = t.covariate("w", 0, true);
  auto x = t.covariate("x", 1, true);
  t.intercept();
  // y is an outcome without centring or cluster means, so it gets no place among the covariate
  // columns checked below.
  y->outcome();
  t.set(id, {1, 1, 2});
  t.set(y, {0.5, 1.5, 2.5});
  t.set(w, {4, 4, 6});
  t.set(x, {1, 2, 3});
  const sem::Mcmc mcmc(t.list, t.data(), 5, -1, 0.01);

  EXPECT_EQ(mcmc.covariate_columns, (std::vector<unsigned>{w->index, x->index}));
  // column_levels counts upwards from the records, the reverse of the level given to the list: w,
  // at level 0 there, reads 1, and x, at level 1, reads 0.
  EXPECT_EQ(std::vector<int>(mcmc.column_levels.begin(), mcmc.column_levels.end()),
            (std::vector<int>{1, 0}));
  EXPECT_EQ(mcmc.column_fixed, (std::vector<unsigned>{1, 1}));
  // Both covariates are fixed, so they are listed as columns but have no model.
  EXPECT_TRUE(mcmc.covariate_models.empty());
  // The observed columns are those before the intercept; the working data
  // is a copy of everything.
  EXPECT_EQ(mcmc.observed.n_cols, 4u);
  EXPECT_EQ(mcmc.data.n_cols, t.data().n_cols);
  EXPECT_DOUBLE_EQ(mcmc.observed(1, y->index), 1.5);
  EXPECT_DOUBLE_EQ(mcmc.data(2, x->index), 3.0);
  EXPECT_EQ(mcmc.missing_patterns.n_vars, 3u);  // y, then w and x
  EXPECT_FALSE(mcmc.outcomes);
  EXPECT_FALSE(mcmc.rng_corr);
}

TEST(McmcLevels, RefusesMoreThanTwoIdentifiersAndAMissingIntercept) {
  const table t = three_levels();
  // Passes the identifier columns explicitly. Three of them would mean four levels, so the count
  // is refused whatever the list itself holds.
  EXPECT_EQ(model_test::thrown([&] { sem::Mcmc(t.list, t.data(), uvec{0, 1, 2}, 5, -1, 0.01); }),
            "ERROR: Cannot have more than three levels.");

  // The list has a covariate but no intercept column, which the sampler needs to find where the
  // observed columns end.
  table bare;
  bare.set(bare.covariate("x", 0, true), {1, 2});
  EXPECT_EQ(model_test::thrown([&] { sem::Mcmc(bare.list, bare.data(), 5, -1, 0.01); }),
            "internal error: No intercept!");
}

TEST(McmcLevels, TheGeneratorIsACopyOnStreamZeroWithTheStartPair) {
  const table t = two_levels();
  Random given(12, 3);
  // Taken before the sampler exists, as a record of the generator's state that neither the sampler
  // nor the later draw can change.
  const Random reference = given;
  const sem::Mcmc copied(t.list, t.data(), given, -1, 0.01);
  Random expect = reference;
  EXPECT_EQ(copied.rng->rnorm(), expect.rnorm());
  // The sampler has already drawn from its own generator by now. If it shared the given one, this
  // draw would be the second in the sequence and not the first.
  EXPECT_EQ(given.rnorm(), Random(reference).rnorm());  // the given one is untouched

  const sem::Mcmc seeded(t.list, t.data(), 12, -1, 0.01);
  // Given a plain seed instead of a generator, the sampler starts on stream 0 of that seed.
  Random stream0(12, 0);
  EXPECT_EQ(seeded.rng->runif(), stream0.runif());

  struct pair_case {
    double dispersion, scale, shift;
  };
  // A dispersion of 0.5 gives scale 1 + 0.5 and shift 5 × 0.5. Its negative gives the reciprocal
  // scale and the opposite shift, and 0 leaves the starting values unchanged with scale 1 and
  // shift 0.
  for (const pair_case& c : {pair_case{0.5, 1.5, 2.5}, pair_case{-0.5, 1 / 1.5, -2.5},
                             pair_case{0.0, 1.0, 0.0}}) {
    const sem::Mcmc mcmc(t.list, t.data(), 12, -1, 0.01, c.dispersion);
    EXPECT_DOUBLE_EQ(mcmc.rng->start_scale(), c.scale) << c.dispersion;
    EXPECT_DOUBLE_EQ(mcmc.rng->start_shift(), c.shift) << c.dispersion;
  }
}

}  // namespace
}  // namespace velto
