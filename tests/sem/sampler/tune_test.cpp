// Tuning of the Metropolis steps in burn-in, the check after it and the two
// questions the report asks of the tuning records.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "sem/framework/constraint.hpp"
#include "sem/framework/error_tuning.hpp"
#include "sem/framework/tune.hpp"
#include "sem/sampler/sweep_fakes.hpp"

namespace velto {
namespace {

using sweep_test::frame;
using sweep_test::journal;
using sweep_test::outcome_set;
using sweep_test::shape;
using sweep_test::SweepOutcome;

// Passed as a record's target, this stands for having no target: the warning and the check pass
// over such a record, yet its proposals still count as tuning information.
const double nan = std::numeric_limits<double>::quiet_NaN();

// A record of band 0.45 - 0.55 and target 0.5.
sem::tune_obj record(std::uint64_t accepted, std::uint64_t total, double target = 0.5,
                     int kind = sem::tune_imputation, double multiplier = 2.0) {
  // The fields are positional and the upper bound of the band comes before the lower one; swapping
  // them would still compile.
  return sem::tune_obj{multiplier, accepted, total, 0.55, 0.45, target, kind};
}

// A one-level covariate without predictors, whose 12 units match the twelve records of a frame.
// Its tuning records stay empty until a test sets them.
shape single(const std::string& name) {
  shape s;
  s.name = name;
  s.columns = {0};
  s.data_columns = {0};
  s.predictors = {sem::estimator::index_column{}};
  s.units = {12};
  return s;
}

// The failing records that `check` throws; empty when it throws nothing.
template <class F>
std::vector<sem::tune_obj> failing(F&& check) {
  // Only a tuning error is turned into a list. Another exception type passes through and fails the
  // calling test, so an empty result means that the check threw no tuning error or one without
  // records.
  try {
    check();
  } catch (const sem::error_tuning& e) {
    return e.records;
  }
  return {};
}

// With target 0.5, a rate of 0.8 multiplies the step by 2 - 0.2 / 0.5 = 1.6, from 2.0 to 3.2,
// while a rate of 0.3 divides it by 2 - 0.3 / 0.5 = 1.4, to about 1.43. Either change sets both
// counters back to zero; where the multiplier stays, the counters stay too.
TEST(Tuning, SharedParametersFollowTheRuleAfterEveryModel) {
  const struct {
    const char* what;
    sem::tune_obj before;
    std::uint32_t contributions;
    double multiplier;
    std::uint64_t accepted, total;
  } cases[] = {
      {"rate above target widens", record(80, 100), 1, 2.0 * (2.0 - 0.2 / 0.5), 0, 0},
      {"rate below target narrows", record(30, 100), 1, 2.0 / (2.0 - 0.3 / 0.5), 0, 0},
      {"on target keeps counting", record(50, 100), 1, 2.0, 50, 100},
      {"no proposals since the reset", record(0, 0), 1, 2.0, 0, 0},
      {"logistic steps are never tuned", record(80, 100, 0.5, sem::tune_logistic), 1, 2.0, 80, 100},
      {"not sampled", record(80, 100), 0, 2.0, 80, 100},
  };
  for (const auto& c : cases) {
    outcome_set s;
    s.models({{"y", data::continuous}, {"z", data::continuous}});
    // Replacing the models leaves the set's constraints alone, so they are cleared here to make
    // the shared parameter the only one.
    s.set->constraints.clear();
    auto shared = std::make_shared<sem::estimator::constraint>();
    shared->tuner = c.before;
    shared->contributions = c.contributions;
    s.set->constraints.push_back(shared);

    s.set->tune();

    // The shared parameter has no journal, so the log holds the models' steps alone and the
    // parameter's own change is read from its tuner.
    EXPECT_EQ(s.log, (journal{"y tune", "z tune"})) << c.what;
    EXPECT_DOUBLE_EQ(shared->tuner.multiplier, c.multiplier) << c.what;
    EXPECT_EQ(shared->tuner.accepted, c.accepted) << c.what;
    EXPECT_EQ(shared->tuner.total, c.total) << c.what;
  }
}

class ConstraintDebug : public ::testing::Test {
 protected:
  // The flag is static and outlives the test. The fixture saves it at construction, before the
  // body sets it, and restores it even when an assertion fails.
  void TearDown() override { sem::estimator::constraint::print_debug = saved; }
  const bool saved = sem::estimator::constraint::print_debug;
};

// The printed deviation is the multiplier times the root of the variance, 1.5 * 2 = 3 for the
// first row, and the rate is accepted over total, 30 / 100. The line shows the multiplier as it
// stood before the call.
TEST_F(ConstraintDebug, EverySampledConstraintPrintsItsProposalLine) {
  outcome_set s;
  // An empty model list keeps the captured output down to the constraints' lines, which follow the
  // order of insertion.
  s.models({});
  s.set->constraints.clear();
  const struct {
    sem::tune_obj tuner;
    std::uint32_t contributions;
    double variance;
  } made[] = {
      {record(30, 100, 0.5, sem::tune_parameter, 1.5), 1, 4.0},
      {record(80, 100, 0.5, sem::tune_logistic, 1.0), 2, 1.0},  // printed, not tuned
      {record(80, 100), 0, 9.0},                                 // not sampled: silent
  };
  for (const auto& m : made) {
    auto shared = std::make_shared<sem::estimator::constraint>();
    shared->tuner = m.tuner;
    shared->contributions = m.contributions;
    shared->variance = m.variance;
    s.set->constraints.push_back(shared);
  }
  sem::estimator::constraint::print_debug = true;
  ::testing::internal::CaptureStdout();
  s.set->tune();
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed,
            "multiplier= 1.5000; stddev= 3.0000; probs= 0.300;\n"
            "multiplier= 1.0000; stddev= 1.0000; probs= 0.800;\n");
}

TEST(Tuning, WarningAndCheckShareTheBandAndItsTolerance) {
  const struct {
    const char* what;
    sem::tune_obj rec;
    bool fails;
  } cases[] = {
      {"0.71 is above 0.55 + 0.15", record(71, 100), true},
      {"0.70 is not: the tolerance is a hair above 0.15", record(70, 100), false},
      {"0.30 equals 0.45 - 0.15 and counts", record(30, 100), true},
      {"0.31 is inside", record(31, 100), false},
      {"a record without target never counts", record(0, 100, nan), false},
      {"a record without proposals never counts", record(0, 0), false},
  };
  for (const auto& c : cases) {
    // Once as a covariate model's record, once on the outcome side.
    frame covariate(1);
    shape x = single("x");
    x.records = sem::tune_results{c.rec};
    covariate.add(x, {});
    frame outcome(1);
    // The passing list comes first, so the record under test is found only if the search goes on
    // beyond the first list.
    outcome.outcomes().lists = {sem::tune_results{record(50, 100)}, sem::tune_results{c.rec}};
    for (frame* f : {&covariate, &outcome}) {
      const sem::Mcmc& chain = *f->mcmc;
      EXPECT_EQ(chain.tune_warning(), c.fails) << c.what;
      // The check must throw exactly when the warning is true, and then with the one bad record.
      EXPECT_EQ(failing([&] { chain.tune_check(); }).size(), c.fails ? 1u : 0u) << c.what;
    }
  }
}

TEST(Tuning, TuningInfoNeedsOneProposalAnywhere) {
  frame none(1);
  EXPECT_FALSE(none.mcmc->hasTuningInfo());

  frame silent(1);
  silent.outcomes().lists = {sem::tune_results{record(0, 0)}, sem::tune_results{}};
  shape x = single("x");
  x.records = sem::tune_results{record(0, 0, nan)};
  silent.add(x, {});
  EXPECT_FALSE(silent.mcmc->hasTuningInfo());

  frame covariate(1);
  // The earlier frame took a copy of the shape, so changing it here affects only the model added
  // next. One proposal is enough, even with none accepted and no target.
  x.records = sem::tune_results{record(0, 0), record(0, 1, nan)};
  covariate.add(x, {});
  EXPECT_TRUE(covariate.mcmc->hasTuningInfo());

  frame outcome(1);
  outcome.outcomes().lists = {sem::tune_results{}, sem::tune_results{record(1, 1)}};
  EXPECT_TRUE(outcome.mcmc->hasTuningInfo());
}

TEST(Tuning, CheckThrowsTheFirstFailingListOnly) {
  const sem::tune_obj fine = record(50, 100), low = record(10, 100), high = record(90, 100);
  outcome_set s;
  s.models({{"a", data::continuous}, {"b", data::continuous}});
  // Outcome is a virtual base of SweepOutcome, and C++ allows no static_cast down from a virtual
  // base.
  dynamic_cast<SweepOutcome&>(*s.set->models[0]).records = sem::tune_results{fine};
  dynamic_cast<SweepOutcome&>(*s.set->models[1]).records = sem::tune_results{low, fine};
  s.set->constraints.clear();
  auto shared = std::make_shared<sem::estimator::constraint>();
  shared->tuner = high;
  shared->contributions = 0;  // checked whether sampled or not
  s.set->constraints.push_back(shared);

  std::vector<sem::tune_obj> thrown = failing([&] { s.set->tune_check(); });
  // The second model's list holds a failing and a passing record, and only the failing one is
  // thrown. The shared parameter's 90 accepted steps do not appear because the check stops at that
  // list.
  ASSERT_EQ(thrown.size(), 1u);
  EXPECT_EQ(thrown[0].accepted, 10u);

  // Once both models pass, the check reaches the shared parameter and throws its record.
  dynamic_cast<SweepOutcome&>(*s.set->models[1]).records = sem::tune_results{fine};
  thrown = failing([&] { s.set->tune_check(); });
  ASSERT_EQ(thrown.size(), 1u);
  EXPECT_EQ(thrown[0].accepted, 90u);

  // The sampler: the outcome side first, then each covariate model.
  frame f(1);
  f.outcomes().lists = {sem::tune_results{fine}};
  shape x = single("x"), z = single("z");
  x.records = sem::tune_results{fine};
  z.records = sem::tune_results{high, low};
  f.add(x, {});
  f.add(z, {});
  thrown = failing([&] { f.mcmc->tune_check(); });
  // Both records of the last covariate model fail, so they arrive together in one exception.
  ASSERT_EQ(thrown.size(), 2u);
  EXPECT_EQ(f.log.front(), "outcomes check");

  // With the outcome side failing as well, its single record is thrown and the two of the
  // covariate model are not reached.
  static_cast<sweep_test::SweepEstimator&>(*f.mcmc->outcomes).lists = {sem::tune_results{low}};
  thrown = failing([&] { f.mcmc->tune_check(); });
  ASSERT_EQ(thrown.size(), 1u);
  EXPECT_EQ(thrown[0].accepted, 10u);
}

}  // namespace
}  // namespace velto
