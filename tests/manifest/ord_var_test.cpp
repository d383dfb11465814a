// The ordinal sampler of the fully conditional engine: its latent values,
// start values, threshold move and tuning, and its posterior against an
// independent sampler of the same model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app/run_draws.hpp"
#include "core/random.hpp"
#include "manifest/mi.hpp"
#include "manifest/ord_var.hpp"
#include "manifest_fixtures.hpp"
#include "ordinal_reference.hpp"

namespace velto {
namespace {

using manifest::OrdVar;
using manifest_test::engine;
using manifest_test::EngineSettings;
using manifest_test::IterationLimit;
using manifest_test::log_category;
using manifest_test::metropolis;
using manifest_test::run_chain;
using testing_support::batch_moments;

const double nan = arma::datum::nan;

TEST(ManifestOrdLatentTest, DrawsFirstLastThenMiddleAndLeavesMissingRows) {
  const arma::vec y = {2, 0, 1, nan, 2, 0, 1};
  const arma::vec means = {0.3, -0.4, 1.2, 5.0, 2.0, 0.7, -0.2};
  const arma::vec t = {0.0, 0.8};
  Random rng(7, 1);
  Random replay = rng;
  OrdVar::Latent latent(y, {3}, &rng, {0, 1, 2});
  latent.draw(means, t);

  arma::vec expected(7, arma::fill::zeros);
  for (const arma::uword r : {1, 5}) {
    expected[r] = means[r];
    replay.trNormT(expected[r], 0.0, 1.0, true);
  }
  for (const arma::uword r : {0, 4}) {
    expected[r] = means[r];
    replay.trNormT(expected[r], 0.8, 1.0, false);
  }
  for (const arma::uword r : {2, 6}) {
    expected[r] = means[r];
    replay.trNormM(expected[r], 0.0, 0.8, 1.0);
  }
  EXPECT_TRUE(arma::approx_equal(latent.values, expected, "absdiff", 0.0));
  EXPECT_EQ(latent.values[3], 0.0);
  EXPECT_LT(latent.values[1], 0.0);
  EXPECT_GT(latent.values[0], 0.8);
  EXPECT_GT(latent.values[2], 0.0);
  EXPECT_LT(latent.values[2], 0.8);
  EXPECT_EQ(rng.runif(), replay.runif());
}

TEST(ManifestOrdLatentTest, TwoCategoriesSplitAtZero) {
  Random rng(3, 1);
  OrdVar::Latent latent({1, 0, 0, 1, 1}, {}, &rng, {0, 1});
  latent.draw(arma::vec(5, arma::fill::zeros), {0.0});
  for (arma::uword r = 0; r < 5; ++r)
    EXPECT_EQ(latent.values[r] > 0.0, r == 0 || r >= 3) << "row " << r;
}

TEST(ManifestOrdLatentTest, GivingUpPutsMiddleValuesAtBoundsAndTailsInTheirRegion) {
  const IterationLimit none(0);
  Random rng(9, 1);
  OrdVar::Latent latent({1, 1, 0, 2}, {}, &rng, {0, 1, 2});
  // Middle means below and above the upper threshold; tail means 9 SD off.
  latent.draw({-1.0, 2.0, 9.0, -9.0}, {0.0, 0.8});
  EXPECT_EQ(latent.values[0], 0.8);
  EXPECT_EQ(latent.values[1], 0.0);
  EXPECT_LT(latent.values[2], 0.0);
  EXPECT_GT(latent.values[3], 0.8);
}

TEST(ManifestOrdLatentTest, ImputeDrawsOnlyForMissingRows) {
  Random rng(5, 1);
  Random copy = rng;
  OrdVar::Latent complete({0, 1, 1}, {}, &rng, {0, 1});
  complete.impute(arma::vec());
  EXPECT_EQ(rng.runif(), copy.runif());
  EXPECT_TRUE(arma::all(complete.values == 0.0));

  OrdVar::Latent withMissing({0, nan, 1, nan}, {1, 3}, &rng, {0, 1});
  withMissing.impute({10.0, -10.0});
  EXPECT_EQ(withMissing.values[0], 0.0);
  EXPECT_NEAR(withMissing.values[1], 10.0, 5.0);
  EXPECT_NEAR(withMissing.values[3], -10.0, 5.0);
}

TEST(ManifestOrdVarTest, BetweenIsStrictAndPhiWorksOnEveryElement) {
  const arma::mat x = {{nan, 0.0, 0.5}, {1.0, 0.2, -3.0}};
  // Column-major: 0.2 and 0.5 lie strictly inside (0, 1).
  EXPECT_TRUE(arma::all(OrdVar::between(x, 0.0, 1.0) == arma::Col<arma::uword>({3, 4})));
  const arma::mat p = OrdVar::phi(arma::mat{{0.0, 1.0}, {-1.0, 2.0}});
  EXPECT_NEAR(p(0, 0), 0.5, 1e-15);
  EXPECT_NEAR(p(0, 1), 0.8413447460685429, 1e-12);
  EXPECT_NEAR(p(1, 0), 0.15865525393145707, 1e-12);
  EXPECT_NEAR(p(1, 1), 0.9772498680518208, 1e-12);
}

// One level (record-number identifiers): column 0 the identifier, 1 x
// complete, 2 an ordinal y with `counts` records of categories 1, 2, ... in
// turn after `missing` missing records.
arma::mat one_level(const std::vector<int>& counts, const int& missing) {
  int n = missing;
  for (const int c : counts) n += c;
  arma::mat d(static_cast<arma::uword>(n), 3);
  arma::uword r = 0;
  for (int i = 0; i < missing; ++i, ++r) d(r, 2) = nan;
  for (std::size_t k = 0; k < counts.size(); ++k)
    for (int i = 0; i < counts[k]; ++i, ++r) d(r, 2) = static_cast<double>(k + 1);
  for (r = 0; r < d.n_rows; ++r) {
    d(r, 0) = static_cast<double>(r + 1);
    d(r, 1) = std::sin(0.7 * static_cast<double>(r)) + (std::isnan(d(r, 2)) ? 0.0 : 0.1 * d(r, 2));
  }
  return d;
}

std::unique_ptr<manifest::MI> ordinal_engine(const arma::mat& d, EngineSettings s = {}) {
  return engine(d, {0}, {1, 2}, arma::Col<int>{0, 1}, s);
}

TEST(ManifestOrdVarTest, StartThresholdsAreShiftedQuantiles) {
  const auto mi = ordinal_engine(one_level({2, 3, 5}, 1));
  const OrdVar& v = mi->levels[0].ordVars[0];
  ASSERT_EQ(v.thresholds.n_elem, 2u);
  EXPECT_EQ(v.thresholds[0], 0.0);
  EXPECT_NEAR(v.thresholds[1], 0.8416212, 1e-6);
  EXPECT_NEAR(v.beta[v.interceptPos], 0.8416212, 1e-6);
  EXPECT_TRUE(arma::all(v.categories == arma::vec({1, 2, 3})));
  EXPECT_EQ(v.tuning.multiplier, 1.0);
  EXPECT_EQ(v.getTCount(), 2);
  // Top level: [1.0, beta, 0, t1].
  const arma::vec p = v.getParam();
  ASSERT_EQ(p.n_elem, static_cast<arma::uword>(v.getParamCount()));
  ASSERT_EQ(p.n_elem, 5u);
  EXPECT_EQ(p[0], 1.0);
  EXPECT_EQ(p[1], v.beta[0]);
  EXPECT_EQ(p[2], v.beta[1]);
  EXPECT_EQ(p[3], 0.0);
  EXPECT_EQ(p[4], v.thresholds[1]);
}

// With two categories the one threshold stays at 0: a pass starts with the
// latent draws, no proposal and no uniform before them; the rescaling after
// them multiplies every latent value by one factor.
TEST(ManifestOrdVarTest, TwoCategoriesMakeNoThresholdDraw) {
  const auto mi = ordinal_engine(one_level({40, 60}, 5));
  const OrdVar& base = mi->levels[0].ordVars[0];
  ASSERT_EQ(base.getTCount(), 1);
  OrdVar v = base;
  arma::mat work = mi->dataStore.level1;
  Random replay = *mi->rng;
  v.oneRep(work, mi->levels[0]);
  // The first rows of category 0 and of category 1, drawn in that order.
  const arma::uword r0 = base.latentData.catRows[0][0], r1 = base.latentData.catRows[1][0];
  const auto mean = [&](const arma::uword& r) {
    return arma::as_scalar(work.submat(arma::uvec{r}, base.predCols) * base.beta);
  };
  double below = 0.0, above = 0.0;
  for (const arma::uword k : {0u, 1u}) {
    for (const arma::uword r : base.latentData.catRows[k]) {
      double x = mean(r);
      replay.trNormT(x, 0.0, 1.0, k == 0);
      if (r == r0) below = x;
      if (r == r1) above = x;
    }
  }
  EXPECT_NEAR(v.latentData.values[r0] / v.latentData.values[r1], below / above, 1e-12);
  EXPECT_TRUE(arma::all(v.thresholds == arma::vec{0.0}));
  EXPECT_EQ(v.tuning.accepted, 0u);
  EXPECT_EQ(v.tuning.total, 0u);
}

// Four categories: joint steps far beyond the data are rejected, and the
// thresholds then move only by the rescaling, which keeps their ratios and
// every category.
TEST(ManifestOrdVarTest, StepsFarBeyondTheDataAreRejected) {
  const auto mi = ordinal_engine(one_level({25, 25, 25, 25}, 10));
  OrdVar base = mi->levels[0].ordVars[0];
  ASSERT_EQ(base.getTCount(), 3);
  base.tuning.multiplier = 50.0;  // steps far beyond the data: a is about 0
  arma::mat D = mi->dataStore.level1;
  OrdVar v = base;
  arma::mat work = D;
  v.oneRep(work, mi->levels[0]);
  EXPECT_EQ(v.tuning.accepted, 0u);
  EXPECT_EQ(v.tuning.total, static_cast<std::uint64_t>(OrdVar::stepsPerPass));
  EXPECT_EQ(v.thresholds[0], 0.0);
  EXPECT_NEAR(v.thresholds[2] / v.thresholds[1], base.thresholds[2] / base.thresholds[1], 1e-12);
  // Observed rows' latent values are redrawn within their intervals; the
  // missing ones, the coefficients and the imputations are drawn all the same.
  const arma::uvec seen = v.obsRows;
  EXPECT_FALSE(arma::any(v.latentData.values.elem(seen) == base.latentData.values.elem(seen)));
  for (const arma::uword r : seen)
    EXPECT_EQ(arma::accu(v.thresholds < v.latentData.values[r]),
              arma::accu(base.thresholds < base.latentData.values[r]));
  EXPECT_FALSE(arma::any(v.latentData.values.elem(v.missRows) ==
                         base.latentData.values.elem(v.missRows)));
  EXPECT_FALSE(arma::any(v.beta == base.beta));
  for (const arma::uword r : v.missRows)
    EXPECT_TRUE(work(r, 2) >= 1.0 && work(r, 2) <= 4.0 && work(r, 2) == std::round(work(r, 2)))
        << "row " << r;
}

// A missing record whose current value is no category (a latent value drawn
// exactly onto a threshold is imputed as 0, here no category) stays out of
// the threshold target, which has no interval for it, and gets a category
// again in the same pass.
TEST(ManifestOrdVarTest, ARecordWithoutACategoryStaysOutOfTheThresholdTarget) {
  const auto mi = ordinal_engine(one_level({30, 30, 40}, 5));
  OrdVar v = mi->levels[0].ordVars[0];
  ASSERT_EQ(v.getTCount(), 2);
  arma::mat work = mi->dataStore.level1;
  const arma::uword r = v.missRows[0];
  work(r, 2) = 0.0;
  ASSERT_NO_THROW(v.oneRep(work, mi->levels[0]));
  EXPECT_EQ(v.tuning.total, static_cast<std::uint64_t>(OrdVar::stepsPerPass));
  EXPECT_TRUE(work(r, 2) == 1.0 || work(r, 2) == 2.0 || work(r, 2) == 3.0) << work(r, 2);
}

// A record 40 SD into the tail of its category: its likelihood term
// underflows as a product of normal probabilities, and a NaN ratio would
// accept every proposal.
TEST(ManifestOrdVarTest, ARecordFarInATailDoesNotTakeEveryProposal) {
  arma::mat d = one_level({30, 30, 40}, 1);
  d(31, 1) = 20.0;  // the middle category, mean about 40 with slope 2
  const auto mi = ordinal_engine(d);
  ASSERT_EQ(d(31, 2), 2.0);
  OrdVar base = mi->levels[0].ordVars[0];
  base.beta = {0.0, 2.0};
  base.tuning.multiplier = 20.0;
  int accepted = 0;
  const int passes = 200;
  for (int k = 0; k < passes; ++k) {
    OrdVar v = base;
    arma::mat work = mi->dataStore.level1;
    v.oneRep(work, mi->levels[0]);
    accepted += static_cast<int>(v.tuning.accepted);
  }
  EXPECT_LT(accepted, passes * 9 / 10);
}

// Two ordinal variables of one level: y with three categories, b with two.
// Passes never change y's step size or preconditioner, however many; the
// chain's tuning point (MI::adaptThresholds) tunes the step size from the
// acceptance rate since it last changed (towards 0.57) and has the next move
// retake the preconditioner, which then stays. b has no threshold move.
TEST(ManifestOrdVarTest, ThresholdProposalsChangeOnlyAtTuningPoints) {
  arma::mat d = one_level({30, 30, 40}, 10);
  d.insert_cols(3, arma::vec(d.n_rows));
  for (arma::uword r = 0; r < d.n_rows; ++r) d(r, 3) = r % 3 == 0 ? 1.0 : 0.0;
  d(7, 3) = nan;
  struct Case {
    double multiplier;
    std::uint64_t accepted, total;
    double tuned;
  };
  // On the target rate the step size stays and its counts go on.
  const std::vector<Case> cases = {{1.0, 0, 50, 0.5},   {0.5, 50, 50, 1.0},
                                   {2.0, 157, 200, 3.0}, {0.8, 57, 200, 0.8 / 1.5},
                                   {1.5, 57, 100, 1.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE("multiplier " + std::to_string(c.multiplier) + ", " + std::to_string(c.accepted));
    const auto mi = engine(d, {0}, {1, 2, 3}, arma::Col<int>{0, 1, 1}, {});
    manifest::Level& level = mi->levels[0];
    ASSERT_EQ(level.ordVars.size(), 2u);
    OrdVar& y = level.ordVars[0];
    OrdVar& b = level.ordVars[1];
    ASSERT_EQ(b.getTCount(), 1);
    y.tuning.multiplier = c.multiplier;
    for (int i = 0; i < 120; ++i) mi->impute();
    EXPECT_EQ(y.tuning.multiplier, c.multiplier);
    EXPECT_EQ(y.tuning.total, 120u * OrdVar::stepsPerPass);
    const arma::mat start = y.langevin.covariance();
    for (int i = 0; i < 120; ++i) mi->impute();
    EXPECT_TRUE(arma::approx_equal(y.langevin.covariance(), start, "absdiff", 0.0));

    y.tuning.accepted = c.accepted;
    y.tuning.total = c.total;
    mi->adaptThresholds();
    EXPECT_NEAR(y.tuning.multiplier, c.tuned, 1e-12);
    const bool kept = c.tuned == c.multiplier;
    EXPECT_EQ(y.tuning.accepted, kept ? c.accepted : 0u);
    EXPECT_EQ(y.tuning.total, kept ? c.total : 0u);
    mi->impute();
    const arma::mat retaken = y.langevin.covariance();
    EXPECT_FALSE(arma::approx_equal(retaken, start, "absdiff", 0.0));
    for (int i = 0; i < 60; ++i) mi->impute();
    EXPECT_TRUE(arma::approx_equal(y.langevin.covariance(), retaken, "absdiff", 0.0));
    EXPECT_EQ(y.tuning.multiplier, c.tuned);
    EXPECT_EQ(b.tuning.multiplier, 1.0);
    EXPECT_EQ(b.tuning.total, 0u);
  }
}

// A two-level layout: 20 clusters of 5 records; the level-1 ordinal's
// parameters lead with its intercept variance.
TEST(ManifestOrdVarTest, ParametersOfATwoLevelVariable) {
  arma::mat d(100, 3);
  for (arma::uword r = 0; r < 100; ++r) {
    d(r, 0) = static_cast<double>(r / 5);
    d(r, 1) = std::cos(1.7 * static_cast<double>(r));
    d(r, 2) = static_cast<double>(r % 3);
  }
  d(4, 2) = nan;
  const auto mi = engine(d, {0}, {1, 2}, arma::Col<int>{0, 1}, {});
  const OrdVar& v = mi->levels[0].ordVars[0];
  const arma::vec p = v.getParam();
  ASSERT_EQ(p.n_elem, 6u);
  EXPECT_DOUBLE_EQ(p[0], 1.0 / v.ranPrec[0](0, 0));
  EXPECT_EQ(p[1], 1.0);
  EXPECT_EQ(p[2], v.beta[0]);
  EXPECT_EQ(p[3], v.beta[1]);
  EXPECT_EQ(p[4], 0.0);
  EXPECT_EQ(p[5], v.thresholds[1]);
  EXPECT_EQ(mi->getParams().n_rows, 6u);
}

// --- Posterior against an independent sampler -----------------------------

// n = 1,000 records, four categories from z = 0.5 + 0.8 x + e cut at 0, 0.7,
// 1.5; 20% of y missing at random given x. The missing values enter no other
// model, so the posterior is that of the complete cases, under Gibbs and
// MICE alike.
TEST(ManifestOrdVarPosteriorTest, MatchesAnIndependentSamplerOfTheCompleteCases) {
  const arma::uword n = 1000;
  std::mt19937 gen(31);
  std::normal_distribution<double> z;
  std::uniform_real_distribution<double> u;
  arma::mat d(n, 3);
  for (arma::uword r = 0; r < n; ++r) {
    d(r, 0) = static_cast<double>(r + 1);
    d(r, 1) = z(gen);
    const double latent = 0.5 + 0.8 * d(r, 1) + z(gen);
    d(r, 2) = latent < 0.0 ? 1.0 : latent < 0.7 ? 2.0 : latent < 1.5 ? 3.0 : 4.0;
    if (u(gen) < 1.0 / (1.0 + std::exp(1.5 - 0.6 * d(r, 1)))) d(r, 2) = nan;
  }
  const arma::uvec seen = arma::find_finite(d.col(2));
  ASSERT_NEAR(1.0 - static_cast<double>(seen.n_elem) / n, 0.2, 0.04);
  const arma::vec x = arma::vec(d.col(1)).elem(seen);
  const arma::ivec c = arma::conv_to<arma::ivec>::from(arma::vec(d.col(2)).elem(seen) - 1.0);

  // The missing record of the largest x: the predictive of its category.
  const arma::uvec missing = arma::find_nonfinite(d.col(2));
  const arma::uword r0 = missing[arma::index_max(arma::vec(d.col(1)).elem(missing))];
  const int iterations = 20000;
  std::vector<arma::mat> engineDraws;
  std::vector<arma::vec> imputed;
  for (const bool mice : {false, true}) {
    EngineSettings s;
    s.mice = mice;
    s.seed = 17;
    const auto mi = ordinal_engine(d, s);
    arma::mat draws(iterations, 4);
    arma::vec y0(iterations);
    run_chain(*mi, iterations, [&](const arma::uword& i) {
      const arma::vec p = mi->getParams();
      draws.row(i) = arma::rowvec{p[1], p[2], p[4], p[5]};
      y0[i] = mi->dataStore.level1(r0, 2);
    });
    imputed.push_back(y0);
    for (const arma::uword r : mi->levels[0].ordVars[0].missRows) {
      const double y = mi->dataStore.level1(r, 2);
      ASSERT_TRUE(y == 1.0 || y == 2.0 || y == 3.0 || y == 4.0) << "row " << r;
    }
    engineDraws.push_back(draws);
  }
  // Flat priors on the coefficients and on 0 < t1 < t2; no latent values.
  const auto logPost = [&](const arma::vec& th) {
    if (!(th[2] > 0.0 && th[3] > th[2])) return -arma::datum::inf;
    double sum = 0.0;
    for (arma::uword i = 0; i < x.n_elem; ++i)
      sum += log_category(c[i], th[0] + th[1] * x[i], th[2], th[3]);
    return sum;
  };
  const arma::mat ref = metropolis(logPost, arma::mean(engineDraws[0], 0).t(),
                                   2.38 * 2.38 / 4.0 * arma::cov(engineDraws[0]), 2000, 40000, 77);
  const char* names[4] = {"intercept", "slope", "threshold 1", "threshold 2"};
  for (std::size_t k = 0; k < engineDraws.size(); ++k) {
    SCOPED_TRACE(k == 0 ? "Gibbs" : "MICE");
    for (arma::uword j = 0; j < 4; ++j) {
      const auto a = batch_moments(engineDraws[k].col(j), 1, 50);
      const auto b = batch_moments(ref.col(j), 1, 50);
      EXPECT_NEAR(a.mean.value, b.mean.value, 4.0 * std::hypot(a.mean.mcse, b.mean.mcse))
          << names[j] << " mean";
      EXPECT_NEAR(a.sd.value, b.sd.value, 4.0 * std::hypot(a.sd.mcse, b.sd.mcse))
          << names[j] << " sd";
    }
    // The imputed category against the reference's predictive probabilities.
    for (int cat = 0; cat < 4; ++cat) {
      arma::vec p(ref.n_rows);
      for (arma::uword i = 0; i < ref.n_rows; ++i)
        p[i] = std::exp(log_category(cat, ref(i, 0) + ref(i, 1) * d(r0, 1), ref(i, 2), ref(i, 3)));
      const arma::vec hit = arma::conv_to<arma::vec>::from(imputed[k] == cat + 1.0);
      const auto a = batch_moments(hit, 1, 50);
      const auto b = batch_moments(p, 1, 50);
      EXPECT_NEAR(a.mean.value, b.mean.value, 4.0 * std::hypot(a.mean.mcse, b.mean.mcse))
          << "imputed category " << cat + 1;
    }
  }
}

}  // namespace
}  // namespace velto
