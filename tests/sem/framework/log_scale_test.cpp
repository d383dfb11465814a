/*
 * Checks LogScale, a model in which the log variance of a row is linear in its predictors, from
 * set-up and refusals through design and variances to the Metropolis steps on the coefficients. A
 * FakeEstimator supplies the generator and rows_of or level_tables the view of the units;
 * make_model joins them for one-level cases. The step tests either replay the normal and uniform
 * draws from a copy of the owner's generator, or run a twin model from the same seed and compare
 * coefficients. LogScale::trunc_point is static and shared by every model, so a test that changes
 * it holds a floor_guard. Refusals are compared as exact text through debug_text, where an empty
 * result means nothing was refused.
 */
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/debug_text.hpp"
#include "core/densities.hpp"
#include "core/error.hpp"
#include "core/random.hpp"
#include "evaluate/node.hpp"
#include "evaluate/pair.hpp"
#include "evaluate/test_trees.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/framework/cluster_fixtures.hpp"
#include "sem/framework/covariate_link.hpp"
#include "sem/framework/fakes.hpp"
#include "sem/framework/likelihood.hpp"
#include "sem/framework/log_scale.hpp"

namespace velto {
namespace {

using velto::test::debug_text;

using sem::LogScale;
using sem::estimator::index_column;
using sem_test::level_tables;

const double nan = std::numeric_limits<double>::quiet_NaN();

// Restores the run-wide floor of the log variances.
struct floor_guard {
  // The value to restore is read at construction, so the guard has to be declared before the first
  // assignment to trunc_point. Restoring in the destructor also covers a failed ASSERT, which
  // returns early from the test; otherwise a floor of -2 would carry over into later tests.
  double kept = LogScale::trunc_point;
  ~floor_guard() { LogScale::trunc_point = kept; }
};

// A one-level structure of n data rows.
struct rows_of {
  level_tables tables;
  // A table with no id columns leaves the data rows as the only level, so n alone sets the number
  // of units. That fixes the starting multiplier 1 / (n - 2): 12 rows give 0.1 and 7 rows give
  // 0.2. A model with coefficients needs n of at least 3.
  explicit rows_of(unsigned n) : tables(arma::Mat<double>(n, 0)) {}
  sem::estimator::cluster view() const { return tables.view(0); }
};

// A variance model of a one-level analysis over the given predictor columns
// (and computed terms) of n data rows.
LogScale make_model(const sem_test::FakeEstimator& owner, const rows_of& rows,
                    const index_column& predictors,
                    const std::vector<sem::estimator::compute>& computations = {}) {
  // The pair 1, 0 marks the one-level case; the tests with clustered rows build LogScale directly
  // and pass 2, 1 instead.
  return LogScale(&owner, predictors, computations, 1, 0, rows.view());
}

// The computed term x_a * x_b of data columns a and b.
sem::estimator::compute product_of(unsigned a, unsigned b) {
  // After release() nothing in this function frees the two operands: their raw pointers go to the
  // node, and the node's own pointer goes to the compute.
  return sem::estimator::compute(new evaluate::node(
      "*", evaluate::test::data_ref(a).release(), evaluate::test::data_ref(b).release()));
}

// Normal log-likelihood of the residuals with the floored log variances V c,
// as the definition states it.
double reference_ll(const arma::vec& r, const arma::mat& V, const arma::vec& c) {
  const arma::vec eta = V * c;
  arma::vec v(eta.n_elem);
  // The order of the arguments to std::max matters for NaN. With eta first, the comparison NaN <
  // floor is false and NaN is returned; with the floor first, the floor would come back and hide
  // the NaN. The exponential turns the log variance into the variance that logNormPDF takes as its
  // second argument.
  for (arma::uword i = 0; i < eta.n_elem; ++i)
    v[i] = std::exp(std::max(eta[i], LogScale::trunc_point));
  return arma::accu(logNormPDF(r, v));
}

// ---------------------------------------------------------------- set-up

TEST(LogScaleModel, StartsWithZeroCoefficientsAndOneRecordPerCoefficient) {
  sem_test::FakeEstimator owner;
  const rows_of rows(12);
  // A computed term gets a coefficient of its own, so two predictors and this product make the
  // three coefficients and three records expected below.
  const sem::estimator::compute product = product_of(1, 2);
  const LogScale model = make_model(owner, rows, {0, 1}, {product});

  EXPECT_EQ(model.data_type, 12);
  EXPECT_FALSE(model.impute);
  EXPECT_TRUE(model.outcome_columns.is_empty());
  // The model points at the owner's generator and keeps none of its own. The replay tests depend
  // on this: a copy of owner.generator yields the same stream that the model's next step will use.
  EXPECT_EQ(model.rng, &owner.generator);
  ASSERT_EQ(model.coefficients.n_elem, 3u);
  EXPECT_TRUE(arma::all(model.coefficients == 0.0));
  // 12 units: every record starts at 1 / (12 - 2), the parameter band and kind.
  ASSERT_EQ(model.tunes.size(), 3u);
  for (std::uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(model.tunes[k].first, k);
    const sem::tune_obj& t = model.tunes[k].second;
    EXPECT_DOUBLE_EQ(t.multiplier, 0.1);
    EXPECT_EQ(t.accepted, 0u);
    EXPECT_EQ(t.total, 0u);
    EXPECT_EQ(t.upper, 0.55);
    EXPECT_EQ(t.lower, 0.45);
    EXPECT_EQ(t.target, 0.5);
    EXPECT_EQ(t.kind, sem::tune_parameter);
  }
  EXPECT_EQ(model.n_estimated(), 3u);
  EXPECT_DOUBLE_EQ(model.betaCovB(arma::mat(), 7), 0.1);
  const sem::tune_results results = model.tuneResults();
  EXPECT_EQ(results.records.size(), 3u);
  EXPECT_TRUE(results.label.empty());
  EXPECT_EQ(model.betas(), &model.coefficients);
}

// Records are checked as they are made, in the constructor as well as in addIndicator and
// constraint. One unit gives 1 / (1 - 2) = -1 and two units give 1 / 0, and both are refused with
// the same text.
TEST(LogScaleModel, RefusesRecordsWhoseProposalIsNotFinite) {
  sem_test::FakeEstimator owner;
  // 2 units or fewer make 1 / (n - 2) infinite or negative.
  for (unsigned n : {1u, 2u}) {
    const rows_of rows(n);
    EXPECT_EQ(debug_text([&] { make_model(owner, rows, {0}); }), "Invalid starting values.")
        << n << " units";
    // Without coefficients no record is made and nothing is refused.
    EXPECT_EQ(debug_text([&] { make_model(owner, rows, {}); }), "") << n << " units";
  }
  // Records made later use the current view.
  const rows_of rows(5);
  LogScale model = make_model(owner, rows, {0, 1});
  // Shrinking the view after construction shows that the multiplier is worked out anew from
  // n_units at each call. The two records made with 5 units, at 1 / 3, stay in place when the
  // replacement is refused.
  model.clusters.n_units = 2;
  EXPECT_EQ(debug_text([&] { model.addIndicator({1}, sem::estimator::indicator_coefficients); }),
            "Invalid starting values.");
  EXPECT_EQ(model.tunes.size(), 2u);
  EXPECT_EQ(debug_text([&] { model.constraint(sem::param_coefficient, 0, 1); }),
            "Invalid starting values.");
}

TEST(LogScaleModel, OperationsWithoutMeaningForAVarianceModel) {
  sem_test::FakeEstimator owner;
  const rows_of rows(4);
  LogScale model = make_model(owner, rows, {0});
  sem::estimator::Outcome& base = model;  // reached through the interface
  const arma::mat data(4, 1, arma::fill::ones);
  const sem::autosolver::solution no_solution;

  // Each entry pairs a call with its exact message. The calls are wrapped in lambdas so that they
  // run one by one inside debug_text in the loop below, not while the list is built.
  const std::vector<std::pair<std::function<void()>, std::string>> refusals = {
      {[&] { base.logLiklihood(data, 0); }, "LogScale does not have logLikelihood for data."},
      {[&] { base.marginal_logLiklihood(data); },
       "LogScale does not have a marginal logLikelihood for data."},
      {[&] { base.likelihoodFunc(sem::estimator::likelihood_data); },
       "Does Not Have a Likelihood Function."},
      {[&] { base.setCentering(new sem::estimator::covariate_link()); },
       "ERROR: Cannot center or use latent means for LogScale variables."},
      {[&] { base.distributionFunc(sem::plain_predictor, no_solution, 0); },
       "ERROR: Cannot obtain distribution for LogScale variables."},
      {[&] { base.distributionFunc(sem::scalar_parameter, no_solution); },
       "Unable to get autosolver function for LogScale."},
      {[&] { base.distributionFunc(sem::variance_parameter); },
       "Unable to get autosolver function for LogScale."},
      {[&] { base.addDist(nullptr, sem::plain_predictor); },
       "ERROR: Cannot add distribution for LogScale variables."},
      {[&] { base.addMulti(nullptr); },
       "ERROR: Cannot Set multivariate link in LogScale variables."},
  };
  for (const auto& refusal : refusals) EXPECT_EQ(debug_text(refusal.first), refusal.second);

  // From here on the calls are accepted but have no effect. A nonzero coefficient and a writable
  // copy of the data are set up so that a change to either would show. Note the overloads:
  // logLiklihood with a column index is refused above, while the one taking only the data returns
  // 0.
  model.coefficients = {0.7};
  arma::mat writable = data;
  base.draw(writable);
  base.addTransform(evaluate::pair());
  base.addLL(new sem::estimator::likelihood(), sem::estimator::likelihood_data);
  EXPECT_TRUE(arma::approx_equal(writable, data, "absdiff", 0.0));
  EXPECT_EQ(model.coefficients[0], 0.7);
  EXPECT_EQ(base.logLiklihood(data), 0.0);
  EXPECT_EQ(base.getMissingPercent(), 100.0);
  EXPECT_EQ(base.getMissingPercents(), std::vector<double>{100.0});
  const arma::mat post = base.postDraw(data);
  EXPECT_EQ(post.n_rows, 0u);
  EXPECT_EQ(post.n_cols, 1u);
  EXPECT_TRUE(base.latent(data).is_empty());
  EXPECT_TRUE(base.residual(data).is_empty());
  EXPECT_TRUE(base.compute_residual(data).is_empty());
  EXPECT_TRUE(arma::approx_equal(base.params(), model.coefficients, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(base.params(data), model.coefficients, "absdiff", 0.0));
}

TEST(LogScaleModel, StartingValuesMustMatchTheCoefficients) {
  sem_test::FakeEstimator owner;
  const rows_of rows(4);
  LogScale model = make_model(owner, rows, {0, 1});
  model.addStarts({1.5, -0.5});
  EXPECT_TRUE(arma::approx_equal(model.coefficients, arma::vec{1.5, -0.5}, "absdiff", 0.0));
  // One vector is too long and one too short, so a check in a single direction would not pass. The
  // starts set before must survive each refusal, which means the length is tested before anything
  // is assigned.
  for (const arma::vec& wrong : {arma::vec{1.0, 2.0, 3.0}, arma::vec{1.0}}) {
    EXPECT_EQ(debug_text([&] { model.addStarts(wrong); }),
              "Starting values does not match parameters");
    EXPECT_TRUE(arma::approx_equal(model.coefficients, arma::vec{1.5, -0.5}, "absdiff", 0.0));
  }
}

TEST(LogScaleModel, IndicatorsOfKindZeroChooseTheDrawnCoefficients) {
  sem_test::FakeEstimator owner;
  const rows_of rows(7);  // multiplier 0.2
  LogScale model = make_model(owner, rows, {0, 1, 2});
  // A value that no fresh record would have, so the test can tell whether record 0 was kept or
  // rebuilt. The random kind leaves 9.0 in place; the coefficient kind rebuilds the records and
  // brings back 1 / (7 - 2) = 0.2, dropping what tuning had reached.
  model.tunes[0].second.multiplier = 9.0;

  model.addIndicator({2, 0}, sem::estimator::indicator_random);  // other kinds change nothing
  EXPECT_EQ(model.tunes.size(), 3u);
  EXPECT_EQ(model.tunes[0].second.multiplier, 9.0);

  // The records follow the order of the list, not of the coefficients: record 0 now steps
  // coefficient 2 and record 1 steps coefficient 0. Code that indexes tunes must read the position
  // from first and not assume that it equals the index.
  model.addIndicator({2, 0}, sem::estimator::indicator_coefficients);
  ASSERT_EQ(model.tunes.size(), 2u);
  EXPECT_EQ(model.tunes[0].first, 2u);
  EXPECT_EQ(model.tunes[1].first, 0u);
  EXPECT_DOUBLE_EQ(model.tunes[1].second.multiplier, 0.2);

  // A position beyond the coefficients would step memory the model does not own.
  EXPECT_EQ(debug_text([&] { model.addIndicator({1, 3}, sem::estimator::indicator_coefficients); }),
            "Coefficient position 3 is beyond the 3 coefficients of the variance model.");
  // The list {1, 3} has a valid first position, yet no record for it was kept: a refused list
  // leaves the earlier two records whole.
  EXPECT_EQ(model.tunes.size(), 2u);

  model.addIndicator({}, sem::estimator::indicator_coefficients);
  EXPECT_EQ(model.n_estimated(), 0u);
  EXPECT_TRUE(model.tuneResults().records.empty());
}

// The first record accepts 8 of 10, so 1 - 0.8 = 0.2 is divided by the target 0.5 and the factor
// is 2 - 0.4 = 1.6, taking 0.1 to 0.16. Its counts then restart. The second, at 0.5, lies within
// the band 0.45 to 0.55, so both its multiplier and its counts are left to run on.
TEST(LogScaleModel, TuningAdaptsEveryRecordByTheSharedRule) {
  sem_test::FakeEstimator owner;
  const rows_of rows(12);
  LogScale model = make_model(owner, rows, {0, 1});
  model.tunes[0].second.accepted = 8;  // rate 0.8: widened by 2 - 0.2 / 0.5
  model.tunes[0].second.total = 10;
  model.tunes[1].second.accepted = 5;  // on target: unchanged, still counting
  model.tunes[1].second.total = 10;
  model.tune();
  EXPECT_DOUBLE_EQ(model.tunes[0].second.multiplier, 0.16);
  EXPECT_EQ(model.tunes[0].second.total, 0u);
  EXPECT_DOUBLE_EQ(model.tunes[1].second.multiplier, 0.1);
  EXPECT_EQ(model.tunes[1].second.total, 10u);
  EXPECT_DOUBLE_EQ(model.tuneResults().records[0].multiplier, 0.16);
}

// ---------------------------------------------------------------- shared records

TEST(LogScaleModel, SharedRecordsOverACoefficientOrTheLikelihoodOnly) {
  sem_test::FakeEstimator owner;
  const rows_of rows(12);
  LogScale model = make_model(owner, rows, {0, 1});
  model.coefficients = {0.25, -1.5};
  const arma::mat data;

  // With 0 as the last argument the record has to carry the model's likelihood function, so asking
  // for it before constraint_function is set is refused for both kinds.
  EXPECT_EQ(debug_text([&] { model.constraint(sem::param_coefficient, 1, 0); }),
            "Constraint function never set.");
  EXPECT_EQ(debug_text([&] { model.constraint(sem::param_computation, 0, 0); }),
            "Constraint function never set.");

  int calls = 0;
  // A constant function favours no value over another, so the shared step below is expected to
  // move the coefficient. The counter shows that one step evaluates the function twice.
  model.constraint_function = [&calls](const double&, const arma::mat&) {
    ++calls;
    return 0.0;
  };
  sem::estimator::constraint coefficient = model.constraint(sem::param_coefficient, 1, 0);
  EXPECT_EQ(coefficient.rng, &owner.generator);
  EXPECT_EQ(coefficient.param.value, -1.5);
  EXPECT_EQ(coefficient.param.occurrences, 1u);
  // The record holds the address of the model's coefficient, not just a copy of its value. That is
  // how a step on the shared record reaches the model, and why the coefficients must not be moved
  // in memory while such a record is in use.
  EXPECT_EQ(coefficient.ptr(), &model.coefficients[1]);
  EXPECT_EQ(coefficient.contributions, 1u);
  EXPECT_DOUBLE_EQ(coefficient.variance, 0.1);
  ASSERT_EQ(coefficient.funcs.size(), 1u);
  // A step of the shared record moves the model's own coefficient.
  coefficient.draw(data);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(model.coefficients[1], coefficient.param.value);
  EXPECT_NE(model.coefficients[1], -1.5);

  // A last argument of 1 gives a record without a function, even though constraint_function is set
  // at this point.
  EXPECT_TRUE(model.constraint(sem::param_coefficient, 0, 1).funcs.empty());

  // For a computation the record contributes only the likelihood: it has no generator, no slots
  // and no contribution to a proposal, just the one function.
  const sem::estimator::constraint likelihood_only = model.constraint(sem::param_computation, 0, 0);
  EXPECT_EQ(likelihood_only.rng, nullptr);
  EXPECT_EQ(likelihood_only.contributions, 0u);
  EXPECT_TRUE(likelihood_only.param.slots.empty());
  EXPECT_EQ(likelihood_only.funcs.size(), 1u);
  // Clearing the function shows that it is asked for only when it would be attached: with a last
  // argument of 1 the call below succeeds without it.
  model.constraint_function = nullptr;
  EXPECT_TRUE(model.constraint(sem::param_computation, 0, 1).funcs.empty());
}

TEST(LogScaleModel, SharedRecordRefusals) {
  sem_test::FakeEstimator owner;
  const rows_of rows(12);
  LogScale model = make_model(owner, rows, {0, 1});
  // The function is set first so that the refusals below can come only from the kind or the
  // position, not from a missing function.
  model.constraint_function = [](const double&, const arma::mat&) { return 0.0; };
  for (const sem::parameter_type kind :
       {sem::param_random_variance, sem::param_residual_variance, sem::param_correlation,
        sem::param_loading, sem::param_coefficient_variance, sem::param_total_variance,
        sem::param_slope_variance, sem::param_intercept_variance, sem::param_yjt,
        sem::param_value}) {
    EXPECT_EQ(debug_text([&] { model.constraint(kind, 0, 0); }),
              "Unrecognized constraint for LogScale model.")
        << "kind " << kind;
  }
  EXPECT_EQ(debug_text([&] { model.constraint(sem::param_coefficient, 2, 0); }),
            "Coefficient position 2 is beyond the 2 coefficients of the variance model.");
}

// ---------------------------------------------------------------- design and variances

TEST(LogScaleVariances, DesignHoldsPredictorColumnsThenComputedTerms) {
  sem_test::FakeEstimator owner;
  const rows_of rows(3);
  const sem::estimator::compute product = product_of(0, 2);
  // Predictors are listed as {2, 1} so that the design must follow the order of the list, not the
  // order of the data columns. The product of columns 0 and 2 comes last: 4 * 6 = 24 in the second
  // row.
  LogScale model = make_model(owner, rows, {2, 1}, {product});
  const arma::mat data = {{1.0, 2.0, 3.0}, {4.0, 5.0, 6.0}, {7.0, 8.0, 9.0}};
  const arma::mat expected = {{3.0, 2.0, 3.0}, {6.0, 5.0, 24.0}, {9.0, 8.0, 63.0}};
  EXPECT_TRUE(arma::approx_equal(model.Vmat(data), expected, "absdiff", 1e-12));

  // For the second row the log variance is 0.1 * 6 - 0.2 * 5 + 0.01 * 24 = -0.16, well above the
  // usual floor, so variances() should equal the plain exponential there.
  model.coefficients = {0.1, -0.2, 0.01};
  const arma::vec eta = expected * model.coefficients;
  EXPECT_TRUE(arma::approx_equal(arma::vec(model.compute_predicted(data)), eta, "absdiff", 1e-12));
  EXPECT_TRUE(arma::approx_equal(arma::vec(model.predicted(data)), eta, "absdiff", 1e-12));
  EXPECT_TRUE(arma::approx_equal(model.variances(data), arma::exp(eta), "reldiff", 1e-12));
}

TEST(LogScaleVariances, LogVariancesAreFlooredAtTheRunWideBound) {
  floor_guard guard;
  sem_test::FakeEstimator owner;
  const rows_of rows(5);
  LogScale model = make_model(owner, rows, {0});
  // With a coefficient of 1 and a single predictor, the data value is itself the log variance, so
  // each case feeds its eta straight to the floor.
  model.coefficients = {1.0};
  struct floor_case {
    double floor;
    double eta;
    double variance;
  };
  // The cases lie below, on and just above the floor, and repeat under a second floor to show that
  // the static value is read at each call. At floor -6, -8 gives exp(-6) while -5.9 keeps
  // exp(-5.9). NaN must pass through and not be replaced by the floor.
  const std::vector<floor_case> cases = {
      {-6.0, -8.0, std::exp(-6.0)},  {-6.0, -6.0, std::exp(-6.0)}, {-6.0, -5.9, std::exp(-5.9)},
      {-6.0, 1.5, std::exp(1.5)},    {-2.0, -5.0, std::exp(-2.0)}, {-2.0, -1.0, std::exp(-1.0)},
      {-6.0, nan, nan},
  };
  for (const floor_case& c : cases) {
    LogScale::trunc_point = c.floor;
    const arma::mat data(1, 1, arma::fill::value(c.eta));
    const double v = model.variances(data)[0];
    if (std::isnan(c.variance)) {
      EXPECT_TRUE(std::isnan(v));
    } else {
      EXPECT_DOUBLE_EQ(v, c.variance) << "floor " << c.floor << ", log variance " << c.eta;
    }
    // Predictions are log variances as they are, not floored.
    if (!std::isnan(c.eta)) {
      EXPECT_EQ(arma::vec(model.predicted(data))[0], c.eta);
    }
  }
}

TEST(LogScaleVariances, SummariesOfTheRowVariances) {
  sem_test::FakeEstimator owner;
  const rows_of rows(5);
  LogScale model = make_model(owner, rows, {0});
  // Taking logs here makes the variances exactly 1, 4, 3, 5, 2 once the coefficient is 1. Their
  // mean is 15 / 5 = 3 and their median is also 3. The values are unsorted, so the quantiles
  // cannot simply be read off by position.
  const arma::mat data = arma::mat(arma::log(arma::vec{1.0, 4.0, 3.0, 5.0, 2.0}));

  // All coefficients 0: every variance is 1.
  EXPECT_TRUE(arma::approx_equal(model.quantile_variance(data), arma::vec{1.0, 1.0, 1.0},
                                 "absdiff", 1e-15));
  model.coefficients = {1.0};
  EXPECT_DOUBLE_EQ(model.average_variance(data), 3.0);
  const arma::vec q = model.quantile_variance(data);
  ASSERT_EQ(q.n_elem, 3u);
  EXPECT_DOUBLE_EQ(q[1], 3.0);
  EXPECT_LT(q[0], q[1]);
  EXPECT_GT(q[2], q[1]);
  // Without rows the mean is NaN, neither 0 nor a refusal, so a caller has to allow for it.
  EXPECT_TRUE(std::isnan(model.average_variance(arma::mat(0, 1))));
  EXPECT_TRUE(arma::approx_equal(LogScale::proportions, arma::vec{0.25, 0.5, 0.75}, "absdiff", 0.0));
}

TEST(LogScaleVariances, AboveTheDataRowsEachRowPredictsItsUnitsValue) {
  sem_test::FakeEstimator owner;
  // Six data rows in three clusters, rows of one cluster not adjacent.
  const level_tables tables(arma::mat(arma::vec{1, 2, 1, 3, 2, 3}));
  const sem::estimator::cluster units = tables.view(0);
  ASSERT_EQ(units.n_units, 3);
  // The unit values 10, 20 and 30 become 20, 40 and 60 and are spread back over the six data rows
  // through the cluster ids. The result has one entry per data row, not per unit; as the ids
  // interleave, repeating each value in blocks would give the wrong order.
  LogScale model(&owner, {0}, {}, 2, 1, units);
  model.coefficients = {2.0};
  // Column 0 holds each cluster's value on every one of its rows.
  const arma::mat data(arma::vec{10.0, 20.0, 10.0, 30.0, 20.0, 30.0});
  EXPECT_TRUE(arma::approx_equal(arma::vec(model.predicted(data)),
                                 arma::vec{20.0, 40.0, 20.0, 60.0, 40.0, 60.0}, "absdiff", 0.0));
}

// ---------------------------------------------------------------- Metropolis steps

// Residuals of n rows drawn with log variance V b, and the design
// (intercept, v, w) of the rows.
struct step_data {
  arma::mat rows;
  arma::vec residuals;
  // The draws run row by row in a fixed order: v, w, then the residual's normal. Changing that
  // order, or the seed, changes the data behind the acceptance counts asserted below. The factor
  // exp(eta / 2) is the standard deviation that belongs to log variance eta: eta = -2.5 gives
  // about 0.29.
  step_data(unsigned n, const arma::vec& b, unsigned seed) {
    Random g(static_cast<int>(seed), 3);
    rows.set_size(n, 3);
    residuals.set_size(n);
    for (unsigned i = 0; i < n; ++i) {
      rows(i, 0) = 1.0;
      rows(i, 1) = g.rnorm();
      rows(i, 2) = g.runif();
      const double eta = arma::dot(rows.row(i), b);
      residuals[i] = std::exp(0.5 * eta) * g.rnorm();
    }
  }
};

// One call of the single-owner step replayed: a normal then a uniform per
// record from a copy of the generator, each proposal judged by the full
// likelihood sums at the proposal and at the current coefficients.
arma::vec replay_single(Random& g, const LogScale& model, const arma::vec& r, const arma::mat& V,
                        std::vector<std::uint64_t>& accepted) {
  arma::vec c = model.coefficients;
  for (std::size_t j = 0; j < model.tunes.size(); ++j) {
    const auto k = model.tunes[j].first;
    // The proposal starts from c, which already holds what earlier records accepted in this call.
    // With the records {0, 1, 2, 0} the last one steps from wherever the first left coefficient 0.
    arma::vec proposal = c;
    proposal[k] += model.tunes[j].second.multiplier * g.rnorm();
    const double difference = reference_ll(r, V, proposal) - reference_ll(r, V, c);
    // The uniform is drawn for every record, even when the difference is positive and acceptance
    // is certain, since skipping it would shift the stream for later records. A difference of -0.5
    // is accepted when u is at most exp(-0.5), about 0.61. A NaN difference fails the comparison
    // and rejects.
    if (difference >= std::log(g.runif())) {
      c[k] = proposal[k];
      ++accepted[j];
    }
  }
  return c;
}

TEST(LogScaleStep, SingleOwnerStepsReplayAgainstACopyOfTheGenerator) {
  floor_guard guard;
  // Under both floors, with log variances straddling them.
  for (const double floor : {-6.0, -2.0}) {
    LogScale::trunc_point = floor;
    sem_test::FakeEstimator owner(31);
    const step_data d(60, {-2.5, 1.5, 1.0}, 5);
    const rows_of rows(60);
    LogScale model = make_model(owner, rows, {0, 1, 2});
    // At these coefficients the log variance is -2 + v, so a row with v = -1 sits at -3: floored
    // when the bound is -2 but not when it is -6.
    model.coefficients = {-2.0, 1.0, 0.0};
    // The first coefficient is named twice, and so stepped twice.
    model.addIndicator({0, 1, 2, 0}, sem::estimator::indicator_coefficients);
    // The starting multiplier would be 1 / 58, about 0.017. Longer steps make rejections common
    // enough for the acceptance bounds at the end.
    for (auto& t : model.tunes) t.second.multiplier = 0.6;

    Random g = owner.generator;
    std::vector<std::uint64_t> accepted(4, 0);
    for (int call = 0; call < 40; ++call) {
      // The replay reads model.coefficients and so has to run before the model's own step. It
      // starts afresh from the model at each call, which keeps rounding differences from adding
      // up, while g runs on through all 40 calls and must stay in step with the owner's generator.
      const arma::vec expected = replay_single(g, model, d.residuals, d.rows, accepted);
      model._draw_log_scale(d.residuals, d.rows);
      ASSERT_TRUE(arma::approx_equal(model.coefficients, expected, "absdiff", 1e-9))
          << "floor " << floor << ", call " << call;
    }
    std::uint64_t total_accepted = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      EXPECT_EQ(model.tunes[j].second.accepted, accepted[j]);
      EXPECT_EQ(model.tunes[j].second.total, 40u);
      total_accepted += accepted[j];
    }
    // Four records over 40 calls make 160 decisions. The bounds keep the test from passing on a
    // chain that accepts or rejects nearly everything.
    EXPECT_GT(total_accepted, 10u);   // both outcomes occur
    EXPECT_LT(total_accepted, 150u);
    EXPECT_EQ(owner.generator.rnorm(), g.rnorm());  // no draw besides the replayed ones
  }
}

// A block of two members whose log-likelihood is the sum of both members'
// normal log densities; member 1 is the one with the variance model.
double two_member_block(const arma::mat& residuals, arma::mat variances,
                        const arma::vec& candidate) {
  // The variances come by value, so writing the candidate into column 1 leaves the caller's matrix
  // alone. An empty candidate means the column is used as it was passed in.
  if (!candidate.is_empty()) variances.col(1) = candidate;
  return arma::accu(logNormPDF(residuals.col(0), variances.col(0))) +
         arma::accu(logNormPDF(residuals.col(1), variances.col(1)));
}

TEST(LogScaleStep, BlockStepsReplayWithTheCurrentLikelihoodAtTheCurrentCoefficients) {
  sem_test::FakeEstimator owner(77);
  const step_data d(50, {0.5, -1.0, 2.0}, 9);
  const rows_of rows(50);
  LogScale model = make_model(owner, rows, {0, 1, 2});
  model.block_likelihood = two_member_block;
  for (auto& t : model.tunes) t.second.multiplier = 0.5;
  arma::mat residuals(50, 2);
  residuals.col(0) = arma::linspace(-1.0, 1.0, 50);
  residuals.col(1) = d.residuals;
  // The block's variance column is stale: it reflects none of the
  // coefficients, so every record must judge against the current ones.
  const arma::mat variances(50, 2, arma::fill::value(25.0));
  // Passed as the third argument of the block step. A NaN that reached the likelihood would make
  // the difference NaN and reject every proposal, which the replay and the acceptance counts would
  // expose.
  const arma::mat not_read(1, 1, arma::fill::value(nan));

  Random g = owner.generator;
  std::vector<std::uint64_t> accepted(3, 0);
  // Rebuilds the owner's variance column from given coefficients, with the same floor as the
  // model. The replay uses it for the proposal and for the current state alike, so the stale 25.0
  // never enters member 1's part of the difference.
  const auto column = [&d](const arma::vec& c) {
    arma::vec v = d.rows * c;
    v.transform([](double eta) { return std::exp(std::max(eta, LogScale::trunc_point)); });
    return v;
  };
  for (int call = 0; call < 40; ++call) {
    arma::vec c = model.coefficients;
    for (std::size_t j = 0; j < 3; ++j) {
      const auto k = model.tunes[j].first;
      arma::vec proposal = c;
      proposal[k] += model.tunes[j].second.multiplier * g.rnorm();
      const double difference = two_member_block(residuals, variances, column(proposal)) -
                                two_member_block(residuals, variances, column(c));
      if (difference >= std::log(g.runif())) {
        c[k] = proposal[k];
        ++accepted[j];
      }
    }
    model._draw_log_scale(residuals, variances, not_read, d.rows);
    ASSERT_TRUE(arma::approx_equal(model.coefficients, c, "absdiff", 1e-9)) << "call " << call;
  }
  for (std::size_t j = 0; j < 3; ++j) {
    EXPECT_EQ(model.tunes[j].second.accepted, accepted[j]);
    // Each record must both accept and reject within the 40 calls, so that both branches are
    // compared for every coefficient.
    EXPECT_GT(accepted[j], 0u);
    EXPECT_LT(accepted[j], 40u);
  }
}

TEST(LogScaleStep, BlockLikelihoodOfTheOwnerAloneGivesTheOwnersDraws) {
  sem_test::FakeEstimator single_owner(4);
  // Two owners with the same seed are needed because a shared generator would hand its draws to
  // the two models in turn, and their paths would part at the first step.
  sem_test::FakeEstimator block_owner(4);
  const step_data d(80, {1.0, 0.7, -0.5}, 2);
  const rows_of rows(80);
  LogScale single = make_model(single_owner, rows, {0, 1, 2});
  LogScale member = make_model(block_owner, rows, {0, 1, 2});
  // When the block holds just the owner, the block likelihood reduces to the owner's normal
  // log-likelihood, so both step routines should take the same decisions from the same draws.
  member.block_likelihood = [](const arma::mat& r, arma::mat v, const arma::vec& candidate) {
    return arma::accu(logNormPDF(r.col(0), candidate.is_empty() ? arma::vec(v.col(0)) : candidate));
  };
  const arma::mat residuals = d.residuals;
  for (int call = 0; call < 300; ++call) {
    single._draw_log_scale(d.residuals, d.rows);
    member._draw_log_scale(residuals, member.variances(d.rows), arma::mat(), d.rows);
    ASSERT_TRUE(arma::approx_equal(single.coefficients, member.coefficients, "absdiff", 1e-9))
        << "call " << call;
  }
  for (std::size_t j = 0; j < 3; ++j)
    EXPECT_EQ(single.tunes[j].second.accepted, member.tunes[j].second.accepted);
}

TEST(LogScaleStep, WithoutRecordsNothingIsDrawnOrRead) {
  sem_test::FakeEstimator owner;
  const rows_of rows(10);
  LogScale model = make_model(owner, rows, {4});
  model.coefficients = {0.3};
  // An empty list removes every record, so each step has to return before it builds the design or
  // looks for a block likelihood. The block call below succeeds although block_likelihood was
  // never set.
  model.addIndicator({}, sem::estimator::indicator_coefficients);
  Random g = owner.generator;
  // The design names column 4, which these rows lack: it is never built.
  const arma::mat narrow(10, 1, arma::fill::zeros);
  const arma::vec residuals(10, arma::fill::ones);
  EXPECT_NO_THROW(model._draw_log_scale(residuals, narrow));
  EXPECT_NO_THROW(model._draw_log_scale(arma::mat(10, 1), arma::mat(10, 1), arma::mat(), narrow));
  EXPECT_NO_THROW(model.draw_log_scale(residuals, narrow));
  EXPECT_EQ(model.coefficients[0], 0.3);
  EXPECT_EQ(owner.generator.rnorm(), g.rnorm());
  EXPECT_EQ(owner.generator.runif(), g.runif());
}

TEST(LogScaleStep, EveryProposalBelowTheFloorIsAccepted) {
  floor_guard guard;
  // Below the floor the likelihood is flat, so the difference is 0 >= log u.
  struct flat_case {
    double floor;
    double start;
    double multiplier;
  };
  // Both starts are far enough down to stay below the floor. From -40, 30 steps of size 1 spread
  // by about 5.5, well short of -6; from -5, steps of 0.05 spread by about 0.27, well short of -2.
  for (const flat_case c : {flat_case{-6.0, -40.0, 1.0}, flat_case{-2.0, -5.0, 0.05}}) {
    LogScale::trunc_point = c.floor;
    sem_test::FakeEstimator owner(8);
    const step_data d(40, {0.0, 0.0, 0.0}, 4);
    const rows_of rows(40);
    LogScale model = make_model(owner, rows, {0});
    model.coefficients = {c.start};
    model.tunes[0].second.multiplier = c.multiplier;
    for (int call = 0; call < 30; ++call) model._draw_log_scale(d.residuals, d.rows);
    EXPECT_EQ(model.tunes[0].second.accepted, 30u) << "floor " << c.floor;
    EXPECT_LT(model.coefficients[0], c.floor);
  }
  // The same start above the default floor: proposals are judged and some fail.
  LogScale::trunc_point = -6.0;
  sem_test::FakeEstimator owner(8);
  const step_data d(40, {0.0, 0.0, 0.0}, 4);
  const rows_of rows(40);
  LogScale model = make_model(owner, rows, {0});
  // At -5 the variance is about 0.0067 while the residuals were drawn with variance 1. With
  // squares summing to about 40, a step down of 0.05 lowers the log-likelihood by about 150 and is
  // as good as certain to be rejected.
  model.coefficients = {-5.0};
  model.tunes[0].second.multiplier = 0.05;
  for (int call = 0; call < 30; ++call) model._draw_log_scale(d.residuals, d.rows);
  EXPECT_LT(model.tunes[0].second.accepted, 30u);
}

TEST(LogScaleStep, NaNResidualsRejectEveryProposal) {
  sem_test::FakeEstimator owner;
  const step_data d(20, {0.0, 0.0, 0.0}, 1);
  const rows_of rows(20);
  LogScale model = make_model(owner, rows, {0, 1});
  arma::vec residuals = d.residuals;
  // One NaN makes both likelihood sums NaN, and a comparison with NaN is false, so nothing is
  // accepted. The attempts are still counted, which leaves an acceptance rate of 0 and not an
  // undefined one.
  residuals[7] = nan;
  for (int call = 0; call < 10; ++call) model._draw_log_scale(residuals, d.rows);
  EXPECT_TRUE(arma::all(model.coefficients == 0.0));
  EXPECT_EQ(model.tunes[0].second.total, 10u);
  EXPECT_EQ(model.tunes[0].second.accepted, 0u);
}

TEST(LogScaleStep, OwnerStepAboveTheDataRowsUsesTheUnitsRows) {
  sem_test::FakeEstimator owner(12);
  sem_test::FakeEstimator twin(12);
  // Twelve data rows in four clusters of three; the units' rows are 0, 3, 6, 9.
  const level_tables tables(sem_test::balanced_ids({3}, 4));
  arma::mat data(12, 2);
  // Rows 0, 3, 6 and 9 carry 0, 1, 2 and 3 in column 1, while the others are 100 higher. A step
  // that read the wrong rows of a cluster would see quite different log variances and leave the
  // reference path.
  for (arma::uword i = 0; i < 12; ++i) {
    data(i, 0) = 1.0;
    data(i, 1) = static_cast<double>(i / 3) + (i % 3 == 0 ? 0.0 : 100.0);  // noise off the units
  }
  // One residual per cluster, not per data row, in the order of the units.
  const arma::vec residuals = {0.5, -2.0, 1.0, 3.0};
  LogScale model(&owner, {0, 1}, {}, 2, 1, tables.view(0));
  LogScale reference(&twin, {0, 1}, {}, 2, 1, tables.view(0));
  for (int call = 0; call < 20; ++call) {
    // draw_log_scale takes the full data and picks the units' rows itself, while _draw_log_scale
    // expects a design source already cut down to one row per residual. Passing the full 12 rows
    // to the latter would break that match with the 4 residuals.
    model.draw_log_scale(residuals, data);
    reference._draw_log_scale(residuals, data.rows(arma::uvec{0, 3, 6, 9}));
  }
  EXPECT_TRUE(arma::approx_equal(model.coefficients, reference.coefficients, "absdiff", 0.0));
  // Two chains that never moved would also be equal, so at least one acceptance is required.
  EXPECT_GT(model.tunes[0].second.accepted, 0u);

  // At the data rows the owner's rows are the data itself.
  sem_test::FakeEstimator first(3), second(3);
  const step_data d(30, {0.0, 1.0, 0.0}, 6);
  const rows_of flat(30);
  LogScale rows_model = make_model(first, flat, {0, 1});
  LogScale rows_reference = make_model(second, flat, {0, 1});
  for (int call = 0; call < 20; ++call) {
    rows_model.draw_log_scale(d.residuals, d.rows);
    rows_reference._draw_log_scale(d.residuals, d.rows);
  }
  EXPECT_TRUE(arma::approx_equal(rows_model.coefficients, rows_reference.coefficients, "absdiff", 0.0));
}

TEST(LogScaleStep, MismatchedResidualsAreRefused) {
  sem_test::FakeEstimator owner;
  const rows_of rows(10);
  // The model has one record here, so the steps do not return early as they do without records,
  // and both the count of residuals and the presence of a block likelihood are checked.
  LogScale model = make_model(owner, rows, {0});
  EXPECT_EQ(debug_text([&] { model._draw_log_scale(arma::vec(9, arma::fill::zeros), arma::mat(10, 1)); }),
            "The variance model has 9 residuals for 10 rows.");
  EXPECT_EQ(debug_text([&] {
              model._draw_log_scale(arma::mat(10, 1), arma::mat(10, 1), arma::mat(), arma::mat(10, 1));
            }),
            "Block likelihood never set.");
}

}  // namespace
}  // namespace velto
