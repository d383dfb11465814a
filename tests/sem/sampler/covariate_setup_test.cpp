#include <gtest/gtest.h>

#include <armadillo>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/random.hpp"
#include "core/variable.hpp"
#include "sem/framework/cluster_fixtures.hpp"
#include "sem/models/covariate/one_var_nominal.hpp"
#include "core/variable_list.hpp"
#include "sem/models/covariate/one_var_ordinal.hpp"
#include "sem/sampler/covariate_fakes.hpp"
#include "sem/sampler/covariate_setup.hpp"
#include "sem/sampler/mcmc.hpp"
#include "sem/sampler/prior_units.hpp"

namespace velto {
namespace {

using arma::uword;
using sem_test::level_tables;

std::vector<double> record_of(const arma::vec& x, unsigned own_level, const level_tables& lt) {
  return sem::varianceRecord(x, own_level, lt.row_selectors, lt.parent_index, lt.cluster_counts);
}

// The text of the user error that `action` throws; "" when it throws none or
// an internal error.
template <class F>
std::string user_error_text(F&& action) {
  try {
    action();
  } catch (const error_debug&) {
    return "";
  } catch (const error& e) {
    return e.what();
  }
  return "";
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
  EXPECT_EQ(user_error_text([&] { sem::keptLevels(record, 0.01, x); }),
            "ERROR: Cannot group mean center the variable \"xvar\".\n"
            "       The variable has no higher-level variability.\n");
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

// ---- the set-up inside the sampler ------------------------------------------

using var_ptr = std::shared_ptr<data::variable>;
const double NA = arma::datum::nan;

var_ptr add(VariableList& list, unsigned index, const char* name, unsigned level,
            data::type type, data::usage role) {
  auto v = std::make_shared<data::variable>(index, name, level, type);
  v->role = role;
  list.variables.push_back(v);
  return v;
}

// Two levels, clusters of three rows. Columns: 0 identifier, 1 outcome y with
// a cluster-mean column (11), 2 covariate x1, 3 nominal g with dummy codes in
// 7-9, 4 level-2 covariate w, 5 fixed covariate f, 6 the intercept, 10
// covariate x2. Covariate side: x1 (column 0), g (1-3), w (4), f (5), x2
// (6), y (7).
struct two_level_run {
  VariableList list;
  arma::mat data;
  var_ptr y, x1, g, w, f, x2;

  two_level_run() {
    add(list, 0, "id", 0, data::identifier, data::usage_none);
    y = add(list, 1, "y", 1, data::continuous, data::usage_outcome);
    y->setMean(11);
    x1 = add(list, 2, "x1", 1, data::continuous, data::usage_covariate);
    g = add(list, 3, "g", 1, data::nominal, data::usage_covariate);
    g->values = {1, 2, 3, 4};
    w = add(list, 4, "w", 0, data::continuous, data::usage_covariate);
    f = add(list, 5, "f", 1, data::continuous, data::usage_covariate);
    f->fixed(true);
    add(list, 6, "1", 1, data::intercept, data::usage_constant);
    for (unsigned d = 0; d < 3; ++d)
      g->setDummy(add(list, 7 + d, ("g" + std::to_string(d + 2)).c_str(), 1, data::dummy_code,
                      data::usage_covariate));
    x2 = add(list, 10, "x2", 1, data::continuous, data::usage_covariate);

    const arma::vec ids = {10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40};
    const arma::vec gv = {1, 2, 3, 4, 1, NA, 2, 3, 4, 1, 2, 3};
    data.set_size(12, 12);
    data.col(0) = ids;
    data.col(1) = arma::vec{NA, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    data.col(2) = arma::vec{1, NA, 2, 5, 6, 7, 9, NA, 11, 3, 4, 2};
    data.col(3) = gv;
    data.col(4) = arma::vec{2, 2, 2, 4, 4, 4, NA, NA, NA, 8, 8, 8};
    data.col(5) = arma::regspace(1, 12);
    data.col(6).ones();
    for (unsigned d = 0; d < 3; ++d) {
      for (uword r = 0; r < 12; ++r)
        data(r, 7 + d) = std::isnan(gv[r]) ? NA : (gv[r] == d + 2 ? 1.0 : 0.0);
    }
    data.col(10) = arma::vec{3, 1, 4, 1, NA, 9, 2, 6, 5, 3, 5, 8};
    data.col(11).fill(NA);
  }
};

bool same_columns(const arma::Col<uword>& a, const arma::Col<uword>& b) {
  return a.n_elem == b.n_elem && arma::all(a == b);
}

TEST(CovariateSetup, HandsEveryModelItsFifteenArguments) {
  const two_level_run run;
  sem_test::RecordingCovariateFactory factory;
  // A negative cutoff keeps every level, so the predictor sets are known.
  const sem::Mcmc mcmc(run.list, run.data, Random(7, 0), 2, -1.0);

  // f is fixed: x1, g, w, x2 and the outcome y get models.
  ASSERT_EQ(factory.calls.size(), 5u);
  ASSERT_EQ(mcmc.covariate_models.size(), 5u);
  const level_tables tables(arma::mat(run.data.col(0)));
  struct expected_call {
    const char* name;
    arma::Col<uword> columns;
    arma::Col<uword> data_columns;
    int kind;
    arma::Col<uword> missing;
    std::vector<arma::Col<uword>> predictors;
    arma::uword value_rows;
  };
  const std::vector<expected_call> expected = {
      {"x1", {0}, {2}, 0, {1, 7}, {{1, 2, 3, 5, 6}, {1, 2, 3, 4, 6}}, 12},
      {"g", {1, 2, 3}, {7, 8, 9}, 3 + 3, {5}, {{0, 5, 6}, {0, 4, 6}}, 12},
      {"w", {4}, {4}, 0, {2}, {{0, 1, 2, 3, 6}}, 4},
      {"x2", {6}, {10}, 0, {4}, {{0, 1, 2, 3, 5}, {0, 1, 2, 3, 4}}, 12},
      {"y", {7}, {1}, 0, {}, {{}, {}}, 12},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const sem::covariate_arguments& a = factory.calls[i];
    const expected_call& e = expected[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(a.values.n_rows, e.value_rows);
    EXPECT_EQ(a.values.n_cols, e.columns.n_elem);
    EXPECT_TRUE(same_columns(a.missing, e.missing)) << a.missing.t();
    EXPECT_TRUE(same_columns(a.columns, e.columns)) << a.columns.t();
    ASSERT_EQ(a.predictors.size(), e.predictors.size());
    for (std::size_t u = 0; u < e.predictors.size(); ++u)
      EXPECT_TRUE(same_columns(a.predictors[u], e.predictors[u])) << "level " << u << ": "
                                                                  << a.predictors[u].t();
    EXPECT_EQ(a.rng.get(), mcmc.rng.get());
    EXPECT_EQ(a.levels, &mcmc.levels);
    EXPECT_EQ(a.kind, e.kind);
    EXPECT_TRUE(same_columns(a.data_columns, e.data_columns)) << a.data_columns.t();
    EXPECT_EQ(a.covariate_prior, 2);
    EXPECT_EQ(a.name, e.name);
    const bool record_level = e.value_rows == 12;
    EXPECT_EQ(a.no_variance, std::vector<bool>(record_level ? 2 : 1, false));
    if (record_level) {
      ASSERT_EQ(a.cluster_counts.size(), 1u);
      EXPECT_EQ(a.cluster_counts[0], &(*mcmc.cluster_counts)[0]);
      ASSERT_EQ(a.parent_index.size(), 1u);
      EXPECT_EQ(a.parent_index[0], &(*mcmc.parent_index)[0]);
      ASSERT_EQ(a.unit_selectors.size(), 1u);
      EXPECT_EQ(a.unit_selectors[0], &(*mcmc.unit_selectors)[0]);
      ASSERT_EQ(a.row_cluster.size(), 2u);
      EXPECT_EQ(a.row_cluster[0], &(*mcmc.row_cluster)[0]);
      EXPECT_EQ(a.row_cluster[1], &(*mcmc.row_cluster)[1]);
      // The record of the variable's first column, over its values at the
      // data rows (the outcome's own column).
      const arma::vec x = run.data.col(e.data_columns[0]);
      expect_record(a.variance_record, record_of(x, 0, tables), e.name);
    } else {
      EXPECT_TRUE(a.cluster_counts.empty());
      EXPECT_TRUE(a.parent_index.empty());
      EXPECT_TRUE(a.unit_selectors.empty());
      ASSERT_EQ(a.row_cluster.size(), 1u);
      EXPECT_EQ(a.row_cluster[0], &(*mcmc.row_cluster)[1]);
      EXPECT_TRUE(a.variance_record.empty());
    }
  }
  // The nominal variable's dummy codes start at 0 where it is missing.
  EXPECT_TRUE(arma::all(factory.calls[1].values.row(5) == 0.0));
  EXPECT_TRUE(arma::approx_equal(factory.calls[1].values.rows(0, 4), run.data(arma::span(0, 4), arma::span(7, 9)), "absdiff", 0.0));
}

TEST(CovariateSetup, StartingValuesDrawTheGeneratorInCovariateSideOrder) {
  const two_level_run run;
  sem_test::RecordingCovariateFactory factory;
  const Random given(7, 3);
  Random copy = given;
  const sem::Mcmc mcmc(run.list, run.data, given, 1, -1.0);
  ASSERT_EQ(factory.calls.size(), 5u);

  // x1: observed mean 50 / 10; w: 14 / 3 over its clusters; x2: 47 / 11;
  // the outcome y: 77 / 11. g is nominal and draws nothing.
  const double x1_1 = 5.0 + copy.rnorm();
  const double x1_7 = 5.0 + copy.rnorm();
  const double w_2 = 14.0 / 3.0 + copy.rnorm();
  const double x2_4 = 47.0 / 11.0 + copy.rnorm();
  const double y_0 = 7.0 + copy.rnorm();
  EXPECT_DOUBLE_EQ(factory.calls[0].values(1, 0), x1_1);
  EXPECT_DOUBLE_EQ(factory.calls[0].values(7, 0), x1_7);
  EXPECT_DOUBLE_EQ(factory.calls[2].values(2, 0), w_2);
  EXPECT_DOUBLE_EQ(factory.calls[3].values(4, 0), x2_4);
  EXPECT_DOUBLE_EQ(factory.calls[4].values(0, 0), y_0);
  EXPECT_EQ(mcmc.rng->rnorm(), copy.rnorm()) << "the chain's generator goes on from there";

  // First imputations: the imputing models' data reach the working data;
  // the outcome's missing value is left to its outcome model.
  EXPECT_DOUBLE_EQ(mcmc.data(1, 2), x1_1);
  EXPECT_DOUBLE_EQ(mcmc.data(7, 2), x1_7);
  for (uword r = 6; r < 9; ++r) EXPECT_DOUBLE_EQ(mcmc.data(r, 4), w_2) << "row " << r;
  EXPECT_DOUBLE_EQ(mcmc.data(4, 10), x2_4);
  EXPECT_TRUE(arma::all(arma::vectorise(mcmc.data(arma::uvec{5}, arma::uvec{7, 8, 9})) == 0.0));
  EXPECT_TRUE(std::isnan(mcmc.data(0, 1)));
  EXPECT_DOUBLE_EQ(mcmc.data(0, 2), 1.0);
}

TEST(CovariateSetup, LevelComponentsHoldDeviationsAndFixedValuesAboutTheirMean) {
  const two_level_run run;
  sem_test::RecordingCovariateFactory factory;
  const sem::Mcmc mcmc(run.list, run.data, Random(7, 0), 1, -1.0);
  ASSERT_EQ(mcmc.level_components.size(), 2u);
  const arma::mat& rows = mcmc.level_components[0];
  const arma::mat& clusters = mcmc.level_components[1];
  ASSERT_EQ(rows.n_rows, 12u);
  ASSERT_EQ(clusters.n_rows, 4u);
  ASSERT_EQ(rows.n_cols, 8u);
  // The fake's deviation at relative level n is 100 (n + 1) + column.
  for (const uword c : {0u, 1u, 2u, 3u, 6u, 7u}) {
    EXPECT_TRUE(arma::all(rows.col(c) == 100.0 + c)) << "column " << c;
    EXPECT_TRUE(arma::all(clusters.col(c) == 200.0 + c)) << "column " << c;
  }
  // w lives at level 2: its own level is the fake's relative level 0.
  EXPECT_TRUE(arma::all(rows.col(4) == 0.0));
  EXPECT_TRUE(arma::all(clusters.col(4) == 104.0));
  // f is fixed: its values about their mean 6.5, at the record level only.
  EXPECT_TRUE(arma::approx_equal(rows.col(5), arma::regspace(1, 12) - 6.5, "absdiff", 1e-12));
  EXPECT_TRUE(arma::all(clusters.col(5) == 0.0));
}

TEST(CovariateSetup, FixedLevelTwoValuesAreReadAtEachClustersFirstRow) {
  two_level_run run;
  run.w->fixed(true);
  sem_test::RecordingCovariateFactory factory;
  run.data.col(4) = arma::vec{2, 2, 2, 4, 4, 4, 6, 6, 6, 12, 12, 12};
  const sem::Mcmc mcmc(run.list, run.data, Random(7, 0), 1, -1.0);
  EXPECT_EQ(factory.calls.size(), 4u);
  // Mean over the data rows, 6; level-2 column 4 at the first rows.
  EXPECT_TRUE(arma::approx_equal(mcmc.level_components[1].col(4), arma::vec{-4, -2, 0, 6},
                                 "absdiff", 1e-12));
  EXPECT_TRUE(arma::all(mcmc.level_components[0].col(4) == 0.0));
  // A fixed level-2 covariate predicts at level 2 only.
  EXPECT_TRUE(same_columns(factory.calls[0].predictors[0], {1, 2, 3, 5, 6}));
  EXPECT_TRUE(same_columns(factory.calls[0].predictors[1], {1, 2, 3, 4, 6}));
}

// Three levels: level-2 clusters of 3 rows in level-3 clusters of 2. The
// covariate x deviates by -1, 0, 1 within level-2 clusters (mean square 1);
// the level-2 means of the three level-3 clusters deviate by -/+ 0.5,
// -/+ 0.5 and -/+ `last_pair`, so with last_pair 0 the level-2 mean square is
// 3 x 1 / 3 = 1 as well and the level-2 component exactly 0.
struct three_level_run {
  VariableList list;
  arma::mat data;
  var_ptr x;

  explicit three_level_run(double last_pair = 0.0) {
    add(list, 0, "id2", 1, data::identifier, data::usage_none);
    add(list, 1, "id3", 0, data::identifier, data::usage_none);
    x = add(list, 2, "x", 2, data::continuous, data::usage_covariate);
    add(list, 3, "1", 2, data::intercept, data::usage_constant);
    data.set_size(18, 4);
    const arma::mat ids = three_level_ids();
    data.col(0) = ids.col(0);
    data.col(1) = ids.col(1);
    const arma::vec within = {-1, 0, 1};
    const arma::vec between = {-0.5, 0.5, -0.5, 0.5, -last_pair, last_pair};
    for (uword r = 0; r < 18; ++r)
      data(r, 2) = 4.0 * static_cast<double>(r / 6) + between[r / 3] + within[r % 3];
    data.col(3).ones();
  }
};

TEST(CovariateSetup, ScreeningClearsLevelsThroughTheSampler) {
  three_level_run run;
  const std::vector<double> record =
      record_of(run.data.col(2), 0, level_tables(run.data.cols(0, 1)));
  ASSERT_EQ(record.size(), 3u);
  ASSERT_EQ(record[1], 0.0);

  {  // A share of exactly 0 drops levels 2 and 3.
    sem_test::RecordingCovariateFactory factory;
    const sem::Mcmc mcmc(run.list, run.data, Random(1, 0), 1, 0.01);
    ASSERT_EQ(mcmc.level_variance.size(), 2u);
    EXPECT_EQ(mcmc.level_variance[0][0], 0u);
    EXPECT_EQ(mcmc.level_variance[1][0], 0u);
    ASSERT_EQ(factory.calls.size(), 1u);
    EXPECT_EQ(factory.calls[0].no_variance, (std::vector<bool>{false, true, true}));
    // The record level's own grouping is handed on; nothing above it.
    ASSERT_EQ(factory.calls[0].cluster_counts.size(), 1u);
    EXPECT_EQ(factory.calls[0].cluster_counts[0], &(*mcmc.cluster_counts)[0]);
    ASSERT_EQ(factory.calls[0].row_cluster.size(), 1u);
    EXPECT_EQ(factory.calls[0].row_cluster[0], &(*mcmc.row_cluster)[0]);
    EXPECT_EQ(factory.calls[0].predictors.size(), 3u);
    EXPECT_TRUE(arma::all(mcmc.level_components[1].col(0) == 0.0));
  }
  {  // Group-mean centred, the same column stops the construction.
    run.x->setCentered(data::center_group);
    sem_test::RecordingCovariateFactory factory;
    EXPECT_EQ(user_error_text([&] { sem::Mcmc(run.list, run.data, Random(1, 0), 1, 0.01); }),
              "ERROR: Cannot group mean center the variable \"x\".\n"
              "       The variable has no higher-level variability.\n");
  }
}

TEST(CovariateSetup, HalfTheCutoffDropsLevelsUnlessTheVariableHasClusterMeans) {
  three_level_run run(0.1);
  const std::vector<double> record =
      record_of(run.data.col(2), 0, level_tables(run.data.cols(0, 1)));
  const double share = record[1] / (record[0] + record[1] + record[2]);
  ASSERT_GT(share, 0.0);
  for (const bool means : {false, true}) {
    if (means) run.x->setMean(4);
    sem_test::RecordingCovariateFactory factory;
    const sem::Mcmc mcmc(run.list, run.data, Random(1, 0), 1, 2.0 * share);
    const uword kept = means ? 1u : 0u;
    EXPECT_EQ(mcmc.level_variance[0][0], kept) << "cluster means " << means;
    EXPECT_EQ(mcmc.level_variance[1][0], kept) << "cluster means " << means;
  }
}

TEST(CovariateSetup, SamplingWeightsRefuseModelledVariables) {
  two_level_run run;
  add(run.list, 12, "wt", 1, data::weight, data::usage_none);
  run.data.insert_cols(12, arma::vec(12, arma::fill::ones));
  sem_test::RecordingCovariateFactory factory;
  EXPECT_EQ(user_error_text([&] { sem::Mcmc(run.list, run.data, Random(7, 0), 1, 0.01); }),
            "ERROR: Unspecified predictor models are not supported with sampling weights.\n"
            "       Specify the models directly via the sequential approach\n"
            "       in the MODEL command. See the User Guide for example.");
  EXPECT_TRUE(factory.calls.empty());
}

// One modelled predictor x and the intercept, in `clusters` clusters of
// `rows_per_cluster` rows (one level when `clusters` is 0); a level-2 x when
// `level_two`. Continuous x: cluster means 0, 4, 8, ... and deviations -1, 0,
// 1 within; ordinal x: categories 0 0 1 | 1 1 2 | 2 2 2 ..., or 0 1 2 0 ...
// at one level.
struct one_predictor_run {
  VariableList list;
  arma::mat data;

  one_predictor_run(data::type type, unsigned clusters, unsigned rows_per_cluster,
                    bool level_two = false) {
    const bool two_levels = clusters > 0;
    const unsigned n = two_levels ? clusters * rows_per_cluster : rows_per_cluster;
    data.set_size(n, two_levels ? 3 : 2);
    unsigned column = 0;
    if (two_levels) {
      add(list, column, "id", 0, data::identifier, data::usage_none);
      for (uword i = 0; i < n; ++i) data(i, column) = static_cast<double>(i / rows_per_cluster);
      ++column;
    }
    const unsigned x_level = two_levels && !level_two ? 1 : 0;
    var_ptr x = add(list, column, "x", x_level, type, data::usage_covariate);
    if (type == data::ordinal) x->values = {0, 1, 2};
    for (uword i = 0; i < n; ++i) {
      const double cluster = two_levels ? static_cast<double>(i / rows_per_cluster) : 0.0;
      const double within = level_two ? 0.0 : static_cast<double>(i % 3) - 1.0;
      const double category = two_levels ? std::min(2.0, cluster + (i % 3 == 2 ? 1.0 : 0.0))
                                         : static_cast<double>(i % 3);
      data(i, column) = type == data::ordinal ? category : 4.0 * cluster + within;
    }
    ++column;
    add(list, column, "1", two_levels ? 1 : 0, data::intercept, data::usage_constant);
    data.col(column).ones();
  }
};

// A nominal predictor gets the multinomial-probit model over its dummy
// columns; a kind without a class is an internal fault.
TEST(CovariateSetup, TheDefaultFactoryBuildsTheNominalModelAndRefusesUnknownKinds) {
  two_level_run run;  // x1 fixed: the nominal g is the first model
  run.x1->fixed(true);
  sem_test::RecordingCovariateFactory recorder;
  const sem::Mcmc recorded(run.list, run.data, Random(7, 0), 1, 0.01);
  ASSERT_FALSE(recorder.calls.empty());
  sem::covariate_arguments args = recorder.calls[0];
  EXPECT_EQ(args.kind, 3 + 3);  // the data column of g, plus 3
  const std::unique_ptr<sem::Variable> model = sem::makeCovariateModel(args);
  const auto* nominal = dynamic_cast<const sem::OneVarNominal*>(model.get());
  ASSERT_NE(nominal, nullptr);
  EXPECT_EQ(nominal->columns.n_elem, 3u);
  EXPECT_TRUE(nominal->nominal);
  EXPECT_EQ(nominal->components[0]->scores.n_rows, args.values.n_rows);
  args.kind = 2;
  EXPECT_THROW(sem::makeCovariateModel(args), error_debug);
}

// An ordinal predictor gets the ordinal class, its categories from the data
// and the thresholds after the level parameters.
TEST(CovariateSetup, TheDefaultFactoryBuildsTheOrdinalModelForAnOrdinalPredictor) {
  const one_predictor_run ordinal(data::ordinal, 4, 3);
  sem::Mcmc sampler(ordinal.list, ordinal.data, Random(7, 0), 1, 0.01);
  ASSERT_EQ(sampler.covariate_models.size(), 1u);
  const auto* model = dynamic_cast<const sem::OneVarOrdinal*>(sampler.covariate_models[0].get());
  ASSERT_NE(model, nullptr);
  EXPECT_TRUE(arma::approx_equal(model->own().categories, arma::vec{0, 1, 2}, "absdiff", 0.0));
  EXPECT_EQ(model->numThresh(), 2u);
}

// OPTIONS xprior2 draws a level's variance from a gamma of shape (n - 2) / 2:
// the set-up's own arguments with 2 units at a level are refused, naming the
// level as the user counts it; 3 units pass.
TEST(CovariateSetup, TheSecondVariancePriorNeedsThreeUnitsAtEveryLevelWithAPart) {
  struct row {
    const char* what;
    data::type type;
    unsigned clusters;  ///< 0: one level
    unsigned rows_per_cluster;
    bool level_two;
    int prior;
    std::string refusal;  ///< "" when the arguments pass
  };
  const std::string advice =
      "'.\n       The prior xprior2 needs at least 3; use xprior1 or xprior3 in OPTIONS.";
  const std::string level1 = "ERROR: Too few level-1 units (2) for the model of the predictor 'x";
  const std::string level2 = "ERROR: Too few level-2 units (2) for the model of the predictor 'x";
  const std::vector<row> rows = {
      {"two data rows", data::continuous, 0, 2, false, 2, level1 + advice},
      {"three data rows", data::continuous, 0, 3, false, 2, ""},
      {"two data rows under xprior1", data::continuous, 0, 2, false, 1, ""},
      {"two data rows under xprior3", data::continuous, 0, 2, false, 3, ""},
      {"two clusters", data::continuous, 2, 3, false, 2, level2 + advice},
      {"three clusters", data::continuous, 3, 3, false, 2, ""},
      {"a level-2 variable in two clusters", data::continuous, 2, 3, true, 2, level2 + advice},
      {"a latent variable in two clusters", data::latent, 2, 3, false, 2, level2 + advice},
      // An ordinal variable's own level keeps its variance at 1.
      {"ordinal, two data rows", data::ordinal, 0, 2, false, 2, ""},
      {"ordinal, two clusters", data::ordinal, 2, 3, false, 2, level2 + advice},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const one_predictor_run run(r.type, r.clusters, r.rows_per_cluster, r.level_two);
    sem_test::RecordingCovariateFactory factory;
    const sem::Mcmc mcmc(run.list, run.data, Random(3, 0), r.prior, 0.01);
    ASSERT_EQ(factory.calls.size(), 1u);
    const sem::covariate_arguments& args = factory.calls[0];
    if (r.refusal.empty()) {
      EXPECT_NO_THROW(sem::checkPriorUnits(args));
      continue;
    }
    EXPECT_EQ(user_error_text([&] { sem::checkPriorUnits(args); }), r.refusal);
    // The factory refuses before it chooses a class.
    EXPECT_EQ(user_error_text([&] { sem::makeCovariateModel(args); }), r.refusal);
  }
}

// A nominal variable's parts above its own level draw a q x q covariance
// from an inverse Wishart of n - (q + 1) degrees of freedom under xprior2:
// they need 2q + 1 clusters; its own level draws no variance.
TEST(CovariateSetup, TheSecondVariancePriorNeedsTwiceTheCategoriesAndOneClustersForNominalParts) {
  const unsigned levels = 2;
  struct row {
    arma::uword q;
    unsigned clusters;
    std::string refusal;
  };
  const std::string advice = "; use xprior1 or xprior3 in OPTIONS.";
  for (const row& r : std::vector<row>{
           {2, 4, "ERROR: Too few level-2 units (4) for the model of the predictor 'g'.\n"
                  "       The prior xprior2 needs at least 5" + advice},
           {2, 5, ""},
           {3, 6, "ERROR: Too few level-2 units (6) for the model of the predictor 'g'.\n"
                  "       The prior xprior2 needs at least 7" + advice},
           {1, 3, ""}}) {
    SCOPED_TRACE(r.clusters);
    unsigned count = r.clusters;
    sem::covariate_arguments args;
    args.kind = 5;
    args.values.zeros(2, r.q);  // two data rows: the own level is not checked
    args.columns = arma::regspace<arma::Col<uword>>(0, r.q - 1);
    args.predictors.assign(2, arma::Col<uword>());
    args.levels = &levels;
    args.no_variance = {false, false};
    args.cluster_counts = {&count};
    args.covariate_prior = 2;
    args.name = "g";
    if (r.refusal.empty()) {
      EXPECT_NO_THROW(sem::checkPriorUnits(args));
    } else {
      EXPECT_EQ(user_error_text([&] { sem::checkPriorUnits(args); }), r.refusal);
    }
    args.covariate_prior = 1;
    EXPECT_NO_THROW(sem::checkPriorUnits(args));
  }
}

}  // namespace
}  // namespace velto
