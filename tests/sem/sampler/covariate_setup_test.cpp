#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/random.hpp"
#include "core/variable.hpp"
#include "sem/framework/cluster_fixtures.hpp"
#include "sem/sampler/covariate_setup.hpp"

namespace velto {
namespace {

using arma::uword;
using sem_test::level_tables;

std::vector<double> record_of(const arma::vec& x, unsigned own_level, const level_tables& lt) {
  return sem::varianceRecord(x, own_level, lt.row_selectors, lt.parent_index, lt.cluster_counts);
}

void expect_record(const std::vector<double>& actual, const std::vector<double>& expected,
                   const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t e = 0; e < expected.size(); ++e)
    EXPECT_NEAR(actual[e], expected[e], 1e-12) << what << ", entry " << e;
}

// Identifiers of the balanced fixtures: 4 clusters of 3 rows; and 3 level-3
// clusters of 2 level-2 clusters of 3 rows.
const arma::vec two_level_ids = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
arma::mat three_level_ids() {
  arma::mat ids(18, 2);
  for (uword r = 0; r < 18; ++r) {
    ids(r, 0) = static_cast<double>(r / 3 + 1);
    ids(r, 1) = static_cast<double>(r / 6 + 1);
  }
  return ids;
}

// The expected records are the strata mean squares of R's nested ANOVA:
//   y2 <- c(2,4,3, 6,5,7, 1,2,6, 4,8,3); g <- factor(rep(1:4, each = 3))
//   summary(aov(y2 ~ 1 + Error(g)))              # g: 6.75, Within: 4
//   y3 <- c(1,3,2, 5,4,6, 7,9,8, 2,6,4, 3,3,6, 8,10,6)
//   l3 <- factor(rep(1:3, each = 6)); l2 <- factor(rep(1:6, each = 3))
//   summary(aov(y3 ~ 1 + Error(l3/l2)))          # l3: 12.5, l3:l2: 20.5, Within: 28/12
//   w <- c(1.5, 2.5, 4, 7, 3, 5); k3 <- factor(rep(1:3, each = 2))
//   summary(aov(w ~ 1 + Error(k3)))              # k3: 6.1666..., Within: 2.3333...
// The record is the within mean square, then (MS above - MS below) divided
// by the number of rows per cluster of that level.
TEST(VarianceRecord, EqualsNestedAnovaOnBalancedData) {
  const level_tables two{arma::mat(two_level_ids)};
  const level_tables three(three_level_ids());
  arma::vec level2_values(18);
  const arma::vec w = {1.5, 2.5, 4, 7, 3, 5};
  for (uword r = 0; r < 18; ++r) level2_values[r] = w[r / 3];

  expect_record(record_of({2, 4, 3, 6, 5, 7, 1, 2, 6, 4, 8, 3}, 0, two),
                {4.0, (6.75 - 4.0) / 3.0}, "two levels");
  expect_record(record_of({1, 3, 2, 5, 4, 6, 7, 9, 8, 2, 6, 4, 3, 3, 6, 8, 10, 6}, 0, three),
                {28.0 / 12.0, (20.5 - 28.0 / 12.0) / 3.0, (12.5 - 20.5) / 6.0},
                "three levels, a record-level column");
  expect_record(record_of(level2_values, 1, three),
                {7.0 / 3.0, (37.0 / 6.0 - 7.0 / 3.0) / 2.0},
                "three levels, a level-2 column");
  EXPECT_TRUE(record_of(level2_values, 2, three).empty()) << "a top-level column";
  EXPECT_TRUE(record_of({1, 2, 3}, 0, level_tables(arma::mat(3, 0))).empty()) << "one level";
}

TEST(VarianceRecord, MissingRowsEnterAtTheOverallMeanAndClustersAtTheirObservedMean) {
  // m = 4; level-1 values 1 4 3 | 5 7 4; cluster means of the observed rows
  // 2 and 6 (not 8/3 and 16/3). Within SS 12 on 2 x 2 df; between SS
  // 3 x (4 + 4) = 24 on 1 df; component (24 - 3) / 3.
  const level_tables two(arma::mat(arma::vec{1, 1, 1, 2, 2, 2}));
  expect_record(record_of({1, arma::datum::nan, 3, 5, 7, arma::datum::nan}, 0, two), {3.0, 7.0},
                "with missing values");
}

TEST(VarianceRecord, ConstantColumnHasZeroRecordSoEveryShareIsNotANumber) {
  // 0.1 has no exact binary form; the sums must still cancel exactly.
  const level_tables three(three_level_ids());
  const std::vector<double> record = record_of(arma::vec(18).fill(0.1), 0, three);
  expect_record(record, {0.0, 0.0, 0.0}, "constant");
  data::variable x(0, "x", 2, data::continuous);
  EXPECT_EQ(sem::keptLevels(record, 0.01, x), 3u);
}

TEST(VarianceRecord, RefusesTablesThatDoNotFit) {
  const level_tables two{arma::mat(two_level_ids)};
  EXPECT_THROW(record_of(arma::vec(12, arma::fill::ones), 2, two), error_debug);
  EXPECT_THROW(record_of(arma::vec(5, arma::fill::ones), 0, two), error_debug);
}

// Shares of the three-level record {within, level 2, level 3} below.
struct screening_case {
  const char* what;
  std::vector<double> record;
  double cutoff;
  data::center centering;
  bool cluster_means;
  unsigned kept;
};

TEST(KeptLevels, DropsSmallSharesUnlessCentredOrWithClusterMeans) {
  // Total 10: level 2 has share 0.3, level 3 share 0.002 (half of 0.004).
  const std::vector<double> small_top = {6.98, 3.0, 0.02};
  const std::vector<double> small_middle = {9.97, 0.01, 0.02};  // shares 0.001 and 0.002
  const std::vector<screening_case> cases = {
      {"a large share keeps every level", {5.0, 3.0, 2.0}, 0.01, data::center_none, false, 3},
      {"half the cutoff drops the top", small_top, 0.004, data::center_none, false, 2},
      {"half the cutoff drops the middle and the top", small_middle, 0.004, data::center_none,
       false, 1},
      {"cluster means keep small shares", small_middle, 0.004, data::center_none, true, 3},
      {"group-mean centring keeps small shares", small_middle, 0.004, data::center_group, false,
       3},
      {"grand-mean centring does not", small_middle, 0.004, data::center_grand, false, 1},
      {"group-mean centring keeps a negative share", {6.0, -0.5, 0.01}, 0.01,
       data::center_group, false, 3},
      {"a negative share is dropped otherwise", {6.0, -0.5, 4.0}, 0.01, data::center_none, false,
       1},
      {"a share of exactly 0 is dropped even with cluster means", {6.0, 0.0, 4.0}, 0.01,
       data::center_none, true, 1},
      {"a share at the cutoff is dropped", {9.0, 1.0}, 0.1, data::center_none, false, 1},
      {"a share above the cutoff is kept", {9.0, 1.0}, 0.0999, data::center_none, false, 2},
      {"an empty record keeps the own level", {}, 0.01, data::center_none, false, 1},
  };
  for (const auto& c : cases) {
    data::variable x(3, "x", 2, data::continuous);
    if (c.centering != data::center_none) x.setCentered(c.centering);
    if (c.cluster_means) x.setMean(7);
    EXPECT_EQ(sem::keptLevels(c.record, c.cutoff, x), c.kept) << c.what;
  }
}

TEST(KeptLevels, ShareOfExactlyZeroRefusesGroupMeanCentring) {
  // Between and within mean squares equal: clusters {-1, 1}, {0, 2}, {-2, 0}
  // give MS within 6 / 3 = 2 and MS between 2 x 2 / 2 = 2, all exact.
  const level_tables two(arma::mat(arma::vec{1, 1, 2, 2, 3, 3}));
  const std::vector<double> record = record_of({-1, 1, 0, 2, -2, 0}, 0, two);
  ASSERT_EQ(record.size(), 2u);
  ASSERT_EQ(record[1], 0.0);
  data::variable x(0, "xvar", 1, data::continuous);
  x.setCentered(1, data::center_group);
  try {
    sem::keptLevels(record, 0.01, x);
    FAIL() << "no error";
  } catch (const error_debug&) {
    FAIL() << "an internal error";
  } catch (const error& e) {
    EXPECT_EQ(std::string(e.what()),
              "ERROR: Cannot group mean center the variable \"xvar\".\n"
              "       The variable has no higher-level variability.\n");
  }
}

TEST(PredictorSets, ChooseColumnsByLevelComponentAndFixedness) {
  // Three levels. Columns: 0 a record-level covariate; 1 a fixed record-level
  // covariate; 2 a fixed level-2 covariate; 3 a record-level covariate
  // without a level-3 component; 4 a level-2 covariate; 5-7 the three dummy
  // codes of the nominal variable whose sets are built; 8 a record-level
  // column of an outcome, beyond the candidates.
  const arma::Col<int> column_levels = {0, 0, 1, 0, 1, 0, 0, 0, 0};
  const std::vector<unsigned> column_fixed = {0, 1, 1, 0, 0, 0, 0, 0, 0};
  std::vector<arma::Col<uword>> level_variance = {arma::Col<uword>(9, arma::fill::ones),
                                                  arma::Col<uword>(9, arma::fill::ones)};
  level_variance[1][3] = 0;

  const auto sets = sem::predictorSets(5, 3, 8, 3, column_levels, level_variance, column_fixed);
  ASSERT_EQ(sets.size(), 3u);
  EXPECT_TRUE(arma::all(sets[0] == arma::Col<uword>{0, 1, 3})) << sets[0].t();
  EXPECT_TRUE(arma::all(sets[1] == arma::Col<uword>{0, 2, 3, 4})) << sets[1].t();
  EXPECT_TRUE(arma::all(sets[2] == arma::Col<uword>{0, 4})) << sets[2].t();

  // Column 3 itself has no level-3 component: its top set is empty.
  const auto without_top = sem::predictorSets(3, 1, 8, 3, column_levels, level_variance,
                                              column_fixed);
  ASSERT_EQ(without_top.size(), 3u);
  EXPECT_TRUE(arma::all(without_top[1] == arma::Col<uword>{0, 2, 4, 5, 6, 7})) << without_top[1].t();
  EXPECT_TRUE(without_top[2].is_empty());

  // A level-2 variable has sets for levels 2 and 3 only.
  const auto level2 = sem::predictorSets(4, 1, 8, 3, column_levels, level_variance, column_fixed);
  ASSERT_EQ(level2.size(), 2u);
  EXPECT_TRUE(arma::all(level2[0] == arma::Col<uword>{0, 2, 3, 5, 6, 7})) << level2[0].t();

  // An outcome of the covariate side has no candidates.
  const auto outcome = sem::predictorSets(8, 1, 0, 3, column_levels, level_variance, column_fixed);
  ASSERT_EQ(outcome.size(), 3u);
  for (const auto& set : outcome) EXPECT_TRUE(set.is_empty());
}

TEST(OwnLevelValues, AverageLevelAfterLevelAndKeepMissingClustersMissing) {
  // Level-2 clusters of 3 rows, level-3 clusters of 2 level-2 clusters.
  const level_tables three(three_level_ids());
  arma::mat X(18, 2);
  X.col(0) = arma::regspace(0, 17);
  X.col(1).fill(1.0);
  X(4, 1) = arma::datum::nan;  // level-2 cluster 1, level-3 cluster 0

  const arma::mat level2 = sem::ownLevelValues(X, 1, three.unit_selectors);
  ASSERT_EQ(level2.n_rows, 6u);
  EXPECT_TRUE(arma::approx_equal(level2.col(0), arma::vec{1, 4, 7, 10, 13, 16}, "absdiff", 1e-12));
  EXPECT_TRUE(std::isnan(level2(1, 1)));
  EXPECT_EQ(level2(0, 1), 1.0);

  const arma::mat level3 = sem::ownLevelValues(X, 2, three.unit_selectors);
  ASSERT_EQ(level3.n_rows, 3u);
  EXPECT_TRUE(arma::approx_equal(level3.col(0), arma::vec{2.5, 8.5, 14.5}, "absdiff", 1e-12));
  EXPECT_TRUE(std::isnan(level3(0, 1)));
  EXPECT_EQ(level3(1, 1), 1.0);

  EXPECT_TRUE(arma::approx_equal(sem::ownLevelValues(X.col(0), 0, three.unit_selectors), X.col(0),
                                 "absdiff", 0.0));
}

TEST(FillStarts, ContinuousDrawsAroundTheObservedMeanInRowOrder) {
  arma::mat values(arma::vec{1.0, arma::datum::nan, 5.0, arma::datum::nan});
  Random rng(11, 0);
  Random copy = rng;
  const arma::Col<uword> missing = sem::fillStarts(values, data::continuous, rng);
  EXPECT_TRUE(arma::all(missing == arma::Col<uword>{1, 3}));
  const double first = 3.0 + copy.rnorm();
  const double second = 3.0 + copy.rnorm();
  EXPECT_EQ(values(1, 0), first);
  EXPECT_EQ(values(3, 0), second);
  EXPECT_EQ(values(0, 0), 1.0);
  EXPECT_EQ(values(2, 0), 5.0);
  EXPECT_EQ(rng.rnorm(), copy.rnorm()) << "exactly one draw per missing row";
}

TEST(FillStarts, OtherTypesStartAtZeroInEveryColumnWithoutDrawing) {
  for (const data::type type : {data::ordinal, data::nominal, data::latent}) {
    arma::mat values = {{1, 0, 0}, {arma::datum::nan, arma::datum::nan, arma::datum::nan}};
    Random rng(11, 0);
    Random copy = rng;
    const arma::Col<uword> missing = sem::fillStarts(values, type, rng);
    EXPECT_TRUE(arma::all(missing == arma::Col<uword>{1})) << type;
    EXPECT_TRUE(arma::all(values.row(1) == 0.0)) << type;
    EXPECT_EQ(rng.rnorm(), copy.rnorm()) << type;
  }
}

}  // namespace
}  // namespace velto
