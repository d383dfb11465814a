// Construction and iteration of the fully conditional engine and its levels.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/error.hpp"
#include "manifest/level.hpp"
#include "manifest/mi.hpp"
#include "manifest/start_values.hpp"
#include "manifest_fixtures.hpp"

namespace velto {
namespace {

using manifest::MI;
using manifest_test::engine;
using manifest_test::EngineSettings;

// Column 1 has 1, 2 and 2 observed, mean 5/3, so its missing cells in rows 1 and 4 become 1.
// Column 2 has no observed cell and therefore no mean to start from, so it stays missing.
TEST(ManifestEngineTest, StartValuesAreTheFloorOfTheObservedMean) {
  const double nan = arma::datum::nan;
  arma::mat Y = {{1, 1, nan}, {1, nan, nan}, {1, 2, nan}, {1, 2, nan}, {1, nan, nan}};
  manifest::fillStarts(Y, {1, 2}, {arma::uvec{1, 4}, arma::uvec{0, 1, 2, 3, 4}});
  EXPECT_EQ(Y(1, 1), 1.0);
  EXPECT_EQ(Y(4, 1), 1.0);
  EXPECT_TRUE(Y.col(2).has_nan());
  // NaN never equals itself, so finding no cell equal to itself shows that all five cells are
  // still missing; has_nan would be satisfied by one.
  EXPECT_FALSE(arma::any(arma::vec(Y.col(2)) == arma::vec(Y.col(2))));
}

TEST(ManifestEngineTest, LevelsAndMovingColumns) {
  const auto mi = engine(manifest_test::three_levels(), {0, 1}, {2, 3, 4, 5});
  EXPECT_EQ(mi->levelFlags, (std::vector<int>{1, 1, 1}));
  // Numbers here are working columns: the intercept takes 0 and data columns 2 to 5 become 1 to 4.
  // Hence y is 1, v is 3 and t is 4, while the complete x (2) appears in no list.
  EXPECT_EQ(mi->getY(), (std::vector<std::vector<int>>{{1}, {3}, {4}}));
  // Level 2 spreads down its own column and refreshes the others' means.
  EXPECT_TRUE(arma::all(mi->dataStore.downCols[0] == arma::uvec({3})));
  EXPECT_TRUE(arma::all(mi->dataStore.upCols[0] == arma::uvec({1, 4})));
  EXPECT_TRUE(arma::all(mi->dataStore.downCols[1] == arma::uvec({4})));
  EXPECT_TRUE(arma::all(mi->dataStore.upCols[1] == arma::uvec({1, 3})));
  // Missing cells start at the floor of the observed mean, at every level.
  const arma::mat& Y = mi->dataStore.level1;
  // The fixture resets the Armadillo seed on each call, so this second copy equals the data the
  // engine was built from.
  const arma::mat d0 = manifest_test::three_levels();
  const arma::vec y0 = d0.col(2);
  // Record 7 is one of the five whose y the fixture hides.
  EXPECT_EQ(Y(7, 1), std::floor(arma::mean(y0.elem(arma::find_finite(y0)))));
  EXPECT_TRUE(Y.is_finite());

  // Only a level-2 variable incomplete: one Level.
  arma::mat d = manifest_test::three_levels();
  d.col(2).replace(arma::datum::nan, 0.0);
  d.col(5).replace(arma::datum::nan, 0.0);
  // With y and t filled, only v at level 2 is left to impute. The flags still cover all three
  // levels, but `levels` holds just the level with work to do, so its index is not the level
  // number.
  const auto two = engine(d, {0, 1}, {2, 3, 4, 5});
  EXPECT_EQ(two->levelFlags, (std::vector<int>{0, 1, 0}));
  ASSERT_EQ(two->levels.size(), 1u);
  EXPECT_EQ(two->levels[0].level, 2);

  arma::mat complete = manifest_test::three_levels();
  complete.replace(arma::datum::nan, 1.0);
  const auto none = engine(complete, {0, 1}, {2, 3, 4, 5});
  EXPECT_TRUE(none->levels.empty());
  // With nothing to impute the flags are empty, not three zeros.
  EXPECT_TRUE(none->levelFlags.empty());
  EXPECT_EQ(none->getParams().n_rows, 0u);
}

TEST(ManifestEngineTest, IterationKeepsObservedCellsAndClusterValues) {
  for (const bool mice : {false, true}) {
    SCOPED_TRACE(mice);
    EngineSettings s;
    s.mice = mice;
    const arma::mat d = manifest_test::three_levels();
    const auto mi = engine(d, {0, 1}, {2, 3, 4, 5}, s);
    const arma::uword length = mi->getParams().n_rows;
    // Taken before the first iteration, so the imputed cells still hold their start values; the
    // comparison after the loop then shows that the draws replaced them.
    arma::mat before = mi->getData({2, 3, 4, 5}, 6);
    for (int i = 0; i < 20; ++i) mi->impute();
    EXPECT_FALSE(mi->firstPass);
    EXPECT_EQ(mi->getParams().n_rows, length);
    const arma::mat after = mi->getData({2, 3, 4, 5}, 6);
    ASSERT_TRUE(after.is_finite());
    // These are linear indices into d. They fit `after` as well because getData returns a matrix
    // of the same shape, and the comparison is exact because observed cells must not change at
    // all.
    const arma::uvec observed = arma::find_finite(d);
    EXPECT_TRUE(arma::all(after.elem(observed) == d.elem(observed)));
    EXPECT_FALSE(arma::all(arma::vectorise(after) == arma::vectorise(before)));
    // Level-2 and level-3 imputations are constant within their clusters.
    for (arma::uword r = 0; r < d.n_rows; ++r) {
      // Integer division finds the first record of the cluster: record 23 gives 20 for level 2 (5
      // records each), and record 47 gives 40 for level 3 (20 records each).
      EXPECT_EQ(after(r, 4), after((r / 5) * 5, 4));
      EXPECT_EQ(after(r, 5), after((r / 20) * 20, 5));
    }
    // The columns that are not imputation columns keep what was read.
    const arma::mat raw = mi->getData({}, 6);
    EXPECT_TRUE(arma::all(arma::find_nonfinite(raw) == arma::find_nonfinite(d)));
  }
}

TEST(ManifestEngineTest, OnlyAClusterLevelVariableIncomplete) {
  // Two levels: y and x complete at the records, v incomplete at level 2.
  arma::mat d = manifest_test::three_levels();
  d.col(2).replace(arma::datum::nan, 0.0);
  // Data column 5 is not among the imputation columns, so its missing cells do not matter here.
  const auto mi = engine(d, {0}, {2, 3, 4});
  ASSERT_EQ(mi->levels.size(), 1u);
  EXPECT_EQ(mi->levelFlags, (std::vector<int>{0, 1}));
  EXPECT_TRUE(mi->dataStore.upCols[0].is_empty());
  // A copy of the cluster means of the intercept, y and x. None of them is imputed, so an
  // iteration must leave them exactly as they were.
  const arma::mat clusterMeans = mi->dataStore.higher[0].cols(0, 2);
  mi->impute();
  EXPECT_TRUE(mi->dataStore.current);
  EXPECT_TRUE(arma::approx_equal(arma::mat(mi->dataStore.higher[0].cols(0, 2)), clusterMeans,
                                 "absdiff", 0.0));
  const arma::mat& Y = mi->dataStore.level1;
  // Records 20 to 24 form the fifth level-2 cluster, row 4 of higher[0], whose v the fixture
  // hides. The value drawn for the cluster must reach each of its records.
  for (arma::uword r = 20; r < 25; ++r) EXPECT_EQ(Y(r, 3), mi->dataStore.higher[0](4, 3));
  EXPECT_NE(Y(20, 3), std::floor(arma::mean(arma::vec(d.col(4)).elem(arma::find_finite(d.col(4))))));
}

TEST(ManifestEngineTest, SameSeedSameDraws) {
  EngineSettings s;
  s.hev = true;
  const arma::mat d = manifest_test::three_levels();
  // Two levels (cluster variances at the records) and three (at level 2).
  for (const arma::uvec& ids : {arma::uvec{1}, arma::uvec{0, 1}}) {
    const auto a = engine(d, ids, {2, 3, 4, 5}, s);
    const auto b = engine(d, ids, {2, 3, 4, 5}, s);
    for (int i = 0; i < 5; ++i) {
      a->impute();
      b->impute();
    }
    // Checked first because a NaN differs from itself and would look like two diverging engines.
    ASSERT_TRUE(a->getParams().is_finite());
    EXPECT_TRUE(arma::all(arma::vectorise(a->getParams() == b->getParams())));
    EXPECT_TRUE(arma::approx_equal(a->getData({2, 3, 4, 5}, 6), b->getData({2, 3, 4, 5}, 6),
                                   "absdiff", 0.0));
  }
}

TEST(ManifestEngineTest, ClusterMeanModeAddsMeanPredictors) {
  EngineSettings s;
  s.mode = 1;
  const auto mi = engine(manifest_test::three_levels(), {0, 1}, {2, 3, 4, 5}, s);
  const manifest::Var& y = mi->levels[0].vars[0];
  EXPECT_EQ(y.meanCols.n_elem, mi->levels[0].meanPredCols[0].n_elem);
  EXPECT_GT(y.meanCols.n_elem, 0u);
  // One coefficient vector serves both sets of predictors, so its length is the sum of the two.
  EXPECT_EQ(y.beta.n_elem, y.predCols.n_elem + y.meanCols.n_elem);
  // The top level has no clusters above it over which means could be taken.
  EXPECT_TRUE(mi->levels[2].vars[0].meanCols.is_empty());
  const arma::uword length = mi->getParams().n_rows;
  for (int i = 0; i < 10; ++i) mi->impute();
  EXPECT_EQ(mi->getParams().n_rows, length);
  EXPECT_TRUE(mi->getParams().is_finite());
}

// The level builds its samplers kind by kind: a nominal variable whose
// dummy columns come first is still drawn after the continuous and ordinal ones.
TEST(ManifestEngineTest, SamplersFollowTheKindsOfTheIncompleteColumns) {
  // Columns: 0 identifier (one record each), 1 a nominal variable (0 ... 3),
  // 2-4 its dummy codes, 5 an ordinal and 6 a continuous variable.
  arma::mat d(40, 7);
  for (arma::uword r = 0; r < 40; ++r) {
    // Records 0 to 3 get categories 0, 3, 2, 1, and the pattern repeats, so each category occurs
    // ten times.
    const arma::uword c = (r * 7) % 4;
    d(r, 0) = static_cast<double>(r + 1);
    d(r, 1) = static_cast<double>(c);
    for (arma::uword j = 0; j < 3; ++j) d(r, 2 + j) = c == j + 1 ? 1.0 : 0.0;
    d(r, 5) = static_cast<double>(r % 3);
    d(r, 6) = std::sin(static_cast<double>(r));
  }
  // The nominal variable and its dummy codes go missing together, as one unknown category.
  d.submat(arma::uvec{3}, arma::uvec{1, 2, 3, 4}).fill(arma::datum::nan);
  d(5, 5) = arma::datum::nan;
  d(8, 6) = arma::datum::nan;
  const int priors[2] = {2, 2};
  // The three dummy columns share type code 4, which is data column 1 plus 3; the shared code
  // makes them one nominal variable.
  MI mi(d, Random(1, 1), {0}, {2, 3, 4, 5, 6}, arma::Col<int>{4, 4, 4, 1, 0}, 0, priors, false,
        false, 0.01);
  ASSERT_EQ(mi.levels.size(), 1u);
  const manifest::Level& level = mi.levels[0];
  ASSERT_EQ(level.vars.size(), 1u);
  ASSERT_EQ(level.ordVars.size(), 1u);
  ASSERT_EQ(level.nomVars.size(), 1u);
  EXPECT_TRUE(arma::all(level.nomVars[0].yCols == arma::uvec({1, 2, 3})));
  // Working columns in drawing order: continuous 5, ordinal 4, then dummies 1 to 3, although the
  // dummies come first in the data.
  EXPECT_EQ(level.getY(), (std::vector<int>{5, 4, 1, 2, 3}));
  EXPECT_EQ(level.getNCount(2), 3);
  // The argument counts variables in drawing order, so 1 is the ordinal one, whose three
  // categories need two thresholds.
  EXPECT_EQ(level.getTCount(1), 2);
  EXPECT_EQ(level.getTCount(2), 0);
  // Parameters: continuous [1 residual variance, 5 coefficients], ordinal
  // [1.0, 5 coefficients, 2 thresholds], nominal 3 x [1.0, 3 coefficients].
  EXPECT_EQ(mi.getParams().n_rows, 6u + 8u + 12u);
  mi.impute();
  EXPECT_TRUE(mi.getParams().is_finite());
}

TEST(ManifestEngineTest, DummyCodesToCategoryNumbers) {
  const arma::mat dummies = {{0, 0}, {1, 0}, {0, 1}, {0, 0}};
  // A row of zeros is category 0, and a 1 in column j, counted from 0, is category j + 1.
  EXPECT_TRUE(arma::approx_equal(MI::convertDM(dummies), arma::mat({0, 1, 2, 0}).t(), "absdiff", 0.0));
  // Without dummy columns the result still has one row per record.
  EXPECT_EQ(MI::convertDM(arma::mat(3, 0)).n_rows, 3u);
}

TEST(ManifestLevelTest, MiceListsVariablesWithTooFewObservedRows) {
  // Six records, y observed in `observed` of them, predictors 1, x1, x2.
  for (const int observed : {3, 4}) {
    SCOPED_TRACE(observed);
    arma::mat d(6, 4);
    for (arma::uword r = 0; r < 6; ++r) {
      d(r, 0) = static_cast<double>(r + 1);
      d(r, 2) = std::sin(static_cast<double>(r));
      d(r, 3) = std::cos(2.0 * static_cast<double>(r));
      d(r, 1) = static_cast<int>(r) < observed ? d(r, 2) + 0.3 * static_cast<double>(r) : arma::datum::nan;
    }
    EngineSettings s;
    s.resVarPrior = 0;
    s.mice = true;
    const auto mi = engine(d, {0}, {1, 2, 3}, s);
    ASSERT_EQ(mi->levels.size(), 1u);
    EXPECT_EQ(mi->levels[0].vars[0].getBCount(), 3);
    // Three observed rows are too few for three coefficients, and four are enough. The listed 1 is
    // the column of y.
    EXPECT_EQ(mi->levels[0].checkMICE(), observed == 3 ? std::vector<int>{1} : std::vector<int>{});
    s.mice = false;
    EXPECT_TRUE(engine(d, {0}, {1, 2, 3}, s)->levels[0].checkMICE().empty());
  }
}

}  // namespace
}  // namespace velto
