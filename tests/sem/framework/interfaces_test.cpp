/*
 * Checks three abstract interfaces, for outcome models, model sets and covariate models, by
 * driving the recording fakes through base references. Constructor tests read back what the base
 * classes stored. The dispatch tests call the operations in a fixed order, compare each answer
 * with the fake's number, and finally compare the whole log with an expected list. That list
 * depends on the order and on calls made from inside other calls, so a line added or moved in the
 * body needs the same change in the list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sem/framework/fakes.hpp"

namespace velto {
namespace {

using sem_test::FakeEstimator;
using sem_test::FakeOutcome;
using sem_test::FakeVariable;
using sem_test::index_column;
using Strings = std::vector<std::string>;

TEST(OutcomeBase, ConstructorsCopyTheListsAndLeaveTheVarianceSummaryUnset) {
  FakeEstimator owner;
  const index_column outcome{2}, predictors{0, 1};
  const std::vector<index_column> levels{index_column{3}, index_column{4, 5}};
  FakeOutcome model(&owner, outcome, predictors, levels, 2, 1, true);
  const sem::estimator::Outcome& base = model;

  EXPECT_EQ(base.rng, &owner.generator);
  EXPECT_EQ(base.estimator, &owner);
  // NaN marks a summary as not yet computed. It is unequal even to itself, so isnan() is needed
  // and EXPECT_EQ against NaN would fail.
  EXPECT_TRUE(std::isnan(base.total_variance));
  EXPECT_TRUE(std::isnan(base.fixed_variance));
  EXPECT_TRUE(std::isnan(base.slope_variance_sum));
  EXPECT_TRUE(std::isnan(base.intercept_variance_sum));
  EXPECT_EQ(base.multi, nullptr);
  EXPECT_TRUE(base.intercept_variances.empty());
  EXPECT_TRUE(base.slope_variances.empty());
  // Empty but with room for both levels: space is reserved up front. The bound is `>=` because a
  // vector may allocate more than was asked for.
  EXPECT_GE(base.intercept_variances.capacity(), 2u);
  EXPECT_GE(base.slope_variances.capacity(), 2u);
  // `==` on Armadillo vectors compares element by element, and all() reduces the result to one
  // bool; both sides must have the same length.
  EXPECT_TRUE(arma::all(base.outcome_columns == outcome));
  EXPECT_TRUE(arma::all(base.predictor_columns == predictors));
  ASSERT_EQ(base.level_columns.size(), 2u);
  EXPECT_TRUE(arma::all(base.level_columns[1] == levels[1]));
  // These two lists come from the fake, which passes one empty entry per level.
  EXPECT_EQ(base.level_computes.size(), 2u);
  EXPECT_EQ(base.phantom_columns.size(), 2u);
  EXPECT_EQ(base.n_levels, 2u);
  EXPECT_EQ(base.own_level, 1u);
  EXPECT_TRUE(base.impute);
  // Neither number is passed by this test: the fake's constructor sets 4 in its body and hands 0
  // to the base as data type.
  EXPECT_EQ(base.n_params, 4);
  EXPECT_EQ(base.data_type, 0);
}

TEST(OutcomeBase, ShorterConstructorsLeaveTheOtherListsEmpty) {
  FakeEstimator owner;
  const std::vector<sem::estimator::compute> terms{std::make_shared<evaluate::node>(2.0)};
  const std::vector<index_column> levels{index_column{7}};

  // The most derived class builds the virtual base, here through each of the
  // two shorter constructors.
  struct FromComputes : FakeOutcome {
    // Outcome gets its arguments from here, and the initializer inside FakeOutcome is skipped for
    // it. The empty lists given to FakeOutcome therefore do not reach the base, though its
    // constructor body still runs.
    FromComputes(const sem::Estimator* e, const std::vector<sem::estimator::compute>& t)
        : Outcome(e, 12, index_column{1}, index_column{0}, t, 1u, 0u, false),
          FakeOutcome(e, {}, {}, {}, 0, 0, false) {}
  };
  struct FromLevels : FakeOutcome {
    FromLevels(const sem::Estimator* e, const std::vector<index_column>& l)
        : Outcome(e, 10, index_column{1}, index_column{0}, l, 1u, 0u, true),
          FakeOutcome(e, {}, {}, {}, 0, 0, false) {}
  };
  const FromComputes a(&owner, terms);
  // The data types 12 and 10 differ from the 0 that FakeOutcome would pass, so they confirm which
  // initializer built the base.
  EXPECT_EQ(a.data_type, 12);
  ASSERT_EQ(a.predictor_computes.size(), 1u);
  // Compares pointers, not contents: the list was copied but its expression was not.
  EXPECT_EQ(a.predictor_computes[0], terms[0]);  // shares the tree
  EXPECT_TRUE(a.level_columns.empty());
  EXPECT_TRUE(a.level_computes.empty());
  EXPECT_TRUE(a.phantom_columns.empty());
  EXPECT_TRUE(std::isnan(a.total_variance));
  EXPECT_EQ(a.rng, &owner.generator);

  const FromLevels b(&owner, levels);
  EXPECT_EQ(b.data_type, 10);
  EXPECT_TRUE(b.impute);
  EXPECT_TRUE(b.predictor_computes.empty());
  ASSERT_EQ(b.level_columns.size(), 1u);
  EXPECT_EQ(b.level_columns[0](0), 7u);
  // There is one level column but no compute list, so code that walks the levels cannot assume
  // that these lists have equal length.
  EXPECT_TRUE(b.level_computes.empty());
  EXPECT_TRUE(std::isnan(b.intercept_variance_sum));
}

TEST(OutcomeInterface, EverySlotReachesTheModelThroughTheBase) {
  FakeEstimator owner;
  bool destroyed = false;
  // The plain pointer is kept to read the fake's own fields, while the unique_ptr below owns the
  // object. It dangles after model.reset().
  auto* fake = new FakeOutcome(&owner, index_column{0}, index_column{1}, {index_column{2}}, 1, 0,
                               false);
  fake->destroyed = &destroyed;
  std::unique_ptr<sem::estimator::Outcome> model(fake);
  sem::estimator::Outcome& m = *model;
  // Starts at zero, so the 7.0 written by draw() is visible.
  arma::Mat<double> data(2, 3, arma::fill::zeros);
  const sem::autosolver::solution none;

  m.draw(data);
  EXPECT_EQ(data(0, 0), 7.0);
  EXPECT_EQ(m.params()(0), 1.0);
  EXPECT_EQ(m.postDraw(data)(0, 0), 2.0);
  EXPECT_EQ(m.params(data)(0), 3.0);
  // 10 + level, so level 2 gives 12.
  EXPECT_EQ(m.logLiklihood(data, 2)(0), 12.0);
  EXPECT_EQ(m.marginal_logLiklihood(data)(0), 4.0);
  EXPECT_EQ(m.logLiklihood(data), -5.0);
  m.addIndicator(index_column{1}, sem::estimator::indicator_missing);
  // indicator_missing has the integer value 2, and the field held -1 before the call.
  EXPECT_EQ(fake->indicator_seen, 2);
  // Null is fine here because the fake only stores the pointer.
  m.addLL(nullptr, sem::estimator::likelihood_random);
  auto solver = std::make_shared<sem::autosolver::solver<sem::autosolver::normal>>();
  m.addDist(solver, sem::plain_predictor);
  EXPECT_EQ(fake->held_solver, solver);
  m.addStarts(arma::Col<double>{9.0});
  EXPECT_EQ(fake->slot_value, 9.0);
  m.tune();
  EXPECT_EQ(m.tuneResults().records.at(0).multiplier, 3.0);
  // 0.25 * (1 + 1) = 0.5.
  EXPECT_EQ(m.betaCovB(data, 1), 0.5);
  // ASSERT stops the test before the next line would dereference null. betas() runs twice here,
  // hence its two log entries.
  ASSERT_NE(m.betas(), nullptr);
  EXPECT_EQ((*m.betas())(1), -0.5);

  // The record's slot points into the model's matrix, so it is checked here, while the model is
  // alive, and not used after the reset.
  sem::estimator::constraint shared = m.constraint(sem::param_coefficient, 1, 0);
  EXPECT_EQ(shared.ptr(), &fake->coefficients(1));
  EXPECT_EQ(shared.rng, &owner.generator);
  // The request is logged before the throw, which accounts for the second "constraint" in the
  // list.
  EXPECT_THROW(m.constraint(sem::param_residual_variance, 0, 0), error_debug);

  // Two steps in one line: fetching the function logs likelihoodFunc, and calling it with level 1
  // logs logLiklihood(data, level) and returns 10 + 1.
  EXPECT_EQ(m.likelihoodFunc(sem::estimator::likelihood_data)(data, 1)(0), 11.0);
  // The level given when the function is fetched comes back as the mean. `{}` passes a default
  // normal, which the fake's function ignores.
  EXPECT_EQ(m.distributionFunc(sem::plain_predictor, none, 3)(data, {}).mean(0), 3.0);
  EXPECT_EQ(m.distributionFunc(sem::scalar_parameter, none)(data, {}).variance, 2.0);
  EXPECT_EQ(m.distributionFunc(sem::variance_parameter)(data, {}).scale, 4.0);
  m.addTransform(evaluate::pair{});
  m.setCentering(nullptr);
  EXPECT_EQ(m.getMissingPercent(), 25.0);
  EXPECT_EQ(m.getMissingPercents(), std::vector<double>{25.0});
  EXPECT_EQ(m.latent(data)(0, 0), 20.0);
  EXPECT_EQ(m.residual(data)(0, 0), 21.0);
  EXPECT_EQ(m.predicted(data)(0, 0), 22.0);
  EXPECT_EQ(m.compute_residual(data)(0, 0), 23.0);
  EXPECT_EQ(m.compute_predicted(data)(0, 0), 24.0);
  EXPECT_EQ(m.n_estimated(), 3u);
  m.addMulti(nullptr);

  const Strings expected{"draw", "params()", "postDraw", "params(data)",
                         "logLiklihood(data, level)", "marginal_logLiklihood",
                         "logLiklihood(data)", "addIndicator", "addLL", "addDist", "addStarts",
                         "tune", "tuneResults", "betaCovB", "betas", "betas", "constraint",
                         "constraint", "likelihoodFunc", "logLiklihood(data, level)",
                         "distributionFunc(type, solution, level)",
                         "distributionFunc(type, solution)", "distributionFunc(type)",
                         "addTransform", "setCentering", "getMissingPercent",
                         "getMissingPercents", "latent", "residual", "predicted",
                         "compute_residual", "compute_predicted", "n_estimated", "addMulti"};
  // Has to come before the reset, because `fake` points to the object that the reset deletes.
  EXPECT_EQ(fake->calls, expected);

  model.reset();
  EXPECT_TRUE(destroyed);  // the virtual destructor reaches the model
}

TEST(EstimatorInterface, EverySlotReachesTheModelSetThroughTheBase) {
  // The second argument sets the number of levels, and 3 differs from the fake's default of 2.
  std::unique_ptr<sem::Estimator> owner = std::make_unique<FakeEstimator>(1, 3);
  sem::Estimator& e = *owner;
  arma::Mat<double> data(1, 1, arma::fill::zeros);

  EXPECT_EQ(e.L, 3);
  e.draw(data);
  EXPECT_EQ(data(0, 0), 1.0);
  e.tune();
  e.tune_check();
  EXPECT_EQ(e.params()(0), 1.0);
  EXPECT_EQ(e.params(data)(0), 2.0);
  // The unsigned literal picks the per-model overload, which answers 3 + 2 = 5.
  EXPECT_EQ(e.params(2u)(0), 5.0);
  EXPECT_EQ(e.computations()(0), 4.0);
  EXPECT_EQ(e.n_params(), 1u);
  EXPECT_EQ(e.n_estimated(), 2u);
  EXPECT_EQ(e.n_params(data), 3u);
  EXPECT_EQ(e.n_params(1u), 5u);
  EXPECT_EQ(e.n_computations(), 5u);
  EXPECT_EQ(e.n_correlations(), 6u);
  EXPECT_EQ(e.n_defines(), 7u);
  // Braces give a 1 x 1 matrix holding 4.0. The cell held 1.0 from draw(), so the change shows
  // that the latent value was copied in.
  e.categorize_nominal(data, arma::Mat<double>{4.0});
  EXPECT_EQ(data(0, 0), 4.0);
  EXPECT_EQ(e.logLiklihood(data, 1)(0), 11.0);
  EXPECT_EQ(e.logLiklihood(data), -1.0);
  EXPECT_EQ(e.computeLL(data, 2)(0), 22.0);
  EXPECT_EQ(e.computeLL(data), -2.0);
  EXPECT_NE(e.rng(), nullptr);
  EXPECT_EQ(e.acceptance().size(), 1u);
  // Both answers are covered: model 0 has coefficients and model 1 has none.
  EXPECT_NE(e.betas(0), nullptr);
  EXPECT_EQ(e.betas(1), nullptr);
  EXPECT_EQ(e.getMissingPercents(), std::vector<double>{12.5});
  EXPECT_EQ(e.indicators().n_elem, 2u);
  EXPECT_EQ(e.latent(data)(0, 0), 30.0);
  EXPECT_EQ(e.residual(data)(0, 0), 31.0);
  EXPECT_EQ(e.predicted(data)(0, 0), 32.0);
  EXPECT_EQ(e.defines(data)(0, 0), 33.0);
  EXPECT_EQ(e.correlations(data)(0), 34.0);
  EXPECT_EQ(e.likelihood(data)(0, 0, 0), 35.0);

  const Strings expected{"draw", "tune", "tune_check", "params()", "params(data)",
                         "params(model)", "computations", "n_params()", "n_estimated",
                         "n_params(data)", "n_params(model)", "n_computations",
                         "n_correlations", "n_defines", "categorize_nominal",
                         "logLiklihood(data, level)", "logLiklihood(data)",
                         "computeLL(data, level)", "computeLL(data)", "rng", "acceptance",
                         "betas", "betas", "getMissingPercents", "indicators", "latent",
                         "residual", "predicted", "defines", "correlations", "likelihood"};
  // The downcast works because FakeEstimator derives from Estimator without `virtual`. Outcome and
  // Variable are virtual bases, from which static_cast cannot go down, so those tests keep a
  // pointer to the fake.
  EXPECT_EQ(static_cast<FakeEstimator&>(e).calls, expected);
}

TEST(VariableInterface, BaseCopiesItsArgumentsAndStartsBothLinkKindsAtOne) {
  const std::vector<index_column> predictors{index_column{0, 1}, index_column{2}};
  const FakeVariable v(true, {false, true}, predictors, index_column{4}, index_column{6, 7}, 1, 0,
                       true, 5);
  const sem::Variable& base = v;
  EXPECT_TRUE(base.has_missing);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(base.level_skipped, (std::vector<bool>{false, true}));
  ASSERT_EQ(base.level_predictors.size(), 2u);
  EXPECT_TRUE(arma::all(base.level_predictors[0] == predictors[0]));
  EXPECT_EQ(base.columns(0), 4u);
  EXPECT_TRUE(arma::all(base.data_columns == index_column{6, 7}));
  EXPECT_EQ(base.levels_above, 1u);
  EXPECT_EQ(base.own_level, 0u);
  EXPECT_TRUE(base.nominal);
  EXPECT_EQ(base.kind, 5);
  // Neither link kind is a constructor argument, so 1 is the base's own starting value.
  EXPECT_EQ(base.centering_kind, 1);
  EXPECT_EQ(base.means_kind, 1);
}

TEST(VariableInterface, EverySlotReachesTheModelThroughTheBase) {
  FakeEstimator outcomes;
  bool destroyed = false;
  // One level with an empty predictor list, the smallest set-up that still has a level.
  auto* fake = new FakeVariable(false, {false}, {index_column{}}, index_column{0}, index_column{3},
                                0, 0, false, 0);
  fake->destroyed = &destroyed;
  std::unique_ptr<sem::Variable> model(fake);
  sem::Variable& v = *model;
  const arma::Mat<double> data(2, 4, arma::fill::zeros), X(2, 1, arma::fill::ones);

  v.drawComponent(outcomes, data, index_column{1}, 1, X, X);
  v.drawComponent(1, X, X);
  v.drawComponent(X);
  v.drawParam(0, X);
  v.drawImputation(X);
  v.drawImputation(outcomes, data, X);
  v.drawGrandMean(X);
  v.drawGrandMean(outcomes, X, data, index_column{1});
  // The calls that take an estimator reach it through different overloads: drawComponent without a
  // level, drawImputation with one. drawGrandMean does not call it, so there are two entries, not
  // three.
  EXPECT_EQ(outcomes.calls, (Strings{"computeLL(data)", "computeLL(data, level)"}));
  EXPECT_EQ(v.grandMeanLevel(), 1u);
  // The fake echoes its argument, so the 2.0 shows that the index arrived.
  EXPECT_EQ(v.deviation(2)(0, 0), 2.0);
  EXPECT_TRUE(v.isDeviation(0));
  EXPECT_EQ(v.data()(0, 0), 5.0);
  EXPECT_EQ(v.uncenteredData()(0, 0), 6.0);
  EXPECT_EQ(v.params()(0), 7.0);
  EXPECT_EQ(v.numParams(), 2u);
  EXPECT_EQ(v.n_estimated(), 3u);
  EXPECT_EQ(v.numThresh(), 0u);
  v.tune(true);
  EXPECT_TRUE(v.tuneResults().records.empty());
  EXPECT_EQ(v.latentMeans()(0, 0), 8.0);
  EXPECT_EQ(v.getLatent()(0, 0), 9.0);
  // Fetched before sd_value changes below. A copy of the value would still read 1.5, so 2.5 proves
  // that the pointer leads to the model's own field.
  const std::vector<const double*> sd = v.sd();
  ASSERT_EQ(sd.size(), 1u);
  fake->sd_value = 2.5;  // the pointer follows the model's value
  EXPECT_EQ(*sd[0], 2.5);
  EXPECT_EQ(v.sdLatentMeans(), (std::vector<const double*>{nullptr}));
  EXPECT_EQ(v.getMissingPercent(), 10.0);
  // The first call fetches the function and the second runs it, storing the two values in the
  // fake.
  v.setScoreFunction()(arma::Mat<double>{1.0, 2.0});
  EXPECT_EQ(fake->last_score.n_elem, 2u);
  // Running the fetched function calls data() on the model, which is why "data" appears a second
  // time near the end of the list.
  EXPECT_EQ(v.dataFunction()()(0, 0), 5.0);
  std::ostringstream os;
  v.print_debug(os);
  EXPECT_EQ(os.str(), "fake");

  const Strings expected{"drawComponent(estimator)", "drawComponent(n, Y, X)",
                         "drawComponent(X)", "drawParam", "drawImputation(X)",
                         "drawImputation(estimator)", "drawGrandMean(X)",
                         "drawGrandMean(estimator)", "grandMeanLevel", "deviation",
                         "isDeviation", "data", "uncenteredData", "params", "numParams",
                         "n_estimated", "numThresh", "tune", "tuneResults", "latentMeans",
                         "getLatent", "sd", "sdLatentMeans", "getMissingPercent",
                         "setScoreFunction", "dataFunction", "data", "print_debug"};
  EXPECT_EQ(fake->calls, expected);

  // Deletes through the base pointer. The flag is a local declared before the model, so it is
  // still there for the destructor to set and for the check to read.
  model.reset();
  EXPECT_TRUE(destroyed);
}

}  // namespace
}  // namespace velto
