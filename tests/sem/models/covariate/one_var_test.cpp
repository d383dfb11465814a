// The continuous covariate model: construction, read-outs, tuning, the debug
// print and the members it refuses.

#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/centering.hpp"
#include "core/error.hpp"
#include "sem/framework/estimator.hpp"
#include "sem/framework/fakes.hpp"
#include "sem/models/covariate/one_var.hpp"
#include "sem/models/covariate/one_var_fixtures.hpp"

namespace velto {
namespace {

using arma::uword;
using one_var_test::column;
using one_var_test::model_arguments;
using one_var_test::nested_levels;
using sem::OneVar;

// Shapes are compared before values, so a 7x1 result never matches a 1x7 one. The tolerance is an
// absolute difference, whatever the size of the entries.
bool same(const arma::Mat<double>& a, const arma::Mat<double>& b, double tolerance = 1e-12) {
  return a.n_rows == b.n_rows && a.n_cols == b.n_cols &&
         arma::approx_equal(a, b, "absdiff", tolerance);
}

// Each expected pair is (multiplier, kind). The zero counters checked below hold only for a model
// that has not drawn or been given counts yet, so call this straight after a build.
void expect_records(const OneVar& m, const std::vector<std::pair<double, int>>& expected) {
  // ASSERT_EQ returns from this helper alone: on a size mismatch the loop is skipped, which keeps
  // the indexing in range, but the calling test carries on.
  ASSERT_EQ(m.tune_records.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const sem::tune_obj& r = m.tune_records[i];
    EXPECT_EQ(r.multiplier, expected[i].first) << i;
    EXPECT_EQ(r.kind, expected[i].second) << i;
    EXPECT_EQ(r.accepted, 0u);
    EXPECT_EQ(r.total, 0u);
    EXPECT_EQ(r.upper, 0.55);
    EXPECT_EQ(r.lower, 0.45);
    EXPECT_EQ(r.target, 0.5);
  }
}

// Seven rows in four level-2 clusters of unequal size, in two level-3
// clusters: the means of means differ from the means of the rows.
nested_levels three_levels() { return nested_levels({{0, 0, 0, 1, 2, 2, 3}, {0, 0, 1, 1}}); }

// The variable takes one value per cluster, not per row. With 1, 2 and 6 the mean is 3 and the
// sample variance is (4 + 1 + 9) / 2 = 7, which the single part must start from.
TEST(OneVar, AVariableAtTheTopLevelHasOnePartAndTwoRecords) {
  nested_levels levels({{0, 0, 1, 1, 1, 2}});  // three clusters
  model_arguments a(levels, column({1.0, 2.0, 6.0}), 1);
  a.predictors = {arma::Col<uword>{4, 5}};
  const auto m = a.build(levels);

  EXPECT_EQ(m->own_level, 1u);
  EXPECT_EQ(m->levels_above, 0u);
  ASSERT_EQ(m->components.size(), 1u);
  // The sample variance, not a start variance.
  EXPECT_DOUBLE_EQ(m->components[0]->sigma2(), 7.0);
  // With no level above its own the variable gets no record of kind 4, just the own-level one and
  // the grand mean's.
  expect_records(*m, {{1.5, 0}, {1.5, 7}});
  EXPECT_TRUE(m->latent_sd.empty());
  EXPECT_TRUE(m->sdLatentMeans().empty());
  EXPECT_EQ(m->grandMeanLevel(), 1u);
  EXPECT_DOUBLE_EQ(m->grand_mean, 3.0);
  // One grand mean, two coefficients for columns 4 and 5, and one variance: 1 + (2 + 1) = 4.
  EXPECT_EQ(m->numParams(), 4u);
  EXPECT_EQ(m->params().n_elem, 4u);
  EXPECT_EQ(m->n_estimated(), 4u);
  EXPECT_TRUE(same(m->deviation(0), column({-2.0, -1.0, 3.0})));
  // At data-row grain every row takes its cluster's value.
  EXPECT_TRUE(same(m->data(), column({1.0, 1.0, 2.0, 2.0, 2.0, 6.0})));
  EXPECT_TRUE(m->getLatent().is_empty());
  EXPECT_TRUE(m->latentMeans().is_empty());
}

TEST(OneVar, ThreeLevelsGetAPartEachFromMeansOfMeans) {
  nested_levels levels = three_levels();
  model_arguments a(levels, column({1.0, 2.0, 3.0, 8.0, 4.0, 6.0, 20.0}));
  a.predictors = {arma::Col<uword>{1, 2}, arma::Col<uword>{3}, arma::Col<uword>()};
  a.record = {1.5, 0.5, 0.25};
  const auto m = a.build(levels);

  ASSERT_EQ(m->components.size(), 3u);
  // The level-2 scores start at the cluster means of the rows: (1 + 2 + 3) / 3 = 2, then 8 alone,
  // (4 + 6) / 2 = 5, and 20 alone.
  EXPECT_TRUE(same(m->components[1]->score(), column({2.0, 8.0, 5.0, 20.0})));
  // (2 + 8) / 2 and (5 + 20) / 2, not the means of the rows under them.
  EXPECT_TRUE(same(m->components[2]->score(), column({5.0, 12.5})));
  for (uword j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(m->components[j]->sigma2(), a.record[j]);
  // Each of the two levels above the rows adds a record of kind 4 with its own start multiplier of
  // 3, placed between the own-level record and the grand mean's.
  expect_records(*m, {{1.5, 0}, {3.0, 4}, {3.0, 4}, {1.5, 7}});
  EXPECT_EQ(m->latent_sd, (std::vector<double>{1.0, 1.0}));
  EXPECT_EQ(m->grandMeanLevel(), 2u);
  EXPECT_EQ(m->cluster_sizes.size(), 2u);
  // Entry l counts the units of level l inside each cluster of level l + 1: first rows per level-2
  // cluster, then level-2 clusters per level-3 cluster.
  EXPECT_TRUE(same(m->cluster_sizes[0], column({3.0, 1.0, 2.0, 1.0})));
  EXPECT_TRUE(same(m->cluster_sizes[1], column({2.0, 2.0})));
  // 1 + (2 + 1) + (1 + 1) + (0 + 1)
  EXPECT_EQ(m->numParams(), 7u);
  EXPECT_EQ(m->n_estimated(), 7u);
  EXPECT_EQ(m->params().n_elem, 7u);
  // sd() hands out the address of the model's own field, not a copy, so the pointer is good only
  // while the model lives.
  EXPECT_TRUE(m->sd().size() == 1 && m->sd()[0] == &m->total_sd);
  EXPECT_EQ(m->total_sd, 1.0);
}

// Flagging the top level removes its part, but what is sized by the levels spanned, the tuning
// records and latent_sd, keeps its full length. Code that walks the records must not take their
// number from components.
TEST(OneVar, AFlaggedTopLevelEndsThePartsBelowIt) {
  nested_levels levels = three_levels();
  model_arguments a(levels, column({1.0, 2.0, 3.0, 8.0, 4.0, 6.0, 20.0}));
  a.no_variance = {false, false, true};
  a.record = {1.5, 0.5, -0.01};
  const auto m = a.build(levels);

  ASSERT_EQ(m->components.size(), 2u);
  EXPECT_TRUE(m->isDeviation(1));
  EXPECT_FALSE(m->isDeviation(2));
  // Records follow the levels spanned, the grand mean's last.
  expect_records(*m, {{1.5, 0}, {3.0, 4}, {3.0, 4}, {1.5, 7}});
  EXPECT_EQ(m->latent_sd.size(), 2u);
  EXPECT_EQ(m->grandMeanLevel(), 1u);
  // Only the kept levels start from the record, so the dropped level's
  // negative share leaves them alone.
  EXPECT_EQ(m->level_variances, (std::vector<double>{1.5, 0.5}));
  // No predictors are set here, so each of the two kept parts adds only its variance: 1 + 1 + 1.
  EXPECT_EQ(m->numParams(), 3u);
  EXPECT_EQ(m->latentMeans().n_cols, 1u);
  // Level 1 is now the highest part, so it is centred on the grand mean where it would otherwise
  // be centred on the level-2 scores.
  EXPECT_TRUE(same(m->deviation(1), column({2.0, 8.0, 5.0, 20.0}) - m->grand_mean));
}

TEST(OneVar, TheStartDispersionMovesTheGrandMeanAndScalesTheVariances) {
  nested_levels levels({one_var_test::blocks(2, 4)});
  const arma::Mat<double> values = column({1.0, 3.0, 2.0, 6.0, 4.0, 9.0, 5.0, 2.0});
  const double mean = 4.0;
  // The squared deviations from 4 sum to 48, so the variance is 48 / 7 and the standard error
  // about 0.926. A dispersion of 1 therefore starts the grand mean near 4 + 3.70 = 7.70.
  const double se = std::sqrt(arma::var(values.col(0)) / 8.0);
  struct row {
    double dispersion, grand_mean, scale;
  };
  // The sign of the dispersion picks the side of the mean, and the same number doubles or halves
  // the variance of both parts.
  for (const row& r : std::vector<row>{{0.0, mean, 1.0},
                                       {1.0, mean + 4.0 * se, 2.0},
                                       {-1.0, mean - 4.0 * se, 0.5}}) {
    model_arguments a(levels, values);
    a.dispersion = r.dispersion;
    a.record = {2.0, 0.5};
    const auto m = a.build(levels);
    EXPECT_DOUBLE_EQ(m->grand_mean, r.grand_mean) << r.dispersion;
    EXPECT_DOUBLE_EQ(m->components[0]->sigma2(), 2.0 * r.scale) << r.dispersion;
    EXPECT_DOUBLE_EQ(m->components[1]->sigma2(), 0.5 * r.scale) << r.dispersion;
  }
}

TEST(OneVar, EveryPartTakesTheVariancePriorOfTheRun) {
  nested_levels levels({one_var_test::blocks(2, 3)});
  struct row {
    int prior;
    double df, scale;
  };
  // Codes 3 and 0 lead to the same zero pair. Both parts are checked for every code, so a prior
  // that reached the own level alone would fail.
  for (const row& r : std::vector<row>{{1, 2.0, 1.0}, {2, -2.0, 0.0}, {3, 0.0, 0.0}, {0, 0.0, 0.0}}) {
    model_arguments a(levels, column({1.0, 2.0, 4.0, 3.0, 5.0, 9.0}));
    a.prior = r.prior;
    const auto m = a.build(levels);
    for (const auto& c : m->components) {
      EXPECT_EQ(c->prior_df, r.df) << r.prior;
      EXPECT_EQ(c->prior_scale, r.scale) << r.prior;
    }
  }
}

// The variance record of a level-1 variable over one top cluster holds NaN;
// an ANOVA share can also be negative. Both start from the mean of the
// finite entries, as every model of the framework does.
TEST(OneVar, StartVariancesThatAreNotPositiveTakeTheFrameworksRule) {
  nested_levels levels = three_levels();
  const arma::Mat<double> values = column({1.0, 2.0, 3.0, 8.0, 4.0, 6.0, 20.0});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct row {
    std::vector<double> record;
    double start;
  };
  // One bad entry replaces all three starts, the positive ones included. A negative share is
  // finite and stays in the mean, (2 - 0.5 + 1) / 3, while NaN and infinity are left out, (2 + 1)
  // / 2 = 1.5.
  for (const row& r : std::vector<row>{{{2.0, -0.5, 1.0}, 2.5 / 3.0},
                                       {{2.0, nan, 1.0}, 1.5},
                                       {{2.0, 1.0, std::numeric_limits<double>::infinity()}, 1.5}}) {
    model_arguments a(levels, values);
    a.record = r.record;
    const auto m = a.build(levels);
    for (const auto& c : m->components) EXPECT_DOUBLE_EQ(c->sigma2(), r.start) << r.record[1];
  }

  model_arguments a(levels, values);
  // The finite entries average (-1 + 0.5) / 2 = -0.25, so the fallback itself is not positive and
  // the build has to throw.
  a.record = {-1.0, nan, 0.5};
  try {
    a.build(levels);
    FAIL() << "a record without a positive mean was accepted";
  } catch (const error_debug& e) {
    EXPECT_STREQ(e.what(), "Starting value produced negative variance.");
  }
}

// Three levels, values set by hand: s0 = 1 .. 7 at the rows, s1 per
// level-2 cluster, s2 per level-3 cluster, mu = 1000.
struct hand_set {
  // Declared before m, so the levels exist before the model is built from them and are destroyed
  // after it.
  nested_levels levels = three_levels();
  std::unique_ptr<OneVar> m;

  hand_set() {
    model_arguments a(levels, column({1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0}));
    a.predictors = {arma::Col<uword>{0, 1}, arma::Col<uword>{2}, arma::Col<uword>()};
    a.record = {1.0, 1.0, 1.0};
    m = a.build(levels);
    // The build has already filled these scores with cluster means, so they are overwritten
    // afterwards. Ones, tens, hundreds and a thousand keep the levels apart: a result shows which
    // level was subtracted.
    m->components[1]->setScore(column({10.0, 20.0, 30.0, 40.0}));
    m->components[2]->setScore(column({100.0, 200.0}));
    m->grand_mean = 1000.0;
  }
};

TEST(OneVar, DeviationsCentreEachLevelOnTheOneAbove) {
  hand_set h;
  // Row 3 lies in level-2 cluster 1, giving 4 - 20 = -16, and row 6 in cluster 3, giving 7 - 40 =
  // -33.
  EXPECT_TRUE(same(h.m->deviation(0), column({-9.0, -8.0, -7.0, -16.0, -25.0, -24.0, -33.0})));
  // Clusters 0 and 1 sit under the level-3 score 100, clusters 2 and 3 under 200, so the third
  // entry is 30 - 200 = -170.
  EXPECT_TRUE(same(h.m->deviation(1), column({-90.0, -80.0, -170.0, -160.0})));
  EXPECT_TRUE(same(h.m->deviation(2), column({-900.0, -800.0})));
  // Three parts make 0 to 2 the valid levels. The index one past them throws.
  EXPECT_THROW(h.m->deviation(3), error_debug);
}

TEST(OneVar, DataAndLatentMeansFollowTheirCentring) {
  hand_set h;
  OneVar& m = *h.m;
  struct data_row {
    lm centring;
    arma::Mat<double> expected;
  };
  // In row 0, noc leaves 1, cgm subtracts the grand mean, 1 - 1000, and cwc subtracts the score of
  // the row's own cluster, 1 - 10.
  for (const data_row& r :
       std::vector<data_row>{{lm::noc, column({1, 2, 3, 4, 5, 6, 7})},
                             {lm::cgm, column({-999, -998, -997, -996, -995, -994, -993})},
                             {lm::cwc, column({-9, -8, -7, -16, -25, -24, -33})}}) {
    // One model serves all the cases, since data() follows the field's current value.
    // uncenteredData() must ignore it.
    m.centering_kind = static_cast<int>(r.centring);
    EXPECT_TRUE(same(m.data(), r.expected)) << convert::to_string(r.centring);
    EXPECT_TRUE(same(m.uncenteredData(), column({1, 2, 3, 4, 5, 6, 7})));
  }

  // Cluster scores repeated at data-row grain, one entry for each of the seven rows.
  const arma::Mat<double> level2 = column({10, 10, 10, 20, 30, 30, 40});
  const arma::Mat<double> level3 = column({100, 100, 100, 100, 200, 200, 200});
  struct means_row {
    lm centring;
    arma::Mat<double> expected;
  };
  // Under cwc each column is centred on the level above it. The top column has none and falls back
  // on the grand mean: row 0 gives 10 - 100 = -90 and 100 - 1000 = -900.
  for (const means_row& r : std::vector<means_row>{
           {lm::noc, arma::join_rows(level2, level3)},
           {lm::cgm, arma::join_rows(level2, level3) - 1000.0},
           {lm::cwc, arma::join_rows(level2 - level3, level3 - 1000.0)}}) {
    m.means_kind = static_cast<int>(r.centring);
    EXPECT_TRUE(same(m.latentMeans(), r.expected)) << convert::to_string(r.centring);
    EXPECT_TRUE(same(m.getLatent(), arma::join_rows(level2, level3)));
  }
}

TEST(OneVar, ParamsListTheGrandMeanThenEachLevelsCoefficientsAndVariance) {
  hand_set h;
  OneVar& m = *h.m;
  // The lengths match the predictors in hand_set: two, one and none. The top level thus adds only
  // its variance, the last entry of params().
  m.components[0]->coefficients = column({0.5, -0.5});
  m.components[0]->residual_variance = 2.0;
  m.components[1]->coefficients = column({0.25});
  m.components[1]->residual_variance = 3.0;
  m.components[2]->residual_variance = 4.0;
  EXPECT_TRUE(same(m.params(), column({1000.0, 0.5, -0.5, 2.0, 0.25, 3.0, 4.0})));
  EXPECT_EQ(m.numThresh(), 0u);
}

TEST(OneVar, ScoresAndDataAreReachedThroughItsCallables) {
  hand_set h;
  OneVar& m = *h.m;
  m.setScoreFunction()(column({7, 6, 5, 4, 3, 2, 1}));
  EXPECT_TRUE(same(m.components[0]->score(), column({7, 6, 5, 4, 3, 2, 1})));
  // The centring is set before the callable is taken, so this pins that it agrees with data(), not
  // when it reads the centring.
  m.centering_kind = static_cast<int>(lm::cgm);
  EXPECT_TRUE(same(m.dataFunction()(), m.data()));
}

TEST(OneVar, TheMissingShareCountsTheUnitsToImpute) {
  nested_levels levels({one_var_test::blocks(3, 4)});
  model_arguments a(levels, arma::Mat<double>(arma::regspace<arma::Col<double>>(1, 12)));
  EXPECT_EQ(a.build(levels)->getMissingPercent(), 0.0);
  // Three of the twelve units are missing: 100 * 3 / 12 = 25. The same arguments were built before
  // without any, which must give exactly 0.
  a.missing = {1, 5, 11};
  const auto m = a.build(levels);
  EXPECT_TRUE(m->has_missing);
  EXPECT_EQ(m->getMissingPercent(), 25.0);
}

TEST(OneVar, TuningAdaptsEveryRecordOnlyWhenOutcomeModelsDrawToo) {
  nested_levels levels({one_var_test::blocks(2, 3)});
  const auto m = model_arguments(levels, column({1, 2, 3, 4, 5, 7})).build(levels);
  // The counts are written by hand, so the rates are exact: 6 / 10 lies above the upper bound of
  // 0.55 and 1 / 4 below the lower bound of 0.45.
  m->tune_records[0].accepted = 6;
  m->tune_records[0].total = 10;
  m->tune_records[1].accepted = 1;
  m->tune_records[1].total = 4;
  // The grand-mean record has no proposals.
  m->tune(false);
  EXPECT_EQ(m->tune_records[0].multiplier, 1.5);
  EXPECT_EQ(m->tune_records[1].multiplier, 3.0);
  m->tune(true);
  // Too many acceptances widen the proposal, here by 1.2, and too few narrow it, here by 1.5. A
  // record with a total of 0 has no rate and keeps its multiplier.
  EXPECT_DOUBLE_EQ(m->tune_records[0].multiplier, 1.5 * 1.2);
  EXPECT_DOUBLE_EQ(m->tune_records[1].multiplier, 3.0 / 1.5);
  EXPECT_EQ(m->tune_records[2].multiplier, 1.5);
  // Tuning clears the counts, so the next call judges only the proposals made since this one.
  EXPECT_EQ(m->tune_records[0].total, 0u);
  const sem::tune_results results = m->tuneResults();
  EXPECT_EQ(results.label, "");
  ASSERT_EQ(results.records.size(), 3u);
  EXPECT_DOUBLE_EQ(results.records[1].multiplier, 2.0);
}

TEST(OneVar, TheDebugPrintListsTheVariableFields) {
  nested_levels levels = three_levels();
  model_arguments a(levels, column({1, 2, 3, 4, 5, 6, 7}));
  a.columns = {3};
  a.data_columns = {8};
  // The empty middle entry covers the case in which only the size line is printed, with no matrix
  // body after it.
  a.predictors = {arma::Col<uword>{0, 1}, arma::Col<uword>(), arma::Col<uword>{2}};
  a.no_variance = {false, false, true};
  a.missing = {2};
  const auto m = a.build(levels);
  m->centering_kind = static_cast<int>(lm::cwc);
  m->means_kind = static_cast<int>(lm::none);

  // The expected matrix text comes from Armadillo's own stream output, so the comparison does not
  // depend on its column widths.
  const auto arma_text = [](const arma::Col<uword>& c) {
    std::ostringstream s;
    s << c;
    return s.str();
  };
  const std::string expected = "YIND: \n" + arma_text(a.columns) + "\n" +
                               "ISMISSING  = 1\n"
                               "NLVL       = 2\n"
                               "MLVL       = 0\n"
                               "TYPE       = 0\n"
                               "NOMINAL    = 0\n"
                               "LEVEL: \n"
                               "  [0] = 0\n"
                               "  [1] = 0\n"
                               "  [2] = 1\n"
                               "\n"
                               "XIND: \n"
                               "  [0] = [matrix size: 2x1]\n"
                               "\n" +
                               arma_text(a.predictors[0]) + "\n" +
                               "  [1] = [matrix size: 0x1]\n"
                               "  [2] = [matrix size: 1x1]\n"
                               "\n" +
                               arma_text(a.predictors[2]) + "\n" + "\n" + "DATAIND: \n" +
                               arma_text(a.data_columns) + "\n" +
                               "VARCENTERED = cwc\n"
                               "CLMCENTERED = none\n";
  std::ostringstream out;
  m->print_debug(out);
  EXPECT_EQ(out.str(), expected);

  // This field is printed on the last line, so the empty stream checked below shows that both
  // centring names are resolved before anything is written.
  m->means_kind = 7;
  std::ostringstream none;
  try {
    m->print_debug(none);
    FAIL() << "an unknown centring was printed";
  } catch (const error_debug& e) {
    EXPECT_STREQ(e.what(), "Centering not recognized.");
  }
  EXPECT_EQ(none.str(), "");
}

TEST(OneVar, RefusesWhatOnlyAWiringFaultReaches) {
  nested_levels levels({one_var_test::blocks(2, 3)});
  const arma::Mat<double> values = column({1, 2, 3, 4, 5, 7});
  const arma::Mat<double> none(6, 0), top(2, 0);
  sem_test::FakeEstimator outcomes;
  const arma::Mat<double> data(6, 3, arma::fill::zeros);

  struct row {
    std::string what;
    std::function<void()> action;
    std::string message;
  };
  // Every case gets a fresh model, so a field changed in one cannot leak into the next. The change
  // is applied to the arguments, before the build.
  const auto built = [&](const std::function<void(model_arguments&)>& change) {
    model_arguments a(levels, values);
    change(a);
    return a.build(levels);
  };
  const std::vector<row> rows = {
      {"ordinal kind", [&] { built([](model_arguments& a) { a.kind = 1; }); },
       "Only Normal variables supported!"},
      {"own level flagged",
       [&] { built([](model_arguments& a) { a.no_variance = {true, false}; }); },
       "A covariate model has no part at its own level."},
      {"level 0 drawn as a cluster level",
       [&] { built([](model_arguments&) {})->drawComponent(0, none, none); },
       "l is less than 1"},
      {"level 0 drawn by Metropolis",
       [&] {
         built([](model_arguments&) {})->drawComponent(outcomes, data, {1}, 0, none, none);
       },
       "l is less than 1"},
      {"a deviation above the parts",
       [&] { built([](model_arguments&) {})->deviation(2); }, "Deviation does not exist"},
      {"cluster means not used",
       [&] {
         // The default model keeps a part above the rows, so there are cluster means to centre and
         // the code 0 is actually looked at.
         auto m = built([](model_arguments&) {});
         m->means_kind = 0;
         m->latentMeans();
       },
       "Centering option not recognized!"},
      {"within-cluster centring of one part",
       [&] {
         // Flagging the upper level leaves one part, with no cluster score to subtract. The
         // missing unit gives drawImputation something to impute.
         auto m = built([](model_arguments& a) {
           a.no_variance = {false, true};
           a.missing = {1};
         });
         m->centering_kind = static_cast<int>(lm::cwc);
         m->drawImputation(outcomes, data, none);
       },
       "Cannot CWC a single-level variable!"},
      {"imputing under no centring code",
       [&] {
         auto m = built([](model_arguments& a) { a.missing = {1}; });
         m->centering_kind = 0;
         m->drawImputation(outcomes, data, none);
       },
       "Centering option not recognized!"},
  };
  // ADD_FAILURE does not end the test, so the remaining cases still run. An exception of another
  // type is not caught here and does end it.
  for (const row& r : rows) {
    try {
      r.action();
      ADD_FAILURE() << r.what << ": nothing thrown";
    } catch (const error_debug& e) {
      EXPECT_EQ(std::string(e.what()), r.message) << r.what;
    }
  }
  // Levels beyond the parts are skipped without a word.
  const auto m = built([](model_arguments& a) { a.no_variance = {false, true}; });
  // params() covers the grand mean, coefficients and variances, so those are what the comparison
  // below shows to be unchanged.
  const arma::Col<double> before = m->params();
  // Level 1 has no part in this model, and all three calls return quietly. Level 0, by contrast,
  // throws in both drawComponent overloads, as the table above shows.
  m->drawComponent(1, top, none);
  m->drawComponent(outcomes, data, {1}, 1, top, none);
  m->drawParam(1, top);
  EXPECT_TRUE(same(m->params(), before));
}

}  // namespace
}  // namespace velto
