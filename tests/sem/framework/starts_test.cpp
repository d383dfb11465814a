#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "model/fixtures.hpp"
#include "model/model.hpp"
#include "model/model_list_test_support.hpp"
#include "sem/framework/cluster_fixtures.hpp"
#include "sem/framework/starts.hpp"
#include "sem/framework/starts_anova.hpp"

namespace velto {
namespace {

using model_test::variables;
using sem_test::level_tables;

const double nan = arma::datum::nan;

/// A data matrix for the list: every column missing but the outcome's.
arma::Mat<double> data_with(const variables& v, const std::string& outcome,
                            const std::vector<double>& values) {
  arma::Mat<double> data(values.size(), v.next_column);
  data.fill(nan);
  data.col(v[outcome]->index) = arma::Col<double>(values);
  return data;
}

std::vector<double> starts_of(variables& v, const std::string& statement,
                              const std::vector<double>& values, const level_tables& tables,
                              int level_index, double shift = 0.0, double scale = 1.0) {
  const Model model(statement, v.list, &v.defines);
  const std::string outcome = model.outcomes.front().variable->name;
  const arma::Col<double> s = sem::sem::generateStarts(
      model, data_with(v, outcome, values), tables.view(level_index), shift, scale);
  return arma::conv_to<std::vector<double>>::from(s);
}

std::vector<double> single_level_starts(const std::string& statement,
                                        const std::vector<double>& values, double shift = 0.0,
                                        double scale = 1.0, variables v = model_test::single_level()) {
  const level_tables tables(arma::Mat<double>(values.size(), 0));
  return starts_of(v, statement, values, tables, 0, shift, scale);
}

void expect_starts(const std::vector<double>& actual, const std::vector<double>& expected,
                   const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what << ": " << ::testing::PrintToString(actual);
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_NEAR(actual[k], expected[k], 1e-12 * (1.0 + std::abs(expected[k])))
        << what << ", entry " << k;
  }
}

// Continuous outcomes of one level, with and without dispersion: the variance
// list is s var(y) after filling the missing rows with the mean, the residual
// takes a second factor s, and the intercept moves by a standard errors.
TEST(GenerateStarts, SingleLevelContinuousOutcomes) {
  const std::vector<double> y = {1, 2, 3, nan};
  struct row {
    const char* statement;
    double shift, scale;
    std::vector<double> expected;
  };
  const double se = std::sqrt((2.0 / 3.0) / 4.0);  // mean filled: var (1,2,3,2) = 2/3
  const std::vector<row> rows = {
      {"y ~ x", 0, 1, {2.0 / 3.0, 2.0, 0.0}},
      {"y ~ x", 0, 2, {8.0 / 3.0, 2.0, 0.0}},
      {"y ~ x", 1.5, 1, {2.0 / 3.0, 2.0 + 1.5 * se, 0.0}},
      {"y ~ x", 1.5, 2, {8.0 / 3.0, 2.0 + 1.5 * std::sqrt(4.0 / 3.0 / 4.0), 0.0}},
      // Fixed values stay, start values move with the intercept.
      {"y ~ x@0.5", 3, 2, {8.0 / 3.0, 2.0 + 3 * std::sqrt(4.0 / 3.0 / 4.0), 0.5}},
      {"y ~ 1%7 x%-2", 1.5, 1, {2.0 / 3.0, 7.0 + 1.5 * se, -2.0 + 1.5 * se}},
      {"y ~ x*z", 0, 1, {2.0 / 3.0, 2.0, 0.0}},
  };
  for (const row& r : rows) {
    expect_starts(single_level_starts(r.statement, y, r.shift, r.scale), r.expected,
                  std::string(r.statement) + " a=" + std::to_string(r.shift) +
                      " s=" + std::to_string(r.scale));
  }
}

TEST(GenerateStarts, ResidualVarianceParameterWins) {
  variables v = model_test::single_level();
  const level_tables tables(arma::Mat<double>(4, 0));
  Model fixed("y ~ 1", v.list, &v.defines);
  fixed.residualVariance = model::parameter(0.25);
  Model started("y ~ 1", v.list, &v.defines);
  started.residualVariance.setStart(3.0);
  const arma::Mat<double> data = data_with(v, "y", {1, 2, 3, nan});
  expect_starts(arma::conv_to<std::vector<double>>::from(
                    sem::sem::generateStarts(fixed, data, tables.view(0), 0.0, 2.0)),
                {0.25, 2.0}, "fixed residual variance");
  expect_starts(arma::conv_to<std::vector<double>>::from(
                    sem::sem::generateStarts(started, data, tables.view(0), 0.0, 2.0)),
                {6.0, 2.0}, "residual variance with a start value");
}

TEST(GenerateStarts, TransformedOutcomeStartsOnItsOwnScale) {
  const std::vector<double> y = {1, std::exp(2.0), std::exp(4.0), nan};
  // log y = (0, 2, 4): mean 2, filled (0, 2, 4, 2), variance 8/3.
  expect_starts(single_level_starts("log(y) ~ 1", y), {8.0 / 3.0, 2.0}, "log(y)");
  // The Yeo-Johnson lambda starts at 1, where the transformation is the identity.
  const std::vector<double> plain = {1, 2, 3, nan};
  expect_starts(single_level_starts("yjt(y) ~ 1", plain), {2.0 / 3.0, 2.0}, "yjt(y)");
}

// The two-level case of the nested analysis: one-way ANOVA components.
TEST(GenerateStarts, TwoLevelOutcomeGetsTheOneWayAnovaComponents) {
  variables v = model_test::two_level();
  const level_tables tables(arma::Mat<double>({1, 1, 2, 2}).t());
  // MS_0 = 4 / 2 = 2, MS_1 = 2 (4 + 4) / 1 = 16, D_1 = (16 - 2) / 2 = 7.
  expect_starts(starts_of(v, "y ~ 1 | 1", {1, 3, 5, 7}, tables, 1), {7.0, 2.0, 4.0}, "y ~ 1 | 1");
  // Random slopes start at 1, or at s times their start value, with zero
  // covariances.
  expect_starts(starts_of(v, "y ~ 1 | 1 x z%0.5", {1, 3, 5, 7}, tables, 1, 0.0, 2.0),
                {14.0, 0.0, 1.0, 0.0, 0.0, 1.0, 2.0 * 2.0 * 2.0, 4.0}, "y ~ 1 | 1 x z%0.5");
  expect_starts(starts_of(v, "y ~ x | x", {1, 3, 5, 7}, tables, 1), {7.0, 0.0, 1.0, 2.0, 4.0, 0.0},
                "y ~ x | x");
}

// Non-positive and non-finite list entries are replaced by the mean of the
// finite ones; without a positive sum the starts cannot be made.
TEST(GenerateStarts, VarianceListIsMadePositive) {
  struct row {
    const char* what;
    std::vector<double> ids, y;
    std::vector<double> expected;  // y ~ 1 | 1: random intercept, residual, intercept
  };
  const std::vector<row> rows = {
      // Equal cluster means: MS_1 = 0, D_1 = -1, MS_0 = 2: (-1, 2) -> (0.5, 0.5).
      {"no between-cluster variance", {1, 1, 2, 2}, {1, 3, 1, 3}, {0.5, 0.5, 2.0}},
      // One cluster: MS_1 = 0/0, so D_1 is NaN; MS_0 = 20/3 stays.
      {"one top cluster", {1, 1, 1, 1}, {1, 3, 5, 7}, {20.0 / 3.0, 20.0 / 3.0, 4.0}},
  };
  for (const row& r : rows) {
    variables v = model_test::two_level();
    const level_tables tables{arma::Mat<double>(arma::Col<double>(r.ids))};
    expect_starts(starts_of(v, "y ~ 1 | 1", r.y, tables, 1), r.expected, r.what);
  }

  // An outcome whose observed values are all equal has nothing to start
  // from: the user is told which variable, at one level and at two.
  const std::string all_equal =
      "ERROR: Unable to compute starting values for the model of 'y'.\n"
      "       Its observed values are all equal.\n"
      "       Remove the variable from the model or use one whose values vary.";
  EXPECT_EQ(model_test::thrown([] { single_level_starts("y ~ 1", {5, 5, nan, 5}); }), all_equal);
  EXPECT_EQ(model_test::thrown([] {
              variables v = model_test::two_level();
              const level_tables tables(arma::Mat<double>({1, 1, 2, 2}).t());
              starts_of(v, "y ~ 1 | 1", {5, nan, 5, 5}, tables, 1);
            }),
            all_equal);
  // One unit per cluster: MS_0 and D_1 are both NaN, yet the values differ.
  EXPECT_EQ(model_test::thrown([] {
              variables v = model_test::two_level();
              const level_tables tables(arma::Mat<double>({1, 2, 3}).t());
              starts_of(v, "y ~ 1 | 1", {1, 2, 4}, tables, 1);
            }),
            "internal error: Starting value produced negative variance.");
}

// The rule itself, as the covariate models call it on their variance records.
TEST(MakePositive, ReplacesEveryEntryByTheMeanOfTheFiniteOnesOnlyWhenOneIsUnusable) {
  const double inf = std::numeric_limits<double>::infinity();
  struct row {
    std::vector<double> list, expected;
  };
  for (const row& r : std::vector<row>{{{2.0, 0.5, 1.0}, {2.0, 0.5, 1.0}},
                                       {{2.0, -0.5, 1.0}, {2.5 / 3, 2.5 / 3, 2.5 / 3}},
                                       {{2.0, nan, 1.0}, {1.5, 1.5, 1.5}},
                                       {{inf, 1.0}, {1.0, 1.0}},
                                       {{0.0, 3.0}, {1.5, 1.5}}}) {
    std::vector<double> list = r.list;
    sem::sem::make_positive(list);
    ASSERT_EQ(list.size(), r.expected.size());
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_DOUBLE_EQ(list[i], r.expected[i]) << i;
  }
  for (const std::vector<double>& hopeless :
       std::vector<std::vector<double>>{{-1.0, 0.5}, {nan, inf}, {0.0, nan}}) {
    std::vector<double> list = hopeless;
    EXPECT_EQ(model_test::thrown([&] { sem::sem::make_positive(list); }),
              "internal error: Starting value produced negative variance.");
  }
}

// Balanced three-level data: 3 level-3 clusters of 3 level-2 clusters of 4
// rows. Reference values: R, summary(aov(y ~ factor(f3)/factor(f2))) with
// f3 = rep(1:3, each = 12), f2 = rep(1:9, each = 4).
const std::vector<double> three_level_y = {
    -2.0, 0.4,  -0.5, -2.9, 3.3, 3.1, 2.1, 3.8, -1.4, -0.1, 0.1, 1.7,
    -2.6, -0.2, -0.7, -0.7, 0.7, 0.1, -0.8, 0.0, 1.2,  0.3,  0.3, 1.6,
    3.6,  3.2,  3.3,  2.8,  3.6, 7.0, 5.2, 4.6, 1.7,  2.6,  2.5, 2.9};
const double ms_level3 = 45.03;               // factor(f3)
const double ms_level2 = 10.2683333333333;    // factor(f3):factor(f2)
const double ms_within = 0.962222222222222;   // Residuals

TEST(GenerateStarts, ThreeLevelMeanSquaresMatchNestedAnova) {
  const level_tables tables(sem_test::balanced_ids({4, 3}, 3));
  const arma::Col<double> y(three_level_y);
  const sem::sem::level_anova anova =
      sem::sem::decomposeVariance(y, arma::mean(y), tables.view(2), 2);
  ASSERT_EQ(anova.mean_squares.size(), 3u);
  EXPECT_NEAR(anova.mean_squares[0], ms_within, 1e-12);
  EXPECT_NEAR(anova.mean_squares[1], ms_level2, 1e-12);
  EXPECT_NEAR(anova.mean_squares[2], ms_level3, 1e-12);
  // Expected mean squares: s2 + 4 t2 + 12 u2 at level 3, s2 + 4 t2 at level 2.
  ASSERT_EQ(anova.components.size(), 2u);
  EXPECT_NEAR(anova.components[0], (ms_level2 - ms_within) / 4, 1e-12);
  EXPECT_NEAR(anova.components[1], (ms_level3 - ms_level2) / 12, 1e-12);
}

TEST(GenerateStarts, ThreeLevelOutcomeStartsFromTheNestedComponents) {
  variables v = model_test::three_level();
  const level_tables tables(sem_test::balanced_ids({4, 3}, 3));
  const double level2 = (ms_level2 - ms_within) / 4;
  const double level3 = (ms_level3 - ms_level2) / 12;
  const double mean = arma::mean(arma::Col<double>(three_level_y));
  expect_starts(starts_of(v, "y ~ 1 | 1", three_level_y, tables, 2, 0.0, 2.0),
                {2 * level2, 2 * level3, 4 * ms_within, mean}, "y ~ 1 | 1");
  // Each block reads its own level: an intercept only at level 2 and a slope
  // only at level 3 give the level-2 component and 1.
  expect_starts(starts_of(v, "y ~ 1 | 1[L2] z[L3]", three_level_y, tables, 2),
                {level2, 1.0, ms_within, mean}, "y ~ 1 | 1[L2] z[L3]");
  expect_starts(starts_of(v, "y ~ 1 | 1[L3] z[L2]", three_level_y, tables, 2),
                {1.0, level3, ms_within, mean}, "y ~ 1 | 1[L3] z[L2]");
}

// A level-2 outcome of a three-level design: its units are the level-2
// clusters, however many rows each has. Reference: R, summary(aov(w ~
// factor(g3))) over the nine unit values with g3 = rep(1:3, each = 3).
TEST(GenerateStarts, LevelTwoOutcomeOfThreeLevelsDecomposesItsUnitValues) {
  const std::vector<double> w = {-2.8, -1.3, -2.2, 0.8, 1.6, 0.1, -0.1, 0.7, 0.2};
  const std::vector<unsigned> rows_per_unit = {1, 2, 3, 1, 2, 3, 1, 2, 3};
  const double ms_between = 7.26333333333333;
  const double ms_units = 0.432222222222222;
  std::vector<double> values;
  arma::Mat<double> ids(18, 2);
  arma::uword row = 0;
  double row_sum = 0.0;
  for (std::size_t u = 0; u < w.size(); ++u) {
    for (unsigned k = 0; k < rows_per_unit[u]; ++k, ++row) {
      values.push_back(w[u]);
      ids(row, 0) = static_cast<double>(u + 1);
      ids(row, 1) = static_cast<double>(u / 3 + 1);
      row_sum += w[u];
    }
  }
  variables v = model_test::three_level();
  const level_tables tables(ids);
  expect_starts(starts_of(v, "w2 ~ 1 | 1", values, tables, 1),
                {(ms_between - ms_units) / 3, ms_units, row_sum / 18}, "w2 ~ 1 | 1");
  // The shift's standard error counts units, not rows.
  expect_starts(starts_of(v, "w2 ~ 1", values, tables, 1, 2.0),
                {(ms_between - ms_units) / 3, ms_units, row_sum / 18 + 2.0 * std::sqrt(ms_units / 9)},
                "w2 ~ 1");
}

// A count model's dispersion starts at its moment estimate (times s) and
// its intercept on the log scale of the rate, log(mean) + log(alpha), alpha
// the dispersion's start: the expected count at the start is the mean count,
// however large. A shift moves the intercept by a log-scale standard error.
TEST(GenerateStarts, CountDispersionAndLogScaleIntercept) {
  variables v = model_test::single_level();
  v.add("n", 0, data::count);
  struct row {
    const char* what;
    std::vector<double> counts;
    double shift, dispersion, mean;
  };
  const std::vector<row> rows = {
      {"overdispersed", {0, 0, 6, nan}, 0, 1.0 / (4.0 / (12.0 - 2.0)), 2.0},
      {"underdispersed", {1, 2, 3, nan}, 0, 0.01, 2.0},  // 1 / (4 / (1 - 2)) < 0
      {"all zero", {0, 0, 0, nan}, 0, 0.01, 0.5 / 3},    // 0 / 0; half a count
      {"large counts", {900, 1000, 1100, nan}, 0, (10000.0 - 1000.0) / 1e6, 1000.0},
      {"shifted", {0, 0, 6, nan}, 1.5, 2.5, 2.0},
  };
  for (const row& r : rows) {
    const double alpha = 2.0 * r.dispersion;  // scale 2
    const double se = std::sqrt((1.0 / r.mean + r.dispersion) / 4.0);
    expect_starts(single_level_starts("n ~ 1", r.counts, r.shift, 2.0, v),
                  {alpha, std::log(r.mean) + std::log(alpha) + r.shift * se}, r.what);
  }
}

TEST(GenerateStarts, OrdinalThresholdsFromCategoryProportions) {
  const double q75 = 0.674489750196082;  // the 0.75 quantile of N(0, 1)
  expect_starts(single_level_starts("o3 ~ x", {1, 1, 2, 3, nan}), {1.0, 0.0, 0.0, 0.0, q75},
                "o3 ~ x");
  // Uneven first category: the thresholds shift so the first is 0 and the
  // intercept takes e - tau_0; a shift moves it by a / sqrt(units).
  const double tau0 = -0.674489750196082;  // Phi^-1(0.25)
  expect_starts(single_level_starts("o3 ~ 1", {1, 2, 2, 3}, 2.0),
                {1.0, 2.0 / 2.0 - tau0, 0.0, -2.0 * tau0}, "o3 ~ 1, shifted");
  // A start value keeps the intercept.
  expect_starts(single_level_starts("o3 ~ 1%0.3", {1, 2, 2, 3}), {1.0, 0.3, 0.0, -2.0 * tau0},
                "o3 ~ 1%0.3");
}

TEST(GenerateStarts, MissingnessIndicatorStartsAtTheProbitOfTheMissingShare) {
  // One row of four missing: Phi^-1(0.25).
  expect_starts(single_level_starts("y.missing ~ x", {1, nan, 3, 4}, 0.0, 2.0),
                {2.0, -0.674489750196082, 0.0}, "y.missing ~ x");
}

TEST(GenerateStarts, VarianceModelStartsAtTheLogVariance) {
  // Observed variance 4 (values 1, 3, 5 around 3).
  const std::vector<double> y = {1, 3, 5, nan};
  expect_starts(single_level_starts("var(y) ~ x", y, 1.5, 2.0),
                {std::log(4.0) + 1.5 * std::sqrt(8.0 / 4.0), 0.0}, "var(y) ~ x");
  // Random terms of a variance model at two levels: the list has one entry,
  // so the second level starts at 1.
  variables v = model_test::three_level();
  Model model("var(y) ~ 1", v.list, &v.defines);
  model.random.push_back(model.fixed.front());
  const level_tables tables(sem_test::balanced_ids({2, 1}, 2));
  const arma::Col<double> s = sem::sem::generateStarts(
      model, data_with(v, "y", {1, 3, 5, nan}), tables.view(2), 0.0, 1.0);
  expect_starts(arma::conv_to<std::vector<double>>::from(s), {4.0, 1.0, std::log(4.0)},
                "var(y) ~ 1 with random intercepts");
}

TEST(GenerateStarts, RefusesOutcomesWithoutUsableObservations) {
  const std::string head = "ERROR: Unable to compute starting values for the model of '";
  struct row {
    const char* statement;
    std::vector<double> values;
    std::string text;
  };
  const std::string both = "The variable must be missing on some rows and observed on others.";
  const std::vector<row> rows = {
      {"y ~ x", {nan, nan}, head + "y'.\n       The variable has no observed values."},
      {"var(y) ~ x", {nan, nan}, head + "y'.\n       The variable has no observed values."},
      {"o3 ~ x", {2, nan, 2}, head + "o3'.\n       The variable has only one observed category."},
      {"y.missing ~ x", {1, 2}, head + "y'.\n       " + both},
      {"y.missing ~ x", {nan, nan}, head + "y'.\n       " + both},
  };
  for (const row& r : rows) {
    try {
      single_level_starts(r.statement, r.values);
      ADD_FAILURE() << r.statement << " was accepted";
    } catch (const error_debug& e) {
      ADD_FAILURE() << r.statement << ": internal error " << e.what();
    } catch (const error& e) {
      EXPECT_EQ(std::string(e.what()), r.text) << r.statement;
    }
  }
}

}  // namespace
}  // namespace velto
