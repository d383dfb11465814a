#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/densities.hpp"
#include "core/error.hpp"
#include "core/random.hpp"
#include "evaluate/pair.hpp"
#include "model/fixtures.hpp"
#include "model/model.hpp"
#include "model/model_test_support.hpp"
#include "sem/models/core/fake_multi.hpp"
#include "sem/models/ordinal/ordinal_fixtures.hpp"

namespace velto {
namespace {

using sem_test::index_column;
using sem_test::normal_setup;
using sem_test::ordinal_world;

/// An outcome of `n` rows whose first rows hold `values`, the rest 1.
void set_outcome(ordinal_world& w, const std::vector<double>& values) {
  w.data.col(1).ones();
  for (std::size_t i = 0; i < values.size(); ++i) w.data(i, 1) = values[i];
}

// Values 1, 2 and 5 observed 50, 30 and 20 times; three records listed as
// missing hold 7 (in no observed record), 2 and 1, and take no part.
TEST(OrdinalConstruction, CategoriesAndStartThresholdsComeFromTheObservedRecordsOnly) {
  ordinal_world w({}, 103);
  std::vector<double> values(50, 1.0);
  values.insert(values.end(), 30, 2.0);
  values.insert(values.end(), 20, 5.0);
  values.insert(values.end(), {7.0, 2.0, 1.0});
  set_outcome(w, values);
  normal_setup s;
  s.missing = {100, 101, 102};
  const auto m = w.make_ordinal(s);

  EXPECT_TRUE(arma::approx_equal(m->categories, arma::Col<double>{1, 2, 5}, "absdiff", 0.0));
  ASSERT_EQ(m->category_rows.size(), 3u);
  EXPECT_EQ(m->category_rows[0].n_elem, 50u);
  EXPECT_EQ(m->category_rows[1].n_elem, 30u);
  EXPECT_EQ(m->category_rows[2].n_elem, 20u);
  EXPECT_EQ(m->category_rows[2][0], 80u);
  EXPECT_EQ(m->category_rows[2][19], 99u);
  ASSERT_EQ(m->thresholds.n_elem, 2u);
  EXPECT_EQ(m->thresholds[0], 0.0);
  EXPECT_NEAR(m->thresholds[1], 0.8416212335729143, 1e-12);  // Phi^-1(0.8) - Phi^-1(0.5)
  EXPECT_TRUE(arma::approx_equal(m->latent_values, arma::zeros(103), "absdiff", 0.0));
  EXPECT_TRUE(m->impute);
  EXPECT_EQ(m->data_type, 1);

  // Category values, never indices.
  EXPECT_EQ(m->categorize(-0.3), 1.0);
  EXPECT_EQ(m->categorize(0.5), 2.0);
  EXPECT_EQ(m->categorize(3.0), 5.0);

  EXPECT_FALSE(m->threshold_stats.single);
  EXPECT_TRUE(arma::approx_equal(m->threshold_stats.cumulative.mean, m->thresholds, "absdiff", 0.0));
  EXPECT_EQ(m->threshold_stats.window.count, 1u);
  EXPECT_TRUE(m->threshold_stats.window.sum_sq.is_empty());
  EXPECT_EQ(m->threshold_stats.below_into.a, 1u);
  EXPECT_EQ(m->threshold_stats.below_into.b, 1u);
  EXPECT_EQ(m->threshold_stats.below_from.a, 0u);
  EXPECT_EQ(m->threshold_stats.below_from.b, 0u);
}

TEST(OrdinalConstruction, BinaryOutcomeHasTheOneFixedThreshold) {
  ordinal_world w({}, 40, {0.0});
  const auto m = w.make_ordinal();
  EXPECT_TRUE(arma::approx_equal(m->categories, arma::Col<double>{1, 2}, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(m->thresholds, arma::Col<double>{0.0}, "absdiff", 0.0));
  EXPECT_TRUE(m->threshold_stats.single);
  EXPECT_FALSE(m->impute);
  EXPECT_EQ(m->categorize(0.0), 1.0);
  EXPECT_EQ(m->categorize(1e-300), 2.0);

  // The records' constants.
  EXPECT_EQ(m->thresh_tune.multiplier, 1.0);
  EXPECT_EQ(m->thresh_tune.upper, 0.39999999999999997);
  EXPECT_EQ(m->thresh_tune.lower, 0.3);
  EXPECT_EQ(m->thresh_tune.target, 0.35);
  EXPECT_EQ(m->thresh_tune.kind, 5);
  EXPECT_EQ(m->latent_tune.multiplier, 3.0);
  EXPECT_EQ(m->latent_tune.kind, 4);
  EXPECT_EQ(m->impute_tune.kind, 0);
}

// Construction takes one standard normal per random effect from the chain's
// stream, level by level, column after column, and nothing else.
TEST(OrdinalConstruction, DrawsOnlyTheRandomEffectsFromTheChainStream) {
  ordinal_world w({2, 3}, 5);  // 30 rows, 15 level-2 and 5 level-3 clusters
  normal_setup s;
  s.levels = {index_column{0, 2}, index_column{0}};
  const auto m = w.make_ordinal(s);
  Random replay(w.seed, 1);
  const arma::Mat<double> u0 = replay.randn(15, 2);
  const arma::Mat<double> u1 = replay.randn(5, 1);
  EXPECT_TRUE(arma::approx_equal(m->random_effects[0], u0, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(m->random_effects[1], u1, "absdiff", 0.0));
  EXPECT_EQ(w.owner.generator.rnorm(), replay.rnorm());
}

TEST(OrdinalConstruction, RefusesTooFewUnitsAndOutcomesThatDoNotFit) {
  {
    ordinal_world w({}, 2, {0.0});
    w.data(0, 1) = 1;
    w.data(1, 1) = 2;
    try {
      w.make_ordinal();
      ADD_FAILURE() << "two units accepted";
    } catch (const error& e) {
      EXPECT_EQ(std::string(e.what()),
                "ERROR: A model at level-1 has only 2 units.\n"
                "       At least three units are needed to estimate it.");
    }
  }
  {
    ordinal_world w({}, 3, {0.0});
    w.data.col(1) = arma::Col<double>{1, 2, 1};
    EXPECT_NO_THROW(w.make_ordinal());
  }
  ordinal_world w({}, 10, {0.0});
  w.data.col(1).fill(2.0);
  normal_setup s;
  s.missing = {3};
  w.data(3, 1) = 1.0;  // the only other value is missing
  EXPECT_THROW(w.make_ordinal(s), error_debug);
  // One outcome value too few for the units.
  const sem_test::normal_setup c = w.completed({});
  EXPECT_THROW(sem_test::ordinal_probe(w, c, 0, arma::Col<double>(9, arma::fill::ones)),
               error_debug);
}

TEST(OrdinalConstruction, CategorizeByTheThresholdsExactlyAsWritten) {
  ordinal_world w({}, 60);  // four categories
  const auto m = w.make_ordinal();
  m->thresholds = {0.0, 0.5, 1.25};
  struct row {
    double x;
    double category;
  };
  const row rows[] = {{-2.0, 1}, {0.0, 1}, {1e-12, 2}, {0.5, 2},  {0.5000001, 3},
                      {1.25, 3}, {1.3, 4}, {40.0, 4},  {-1e300, 1}};
  for (const row& r : rows) EXPECT_EQ(m->categorize(r.x), r.category) << "x = " << r.x;
  EXPECT_TRUE(arma::approx_equal(m->categorize(arma::Col<double>{-1, 0.7, 2}),
                                 arma::Col<double>{1, 3, 4}, "absdiff", 0.0));
  try {
    m->categorize(arma::datum::nan);
    ADD_FAILURE() << "NaN categorized";
  } catch (const error_debug& e) {
    EXPECT_EQ(std::string(e.what()), "ERROR: Unable to categorize latent value.");
  }
  EXPECT_THROW(m->categorize(arma::Col<double>{0.2, arma::datum::nan}), error_debug);
}

struct tune_case {
  const char* name;
  double rate;        ///< accepted / total of every record
  double threshold;   ///< multiplier of the threshold record afterwards
  double latent;      ///< of the latent record
  double imputation;  ///< of the imputation record
};

// Rates 0.6 and 0.25 against the targets 0.35 (thresholds) and 0.5 (the
// others): above a target the multiplier grows by 2 - (1 - r)/(1 - target),
// below it shrinks by 2 - r/target; without tries nothing changes.
TEST(OrdinalConstruction, TuneAdaptsTheRecordsOfTheStepsThatRun) {
  const tune_case cases[] = {
      {"rate 0.6", 0.6, 1.0 * (2.0 - 0.4 / 0.65), 3.0 * (2.0 - 0.4 / 0.5), 3.0 * 1.2},
      {"rate 0.25", 0.25, 1.0 / (2.0 - 0.25 / 0.35), 3.0 / (2.0 - 0.25 / 0.5),
       3.0 / (2.0 - 0.5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ordinal_world w({}, 60);
    normal_setup s;
    s.missing = {0, 1};
    const auto m = w.make_ordinal(s);
    m->addIndicator(index_column{6}, sem::estimator::indicator_missing);
    for (sem::tune_obj* r : {&m->thresh_tune, &m->latent_tune, &m->impute_tune}) {
      r->total = 100;
      r->accepted = static_cast<std::uint64_t>(c.rate * 100);
    }
    m->threshold_stats.window += arma::Col<double>(m->thresholds + 0.2);
    // Cumulative {t} (count 1) and window {t, t + 0.2} merge to t + 0.2 / 3.
    const arma::Col<double> merged = m->thresholds + 0.2 / 3.0;
    m->tune();
    EXPECT_NEAR(m->thresh_tune.multiplier, c.threshold, 1e-12);
    EXPECT_NEAR(m->latent_tune.multiplier, c.latent, 1e-12);
    EXPECT_NEAR(m->impute_tune.multiplier, c.imputation, 1e-12);
    EXPECT_EQ(m->thresh_tune.total, 0u);
    // The window is merged and restarts at the cumulative mean.
    EXPECT_TRUE(arma::approx_equal(m->threshold_stats.cumulative.mean, merged, "absdiff", 1e-12));
    EXPECT_EQ(m->threshold_stats.cumulative.count, 3u);
    EXPECT_TRUE(arma::approx_equal(m->threshold_stats.window.mean, merged, "absdiff", 1e-12));
    EXPECT_EQ(m->threshold_stats.window.count, 1u);
    EXPECT_TRUE(m->threshold_stats.window.sum_sq.is_empty());
  }
}

TEST(OrdinalConstruction, TuneLeavesRecordsWhoseStepsDoNotRun) {
  // Binary: no threshold step; no latent column: no latent record.
  ordinal_world w({}, 60, {0.0});
  const auto binary = w.make_ordinal();
  for (sem::tune_obj* r : {&binary->thresh_tune, &binary->latent_tune, &binary->impute_tune}) {
    r->total = 10;
    r->accepted = 9;
  }
  binary->tune();
  EXPECT_EQ(binary->thresh_tune.multiplier, 1.0);
  EXPECT_EQ(binary->thresh_tune.total, 10u);
  EXPECT_EQ(binary->latent_tune.multiplier, 3.0);
  EXPECT_EQ(binary->impute_tune.multiplier, 3.0);
  EXPECT_EQ(binary->threshold_stats.cumulative.count, 1u);

  // No tries: rates are NaN and change nothing.
  ordinal_world four({}, 60);
  const auto m = four.make_ordinal();
  m->tune();
  EXPECT_EQ(m->thresh_tune.multiplier, 1.0);

  // A latent column drawn by a solver: its record is not tuned, the window
  // not merged.
  m->addIndicator(index_column{6}, sem::estimator::indicator_missing);
  m->impute_solver = std::make_shared<sem::autosolver::solver<sem::autosolver::normal>>();
  m->latent_tune.total = 10;
  m->latent_tune.accepted = 9;
  m->tune();
  EXPECT_EQ(m->latent_tune.multiplier, 3.0);
  EXPECT_EQ(m->threshold_stats.cumulative.count, 1u);
}

// Per level the lower triangle of its covariance, then 1.0, the
// coefficients and every threshold: 1 + p + T values in a single-level
// model, three more for a level with two random effects.
TEST(OrdinalConstruction, ParamsReportCovariancesResidualVarianceCoefficientsThresholds) {
  ordinal_world single({}, 60);
  const auto m = single.make_ordinal();
  m->beta = {0.5, -1.0, 2.0};
  m->thresholds = {0.0, 0.4, 0.9};
  EXPECT_TRUE(arma::approx_equal(m->params(), arma::Col<double>{1.0, 0.5, -1.0, 2.0, 0.0, 0.4, 0.9},
                                 "absdiff", 0.0));
  EXPECT_EQ(m->n_params, 7);

  ordinal_world nested({3}, 10);
  normal_setup s;
  s.levels = {index_column{0, 2}};
  const auto r = nested.make_ordinal(s);
  r->level_covariances[0] = {{2.0, 0.3}, {0.3, 4.0}};
  const arma::Col<double> p = r->params();
  ASSERT_EQ(p.n_elem, 10u);
  EXPECT_TRUE(arma::approx_equal(p.head(4), arma::Col<double>{2.0, 0.3, 4.0, 1.0}, "absdiff", 0.0));
  EXPECT_EQ(r->n_params, 10);
}

// As many values as the model list names for the model.
TEST(OrdinalConstruction, ParamsMatchTheLabelsOfTheModel) {
  struct label_case {
    const char* name;
    int levels;
    const char* statement;
    std::vector<double> cuts;
    std::vector<index_column> random;
  };
  const label_case cases[] = {
      {"two categories, one level", 1, "b01 ~ x", {0.0}, {}},
      {"four categories, one level", 1, "o4 ~ x", {-0.5, 0.3, 1.0}, {}},
      {"two categories, two levels", 2, "b01 ~ x", {0.0}, {index_column{0}}},
      {"four categories, two levels", 2, "o4 ~ x | x", {-0.5, 0.3, 1.0}, {index_column{0, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model_test::variables v = model_test::with_levels(c.levels);
    v.categorical("o4", static_cast<unsigned>(c.levels - 1), data::ordinal, {1, 2, 3, 4});
    v.list.update_id();
    const Model model = model_test::parse(v, c.statement);

    ordinal_world w(c.levels == 1 ? std::vector<unsigned>{} : std::vector<unsigned>{3},
                    c.levels == 1 ? 60 : 20, c.cuts);
    normal_setup s;
    s.predictors = {0, 2};
    s.levels = c.random;
    const auto m = w.make_ordinal(s);
    ASSERT_EQ(m->categories.n_elem, c.cuts.size() + 1);
    EXPECT_EQ(m->params().n_elem, model.parameters().size());
  }
}

TEST(OrdinalConstruction, IndicatorsNameCoefficientsRandomEffectsAndTheLatentColumn) {
  ordinal_world w({3}, 10);
  normal_setup s;
  s.levels = {index_column{0}};
  const auto m = w.make_ordinal(s);

  m->addIndicator(index_column{0, 1, 2}, sem::estimator::indicator_coefficients);
  EXPECT_TRUE(m->held_betas.is_empty());
  m->addIndicator(index_column{1}, sem::estimator::indicator_coefficients);
  EXPECT_TRUE(arma::all(m->held_betas == index_column{0, 2}));

  m->addIndicator(index_column{7}, sem::estimator::indicator_random);
  ASSERT_EQ(m->random_effect_columns.size(), 1u);
  EXPECT_EQ(m->random_effect_columns[0][0], 7u);

  m->addIndicator(index_column{}, sem::estimator::indicator_missing);
  EXPECT_TRUE(m->latent_indicator.is_empty());
  m->addIndicator(index_column{8}, sem::estimator::indicator_missing);
  EXPECT_TRUE(arma::all(m->latent_indicator == index_column{8}));
  try {
    m->addIndicator(index_column{8, 9}, sem::estimator::indicator_missing);
    ADD_FAILURE() << "two latent columns accepted";
  } catch (const error_debug& e) {
    EXPECT_EQ(std::string(e.what()), "Improper indicator length!");
  }
  EXPECT_TRUE(arma::all(m->latent_indicator == index_column{8}));
}

// Codes 0-2 and 4-9 build the core's records; 3 is refused. ".residvar" is
// shared also by a member of a residual block: a refusal there would fail
// every multivariate probit model.
TEST(OrdinalConstruction, ConstraintsAreTheCoresAndReachBlockMembers) {
  ordinal_world w({3}, 10);
  normal_setup s;
  s.levels = {index_column{0}};
  s.phantoms = {index_column{6}, index_column{7}};
  const auto m = w.make_ordinal(s);
  for (int code = 0; code <= 9; ++code) {
    SCOPED_TRACE(code);
    const auto kind = static_cast<sem::parameter_type>(code);
    if (code == 3) {
      try {
        m->constraint(kind, 0, 0);
        ADD_FAILURE() << "code 3 accepted";
      } catch (const error_debug& e) {
        EXPECT_EQ(std::string(e.what()), "Unrecognized constraint for Ordinal model.");
      }
      continue;
    }
    EXPECT_NO_THROW(m->constraint(kind, 0, 0));
  }
  EXPECT_THROW(m->constraint(sem::param_yjt, 0, 0), error_debug);
  EXPECT_EQ(m->total_variance, 1.0);

  m->addMulti(std::make_shared<sem_test::FakeMulti>(&w.owner));
  const sem::estimator::constraint residual = m->constraint(sem::param_residual_variance, 0, 0);
  EXPECT_EQ(residual.funcs.size(), 1u);
}

}  // namespace
}  // namespace velto
