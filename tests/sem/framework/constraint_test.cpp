/*
 * Exercises a record that holds one parameter value mirrored into several slots, together with the
 * random-walk Metropolis step that updates it. The early tests build records and merge them with
 * +=, checking how values, variances, functions and the generator combine. The later ones run
 * draw() against a replayed generator, against edge cases and against a known normal target.
 * Records hold raw pointers to local doubles and to a borrowed generator, so those locals are
 * declared first and outlive the records.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/debug_text.hpp"
#include "core/error.hpp"
#include "core/random.hpp"
#include "sem/framework/constraint.hpp"
#include "sem/framework/fakes.hpp"

namespace velto {
namespace {

using velto::test::debug_text;

using sem::estimator::constraint;
using parameter = sem::estimator::parameterT<double>;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();
const arma::Mat<double> no_data;

// Variance is compared with 1.0 too, so this check does not fit a record built with another
// variance; the record sampled with 0.3 below is checked field by field instead.
void expect_start_record(const constraint& c) {
  EXPECT_EQ(c.tuner.multiplier, 1.0);
  EXPECT_EQ(c.tuner.accepted, 0u);
  EXPECT_EQ(c.tuner.total, 0u);
  EXPECT_EQ(c.tuner.upper, 0.55);
  EXPECT_EQ(c.tuner.lower, 0.45);
  EXPECT_EQ(c.tuner.target, 0.5);
  EXPECT_EQ(c.tuner.kind, 7);
  EXPECT_EQ(c.variance, 1.0);
}

TEST(SharedParameter, ConstructorsSetTheTuningRecordAndWhatTheyAreGiven) {
  sem_test::FakeEstimator owner;
  double slot = 0.0;
  const parameter p{2.5, 1, {&slot}};

  const constraint plain;
  expect_start_record(plain);
  EXPECT_EQ(plain.rng, nullptr);
  EXPECT_EQ(plain.contributions, 0u);
  EXPECT_TRUE(plain.param.slots.empty());

  const constraint from_owner(owner);
  expect_start_record(from_owner);
  EXPECT_EQ(from_owner.rng, &owner.generator);

  const constraint labelled(std::string("b1"));
  EXPECT_EQ(labelled.label, "b1");
  EXPECT_EQ(labelled.contributions, 0u);

  const constraint unsampled(&owner.generator, p);
  expect_start_record(unsampled);
  EXPECT_EQ(unsampled.contributions, 0u);
  EXPECT_EQ(unsampled.param.value, 2.5);
  EXPECT_EQ(unsampled.ptr(), &slot);

  // Passing a variance is what makes a record count as sampled: contributions is 1 here, but 0 for
  // the record built above from the same generator and parameter.
  const constraint sampled(&owner.generator, p, 0.3);
  EXPECT_EQ(sampled.contributions, 1u);
  EXPECT_EQ(sampled.variance, 0.3);
  EXPECT_EQ(sampled.param.occurrences, 1u);
}

TEST(SharedParameter, RefusesAnUnusableProposalVarianceOrSlotCount) {
  double a = 0.0, b = 0.0;
  // A variance must be finite and not negative. NaN fails every ordered comparison, so a plain `<
  // 0` test would let it through; the value is streamed so that a failure names its case.
  for (double bad : {-1.0, nan, inf, -inf})
    EXPECT_EQ(debug_text([&] { constraint(nullptr, parameter{0.0, 1, {&a}}, bad); }),
              "Invalid starting values.")
        << bad;
  EXPECT_EQ(debug_text([&] { constraint(nullptr, parameter{0.0, 1, {&a}}, 0.0); }), "");

  // ptr() answers for exactly one slot, so a record with none and a record with two raise the same
  // error.
  EXPECT_EQ(debug_text([&] { constraint().ptr(); }), "Not correct length.");
  EXPECT_EQ(debug_text([&] { constraint(nullptr, parameter{0.0, 2, {&a, &b}}).ptr(); }),
            "Not correct length.");
}

TEST(SharedParameter, PlainRecordsMergeToTheOccurrenceWeightedMean) {
  struct Case {
    double value_a;
    unsigned occ_a;
    double value_b;
    unsigned occ_b;
    double merged;
  };
  // First row: (2 * 1.0 + 1 * 4.0) / 3 = 2.0. In the last row the weights sum to zero and the
  // quotient would be 0/0, so the left value has to stay.
  const Case cases[] = {
      {1.0, 2, 4.0, 1, 2.0},  // weighted mean
      {1.0, 0, 4.0, 1, 4.0},  // only the other counts
      {1.0, 2, 4.0, 0, 1.0},  // the other carries no weight
      {1.0, 0, 4.0, 0, 1.0},
  };
  for (const Case& c : cases) {
    // Slots start at -9.0, which no case merges to, so a slot that the merge did not write shows
    // up.
    double s1 = -9.0, s2 = -9.0, s3 = -9.0;
    parameter a{c.value_a, c.occ_a, {&s1, &s2}};
    a += parameter{c.value_b, c.occ_b, {&s3}};
    EXPECT_DOUBLE_EQ(a.value, c.merged);
    EXPECT_EQ(a.occurrences, c.occ_a + c.occ_b);
    EXPECT_EQ(a.slots, (std::vector<double*>{&s1, &s2, &s3}));
    for (double s : {s1, s2, s3}) EXPECT_DOUBLE_EQ(s, c.merged);  // every slot, old and new
  }
}

TEST(SharedParameter, MergingCombinesVariancesFunctionsSlotsAndGenerator) {
  Random r(5, 1);
  struct Case {
    unsigned contributions_a;
    double variance_a;
    unsigned contributions_b;
    double variance_b;
    double merged;
  };
  // First row: (1 * 1.0 + 2 * 4.0) / 3 = 3.0. In the last row neither side is sampled and the left
  // variance stays.
  const Case cases[] = {
      {1, 1.0, 2, 4.0, 3.0},  // contribution-weighted
      {1, 1.0, 0, 4.0, 1.0},  // a not-sampled record keeps the sampled one's
      {0, 1.0, 1, 4.0, 4.0},  // a sampled record passes its variance on
      {0, 2.0, 0, 4.0, 2.0},
  };
  for (const Case& c : cases) {
    double s1 = 0.0, s2 = 0.0;
    constraint a(nullptr, parameter{2.0, 2, {&s1}});
    a.contributions = c.contributions_a;
    a.variance = c.variance_a;
    // Non-zero counts make the restart visible, and a multiplier and target away from the starting
    // 1.0 and 0.5 show that those two survive.
    a.tuner = sem::tune_obj{1.7, 3, 9, 0.6, 0.4, 0.45, 7};
    std::vector<int> order;
    a.funcs.push_back([&](const double&, const arma::Mat<double>&) { order.push_back(1); return 0.0; });
    constraint b(&r, parameter{5.0, 1, {&s2}});
    b.contributions = c.contributions_b;
    b.variance = c.variance_b;
    b.funcs.push_back([&](const double&, const arma::Mat<double>&) { order.push_back(2); return 0.0; });

    a += b;
    EXPECT_DOUBLE_EQ(a.variance, c.merged);
    EXPECT_EQ(a.contributions, c.contributions_a + c.contributions_b);
    EXPECT_EQ(a.tuner.accepted, 0u);  // counts restart; the rest of the record stays
    EXPECT_EQ(a.tuner.total, 0u);
    EXPECT_EQ(a.tuner.multiplier, 1.7);
    EXPECT_EQ(a.tuner.target, 0.45);
    // The value is weighted by occurrences, not contributions: (2 * 2.0 + 1 * 5.0) / 3 = 3.0 in
    // all four cases.
    EXPECT_DOUBLE_EQ(a.param.value, 3.0);
    EXPECT_DOUBLE_EQ(s1, 3.0);
    EXPECT_DOUBLE_EQ(s2, 3.0);
    EXPECT_EQ(a.rng, &r);  // taken over when missing
    // Running the merged list shows that b's function was appended behind a's and that neither was
    // lost.
    for (const auto& f : a.funcs) f(0.0, no_data);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
  }

  Random other(6, 1);
  double s = 0.0;
  // Counterpart of the null case above: a generator that is already set wins over the right
  // side's.
  constraint keeps(&other, parameter{0.0, 1, {&s}});
  keeps += constraint(&r, parameter{});
  EXPECT_EQ(keeps.rng, &other);

  constraint broken(nullptr, parameter{});
  broken.contributions = 1;
  // Set through the field because the constructor refuses NaN, so the error has to come from the
  // merge itself.
  broken.variance = nan;
  EXPECT_EQ(debug_text([&] { constraint(nullptr, parameter{}) += broken; }),
            "Invalid starting values.");
}

TEST(SharedParameter, DerivedRecordsAreDestroyedThroughTheBase) {
  struct Derived : constraint {
    bool* destroyed;
    explicit Derived(bool* flag) : destroyed(flag) {}
    ~Derived() override { *destroyed = true; }
  };
  // The flag lives outside the object, so it can still be read once the object is gone.
  bool destroyed = false;
  std::unique_ptr<constraint> owner = std::make_unique<Derived>(&destroyed);
  owner.reset();
  EXPECT_TRUE(destroyed);
}

// A Metropolis step as the generator's copy predicts it: one normal, then one
// uniform, accepted when the log-likelihood difference is at least log u.
TEST(SharedParameterDraw, ReplaysAgainstACopyOfTheGenerator) {
  Random rng(11, 2);
  double slot = 0.4;
  constraint c(&rng, parameter{0.4, 1, {&slot}}, 0.8);
  // Neither multiplier nor variance is 1, so the step scale 1.3 * sqrt(0.8), about 1.163, exposes
  // a dropped factor or a missing square root.
  c.tuner.multiplier = 1.3;
  const double mu = 1.0;
  std::vector<std::pair<double, double>> seen;  // (argument, slot) at each call
  c.funcs.push_back([&](const double& x, const arma::Mat<double>&) {
    seen.emplace_back(x, slot);
    return -0.5 * (slot - mu) * (slot - mu);  // reads the slot, as models do
  });

  // Copied before the first draw, so both generators start from the same state and stay in step as
  // long as draw() takes its numbers in the predicted order.
  Random replay = rng;
  std::uint64_t accepted = 0;
  for (int step = 0; step < 200; ++step) {
    const double v = c.param.value;
    // Proposals are compared exactly, so the grouping matters: the same product in another order
    // could differ in the last bit.
    const double proposal = 1.3 * (std::sqrt(0.8) * replay.rnorm()) + v;
    const double diff = -0.5 * (proposal - mu) * (proposal - mu) + 0.5 * (v - mu) * (v - mu);
    const bool accept = diff >= std::log(replay.runif());
    // Emptied before each step, so a size of 2 afterwards means two evaluations in this one draw.
    seen.clear();
    c.draw(no_data);

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(proposal, proposal));  // slots hold the proposal
    EXPECT_EQ(seen[1], std::make_pair(v, v));                // then the current value
    EXPECT_EQ(c.param.value, accept ? proposal : v);
    EXPECT_EQ(slot, c.param.value);
    accepted += accept;
  }
  EXPECT_EQ(c.tuner.total, 200u);
  EXPECT_EQ(c.tuner.accepted, accepted);
  // Both outcomes must occur, or one branch of the step would have gone untested.
  EXPECT_GT(accepted, 0u);
  EXPECT_LT(accepted, 200u);
  EXPECT_EQ(rng.runif(), replay.runif());  // exactly two draws per step
}

TEST(SharedParameterDraw, EdgeCasesOfTheStep) {
  Random rng(3, 1);
  double slot = 0.0;

  // Not sampled: nothing drawn, nothing counted.
  constraint idle(&rng, parameter{0.0, 1, {&slot}});
  // Taken before the draw; if the next normal from both is equal, the idle record consumed no
  // random number.
  Random before = rng;
  idle.draw(no_data);
  EXPECT_EQ(idle.tuner.total, 0u);
  EXPECT_EQ(rng.rnorm(), before.rnorm());

  // No likelihood: every proposal is accepted (log u < 0).
  constraint free_walk(&rng, parameter{0.0, 1, {&slot}}, 1.0);
  for (int i = 0; i < 50; ++i) free_walk.draw(no_data);
  EXPECT_EQ(free_walk.tuner.accepted, 50u);
  EXPECT_EQ(slot, free_walk.param.value);

  // A NaN difference rejects and leaves the value in place.
  constraint undefined(&rng, parameter{0.25, 1, {&slot}}, 1.0);
  // A comparison with NaN is false, so `diff >= log u` cannot hold and each step ends in a
  // rejection.
  undefined.funcs.push_back([](const double&, const arma::Mat<double>&) { return nan; });
  for (int i = 0; i < 20; ++i) undefined.draw(no_data);
  EXPECT_EQ(undefined.tuner.total, 20u);
  EXPECT_EQ(undefined.tuner.accepted, 0u);
  EXPECT_EQ(undefined.param.value, 0.25);
  // The slot carried free_walk's last value when this record was made, so 0.25 here means that
  // this record wrote its own value into it.
  EXPECT_EQ(slot, 0.25);

  // Sampled without a generator is a wiring fault, not a crash.
  constraint orphan(nullptr, parameter{0.0, 1, {&slot}}, 1.0);
  EXPECT_THROW(orphan.draw(no_data), error_debug);
}

// Batch-means estimate of the Monte Carlo standard error of a chain's mean.
double batch_se(const arma::vec& x, arma::uword batches) {
  // 20000 values in 40 batches give 500 per batch; a remainder would be left out. The vector needs
  // at least `batches` elements, since a size of 0 would make the upper index wrap. The spread of
  // batch means takes in the chain's autocorrelation, which sd / sqrt(n) would ignore.
  const arma::uword size = x.n_elem / batches;
  arma::vec means(batches);
  for (arma::uword b = 0; b < batches; ++b) means(b) = arma::mean(x.subvec(b * size, (b + 1) * size - 1));
  return arma::stddev(means) / std::sqrt(static_cast<double>(batches));
}

TEST(SharedParameterDraw, TunedChainMatchesANormalTarget) {
  const double mu = 1.5, sd = 2.0;
  Random rng(20261217, 1);
  double slot = 0.0;
  constraint c(&rng, parameter{0.0, 1, {&slot}}, 1.0);
  c.funcs.push_back([&](const double&, const arma::Mat<double>&) {
    // Normal log density without its constant, which cancels in the difference between proposal
    // and current value.
    return -0.5 * (slot - mu) * (slot - mu) / (sd * sd);
  });

  for (int i = 1; i <= 5000; ++i) {
    c.draw(no_data);
    // Tuning runs 50 times and stops at step 2500. The multiplier must be fixed before values are
    // collected, because a step size that keeps adapting to the chain can shift its stationary
    // distribution.
    if (i % 50 == 0 && i <= 2500) c.tuner.tune();
  }
  EXPECT_NO_THROW(sem::tune_results{c.tuner}.check());

  const arma::uword n = 20000;
  arma::vec x(n);
  for (arma::uword i = 0; i < n; ++i) {
    c.draw(no_data);
    x(i) = c.param.value;
  }
  // Squares are taken about the known mean, so their expectation is exactly sd * sd = 4.
  const arma::vec sq = arma::square(x - mu);
  EXPECT_NEAR(arma::mean(x), mu, 4.0 * batch_se(x, 40));
  EXPECT_NEAR(arma::mean(sq), sd * sd, 4.0 * batch_se(sq, 40));
  const double rate = c.tuner.rate();
  EXPECT_GT(rate, 0.3);  // tuning moved the multiplier towards the target
  EXPECT_LT(rate, 0.7);
}

}  // namespace
}  // namespace velto
