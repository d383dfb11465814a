// What the outcome set attaches to a normal model after building it: the
// coefficient partition, named random-effect columns, the outcome
// transformation, the centring link; and the missing-data share.

#include <gtest/gtest.h>

#include <armadillo>

#include <memory>
#include <string>
#include <vector>

#include "core/debug_text.hpp"
#include "core/error.hpp"
#include "evaluate/node.hpp"
#include "evaluate/pair.hpp"
#include "sem/framework/codes.hpp"
#include "sem/framework/covariate_link.hpp"
#include "sem/models/core/linear_transform.hpp"
#include "sem/models/normal/normal_fixtures.hpp"

namespace velto {
namespace {

using velto::test::debug_text;

using sem::estimator::indicator_coefficients;
using sem::estimator::indicator_missing;
using sem::estimator::indicator_random;
using sem_test::index_column;
using sem_test::normal_setup;
using sem_test::normal_world;

// Armadillo compares two columns element by element, while two std::vectors compare to one bool
// and print in full when an expectation fails, so the checks below convert first.
std::vector<unsigned long long> as_vector(const index_column& x) {
  return arma::conv_to<std::vector<unsigned long long>>::from(x);
}

std::vector<std::vector<unsigned long long>> as_vectors(const std::vector<index_column>& x) {
  std::vector<std::vector<unsigned long long>> out;
  for (const auto& c : x) out.push_back(as_vector(c));
  return out;
}

// The list holds positions within the model's coefficients, not data column numbers. With
// predictors {0, 2, 3, 4}, the list {0, 2} means the coefficients of columns 0 and 3. A list
// naming every position leaves both partitions empty, whereas an empty list fills held_betas with
// all four, so an empty drawn_betas has to be read together with held_betas.
TEST(NormalAttach, CoefficientListSplitsDrawnFromHeld) {
  struct row {
    const char* what;
    index_column predictors;
    index_column list;
    std::vector<unsigned long long> drawn, held;
  };
  const std::vector<row> table = {
      {"every position: the model draws all", {0, 2, 3, 4}, {0, 1, 2, 3}, {}, {}},
      {"empty list: every coefficient held", {0, 2, 3, 4}, {}, {}, {0, 1, 2, 3}},
      {"0 and 2 of 4", {0, 2, 3, 4}, {0, 2}, {0, 2}, {1, 3}},
      {"last only", {0, 2, 3, 4}, {3}, {3}, {0, 1, 2}},
      {"no coefficients", {}, {}, {}, {}},
  };
  normal_world world({}, 12);
  for (const row& r : table) {
    SCOPED_TRACE(r.what);
    // Each row gets a model of its own, so no partition from an earlier row can affect the count
    // taken before the list is attached. The world is shared across the rows.
    normal_setup s;
    s.predictors = r.predictors;
    auto model = world.make(s);
    // Taken before the list is attached, so it is the count with every coefficient drawn. In the
    // "0 and 2 of 4" row it must then fall by two.
    const unsigned all_drawn = model->n_estimated();
    model->addIndicator(r.list, indicator_coefficients);
    EXPECT_EQ(as_vector(model->drawn_betas), r.drawn);
    EXPECT_EQ(as_vector(model->held_betas), r.held);
    // Held coefficients are not the model's to estimate.
    EXPECT_EQ(model->n_estimated(), all_drawn - r.held.size());
  }
}

// The refused lists cover descending order, a repeated position, and positions past the end: with
// four coefficients the last valid position is 3, so 4 is the nearest one out of range.
TEST(NormalAttach, CoefficientListBreakingItsPreconditionIsRefused) {
  normal_world world({}, 12);
  normal_setup s;
  s.predictors = {0, 2, 3, 4};
  auto model = world.make(s);
  // Starting from a valid, non-empty partition lets the checks after each throw tell an untouched
  // model from one that was cleared or half updated.
  model->addIndicator(index_column{1}, indicator_coefficients);
  for (const index_column& list :
       {index_column{2, 0}, index_column{1, 1}, index_column{0, 4}, index_column{7}}) {
    SCOPED_TRACE(list.n_elem > 1 ? std::to_string(list[0]) + "," + std::to_string(list[1])
                                 : std::to_string(list[0]));
    EXPECT_THROW(model->addIndicator(list, indicator_coefficients), error_debug);
    EXPECT_EQ(as_vector(model->drawn_betas), (std::vector<unsigned long long>{1}));
    EXPECT_EQ(as_vector(model->held_betas), (std::vector<unsigned long long>{0, 2, 3}));
  }
}

// The flat list is cut in level order, each level taking as many columns as it has random effects:
// {7, 8, 9} over levels of two and one gives {7, 8} and {9}. A level without random effects still
// keeps an empty entry so later levels stay aligned, while an empty list yields no entries at all.
TEST(NormalAttach, NamedRandomEffectColumnsAreSplitPerLevel) {
  struct row {
    const char* what;
    std::vector<unsigned> per_cluster;
    unsigned top;
    std::vector<index_column> levels;
    index_column list;
    std::vector<std::vector<unsigned long long>> expected;
  };
  const std::vector<row> table = {
      {"intercept and slope at level 2", {4}, 5, {{0, 2}}, {7, 8}, {{7, 8}}},
      {"two levels, front of the list first", {2, 3}, 3, {{0, 2}, {0}}, {7, 8, 9}, {{7, 8}, {9}}},
      {"a level without random effects", {2, 3}, 3, {{}, {0}}, {9}, {{}, {9}}},
      {"empty list names none", {2, 3}, 3, {{0}, {0}}, {}, {}},
  };
  for (const row& r : table) {
    SCOPED_TRACE(r.what);
    normal_world world(r.per_cluster, r.top);
    normal_setup s;
    s.levels = r.levels;
    auto model = world.make(s);
    model->addIndicator(r.list, indicator_random);
    EXPECT_EQ(as_vectors(model->random_effect_columns), r.expected);
  }
}

// The two levels hold 2 + 1 = 3 random effects, so the lists of 2 and 4 columns miss the required
// length by one on either side. The emptiness check shows that no level was filled before the
// throw.
TEST(NormalAttach, NamedRandomEffectListOfAnotherLengthIsRefused) {
  normal_world world({2, 3}, 3);
  normal_setup s;
  s.levels = {{0, 2}, {0}};
  auto model = world.make(s);
  for (const index_column& list : {index_column{7, 8}, index_column{7, 8, 9, 10}}) {
    SCOPED_TRACE(list.n_elem);
    EXPECT_THROW(model->addIndicator(list, indicator_random), error_debug);
    EXPECT_TRUE(model->random_effect_columns.empty());
  }
}

// Both other kinds of indicator are attached first, so a missingness list handled as either of
// them would change a partition or the named columns, or throw.
TEST(NormalAttach, MissingnessIndicatorsAreIgnored) {
  normal_world world({4}, 5);
  normal_setup s;
  s.levels = {{0, 2}};
  auto model = world.make(s);
  model->addIndicator(index_column{1}, indicator_coefficients);
  model->addIndicator(index_column{7, 8}, indicator_random);
  EXPECT_NO_THROW(model->addIndicator(index_column{9, 10, 11}, indicator_missing));
  EXPECT_NO_THROW(model->addIndicator(index_column{}, indicator_missing));
  EXPECT_EQ(as_vector(model->drawn_betas), (std::vector<unsigned long long>{1}));
  EXPECT_EQ(as_vector(model->held_betas), (std::vector<unsigned long long>{0, 2}));
  EXPECT_EQ(as_vectors(model->random_effect_columns),
            (std::vector<std::vector<unsigned long long>>{{7, 8}}));
}

TEST(NormalAttach, TransformedOutcomeFollowsTheAttachedPair) {
  normal_world world({4}, 3);
  auto model = world.make();
  const arma::Col<double> y = world.data.col(1);
  EXPECT_EQ(debug_text([&] { model->transformed(world.data); }), "No transformation present.");

  {
    // The pair is destroyed at the end of this block, before the transform is used; a model that
    // only pointed into its trees would then read freed memory.
    const evaluate::pair pair = sem_test::linear_transform(2.0, 1.0);
    model->addTransform(pair);
  }  // the model keeps copies of the trees
  EXPECT_FALSE(model->outcome_transform.identity);
  EXPECT_TRUE(arma::approx_equal(model->transformed(world.data), 2.0 * y + 1.0, "absdiff", 1e-12));
  EXPECT_TRUE(arma::approx_equal(model->outcome_transform.inv(2.0 * y + 1.0), y, "absdiff", 1e-12));

  // A second pair replaces the first; the identity pair restores the identity.
  model->addTransform(sem_test::linear_transform(2.0, 1.0));
  // Replacing and composing give different results here: for y = 3 a replaced transform gives 7,
  // while applying it on top of the first would give 15.
  EXPECT_TRUE(arma::approx_equal(model->transformed(world.data), 2.0 * y + 1.0, "absdiff", 1e-12));
  model->addTransform(evaluate::pair());
  EXPECT_TRUE(model->outcome_transform.identity);
  EXPECT_EQ(debug_text([&] { model->transformed(world.data); }), "No transformation present.");
}

// The outcome belongs to the 3 clusters, yet the result has a value for each of the 12 records,
// not one per cluster.
TEST(NormalAttach, TransformedGivesOneValuePerRecordAtEveryLevel) {
  normal_world world({4}, 3);
  normal_setup s;
  s.own_level = 1;
  s.predictors = {0, 2};
  auto model = world.make(s);
  model->addTransform(sem_test::linear_transform(2.0, 1.0));
  const arma::Col<double> values = model->transformed(world.data);
  ASSERT_EQ(values.n_elem, world.data.n_rows);
  EXPECT_TRUE(arma::approx_equal(values, 2.0 * world.data.col(1) + 1.0, "absdiff", 1e-12));
}

/// A link whose score setter holds `token`, so the token's use count shows
/// whether the link still exists.
sem::estimator::covariate_link* link_holding(const std::shared_ptr<int>& token) {
  // Allocated with a raw new because the model takes ownership through setCentering; a link that
  // is never handed over would leak.
  auto* link = new sem::estimator::covariate_link();
  link->score = [token](const arma::Mat<double>&) {};
  return link;
}

TEST(NormalAttach, CentringLinkIsOwnedAndReplacedLinksReleased) {
  normal_world world({}, 12);
  auto model = world.make();
  auto first = std::make_shared<int>(1);
  auto second = std::make_shared<int>(2);

  model->setCentering(link_holding(first));
  EXPECT_EQ(first.use_count(), 2);
  sem::estimator::covariate_link* held = link_holding(second);
  model->setCentering(held);
  EXPECT_EQ(first.use_count(), 1);
  EXPECT_EQ(model->centering_link, held);
  // Releasing the old link before comparing pointers would destroy the very link being set, and
  // the count would drop to 1.
  model->setCentering(held);  // the same link again stays held
  EXPECT_EQ(second.use_count(), 2);
  model->setCentering(nullptr);
  EXPECT_EQ(second.use_count(), 1);
  EXPECT_EQ(model->centering_link, nullptr);

  model->setCentering(link_holding(first));
  // Destroying the model must release the link it still holds, which returns the count to the
  // test's own reference.
  model.reset();
  EXPECT_EQ(first.use_count(), 1);
}

TEST(NormalAttach, MissingPercentIsTheShareOfUnits) {
  struct row {
    std::vector<unsigned> per_cluster;
    unsigned own_level;
    index_column missing;
    double percent;
  };
  // Percentages are on a 0 to 100 scale: 3 missing of 12 observations gives 25.
  const std::vector<row> table = {
      {{}, 0, {}, 0.0},
      {{}, 0, {1, 5, 9}, 25.0},
      {{}, 0, arma::regspace<index_column>(0, 11), 100.0},
      // Above the observations the units are the clusters: 1 of 3.
      {{4}, 1, {2}, 100.0 / 3.0},
  };
  for (const row& r : table) {
    SCOPED_TRACE(r.percent);
    // Without clusters the second argument is the number of observations, 12; with clusters of 4
    // it is the number of clusters, 3, which also makes 12 records.
    normal_world world(r.per_cluster, r.per_cluster.empty() ? 12 : 3);
    normal_setup s;
    s.own_level = r.own_level;
    s.missing = r.missing;
    if (r.own_level > 0) s.predictors = {0, 2};
    auto model = world.make(s);
    EXPECT_DOUBLE_EQ(model->getMissingPercent(), r.percent);
    const std::vector<double> percents = model->getMissingPercents();
    ASSERT_EQ(percents.size(), 1u);
    EXPECT_DOUBLE_EQ(percents[0], r.percent);
  }
}

TEST(NormalAttach, BetasIsTheCoefficientVector) {
  normal_world world({}, 12);
  auto model = world.make();
  const sem::estimator::Outcome& outcome = *model;
  // Shared coefficients are read and written through this address.
  EXPECT_EQ(outcome.betas(), &model->beta);
}

}  // namespace
}  // namespace velto
