/*
 * Builds normal models from small generated worlds and checks what a caller can observe before any
 * sampling step has run. A `normal_setup` chooses predictors, random effects per level, phantoms
 * and priors, and `world.make` turns it into a model whose public fields the tests read or
 * overwrite. Parameter layout, tuning and the choice of residual variance are exercised by setting
 * those fields by hand and calling the one method concerned. Models made from one world share its
 * generator, so the order in which they are built matters wherever draws are compared.
 */
#include <gtest/gtest.h>

#include <armadillo>
#include <memory>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/random.hpp"
#include "sem/framework/covariate_link.hpp"
#include "sem/framework/likelihood.hpp"
#include "sem/models/core/fake_multi.hpp"
#include "sem/models/normal/normal.hpp"
#include "sem/models/normal/normal_fixtures.hpp"

namespace velto {
namespace {

using sem_test::index_column;
using sem_test::normal_setup;
using sem_test::normal_world;

/// A 1 x 1 covariance matrix.
arma::Mat<double> scalar(double value) { return arma::Mat<double>(1, 1, arma::fill::value(value)); }

// The state a new model starts from, and the base it builds.
TEST(NormalConstruction, StartsFromIdentityCovariancesUnitVarianceAndZeroCoefficients) {
  // Three rows in each of five clusters give the 15 units expected below. The five clusters become
  // the rows of the random-effect matrix, and the two columns listed in `levels` become its
  // columns.
  normal_world world({3}, 5);
  normal_setup s;
  s.levels = {index_column{0, 2}};
  s.missing = index_column{1, 5};
  const auto m = world.make(s);

  // The outcome is data column 1. The default predictors give three coefficients, which is why
  // `beta` has three elements although the setup names none.
  EXPECT_EQ(m->data_type, 0);
  ASSERT_EQ(m->outcome_columns.n_elem, 1u);
  EXPECT_EQ(m->outcome_columns[0], 1u);
  EXPECT_TRUE(m->impute);
  EXPECT_TRUE(arma::all(m->missing_rows == index_column({1, 5})));
  EXPECT_EQ(m->n_levels, 1u);
  EXPECT_EQ(m->own_level, 0u);
  EXPECT_EQ(m->clusters.n_units, 15);

  ASSERT_EQ(m->beta.n_elem, 3u);
  EXPECT_TRUE(arma::all(m->beta == 0.0));
  EXPECT_TRUE(arma::all(m->std_beta == 0.0));
  EXPECT_EQ(m->resid_var, 1.0);
  ASSERT_EQ(m->level_covariances.size(), 1u);
  // A tolerance of 0.0 turns `approx_equal` into an exact comparison that also checks the
  // dimensions. The same form is used wherever starting values or replayed draws must match
  // exactly.
  EXPECT_TRUE(arma::approx_equal(m->level_covariances[0], arma::eye(2, 2), "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(m->level_precisions[0], arma::eye(2, 2), "absdiff", 0.0));
  EXPECT_EQ(m->random_effects[0].n_rows, 5u);
  EXPECT_EQ(m->random_effects[0].n_cols, 2u);
  EXPECT_EQ(m->data_likelihood, nullptr);
  EXPECT_EQ(m->random_likelihood, nullptr);
  EXPECT_EQ(m->centering_link, nullptr);
  EXPECT_TRUE(m->outcome_transform.identity);
  EXPECT_TRUE(m->drawn_betas.is_empty());
  EXPECT_TRUE(m->held_betas.is_empty());
  EXPECT_TRUE(m->random_effect_columns.empty());
  EXPECT_EQ(m->random_intercepts, std::vector<unsigned>{1});
  EXPECT_TRUE(m->level_phantom_corr.empty());
  EXPECT_TRUE(m->phantom_corr.is_empty());

  // The `impute` flag follows from the list of missing rows: a setup without one builds a model
  // that does not impute.
  const auto without_missing = world.make({});
  EXPECT_FALSE(without_missing->impute);
}

// The first phantom list belongs to the model's own level and the second to the random effects of
// the level above. Two own phantoms give vectors of length 2, while three phantoms against two
// random effects give 3 x 2 matrices, with phantoms in the rows.
TEST(NormalConstruction, PhantomListsSizeTheCorrelationsAndCopyTheStartingMatrices) {
  normal_world world({3}, 5);
  normal_setup s;
  s.levels = {index_column{0, 2}};
  s.phantoms = {index_column{7, 8}, index_column{9, 10, 11}};
  const auto m = world.make(s);

  EXPECT_TRUE(arma::all(m->phantom_corr == arma::zeros(2)));
  EXPECT_TRUE(arma::all(m->phantom_loadings == arma::zeros(2)));
  EXPECT_EQ(m->unique_var, 1.0);
  ASSERT_EQ(m->level_phantom_corr.size(), 1u);
  EXPECT_EQ(m->level_phantom_corr[0].n_rows, 3u);
  EXPECT_EQ(m->level_phantom_corr[0].n_cols, 2u);
  EXPECT_TRUE(arma::all(arma::vectorise(m->level_phantom_corr[0]) == 0.0));
  EXPECT_EQ(arma::size(m->level_phantom_loadings[0]), arma::size(3, 2));
  // The unique matrices start equal to the full ones, because zero loadings leave nothing for the
  // phantoms to explain.
  EXPECT_TRUE(arma::approx_equal(m->level_covariances_unique[0], arma::eye(2, 2), "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(m->level_precisions_unique[0], arma::eye(2, 2), "absdiff", 0.0));
}

// Building a model advances the chain's stream by exactly one standard normal
// per random effect, level by level, column after column.
TEST(NormalConstruction, DrawsTheRandomEffectsColumnMajorFromTheChainStream) {
  normal_world world({2, 3}, 5);  // 30 rows, 15 level-2 and 5 level-3 clusters
  normal_setup s;
  s.levels = {index_column{0, 2}, index_column{0}};
  const auto m = world.make(s);

  // A second generator with the world's seed repeats the stream from its start, so this comparison
  // needs the model above to be the first one built in this world.
  Random replay(world.seed, 1);
  // `randn` fills a matrix column by column, so these two calls in this order reproduce 15 x 2 and
  // then 5 x 1 draws, 35 normals in all. Swapping them would shift every value.
  const arma::Mat<double> u0 = replay.randn(15, 2);
  const arma::Mat<double> u1 = replay.randn(5, 1);
  ASSERT_EQ(m->random_effects.size(), 2u);
  EXPECT_TRUE(arma::approx_equal(m->random_effects[0], u0, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(m->random_effects[1], u1, "absdiff", 0.0));
  // Equal next draws show that the constructor took exactly those 35 normals. The check itself
  // advances both generators by one, which keeps them in step for the second model below.
  EXPECT_EQ(world.owner.generator.rnorm(), replay.rnorm());

  // A level without random effects takes nothing from the stream.
  normal_setup top_only;
  top_only.levels = {index_column{}, index_column{0}};
  const auto t = world.make(top_only);
  // The level keeps its 15 rows but has no columns, so the replay goes straight on to the five
  // draws of the top level.
  EXPECT_EQ(arma::size(t->random_effects[0]), arma::size(15, 0));
  EXPECT_TRUE(arma::approx_equal(t->random_effects[1], replay.randn(5, 1), "absdiff", 0.0));
  EXPECT_EQ(world.owner.generator.rnorm(), replay.rnorm());
}

// One parameter layout: the world and levels to build, the covariances to plant, and the vector
// `params()` must then return. For q random effects at a level the vector holds q(q+1)/2 values,
// followed by one variance and three coefficients.
struct layout_case {
  const char* name;
  std::vector<unsigned> per_cluster;
  unsigned top;
  std::vector<index_column> levels;
  std::vector<arma::Mat<double>> covariances;  ///< assigned before `params()`
  arma::Col<double> expected;                  ///< with sigma^2 = 2, beta = (7, 8, 9)
};

TEST(NormalConstruction, ParamsReportLowerTrianglesLowestLevelFirstThenVarianceThenCoefficients) {
  // The values in each case are distinct enough to reveal the order. With three random effects the
  // lower triangle reads 1, then 2 3, then 4 5 6 row by row; reading it by columns would give 1 2
  // 4 3 5 6 and fail.
  const std::vector<layout_case> cases = {
      {"no random effects", {}, 6, {}, {}, {2, 7, 8, 9}},
      {"one random effect", {3}, 4, {{0}}, {scalar(5)}, {5, 2, 7, 8, 9}},
      {"two random effects",
       {3},
       5,
       {{0, 2}},
       {arma::Mat<double>{{4, 0.5}, {0.5, 6}}},
       {4, 0.5, 6, 2, 7, 8, 9}},
      {"three random effects, row by row",
       {3},
       7,
       {{0, 2, 3}},
       {arma::Mat<double>{{1, 2, 4}, {2, 3, 5}, {4, 5, 6}}},
       {1, 2, 3, 4, 5, 6, 2, 7, 8, 9}},
      {"two levels",
       {2, 3},
       5,
       {{0, 2}, {0}},
       {arma::Mat<double>{{4, 0.5}, {0.5, 6}}, scalar(3)},
       {4, 0.5, 6, 3, 2, 7, 8, 9}},
      {"no random effect below one at the top",
       {2, 3},
       5,
       {{}, {0}},
       {arma::Mat<double>(0, 0), scalar(3)},
       {3, 2, 7, 8, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    normal_world world(c.per_cluster, c.top);
    normal_setup s;
    s.levels = c.levels;
    const auto m = world.make(s);
    // The parameter count is fixed at construction, so it is checked before any value is replaced.
    EXPECT_EQ(m->n_params, static_cast<int>(c.expected.n_elem));
    m->resid_var = 2.0;
    m->beta = {7, 8, 9};
    // The loop runs over the planted matrices, one for each level in the setup. A level without
    // random effects needs an empty 0 x 0 matrix to keep the later ones at their index.
    for (std::size_t l = 0; l < c.covariances.size(); ++l)
      m->level_covariances[l] = c.covariances[l];
    const arma::Col<double> p = m->params();
    ASSERT_EQ(p.n_elem, c.expected.n_elem);
    EXPECT_TRUE(arma::approx_equal(p, c.expected, "absdiff", 0.0)) << p.t();
  }
}

// Checks that `n_estimated()` counts only what this model draws, while `params()` keeps its full
// length. Holding two of five coefficients gives 3 + 3 + 1 = 7 estimated values, yet nine are
// still reported.
TEST(NormalConstruction, EstimatedCountLeavesOutHeldCoefficientsAndAVarianceDrawnElsewhere) {
  struct estimated_case {
    const char* name;
    index_column drawn, held;
    bool draw_resid;
    unsigned expected;  ///< p = 5, q = 2 (three covariance values)
  };
  // An empty `drawn` list together with an empty `held` list means that all coefficients are
  // drawn, not that none are.
  const std::vector<estimated_case> cases = {
      {"all drawn", {}, {}, true, 5 + 3 + 1},
      {"two held", {0, 2, 4}, {1, 3}, true, 3 + 3 + 1},
      {"variance not drawn", {}, {}, false, 5 + 3},
      {"two held, variance not drawn", {0, 2, 4}, {1, 3}, false, 3 + 3},
  };
  normal_world world({3}, 5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    normal_setup s;
    s.predictors = {0, 2, 3, 4};
    // Four plain predictors and this one computed predictor make p = 5. The null entry is enough
    // because only the length of the list matters in this test.
    s.predictor_computes = {nullptr};  // counted, never evaluated here
    s.levels = {index_column{0, 2}};
    s.draw_resid = c.draw_resid;
    const auto m = world.make(s);
    m->drawn_betas = c.drawn;
    m->held_betas = c.held;
    EXPECT_EQ(m->n_estimated(), c.expected);
    EXPECT_EQ(m->params().n_elem, 5u + 3 + 1);
  }
}

// The acceptance rate is compared with a band of 0.45 to 0.55 around 0.5. Outside it the
// multiplier changes and both counts restart at zero; inside it, or without tries, everything
// stays. The expected factors are one plus the distance from 0.5 divided by 0.5: 6 of 10
// multiplies by 1.2, and 1 of 4 divides by 1.5.
TEST(NormalConstruction, TuningRecordsAdaptByTheirAcceptanceRate) {
  struct rate_case {
    const char* name;
    std::uint64_t accepted, tried;
    double multiplier;  ///< from 1.5
    std::uint64_t accepted_after, tried_after;
  };
  const std::vector<rate_case> cases = {
      {"no tries", 0, 0, 1.5, 0, 0},
      {"at the target", 5, 10, 1.5, 5, 10},
      {"above the target", 6, 10, 1.5 * 1.2, 0, 0},
      {"below the target", 1, 4, 1.5 / 1.5, 0, 0},
  };
  normal_world world({3}, 4);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    normal_setup s;
    s.levels = {index_column{0}};
    // Each case needs a new model, since `tune()` changes the multiplier and the expected values
    // all start from 1.5.
    const auto m = world.make(s);
    // Without a named column for the level its record would be skipped, and the cases outside the
    // band would see no change.
    m->random_effect_columns = {index_column{6}};
    m->level_tunes[0].accepted = c.accepted;
    m->level_tunes[0].total = c.tried;
    m->tune();
    EXPECT_DOUBLE_EQ(m->level_tunes[0].multiplier, c.multiplier);
    EXPECT_EQ(m->level_tunes[0].accepted, c.accepted_after);
    EXPECT_EQ(m->level_tunes[0].total, c.tried_after);
  }
}

// Only records whose Metropolis step can run are adapted: imputation needs
// missing values and a likelihood list, random effects need named columns.
TEST(NormalConstruction, TuneAdaptsOnlyTheRecordsOfStepsThatRun) {
  struct which_case {
    const char* name;
    bool missing, likelihood, named;
    bool impute_adapts, levels_adapt;
  };
  const std::vector<which_case> cases = {
      {"nothing attached", true, false, false, false, false},
      {"likelihood without missing values", false, true, false, false, false},
      {"missing values and likelihood", true, true, false, true, false},
      {"named random effects", false, false, true, false, true},
      {"everything", true, true, true, true, true},
  };
  normal_world world({2, 3}, 5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    normal_setup s;
    s.levels = {index_column{0}, index_column{0}};
    if (c.missing) s.missing = index_column{2};
    const auto m = world.make(s);
    // The model takes ownership of this raw pointer and releases it, so the test must not delete
    // it.
    if (c.likelihood) m->data_likelihood = new sem::estimator::likelihood();
    if (c.named) m->random_effect_columns = {index_column{6}, index_column{7}};
    // All three records get the rate 0.6, which would raise any of them by a factor of 1.2. A
    // multiplier still at 3.0 or 1.5 therefore shows that the record was skipped, while 3.6 and
    // 1.8 show that it was adapted.
    for (auto* r : {&m->impute_tune, &m->level_tunes[0], &m->level_tunes[1]}) {
      r->accepted = 6;
      r->total = 10;
    }
    m->tune();
    EXPECT_DOUBLE_EQ(m->impute_tune.multiplier, c.impute_adapts ? 3.6 : 3.0);
    for (const auto& r : m->level_tunes) EXPECT_DOUBLE_EQ(r.multiplier, c.levels_adapt ? 1.8 : 1.5);
  }
}

TEST(NormalConstruction, TuneResultsListTheImputationRecordThenOnePerLevel) {
  normal_world world({2, 3}, 5);
  normal_setup s;
  // The second level has no random effects but still gets a record, so a record's position can be
  // computed from its level alone.
  s.levels = {index_column{0}, index_column{}};
  const auto m = world.make(s);
  // Marks one record, so that the last check can tell the top level's entry from the one before
  // it.
  m->level_tunes[1].accepted = 4;
  const auto records = m->tuneResults().records;
  ASSERT_EQ(records.size(), 3u);
  const sem::tune_obj& imputation = records[0];
  EXPECT_EQ(imputation.multiplier, 3.0);
  EXPECT_EQ(imputation.kind, sem::tune_imputation);
  EXPECT_EQ(imputation.lower, 0.45);
  EXPECT_EQ(imputation.upper, 0.55);
  EXPECT_EQ(imputation.target, 0.5);
  for (int l = 1; l <= 2; ++l) {
    EXPECT_EQ(records[l].multiplier, 1.5);
    EXPECT_EQ(records[l].kind, sem::tune_random_effect);
    EXPECT_EQ(records[l].lower, 0.45);
    EXPECT_EQ(records[l].upper, 0.55);
    EXPECT_EQ(records[l].target, 0.5);
  }
  EXPECT_EQ(records[2].accepted, 4u);

  // A world without clusters leaves only the imputation record, which is listed even though this
  // model has no missing values.
  normal_world one_level({}, 5);
  EXPECT_EQ(one_level.make({})->tuneResults().records.size(), 1u);
}

// The three sources get different values, so the number returned names the source: 2.5 for sigma,
// 0.5 for the unique variance and 0.125 for the block.
TEST(NormalConstruction, ResidualVarianceOfTheDrawsComesFromBlockThenPhantomsThenSigma) {
  normal_world world({3}, 4);
  normal_setup plain;
  const auto m = world.make(plain);
  m->resid_var = 2.5;
  m->unique_var = 0.5;
  EXPECT_EQ(m->residVar(), 2.5);

  normal_setup random_only_phantoms;
  random_only_phantoms.levels = {index_column{0}};
  // Only the random effects have a phantom here. They do not split the variance of the outcome
  // itself, so `unique_var` is ignored.
  random_only_phantoms.phantoms = {index_column{}, index_column{8}};
  const auto r = world.make(random_only_phantoms);
  r->resid_var = 2.5;
  r->unique_var = 0.5;
  EXPECT_EQ(r->residVar(), 2.5);

  normal_setup own_phantoms;
  own_phantoms.levels = {index_column{0}};
  own_phantoms.phantoms = {index_column{7}, index_column{}};
  const auto o = world.make(own_phantoms);
  o->resid_var = 2.5;
  o->unique_var = 0.5;
  EXPECT_EQ(o->residVar(), 0.5);

  auto block = std::make_shared<sem_test::FakeMulti>(&world.owner);
  block->conditional_variance = 0.125;
  // The block is attached to the model that has own phantoms, which shows that it takes precedence
  // over them. The fake records each request, and the single entry 1 is the model's outcome
  // column.
  o->multi = block;
  EXPECT_EQ(o->residVar(), 0.125);
  EXPECT_EQ(block->asked, std::vector<unsigned>{1});
}

// The model owns its likelihood lists and its centring link (the sanitizer
// build reports a leak otherwise).
TEST(NormalConstruction, ReleasesTheListsAndTheLinkItOwns) {
  normal_world world({3}, 4);
  auto m = world.make({});
  m->data_likelihood = new sem::estimator::likelihood(2);
  m->random_likelihood = new sem::estimator::likelihood(1);
  m->centering_link = new sem::estimator::covariate_link();
  // Dropping the handle destroys the model while the world it was built from is still alive.
  m.reset();
  SUCCEED();
}

// One size limit: the world, the model's place in it, and the expected refusal. `own_level` counts
// from zero while the messages count from one, so `own_level` 1 appears as level-2.
struct size_case {
  const char* name;
  std::vector<unsigned> per_cluster;
  unsigned top;
  unsigned own_level;
  std::vector<index_column> levels;
  int prior_raneff;
  const char* message;  ///< nullptr: the model is built
};

// Two limits are probed just below and at their boundary. A model needs three units at its own
// level. In these cases prior kind 2 needs 3 clusters for q = 1 and 5 for q = 2, kind 3 needs as
// many clusters as random effects, and kind 1 sets no such limit, nor does a level without random
// effects.
TEST(NormalConstruction, RefusesTooFewUnitsOrClustersForThePriors) {
  const char* few_units_1 =
      "ERROR: A model at level-1 has only 2 units.\n"
      "       At least three units are needed to estimate it.";
  const char* few_units_2 =
      "ERROR: A model at level-2 has only 2 units.\n"
      "       At least three units are needed to estimate it.";
  const char* few_level2_q1 =
      "ERROR: Too few level-2 clusters (2) for the covariance matrix of the random effects.\n"
      "       The random-effect prior in use needs at least 3; use prior1raneff in OPTIONS.";
  const char* few_level2_q2 =
      "ERROR: Too few level-2 clusters (4) for the covariance matrix of the random effects.\n"
      "       The random-effect prior in use needs at least 5; use prior1raneff in OPTIONS.";
  const char* few_level2_kind3 =
      "ERROR: Too few level-2 clusters (1) for the covariance matrix of the random effects.\n"
      "       The random-effect prior in use needs at least 2; use prior1raneff in OPTIONS.";
  const char* few_level3 =
      "ERROR: Too few level-3 clusters (2) for the covariance matrix of the random effects.\n"
      "       The random-effect prior in use needs at least 3; use prior1raneff in OPTIONS.";
  const std::vector<size_case> cases = {
      {"two rows", {}, 2, 0, {}, 2, few_units_1},
      {"three rows", {}, 3, 0, {}, 2, nullptr},
      {"two level-2 units", {3}, 2, 1, {}, 2, few_units_2},
      {"three level-2 units", {3}, 3, 1, {}, 2, nullptr},
      {"q = 1, kind 2, two clusters", {3}, 2, 0, {{0}}, 2, few_level2_q1},
      {"q = 1, kind 2, three clusters", {3}, 3, 0, {{0}}, 2, nullptr},
      {"q = 1, kind 3, one cluster", {3}, 1, 0, {{0}}, 3, nullptr},
      {"q = 2, kind 2, four clusters", {3}, 4, 0, {{0, 2}}, 2, few_level2_q2},
      {"q = 2, kind 2, five clusters", {3}, 5, 0, {{0, 2}}, 2, nullptr},
      {"q = 2, kind 3, one cluster", {3}, 1, 0, {{0, 2}}, 3, few_level2_kind3},
      {"q = 2, kind 3, two clusters", {3}, 2, 0, {{0, 2}}, 3, nullptr},
      {"q = 2, kind 1, one cluster", {3}, 1, 0, {{0, 2}}, 1, nullptr},
      {"q = 0, kind 2, one cluster", {3}, 1, 0, {{}}, 2, nullptr},
      {"level-3 clusters of a level-1 model", {2, 3}, 2, 0, {{}, {0}}, 2, few_level3},
      {"level-3 clusters of a level-2 model", {2, 3}, 2, 1, {{0}}, 2, few_level3},
      {"three level-3 clusters of a level-2 model", {2, 3}, 3, 1, {{0}}, 2, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    normal_world world(c.per_cluster, c.top);
    normal_setup s;
    s.own_level = c.own_level;
    s.levels = c.levels;
    // The second entry selects the random-effect prior, and the first stays at 2 throughout.
    s.priors = {2, c.prior_raneff};
    if (c.message == nullptr) {
      EXPECT_NO_THROW(world.make(s));
      continue;
    }
    try {
      world.make(s);
      // `ADD_FAILURE` records the problem without leaving the test, so the remaining cases still
      // run.
      ADD_FAILURE() << "built";
    } catch (const error_debug& e) {
      // An internal error is a failure whatever its text; only a plain `error` has its message
      // compared.
      ADD_FAILURE() << "internal failure: " << e.what();
    } catch (const error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace velto
