/*
 * Checks the `sem::yjt` wrapper, which puts a Yeo-Johnson transformation with parameter lambda in
 * front of an inner outcome model and adds a Metropolis step for lambda. Most tests build a
 * `normal_world`, wrap an inner model over its data, write lambda straight into the node that the
 * transformation reads, and compare likelihood, parameters and tuning records with values worked
 * out separately. The wrapper's target is the inner model's log likelihood of the transformed
 * outcome plus (lambda - 1) times a Jacobian sum. Probe subclasses open the precomputation of the
 * lambda step, which has to be prepared again whenever data or coefficients change. The last tests
 * run whole chains against a numerically integrated posterior and check that observed outcomes are
 * left untouched.
 */
#include <gtest/gtest.h>

#include <armadillo>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/batch_means.hpp"
#include "evaluate/node.hpp"
#include "evaluate/pair.hpp"
#include "evaluate/parser.hpp"
#include "evaluate/yeo_johnson.hpp"
#include "model/model_list_test_support.hpp"
#include "sem/framework/constraint.hpp"
#include "sem/models/factor/factor.hpp"
#include "sem/models/factor/factor_scale.hpp"
#include "sem/models/core/fake_multi.hpp"
#include "sem/models/normal/normal.hpp"
#include "sem/models/normal/normal_fixtures.hpp"
#include "sem/models/normal/normal_scale.hpp"
#include "sem/framework/log_scale.hpp"
#include "sem/models/yjt/yjt.hpp"

namespace velto {
namespace {

using model_test::thrown;
using sem_test::index_column;
using sem_test::normal_setup;
using sem_test::normal_world;
using Wrapper = sem::yjt<sem::Normal>;

constexpr double inf = std::numeric_limits<double>::infinity();

// Keeps a wrapper together with the objects it depends on. Members are destroyed in reverse order,
// so `model` goes first and `variance` last; the inner model is given only a raw pointer to
// `variance`, and this order keeps that pointer valid for as long as the struct holds the models.
template <class T>
struct wrapped_of {
  /// The variance model of a location-scale inner model; the set owns it.
  std::unique_ptr<sem::LogScale> variance;
  std::shared_ptr<T> inner;
  std::shared_ptr<sem::yjt<T>> model;
};
using wrapped = wrapped_of<sem::Normal>;

/// The inner model of the world's defaults; a location-scale one gets an
/// intercept-only variance model with variance 0.5.
template <class T>
wrapped_of<T> wrap_of(normal_world& w, normal_setup s = {}) {
  // The setup is taken by value because the location-scale branch resizes its level lists. The
  // Normal branch hands the setup to `w.make`, while the other calls the constructor itself and so
  // has to fill in the per-level vectors first.
  wrapped_of<T> out;
  if constexpr (std::is_same<T, sem::Normal>::value) {
    out.inner = w.make(s);
  } else {
    // Number of levels above the model's own: with two data levels and own_level 0 this is 1, and
    // with own_level 1 it is 0. The arithmetic is unsigned, so own_level must stay below the
    // number of data levels or L wraps to a huge value.
    const unsigned L = w.n_data_levels() - 1 - s.own_level;
    s.levels.resize(L);
    s.level_computes.resize(L);
    // Column 0 is the intercept column, so a level has a random intercept when its list starts
    // with 0: {0} gives 1, {2} gives 0 and an empty list gives 0. The test looks at the first
    // entry alone, so an intercept listed later would not be noticed.
    for (const auto& cols : s.levels)
      s.random_intercepts.push_back(!cols.is_empty() && cols[0] == 0 ? 1u : 0u);
    out.inner = std::make_shared<T>(&w.owner, s.missing, s.outcome, s.predictors,
                                    s.predictor_computes, s.levels, s.level_computes, s.phantoms,
                                    L, s.own_level, w.view(s.own_level), s.priors.data(),
                                    s.draw_resid, s.has_intercept, s.random_intercepts);
    out.variance = std::make_unique<sem::LogScale>(&w.owner, index_column{0},
                                                   std::vector<sem::estimator::compute>{}, 0,
                                                   s.own_level, w.view(s.own_level));
    out.variance->coefficients = arma::Col<double>{std::log(0.5)};
    // Passes a raw pointer; ownership stays with `out`. Returning the struct moves the unique_ptr
    // but not the LogScale it points to, so the address held by the inner model remains good.
    out.inner->addLogScale(out.variance.get());
  }
  out.model = std::make_shared<sem::yjt<T>>(&w.owner, w.view(s.own_level), out.inner);
  return out;
}

wrapped wrap(normal_world& w, const normal_setup& s = {}) { return wrap_of<sem::Normal>(w, s); }

/// The transformation of a model statement: `forward` over data column 0
/// (the outcome) and its inverse.
evaluate::pair pair_of(const std::string& forward) {
  // The inverse is derived from the parsed forward tree, so `forward` has to be set first. The
  // identity flag is cleared because a pair that still carries it is taken as no transformation,
  // as AnIdentityPairChangesNothing shows with a default pair.
  evaluate::pair p;
  p.forward = evaluate::opt_ast(forward);
  p.inverse = p.forward->inverse();
  p.identity = false;
  return p;
}

// Gives write access to the very double that the lambda node points to. An assignment takes effect
// at the next evaluation of the transformation and bypasses the sampler, so no prior or range
// check applies to it.
template <class W>
double& lambda_of(const W& m) {
  return *m.lambda->get();
}

// Reference value for the wrapper's `jacobian_sum`: the sum of sign(u) log(1 + |u|), without the
// factor (lambda - 1), which callers apply. For u = {3, -1, 0} it is 1.386 - 0.693 + 0 = 0.693.
// log1p keeps precision for values near zero such as -0.01.
double jacobian(const arma::Col<double>& u) {
  double sum = 0.0;
  for (const double& v : u) sum += (v > 0 ? 1.0 : v < 0 ? -1.0 : 0.0) * std::log1p(std::fabs(v));
  return sum;
}

/// Every behaviour below this suite's tests holds for both inner models.
using InnerModels = ::testing::Types<sem::Normal, sem::NormalScale>;
template <class T>
class YjtWrapperEachInner : public ::testing::Test {};
TYPED_TEST_SUITE(YjtWrapperEachInner, InnerModels);

// ---- construction ---------------------------------------------------------------------

TYPED_TEST(YjtWrapperEachInner, StartsAtLambdaOneAndAddsTheLambdaStepToTheInnerModel) {
  normal_world w({}, 40);
  auto m = wrap_of<TypeParam>(w);
  const arma::Col<double> inner_params = m.inner->params();
  const unsigned inner_estimated = m.inner->n_estimated();
  const std::size_t inner_records = m.inner->tuneResults().records.size();

  const arma::Col<double> params = m.model->params();
  // Lambda is appended behind the inner model's parameters. The other tests rely on this position
  // when they read it with `params().back()`.
  ASSERT_EQ(params.n_elem, inner_params.n_elem + 1);
  // Bit for bit: the location-scale summaries are NaN before the first draw.
  EXPECT_EQ(std::memcmp(params.memptr(), inner_params.memptr(), inner_params.n_elem * sizeof(double)),
            0);
  EXPECT_EQ(params[inner_params.n_elem], 1.0);
  EXPECT_EQ(m.model->n_estimated(), inner_estimated + 1);

  // At lambda = 1 the transformation is the identity.
  EXPECT_TRUE(arma::approx_equal(m.inner->transformed(w.data), arma::Col<double>(w.data.col(1)),
                                 "absdiff", 1e-12));

  const std::vector<sem::tune_obj> records = m.model->tuneResults().records;
  // The lambda record likewise comes last, after the inner model's records. Before any draw it has
  // multiplier 1 and zero counts, with an acceptance target of 0.5 inside the band 0.45 to 0.55.
  ASSERT_EQ(records.size(), inner_records + 1);
  const sem::tune_obj& last = records.back();
  EXPECT_EQ(last.multiplier, 1.0);
  EXPECT_EQ(last.accepted, 0u);
  EXPECT_EQ(last.total, 0u);
  EXPECT_EQ(last.lower, 0.45);
  EXPECT_EQ(last.upper, 0.55);
  EXPECT_EQ(last.target, 0.5);
  EXPECT_EQ(last.kind, 7);

  const sem::estimator::constraint& step = m.model->lambda_sampler;
  EXPECT_EQ(step.contributions, 1u);
  // The starting proposal variance is 1/(units - 2), here 1/(40 - 2).
  EXPECT_DOUBLE_EQ(step.variance, 1.0 / 38.0);
  ASSERT_EQ(step.param.slots.size(), 1u);
  // The sampler's slot is the node's own storage, so an accepted draw changes the transformation
  // without any copying step.
  EXPECT_EQ(step.param.slots[0], m.model->lambda->get());
  EXPECT_EQ(step.param.occurrences, 1u);
  EXPECT_EQ(step.funcs.size(), 1u);
  EXPECT_TRUE(m.model->argument_transform.identity);
  EXPECT_EQ(m.model->outcome_columns[0], 1u);
  EXPECT_EQ(m.model->model(), m.inner);
}

TEST(YjtWrapperConstruction, RefusesTwoUnitsOrFewerAtTheModelsLevel) {
  normal_world w({}, 10);
  auto inner = w.make();
  for (const int units : {1, 2}) {
    // Only the unit count of the view is altered; the data keep their 10 rows. With the variance
    // 1/(units - 2), two units would divide by zero and one unit would give -1, so the constructor
    // has to throw for both.
    sem::estimator::cluster view = w.view(0);
    view.n_units = units;
    EXPECT_EQ(thrown([&] { Wrapper(&w.owner, view, inner); }),
              "internal error: Invalid starting values.")
        << units;
  }
  sem::estimator::cluster three = w.view(0);
  three.n_units = 3;
  // Three units are the smallest accepted count, giving 1/(3 - 2) = 1.
  EXPECT_EQ(Wrapper(&w.owner, three, inner).lambda_sampler.variance, 1.0);
}

// ---- the transformation from the model statement ------------------------------------

TYPED_TEST(YjtWrapperEachInner, BindsLambdaOrComputesItAndTakesTheFirstArgumentAsU) {
  struct row {
    const char* forward;
    bool drawn;
    double lambda;  ///< the computed value; 0.7 is written into the node when drawn
    double scale, shift;  ///< u = scale * y + shift
  };
  // The first two rows leave lambda as the free parameter #VAR(0); the last two give it as an
  // expression, so it is computed and not drawn, for example 0.25 * 6 = 1.5. The first argument
  // varies independently, to show that u and not the raw outcome is transformed.
  const std::vector<row> table = {
      {"yjt ( #DATA(0) , #VAR(0) )", true, 0.7, 1.0, 0.0},
      {"yjt ( #DATA(0) * 2 , #VAR(0) )", true, 0.7, 2.0, 0.0},
      {"yjt ( #DATA(0) , 0.5 )", false, 0.5, 1.0, 0.0},
      {"yjt ( #DATA(0) + 1 , 0.25 * 6 )", false, 1.5, 1.0, 1.0},
  };
  for (const row& r : table) {
    SCOPED_TRACE(r.forward);
    normal_world w({}, 30);
    auto m = wrap_of<TypeParam>(w);
    const unsigned inner_estimated = m.inner->n_estimated();
    m.model->addTransform(pair_of(r.forward));
    // Written only for the drawn rows. In the computed rows the value must come out of
    // `addTransform` alone, which is what the later comparison with r.lambda checks.
    if (r.drawn) lambda_of(*m.model) = r.lambda;

    // u is the first argument evaluated on the outcome: y = 3 gives u = 6 for `#DATA(0) * 2` and u
    // = 4 for `#DATA(0) + 1`.
    const arma::Col<double> u = r.scale * w.data.col(1) + r.shift;
    EXPECT_TRUE(arma::approx_equal(m.inner->transformed(w.data), evaluate::yjt(u, r.lambda),
                                   "absdiff", 1e-12));
    EXPECT_EQ(m.model->params().back(), r.lambda);
    // The flag is expected to be false even for the plain `#DATA(0)` argument, where u equals y: a
    // transformation taken from a model statement is evaluated as an expression.
    EXPECT_FALSE(m.model->argument_transform.identity);
    // The Jacobian is a sum over u, not over y. The constant derivative of u with respect to y is
    // left out; it does not involve lambda and so cannot change the lambda step.
    EXPECT_NEAR(m.model->jacobian_sum(w.data), jacobian(u), 1e-12);
    EXPECT_EQ(m.model->n_estimated(), inner_estimated + (r.drawn ? 1u : 0u));
    EXPECT_EQ(m.model->lambda_sampler.contributions, r.drawn ? 1u : 0u);
    if (!r.drawn) {
      // The wrapper no longer draws lambda; its record is the empty sampler's.
      for (int i = 0; i < 5; ++i) m.model->draw(w.data);
      EXPECT_EQ(m.model->params().back(), r.lambda);
      const sem::tune_obj last = m.model->tuneResults().records.back();
      EXPECT_EQ(last.multiplier, 1.0);
      EXPECT_EQ(last.total, 0u);
    }
  }
}

TEST(YjtWrapperTransform, AnIdentityPairChangesNothing) {
  normal_world w({}, 30);
  wrapped m = wrap(w);
  // A value other than 1 is needed here, because at lambda = 1 the transformation equals the raw
  // outcome and a lost or reset lambda would go unnoticed.
  lambda_of(*m.model) = 0.3;
  m.model->addTransform(evaluate::pair());
  EXPECT_TRUE(arma::approx_equal(m.inner->transformed(w.data),
                                 evaluate::yjt(arma::Col<double>(w.data.col(1)), 0.3), "absdiff",
                                 1e-12));
  EXPECT_TRUE(m.model->argument_transform.identity);
  EXPECT_EQ(m.model->lambda_sampler.contributions, 1u);
}

// ---- the log target of lambda ------------------------------------------------------

// (lambda - 1) sum sign(u) log1p|u| is the log of prod d psi / du, which a
// central difference of the expression function gives independently.
TYPED_TEST(YjtWrapperEachInner, JacobianTermIsTheLogDerivativeOfTheTransformationOfU) {
  for (const char* forward : {"yjt ( #DATA(0) , #VAR(0) )", "yjt ( #DATA(0) * 2 , #VAR(0) )"}) {
    const double scale = std::string(forward).find('*') == std::string::npos ? 1.0 : 2.0;
    normal_world w({}, 12);
    // Twelve values for the twelve rows: both signs, exact zeros, and magnitudes from 0.01 to 7.5,
    // so both sides of the transformation are used.
    w.data.col(1) = arma::Col<double>{0.0, -2.5, -0.3, 0.2, 1.0, 4.0, -1.0, 0.0, 3.3, -0.01, 0.6, 7.5};
    auto m = wrap_of<TypeParam>(w);
    m.model->addTransform(pair_of(forward));
    // 0 and 2 are the values at which the power form turns into a logarithm, for positive and for
    // negative u respectively.
    for (const double lambda : {0.0, 0.5, 1.3, 2.0}) {
      SCOPED_TRACE(std::string(forward) + " lambda " + std::to_string(lambda));
      lambda_of(*m.model) = lambda;
      double log_derivative = 0.0;
      const double h = 1e-6;
      for (const double y : w.data.col(1)) {
        const double u = scale * y;
        // Differentiates with respect to u, so the doubled statement adds no log 2 per row. For
        // lambda = 0.5 and u = 1 the derivative is 2^-0.5 = 0.707, whose log -0.347 equals (0.5 -
        // 1) log 2. At u = 0 the two sides meet with slope 1, so the difference across zero is
        // still valid.
        log_derivative += std::log((evaluate::yjt(u + h, lambda) - evaluate::yjt(u - h, lambda)) /
                                   (2.0 * h));
      }
      // The inner likelihood sees the outcome transformed with the lambda in the node, so
      // subtracting it leaves just the Jacobian term. This is why lambda is written to the node as
      // well as passed to `compute_ll`; the two must agree.
      const double inner_ll = arma::accu(m.inner->logLiklihood(w.data, 0));
      EXPECT_NEAR(m.model->compute_ll(lambda, w.data) - inner_ll, log_derivative, 1e-6);
    }
  }
}

/// A wrapper that opens the lambda step's precomputation to the tests.
class step_probe : public Wrapper {
 public:
  using Wrapper::prepare_step;
  using Wrapper::step;
  // Outcome is a virtual base, so the most derived class has to construct it and the initializer
  // inside the wrapper is not used. The arguments are copied from the inner model so that the
  // probe describes the same columns, level and imputation as the model it wraps.
  step_probe(normal_world& w, const std::shared_ptr<sem::Normal>& inner)
      : Outcome(&w.owner, inner->data_type, inner->outcome_columns, inner->predictor_columns,
                inner->predictor_computes, inner->level_columns, inner->level_computes,
                inner->phantom_columns, inner->n_levels, inner->own_level, inner->impute),
        Wrapper(&w.owner, w.view(0), inner) {}
};

// Inside the lambda step the Jacobian is taken once per sweep; the target
// must be the one computed afresh, bit for bit, on every branch of the
// transformation, and follow values that change between sweeps.
TEST(YjtWrapperLikelihood, TheLambdaStepsPrecomputedTargetEqualsTheDirectOne) {
  for (const char* forward : {"yjt ( #DATA(0) , #VAR(0) )", "yjt ( #DATA(0) * 2 , #VAR(0) )"}) {
    normal_world w({}, 12);
    w.data.col(1) = arma::Col<double>{0.0, -2.5, -0.3, 0.2, 1.0, 4.0, -1.0, 0.0, 3.3, -0.01, 0.6, 7.5};
    auto inner = w.make();
    step_probe m(w, inner);
    m.addTransform(pair_of(forward));
    for (const double changed : {0.0, -4.0, 0.5}) {
      // The changed row takes a zero, a negative and a positive value in turn, so a Jacobian kept
      // from an earlier pass would give a different target.
      w.data(3, 1) = changed;  // as an imputation would between sweeps
      // 5e-5 and 1.99995 lie just inside the ends, next to the logarithmic limits at 0 and 2,
      // where a switch between formulas would show.
      for (const double lambda : {0.0, 5e-5, 0.5, 1.0, 1.3, 1.99995, 2.0}) {
        SCOPED_TRACE(std::string(forward) + " lambda " + std::to_string(lambda));
        *m.lambda->get() = lambda;
        // Clearing `ready` makes `compute_ll` work from the data. `prepare_step` then precomputes
        // from the current column, and the second call uses that. The flag is cleared again
        // afterwards so that nothing prepared here survives into the next lambda or data value.
        m.step.ready = false;
        const double direct = m.compute_ll(lambda, w.data);
        m.prepare_step(w.data);
        const double stepped = m.compute_ll(lambda, w.data);
        m.step.ready = false;
        EXPECT_EQ(stepped, direct);
      }
    }
  }
}

/// The lambda step's precomputation of a wrapped factor, opened to the tests.
template <class T>
class factor_step_probe : public sem::yjt<T> {
 public:
  using sem::yjt<T>::prepare_step;
  using sem::yjt<T>::step;
  // As in `step_probe`, the virtual base Outcome is constructed here from the inner model's own
  // description.
  factor_step_probe(normal_world& w, const std::shared_ptr<T>& inner)
      : sem::estimator::Outcome(&w.owner, inner->data_type, inner->outcome_columns,
                                inner->predictor_columns, inner->predictor_computes,
                                inner->level_columns, inner->level_computes,
                                inner->phantom_columns, inner->n_levels, inner->own_level,
                                inner->impute),
        sem::yjt<T>(&w.owner, w.view(0), inner) {}
};

template <class T>
class YjtWrapperFactorStep : public ::testing::Test {
 protected:
  // Declared before `variance` so that it is destroyed after it: the variance model is built on
  // the world's owner. The fixture, not the factor, keeps the variance model alive, since the
  // factor receives a raw pointer.
  normal_world w{{}, 12};
  std::unique_ptr<sem::LogScale> variance;

  /// The factor of column 1 (values on every branch of the transformation)
  /// with coefficients 0.3 and residual variance 0.7, or for the
  /// location-scale factor a log-variance model on column 2.
  std::shared_ptr<T> make_inner() {
    w.data.col(1) =
        arma::Col<double>{0.0, -2.5, -0.3, 0.2, 1.0, 4.0, -1.0, 0.0, 3.3, -0.01, 0.6, 7.5};
    normal_setup s = w.completed({});
    const unsigned L = w.n_data_levels() - 1;
    auto inner = std::make_shared<T>(&w.owner, s.outcome, s.predictors, s.predictor_computes,
                                     s.levels, s.level_computes, s.phantoms, L, 0u, w.view(0),
                                     s.priors.data(), s.draw_resid, s.has_intercept,
                                     s.random_intercepts);
    if constexpr (std::is_same<T, sem::FactorScale>::value) {
      variance = std::make_unique<sem::LogScale>(&w.owner, index_column{0, 2},
                                                 std::vector<sem::estimator::compute>{}, 0, 0,
                                                 w.view(0));
      // Coefficients on the log scale for the intercept and column 2: a row with x = 1 has
      // variance 0.5 * e^0.4, about 0.746. The variance therefore differs between rows, and a step
      // that used one common precision would miss the target.
      variance->coefficients = arma::Col<double>{std::log(0.5), 0.4};
      inner->addLogScale(variance.get());
    } else {
      inner->resid_var = 0.7;
    }
    inner->beta.fill(0.3);
    return inner;
  }
};
using FactorModels = ::testing::Types<sem::Factor, sem::FactorScale>;
TYPED_TEST_SUITE(YjtWrapperFactorStep, FactorModels);

// A factor's column is new at every sweep, so its lambda step takes the
// model's likelihood from row means and precisions kept for the step: the
// same target as the model's own likelihood, up to rounding, on every
// branch of the transformation, also after the column and the mean change.
TYPED_TEST(YjtWrapperFactorStep, TheStepsRowFormEqualsTheModelsLikelihood) {
  using T = TypeParam;
  normal_world& w = this->w;
  const std::shared_ptr<T> inner = this->make_inner();
  factor_step_probe<T> m(w, inner);
  for (const double changed : {0.0, -4.0, 0.5}) {
    w.data(3, 1) = changed;  // the column is drawn anew between sweeps
    // Shifts the coefficient of the intercept column, and with it the mean of all rows. The kept
    // row means must be rebuilt by the next `prepare_step`, not just the transformed column.
    inner->beta[0] = changed;
    for (const double lambda : {0.0, 5e-5, 0.5, 1.0, 1.3, 1.99995, 2.0}) {
      SCOPED_TRACE("lambda " + std::to_string(lambda));
      *m.lambda->get() = lambda;
      m.step.ready = false;
      const double model = m.compute_ll(lambda, w.data);
      m.prepare_step(w.data);
      // Confirms that the step is in its row form; otherwise the comparison below would say
      // nothing about it.
      EXPECT_TRUE(m.step.direct);
      const double stepped = m.compute_ll(lambda, w.data);
      m.step.ready = false;
      // The tolerance is relative with a floor: a likelihood of -20 allows 2e-10, one of 0.1
      // allows 1e-11. The row form adds the same terms in another arrangement, so equal bits
      // cannot be expected.
      EXPECT_NEAR(stepped, model, 1e-11 * std::max(1.0, std::fabs(model)));
      // An infinite model value would make the tolerance above infinite too and let any finite
      // step value pass, hence the separate check.
      EXPECT_TRUE(std::isfinite(model));
    }
  }
}

// The step's first evaluation, at the proposal, takes the column at the
// current lambda in the same pass: both targets are those the evaluations
// in turn give, bit for bit, and the model's own up to rounding.
TYPED_TEST(YjtWrapperFactorStep, TheProposalsPassGivesBothTargetsOfTheStep) {
  using T = TypeParam;
  normal_world& w = this->w;
  const std::shared_ptr<T> inner = this->make_inner();
  factor_step_probe<T> m(w, inner);
  // Does what the sampler does for one evaluation: store lambda in the node, then ask for the
  // target at that same value.
  const auto at = [&](const double& lambda) {
    *m.lambda->get() = lambda;
    return m.compute_ll(lambda, w.data);
  };
  for (const double changed : {0.0, -4.0}) {
    w.data(3, 1) = changed;
    // The moves cover a step on the power branch, one onto the logarithm at 0, one from just below
    // 2 onto 2, and one where proposal and current are equal.
    for (const auto& moves : std::vector<std::pair<double, double>>{
             {1.0, 1.3}, {0.5, 0.0}, {1.99995, 2.0}, {1.3, 1.3}}) {
      const double current = moves.first, proposal = moves.second;
      SCOPED_TRACE("from " + std::to_string(current) + " to " + std::to_string(proposal));
      m.step.ready = false;
      const double model_proposal = at(proposal), model_current = at(current);
      // The evaluations in turn: a step for each.
      *m.lambda->get() = current;
      // The node must hold the current lambda before `prepare_step` runs, since that is the value
      // the step remembers as current. For the reference values each lambda is prepared as its own
      // current one, so neither comes from a shared pass.
      m.prepare_step(w.data);
      const double alone_current = at(current);
      m.step.ready = false;
      *m.lambda->get() = proposal;
      m.prepare_step(w.data);
      const double alone_proposal = at(proposal);
      m.step.ready = false;
      // The step as the sampler takes it: proposal first, then current.
      *m.lambda->get() = current;
      m.prepare_step(w.data);
      const double stepped_proposal = at(proposal);
      // After the proposal's evaluation the target at the current lambda is already held, unless
      // both are the same value and there is nothing extra to keep. The evaluation at the current
      // lambda then uses it up, so the flag is down afterwards in either case.
      EXPECT_EQ(m.step.have_current, proposal != current);
      const double stepped_current = at(current);
      EXPECT_FALSE(m.step.have_current);
      m.step.ready = false;
      EXPECT_EQ(stepped_proposal, alone_proposal);
      EXPECT_EQ(stepped_current, alone_current);
      EXPECT_NEAR(stepped_proposal, model_proposal, 1e-11 * std::max(1.0, std::fabs(model_proposal)));
      EXPECT_NEAR(stepped_current, model_current, 1e-11 * std::max(1.0, std::fabs(model_current)));
    }
  }
}

TEST(YjtWrapperLikelihood, DefaultPriorIsUniformOnZeroToTwoWithBothEndsInside) {
  normal_world w({}, 20);
  wrapped m = wrap(w);
  for (const double lambda : {-1e-9, -0.5, 2.0 + 1e-9, 3.0}) {
    lambda_of(*m.model) = lambda;
    EXPECT_EQ(m.model->compute_ll_default(lambda, w.data), -inf) << lambda;
  }
  for (const double lambda : {0.0, 0.4, 2.0}) {
    lambda_of(*m.model) = lambda;
    const double ll = m.model->compute_ll(lambda, w.data);
    ASSERT_TRUE(std::isfinite(ll));
    // The prior density is 1/2 on [0, 2], which lowers the target by log 2 = 0.693 and includes
    // both end points. Outside the range the target is minus infinity, so such a proposal can
    // never be accepted.
    EXPECT_DOUBLE_EQ(m.model->compute_ll_default(lambda, w.data), ll - std::log(2.0)) << lambda;
  }

  // Wide proposals near the upper end never leave the range.
  lambda_of(*m.model) = 1.99;
  // Blows up the proposal width so that many proposals land outside [0, 2]. That total exceeds
  // accepted at the end shows that some were turned down.
  m.model->lambda_sampler.tuner.multiplier = 40.0;
  for (int i = 0; i < 300; ++i) {
    m.model->draw(w.data);
    const double lambda = m.model->params().back();
    ASSERT_GE(lambda, 0.0);
    ASSERT_LE(lambda, 2.0);
  }
  EXPECT_GT(m.model->lambda_sampler.tuner.total, m.model->lambda_sampler.tuner.accepted);
}

TEST(YjtWrapperLikelihood, AboveTheFirstLevelUsesOneValuePerUnit) {
  normal_world w({3}, 10);
  normal_setup s;
  s.own_level = 1;
  s.predictors = index_column{0};
  wrapped m = wrap(w, s);
  // One data row for each of the 10 units. An outcome at this level counts once per unit, so
  // summing over all data rows would weight the Jacobian too heavily.
  const arma::Col<arma::uword>& rows = *w.view(1).rows;
  ASSERT_EQ(rows.n_elem, 10u);
  const arma::Col<double> u = w.data.col(1);
  const double units = jacobian(arma::Col<double>(u.elem(rows)));
  EXPECT_NEAR(m.model->jacobian_sum(w.data), units, 1e-12);
  // Makes sure the two sums really differ in these data; if they agreed, the check above could not
  // tell units from rows.
  EXPECT_GT(std::fabs(units - jacobian(u)), 1e-6);

  lambda_of(*m.model) = 0.6;
  const double inner_ll = arma::accu(m.inner->logLiklihood(w.data, 1));
  // The factor is 0.6 - 1 = -0.4. The inner likelihood is taken at level 1, the model's own level.
  EXPECT_NEAR(m.model->compute_ll(0.6, w.data), inner_ll - 0.4 * units, 1e-10);
}

TEST(YjtWrapperLikelihood, WithABlockTheBlocksLogLikelihoodIsUsed) {
  normal_world w({}, 20);
  wrapped m = wrap(w);
  auto block = std::make_shared<sem_test::FakeMulti>(&w.owner);
  m.model->addMulti(block);
  EXPECT_EQ(m.model->multi, block);
  EXPECT_EQ(m.inner->multi, block);
  const double J = jacobian(w.data.col(1));
  // The block's value -5 takes the place of the inner model's likelihood, while the Jacobian term
  // stays with the wrapper: (1.5 - 1) J = 0.5 J.
  EXPECT_NEAR(m.model->compute_ll(1.5, w.data), -5.0 + 0.5 * J, 1e-12);
}

// ---- the hand-over of a labelled lambda ----------------------------------------------

TYPED_TEST(YjtWrapperEachInner, LabelledLambdaIsDrawnByTheSharedSamplerWithoutTheDefaultPrior) {
  normal_world w({}, 25);
  auto m = wrap_of<TypeParam>(w);
  const unsigned inner_estimated = m.inner->n_estimated();

  // Asking for the lambda parameter moves its step out of the wrapper. The returned constraint
  // carries the slot and the target function, and the wrapper's own sampler is left empty, so
  // lambda is not drawn twice or counted in `n_estimated`.
  sem::estimator::constraint handed = m.model->constraint(sem::param_yjt, 0, 0);
  EXPECT_EQ(handed.contributions, 1u);
  EXPECT_EQ(handed.param.occurrences, 0u);
  ASSERT_EQ(handed.param.slots.size(), 1u);
  EXPECT_EQ(handed.param.slots[0], m.model->lambda->get());
  ASSERT_EQ(handed.funcs.size(), 1u);
  // No default prior: a value outside [0, 2] has a finite target.
  lambda_of(*m.model) = 2.5;
  const double outside = handed.funcs[0](2.5, w.data);
  EXPECT_TRUE(std::isfinite(outside));
  EXPECT_EQ(outside, m.model->compute_ll(2.5, w.data));
  lambda_of(*m.model) = 1.0;

  EXPECT_EQ(m.model->n_estimated(), inner_estimated);
  EXPECT_EQ(m.model->lambda_sampler.contributions, 0u);
  const sem::tune_obj last = m.model->tuneResults().records.back();
  EXPECT_EQ(last.multiplier, 1.0);
  EXPECT_EQ(last.total, 0u);

  // Merged into the labelled parameter, which keeps its value.
  double elsewhere = 0.0;
  // Stands for the labelled parameter: it starts at 0.7 and already has a slot elsewhere. Adding
  // the handed constraint writes 0.7 into the wrapper's lambda, replacing the 1.0 set above.
  sem::estimator::constraint shared(w.owner.rng(),
                                    sem::estimator::parameterT<double>(0.7, 1, {&elsewhere}), 0.01);
  shared += handed;
  EXPECT_EQ(m.model->params().back(), 0.7);
  // The wrapper's draws must leave lambda alone now that its own sampler is empty; only
  // `shared.draw` may move it, and it writes the same value to both slots.
  for (int i = 0; i < 5; ++i) m.model->draw(w.data);
  EXPECT_EQ(m.model->params().back(), 0.7);
  for (int i = 0; i < 50; ++i) shared.draw(w.data);
  EXPECT_GT(shared.tuner.accepted, 0u);
  EXPECT_EQ(m.model->params().back(), elsewhere);
  EXPECT_NE(elsewhere, 0.7);
}

TEST(YjtWrapperHandOver, OtherKindsAreTheInnerModels) {
  normal_world w({}, 25);
  wrapped m = wrap(w);
  const sem::estimator::constraint variance =
      m.model->constraint(sem::param_residual_variance, 0, 0);
  // Requests for other parameters are passed on: the constraint points at the inner model's
  // residual variance itself, and the lambda step stays with the wrapper.
  EXPECT_EQ(variance.ptr(), &m.inner->resid_var);
  EXPECT_EQ(m.model->lambda_sampler.contributions, 1u);
}

// ---- the remaining operations ----------------------------------------------------

TEST(YjtWrapperOperations, RefusesConjugateImputationAndPutsTheTransformedOutcomeFirstInLatent) {
  normal_world w({5}, 8);
  normal_setup s;
  // A random intercept above the model's level, so that the inner model has latent columns for the
  // transformed outcome to be placed in front of.
  s.levels = {index_column{0}};
  wrapped m = wrap(w, s);
  EXPECT_EQ(thrown([&] { m.model->addDist(nullptr, sem::distribution_type(0)); }),
            "internal error: ERROR: Cannot add distribution for yjt variables.");

  lambda_of(*m.model) = 0.4;
  const arma::Mat<double> latent = m.model->latent(w.data);
  const arma::Mat<double> inner_latent = m.inner->latent(w.data);
  ASSERT_EQ(latent.n_cols, inner_latent.n_cols + 1);
  EXPECT_TRUE(arma::approx_equal(arma::Col<double>(latent.col(0)),
                                 evaluate::yjt(arma::Col<double>(w.data.col(1)), 0.4), "absdiff",
                                 1e-12));
  // The inner columns follow shifted by one position; the zero tolerance requires them to be
  // unchanged by lambda.
  EXPECT_TRUE(arma::approx_equal(latent.tail_cols(inner_latent.n_cols), inner_latent, "absdiff",
                                 0.0));
}

TEST(YjtWrapperOperations, TuningAdaptsTheLambdaStepAndPrintsTheDebugLine) {
  normal_world w({}, 30);
  wrapped m = wrap(w);
  // Nothing tried: the record stays as it is.
  m.model->tune();
  EXPECT_EQ(m.model->lambda_sampler.tuner.multiplier, 1.0);

  for (int i = 0; i < 40; ++i) m.model->draw(w.data);
  // Copied before tuning, because `tune` sets the counters back to zero and the acceptance rate
  // would be lost.
  const sem::tune_obj before = m.model->lambda_sampler.tuner;
  ASSERT_EQ(before.total, 40u);
  const double r = before.rate();
  // At a rate of exactly 0.5 the expected multiplier would be 1, which could not be told apart
  // from no adaptation.
  ASSERT_NE(r, 0.5);
  // The multiplier grows when too many proposals are accepted and shrinks when too few are: a rate
  // of 0.75 gives 2 - 0.25/0.5 = 1.5, a rate of 0.25 gives 1/(2 - 0.5) = 0.667. The limits are 2
  // at a rate of 1 and 0.5 at a rate of 0.
  const double expected = r > 0.5 ? (2.0 - (1.0 - r) / 0.5) : 1.0 / (2.0 - r / 0.5);

  char line[128];
  // The line reports the state before adaptation: multiplier 1 and the starting deviation
  // sqrt(1/28) = 0.189 for 30 units.
  std::snprintf(line, sizeof line, "multiplier=%7.4f; stddev=%7.4f; probs=%6.3f;\n", 1.0,
                std::sqrt(1.0 / 28.0), r);
  // A static switch shared by all samplers, so it is turned off again right after the capture to
  // keep other tests quiet.
  sem::estimator::constraint::print_debug = true;
  testing::internal::CaptureStdout();
  m.model->tune();
  const std::string printed = testing::internal::GetCapturedStdout();
  sem::estimator::constraint::print_debug = false;
  // Compares just the beginning of the output, which requires the lambda line to be printed first
  // and allows further lines after it.
  EXPECT_EQ(printed.substr(0, std::string(line).size()), line);

  EXPECT_DOUBLE_EQ(m.model->lambda_sampler.tuner.multiplier, expected);
  EXPECT_EQ(m.model->lambda_sampler.tuner.total, 0u);
  EXPECT_EQ(m.model->tuneResults().records.back().multiplier,
            m.model->lambda_sampler.tuner.multiplier);
}

// ---- the draw ------------------------------------------------------------------------

// With flat beta and p(sigma^2) proportional to 1/sigma^2 (prior kind 3),
// integrating beta and sigma^2 out leaves
// p(lambda | y) proportional to RSS(lambda)^(-(n - p)/2) exp((lambda - 1) J),
// RSS the least-squares residual sum of squares of psi(y, lambda).
TEST(YjtWrapperDraw, PosteriorOfLambdaMatchesQuadratureOfItsMarginal) {
  normal_world w({}, 150, 77);
  const arma::uword n = w.data.n_rows;
  const arma::Col<double> x = w.data.col(2);
  const arma::Col<double> e = w.data.col(3);
  // Builds an outcome that is linear in x with residual deviation 0.7 once transformed with lambda
  // = 0.6. For lambda strictly between 0 and 2 the inverse exists for any real number, so no
  // simulated value can fall outside its domain.
  w.data.col(1) = evaluate::iyjt(arma::Col<double>(1.0 + 0.8 * x + 0.7 * e), 0.6);
  normal_setup s;
  s.predictors = index_column{0, 2};
  s.priors = {3, 2};
  wrapped m = wrap(w, s);
  m.model->addTransform(pair_of("yjt ( #DATA(0) , #VAR(0) )"));

  // The reference.
  const arma::Mat<double> X = arma::join_rows(arma::ones<arma::Col<double>>(n), x);
  // The projection onto the columns of X does not depend on lambda, so it is formed once and t - H
  // t gives the least-squares residuals at each of the 4001 grid points.
  const arma::Mat<double> H = X * arma::solve(X.t() * X, X.t());
  const arma::Col<double> y = w.data.col(1);
  const double J = jacobian(y);
  const int points = 4001;
  arma::Col<double> grid = arma::linspace<arma::Col<double>>(0.0, 2.0, points);
  arma::Col<double> logp(points);
  for (int k = 0; k < points; ++k) {
    const arma::Col<double> t = evaluate::yjt(y, grid[k]);
    const arma::Col<double> r = t - H * t;
    // With n = 150 and two coefficients the factor on log RSS is -0.5 * 148 = -74. The Jacobian
    // uses y directly because the statement's first argument is the plain outcome.
    logp[k] = -0.5 * static_cast<double>(n - 2) * std::log(arma::dot(r, r)) + (grid[k] - 1.0) * J;
  }
  // Subtracting the maximum keeps the exponentials from underflowing; the constant cancels when
  // the moments are divided by `mass`.
  const arma::Col<double> p = arma::exp(logp - logp.max());
  const double mass = arma::as_scalar(arma::trapz(grid, p));
  const double mean = arma::as_scalar(arma::trapz(grid, grid % p)) / mass;
  const double var =
      arma::as_scalar(arma::trapz(grid, arma::square(grid - mean) % p)) / mass;
  // Requires the reference mean to lie well inside (0, 2) and around the generating 0.6, so that
  // the comparison is not made at an edge of the prior.
  ASSERT_GT(mean, 0.2);
  ASSERT_LT(mean, 1.0);

  for (int i = 0; i < 3000; ++i) {
    m.model->draw(w.data);
    // Tunes after every 100 draws up to draw 2000, 20 times in all. The last 1000 warm-up draws
    // and the kept chain run with a fixed proposal, since continued adaptation could distort the
    // distribution being compared.
    if (i % 100 == 99 && i < 2000) m.model->tune();
  }
  const int draws = 40000;
  arma::Col<double> chain(draws);
  for (int i = 0; i < draws; ++i) {
    m.model->draw(w.data);
    chain[i] = m.model->params().back();
  }
  const double sample_mean = arma::mean(chain);
  // Successive draws are correlated, so the error comes from batch means and not from the
  // deviation divided by the root of the number of draws.
  const double mean_se = test::batch_se(chain);
  const arma::Col<double> squares = arma::square(chain - sample_mean);
  const double sample_var = arma::mean(squares);
  const double var_se = test::batch_se(squares);
  EXPECT_NEAR(sample_mean, mean, 4.0 * mean_se);
  // The variance's error is carried over to the deviation by se(sd) = se(var) / (2 sd).
  EXPECT_NEAR(std::sqrt(sample_var), std::sqrt(var), 4.0 * var_se / (2.0 * std::sqrt(var)));
  EXPECT_LT(mean_se, 0.1 * std::sqrt(var));  // the check has power
}

TYPED_TEST(YjtWrapperEachInner, ObservedOutcomeValuesStayBitIdenticalWhileLambdaMoves) {
  normal_world w({}, 60, 5);
  w.data.col(1) = evaluate::iyjt(arma::Col<double>(w.data.col(1) + 0.5 * w.data.col(2)), 0.5);
  const index_column missing{3, 17, 40};
  // Missing values hold a first imputation, as the sampler leaves them.
  for (const arma::uword row : missing) w.data(row, 1) = 0.25;
  normal_setup s;
  s.missing = missing;
  auto m = wrap_of<TypeParam>(w, s);
  m.model->addTransform(pair_of("yjt ( #DATA(0) , #VAR(0) )"));
  // Taken after the placeholders are written and before the first draw, as the reference for the
  // observed rows.
  const arma::Col<double> raw = w.data.col(1);

  arma::Col<double> lambdas(1000);
  for (int i = 0; i < 1000; ++i) {
    m.model->draw(w.data);
    lambdas[i] = m.model->params().back();
    if (i % 100 == 99) m.model->tune();
  }
  // Lambda has to move for the test to mean anything: with a constant lambda, untouched observed
  // values would prove little.
  EXPECT_GT(arma::stddev(lambdas), 0.01);
  for (arma::uword row = 0; row < w.data.n_rows; ++row) {
    if (arma::any(missing == row)) {
      // Missing rows must have been imputed anew, so the placeholder 0.25 may not remain; this
      // also shows that the draws do write to the outcome column.
      EXPECT_NE(w.data(row, 1), 0.25) << row;
    } else {
      // Compared as bits: the observed value must not pass through psi and back.
      EXPECT_EQ(std::memcmp(&w.data(row, 1), &raw[row], sizeof(double)), 0) << row;
    }
  }
}

}  // namespace
}  // namespace velto
