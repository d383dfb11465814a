// The correlation of a phantom variable: its stationary distribution under
// the prior alone (flat on [-1, 1]) at a narrow and a wide proposal, the sign
// of the truncation correction, the slot rule, and the record it hands out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/random.hpp"
#include "sem/framework/autosolver/statistics.hpp"
#include "sem/models/latent/phantom.hpp"

namespace velto {
namespace {

using sem::autosolver::test::FitsCdf;
using correlation = sem::Phantom::correlation;

/// A sampled correlation over two slots, starting at `start`.
correlation sampled(Random& rng, double* slots, const double start, const double multiplier) {
  correlation rho(sem::estimator::constraint(
      &rng, sem::estimator::parameterT<double>(start, 1, {slots, slots + 1}), 1.0));
  rho.tuner.multiplier = multiplier;
  return rho;
}

// Without a likelihood the chain must keep the flat prior; a narrow proposal
// truncated near the bounds is where a missing or reversed correction shows
// (the density there would fall by the mass the proposal loses).
TEST(PhantomCorrelation, PriorAloneIsUniformAtNarrowAndWideProposals) {
  struct row {
    double multiplier;
    int thin;
  };
  for (const row r : {row{0.25, 40}, row{4.0, 4}}) {
    SCOPED_TRACE(r.multiplier);
    Random rng(20261219, 3);
    double slots[2] = {0.0, 0.0};
    correlation rho = sampled(rng, slots, 0.0, r.multiplier);
    rho.funcs.emplace_back([](const double&, const arma::Mat<double>&) { return 0.0; });
    const arma::Mat<double> data;
    for (int t = 0; t < 1000; ++t) rho.draw(data);
    std::vector<double> kept;
    for (int k = 0; k < 4000; ++k) {
      for (int t = 0; t < r.thin; ++t) rho.draw(data);
      kept.push_back(rho.param.value);
    }
    EXPECT_TRUE(FitsCdf(kept, [](double x) { return (x + 1.0) / 2.0; }));
    // The mass within 0.2 of the bounds, where the truncation bites: 0.2,
    // within four binomial standard errors of the (thinned) draws.
    const double near = static_cast<double>(std::count_if(
        kept.begin(), kept.end(), [](double x) { return std::abs(x) > 0.8; }));
    const double n = static_cast<double>(kept.size());
    EXPECT_NEAR(near / n, 0.2, 4.0 * std::sqrt(0.2 * 0.8 / n));
    EXPECT_GE(*std::min_element(kept.begin(), kept.end()), -1.0);
    EXPECT_LT(*std::max_element(kept.begin(), kept.end()), 1.0);
  }
}

// The mass a proposal keeps is smaller near a bound: moving inwards from 0.95
// to 0.5 must be penalised, the reverse move favoured.
TEST(PhantomCorrelation, TruncationCorrectionFavoursMovesTowardTheBound) {
  const double s = 0.2;
  EXPECT_LT(correlation::log_mass(0.95, s) - correlation::log_mass(0.5, s), 0.0);
  EXPECT_GT(correlation::log_mass(0.5, s) - correlation::log_mass(0.95, s), 0.0);
  // Closed form at the centre: Z(0) = 2 Phi(1 / s) - 1.
  EXPECT_NEAR(std::exp(correlation::log_mass(0.0, 0.5)), std::erf(2.0 / std::sqrt(2.0)), 1e-15);
  const correlation flat;
  EXPECT_NEAR(flat.log_prior(-0.99), 0.0, 1e-15);
  EXPECT_NEAR(flat.log_prior(0.3), 0.0, 1e-15);
}

TEST(PhantomCorrelation, SlotsTakeTheSizeAndTheSignInTurn) {
  double slots[3] = {9.0, 9.0, 9.0};
  correlation rho(sem::estimator::constraint(
      nullptr, sem::estimator::parameterT<double>(0.0, 1, {slots, slots + 1, slots + 2})));
  rho.write(-0.4);
  EXPECT_EQ(rho.param.value, -0.4);
  EXPECT_EQ(slots[0], 0.4);
  EXPECT_EQ(slots[1], -0.4);
  EXPECT_EQ(slots[2], 0.4);
  rho.write(0.7);
  EXPECT_EQ(slots[0], 0.7);
  EXPECT_EQ(slots[1], 0.7);
  EXPECT_EQ(slots[2], 0.7);
}

// A likelihood that only a negative correlation can satisfy: the accepted
// value keeps its sign in `value` and in the odd slots, the even slots hold
// its size; the 0.0 call after an acceptance refreshes the models once.
TEST(PhantomCorrelation, AcceptedNegativeValueKeepsItsSignWhereTheRuleSaysSo) {
  Random rng(7, 1);
  double slots[2] = {0.0, 0.0};
  correlation rho = sampled(rng, slots, 0.0, 0.5);
  int refreshes = 0;
  rho.funcs.emplace_back([&](const double& value, const arma::Mat<double>&) {
    if (value == 0.0) {
      ++refreshes;
      return 0.0;
    }
    return slots[1] < -0.2 ? 0.0 : -std::numeric_limits<double>::infinity();
  });
  const arma::Mat<double> data;
  for (int t = 0; t < 200 && rho.param.value > -0.2; ++t) rho.draw(data);
  ASSERT_LT(rho.param.value, -0.2);
  EXPECT_EQ(slots[0], -rho.param.value);
  EXPECT_EQ(slots[1], rho.param.value);
  EXPECT_EQ(static_cast<std::uint64_t>(refreshes), rho.tuner.accepted);
}

TEST(PhantomCorrelation, NothingMovesWithoutContributionsAndNaNRejects) {
  Random rng(11, 1);
  double slots[2] = {0.25, 0.25};
  correlation idle(sem::estimator::constraint(
      &rng, sem::estimator::parameterT<double>(0.25, 1, {slots, slots + 1})));
  const Random before = rng;
  idle.draw(arma::Mat<double>());
  EXPECT_EQ(idle.param.value, 0.25);
  EXPECT_EQ(slots[0], 0.25);
  EXPECT_EQ(idle.tuner.total, 0u);
  EXPECT_EQ(rng.runif(), Random(before).runif());

  correlation rho = sampled(rng, slots, 0.25, 0.5);
  rho.funcs.emplace_back(
      [](const double&, const arma::Mat<double>&) { return std::nan(""); });
  for (int t = 0; t < 50; ++t) rho.draw(arma::Mat<double>());
  EXPECT_EQ(rho.param.value, 0.25);
  EXPECT_EQ(slots[0], 0.25);
  EXPECT_EQ(slots[1], 0.25);
  EXPECT_EQ(rho.tuner.total, 50u);
  EXPECT_EQ(rho.tuner.accepted, 0u);
}

TEST(PhantomCorrelation, RecordHandedOutAddsTheOwnValueToTheSlots) {
  Random rng(3, 1);
  double slots[2] = {0.0, 0.0};
  correlation rho = sampled(rng, slots, -0.3, 1.0);
  rho.funcs.emplace_back([](const double&, const arma::Mat<double>&) { return 0.0; });
  const sem::estimator::constraint out = rho.make_constraint();
  ASSERT_EQ(out.param.slots.size(), 3u);
  EXPECT_EQ(out.param.slots[0], slots);
  EXPECT_EQ(out.param.slots[1], slots + 1);
  EXPECT_EQ(out.param.slots[2], &rho.param.value);
  EXPECT_EQ(out.param.value, -0.3);
  EXPECT_EQ(out.contributions, 1u);
  EXPECT_EQ(out.variance, 0.0);
  EXPECT_TRUE(out.funcs.empty());
  EXPECT_EQ(out.rng, &rng);
}

}  // namespace
}  // namespace velto
