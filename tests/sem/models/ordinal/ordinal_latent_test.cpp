/*
 * Checks how the ordinal model draws its latent responses y*, both by the direct truncated-normal
 * step and by the two solver steps, one for observed and one for missing units. Exact checks copy
 * the generator just before the model draws and then repeat the expected draws on that copy, so
 * both the moment of copying and the order of the replay loops matter. The shape of the draws is
 * checked separately with a Kolmogorov-Smirnov statistic. Solver tests also follow the values into
 * data column 4, the column through which other models read y*.
 */
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "allocation_count.hpp"
#include "core/error.hpp"
#include "core/ks_statistic.hpp"
#include "core/random.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/framework/autosolver/solver.hpp"
#include "sem/models/core/fake_multi.hpp"
#include "sem/models/ordinal/ordinal_fixtures.hpp"

namespace velto {
namespace {

using sem_test::index_column;
using sem_test::normal_setup;
using sem_test::ordinal_world;

const double unset = 123.0;  ///< a latent value no draw gives

/// Whether y lies in category k's interval under thresholds t.
bool inside(const double& y, const arma::uword& k, const arma::Col<double>& t) {
  // T thresholds make T + 1 intervals, open below and closed above, with infinite outer ends. With
  // t = {0, 0.6}, category 1 is (0, 0.6], so y = 0 belongs to category 0 and y = 0.6 to category
  // 1.
  const double lower = k == 0 ? -arma::datum::inf : t[k - 1];
  const double upper = k == t.n_elem ? arma::datum::inf : t[k];
  return lower < y && y <= upper;
}

/// drawLatent replayed on `replay`: the first category, the last, then the
/// middle ones upwards, each unit at SD `sd`.
arma::Col<double> replayed(Random& replay, const sem::Ordinal& m, const arma::Col<double>& mean,
                           const double& sd) {
  // Starting from the current values lets units listed in no category, such as missing ones, carry
  // through unchanged, so the whole column can be compared afterwards.
  arma::Col<double> y = m.latent_values;
  const arma::Col<double>& t = m.thresholds;
  const arma::uword T = t.n_elem;
  // The truncated draws take the mean through their first argument and overwrite it with the draw,
  // hence the assignment before each call. The flag true keeps the part below the bound, false the
  // part above it.
  for (const auto i : m.category_rows[0]) {
    y[i] = mean[i];
    replay.trNormT(y[i], t[0], sd, true);
  }
  for (const auto i : m.category_rows[T]) {
    y[i] = mean[i];
    replay.trNormT(y[i], t[T - 1], sd, false);
  }
  // With a single threshold (T = 1) there is no middle category and this loop does not run.
  for (arma::uword k = 1; k < T; ++k) {
    for (const auto i : m.category_rows[k]) {
      y[i] = mean[i];
      replay.trNormM(y[i], t[k - 1], t[k], sd);
    }
  }
  return y;
}

struct draw_case {
  const char* name;
  std::vector<double> cuts;
  bool latent_column;  ///< other models read y*: the latent multiplier applies
  bool block;          ///< a residual block sets the variance (0.75)
  bool empty_middle;   ///< a middle category without units
  // The SD the replay uses, and so the expected effect of the flags above: 1 for a plain model, 3
  // once a latent column is named, and the root of the block's variance when a block is present.
  double sd;
};

// Observed units are drawn within their categories, in the order first,
// last, middle ones upwards; missing units keep their values.
TEST(OrdinalLatent, DrawLatentConsumesTheStreamInCategoryOrder) {
  const draw_case cases[] = {
      {"two categories", {0.0}, false, false, false, 1.0},
      {"four categories", {-0.5, 0.3, 1.0}, false, false, false, 1.0},
      {"four categories, latent column", {-0.5, 0.3, 1.0}, true, false, false, 3.0},
      {"four categories, block", {-0.5, 0.3, 1.0}, false, true, false, std::sqrt(0.75)},
      {"an empty middle category", {-0.5, 0.3, 1.0}, false, false, true, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ordinal_world w({}, 80, c.cuts);
    normal_setup s;
    s.missing = {3, 40};
    const auto m = w.make_ordinal(s);
    if (c.latent_column) m->addIndicator(index_column{4}, sem::estimator::indicator_missing);
    if (c.block) m->multi = std::make_shared<sem_test::FakeMulti>(&w.owner);
    // The units of this category are now in no list, so they must keep the unset value and consume
    // no random numbers.
    if (c.empty_middle) m->category_rows[1].reset();
    // Evenly spaced thresholds from 0: three become 0, 0.6, 1.2, and a single one becomes just 0.
    // They need not match the cuts that made the categories, because the draw goes by
    // category_rows and thresholds alone.
    m->thresholds = arma::regspace(0.0, 0.6, 0.6 * (m->thresholds.n_elem - 1));
    m->latent_values.fill(unset);
    arma::Col<double> mean(80);
    // Means that differ from unit to unit expose a draw that takes another unit's mean.
    for (arma::uword i = 0; i < 80; ++i) mean[i] = std::sin(static_cast<double>(i));

    // Copied by value before the draw, so the replay starts from the same state and leaves the
    // model's stream untouched.
    Random replay = w.owner.generator;
    const arma::Col<double> expected = replayed(replay, *m, mean, c.sd);
    m->drawLatent(mean);
    EXPECT_TRUE(arma::approx_equal(m->latent_values, expected, "absdiff", 0.0));
    EXPECT_EQ(m->latent_values[3], unset);
    EXPECT_EQ(m->latent_values[40], unset);
    for (arma::uword k = 0; k < m->category_rows.size(); ++k)
      for (const auto i : m->category_rows[k]) EXPECT_TRUE(inside(m->latent_values[i], k, m->thresholds));
    // Equal values alone would not reveal extra numbers drawn at the end; the next normal of both
    // streams agrees only if they stand at the same place.
    EXPECT_EQ(w.owner.generator.rnorm(), replay.rnorm()) << "the draws consumed another amount";
  }
}

// The element draws overwrite each mean in place, in index order: the
// scalar forms at the model's SD (times the latent multiplier when other
// models read y*), the variance forms at each element's own SD.
TEST(OrdinalLatent, ElementDrawsTakeTheirStandardDeviations) {
  ordinal_world w({}, 20, {0.0});
  const auto m = w.make_ordinal();
  const arma::Col<double> mean{-0.5, 0.2, 1.5};
  const arma::Col<double> variance{4.0, 0.25, 1.0};
  // Both passes share one model and the indicator stays once added, so the plain case has to come
  // first.
  for (const bool latent_column : {false, true}) {
    SCOPED_TRACE(latent_column);
    if (latent_column) m->addIndicator(index_column{4}, sem::estimator::indicator_missing);
    const double sd = latent_column ? 3.0 : 1.0;
    Random replay = w.owner.generator;
    // Each call overwrites its argument, so every form gets its own copy of the means. The four
    // replay loops below follow the order of these calls because all of them read one stream.
    arma::Col<double> below = mean, mid = mean, tail_v = mean, mid_v = mean;
    m->drawTail(below, 0.1, true);
    m->drawMid(mid, -0.2, 0.4);
    m->drawTail(tail_v, variance, 0.1, false);
    m->drawMid(mid_v, variance, -0.2, 0.4);
    for (arma::uword i = 0; i < 3; ++i) {
      double x = mean[i];
      replay.trNormT(x, 0.1, sd, true);
      EXPECT_EQ(below[i], x);
    }
    for (arma::uword i = 0; i < 3; ++i) {
      double x = mean[i];
      replay.trNormM(x, -0.2, 0.4, sd);
      EXPECT_EQ(mid[i], x);
    }
    // The variance forms use SDs 2, 0.5 and 1 in both passes; the latent multiplier does not enter
    // them.
    for (arma::uword i = 0; i < 3; ++i) {
      double x = mean[i];
      replay.trNormT(x, 0.1, std::sqrt(variance[i]), false);
      EXPECT_EQ(tail_v[i], x);
    }
    for (arma::uword i = 0; i < 3; ++i) {
      double x = mean[i];
      replay.trNormM(x, -0.2, 0.4, std::sqrt(variance[i]));
      EXPECT_EQ(mid_v[i], x);
    }
  }
  // One mean against three variances: the lengths must agree, or the call throws.
  arma::Col<double> short_mean{0.0};
  EXPECT_THROW(m->drawTail(short_mean, variance, 0.0, true), error_debug);
}

// Every category's draws follow the normal around the unit's mean truncated
// to the category's interval.
TEST(OrdinalLatent, DrawLatentFollowsTheTruncatedNormal) {
  ordinal_world w({}, 4000, {-0.5, 0.3, 1.0});
  const auto m = w.make_ordinal();
  const double mu = 0.4;
  m->drawLatent(arma::Col<double>(4000, arma::fill::value(mu)));
  const arma::Col<double>& t = m->thresholds;
  const auto Phi = [](const double& x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); };
  for (arma::uword k = 0; k < m->category_rows.size(); ++k) {
    SCOPED_TRACE(k);
    const double lower = k == 0 ? -arma::datum::inf : t[k - 1];
    const double upper = k == t.n_elem ? arma::datum::inf : t[k];
    // The truncated distribution function is (Phi(x - mu) - a) / (b - a). In the outer categories
    // the infinite bounds give a = 0 or b = 1, so the same formula serves every category. Pooling
    // units is valid because they share the mean mu and the SD 1.
    const double a = Phi(lower - mu), b = Phi(upper - mu);
    const std::vector<double> draws =
        arma::conv_to<std::vector<double>>::from(m->latent_values.elem(m->category_rows[k]));
    ASSERT_GT(draws.size(), 100u);
    EXPECT_LT(test::ks_statistic(draws, [&](double x) { return (Phi(x - mu) - a) / (b - a); }),
              test::ks_critical(draws.size()));
  }
}

// Whatever a solver gives: its mean per unit and variance 4.
std::shared_ptr<sem::autosolver::solver<sem::autosolver::normal>> stub_solver(
    Random* generator, const arma::Col<double>& mean) {
  auto solver = std::make_shared<sem::autosolver::solver<sem::autosolver::normal>>(generator);
  // The factor ignores the conditional passed in, so the solver's result is exactly this normal.
  // The mean is captured by value, which lets callers pass a temporary.
  solver->factors.push_back([mean](const arma::Mat<double>&, const sem::autosolver::normal&) {
    return sem::autosolver::normal(mean, 4.0);
  });
  return solver;
}

TEST(OrdinalLatent, SolverDrawsTruncateObservedUnitsAndLeaveMissingOnesFree) {
  ordinal_world w({}, 60, {0.0});
  normal_setup s;
  s.missing = {0, 1, 2, 3, 4, 5};
  const auto m = w.make_ordinal(s);
  m->addIndicator(index_column{4}, sem::estimator::indicator_missing);
  // A stream apart from the model's own, so the replay below shows that the missing units draw
  // from the solver's generator.
  Random solver_stream(77, 2);
  const arma::Col<double> mean(60, arma::fill::value(5.0));  // far above t_0
  m->impute_solver = stub_solver(&solver_stream, mean);
  m->latent_values.fill(unset);
  arma::Mat<double> data = w.data;

  // At mean 5 and SD 2 the bound 0 lies 2.5 SDs down, so untruncated draws for the first category
  // would nearly always break the check below. The published column is compared in full, including
  // the unset values of the missing units.
  m->drawLatentAuto_Cmp(data);
  for (const auto i : m->category_rows[0]) EXPECT_LE(m->latent_values[i], 0.0);
  for (const auto i : m->category_rows[1]) EXPECT_GT(m->latent_values[i], 0.0);
  for (arma::uword i = 0; i < 6; ++i) EXPECT_EQ(m->latent_values[i], unset);
  EXPECT_TRUE(arma::approx_equal(arma::Col<double>(data.col(4)), m->latent_values, "absdiff", 0.0));

  // Copied after the observed units' step, so it does not matter how many numbers that step used.
  // Each missing unit then takes one normal in index order, scaled by sqrt(4) = 2.
  Random replay = solver_stream;
  m->drawLatentAuto_Mis(data);
  for (arma::uword i = 0; i < 6; ++i) EXPECT_EQ(m->latent_values[i], 5.0 + 2.0 * replay.rnorm());
  EXPECT_TRUE(arma::approx_equal(arma::Col<double>(data.col(4)), m->latent_values, "absdiff", 0.0));
}

TEST(OrdinalLatent, SolverDrawsWithoutASolverChangeNothing) {
  ordinal_world w({}, 30, {0.0});
  normal_setup s;
  s.missing = {2};
  const auto m = w.make_ordinal(s);
  m->addIndicator(index_column{4}, sem::estimator::indicator_missing);
  m->latent_values.fill(unset);
  arma::Mat<double> data = w.data;
  // Both steps must refuse before they write anything: neither the latent values nor the data may
  // change.
  for (const auto& step : {&sem::Ordinal::drawLatentAuto_Cmp, &sem::Ordinal::drawLatentAuto_Mis}) {
    try {
      ((*m).*step)(data);
      ADD_FAILURE() << "drawn without a solver";
    } catch (const error_debug& e) {
      EXPECT_EQ(std::string(e.what()), "No likelihod specified");
    }
    EXPECT_TRUE(arma::all(m->latent_values == unset));
    EXPECT_TRUE(arma::approx_equal(data, w.data, "absdiff", 0.0));
  }
  // A model without missing units has nothing to draw there.
  ordinal_world complete({}, 30, {0.0});
  const auto c = complete.make_ordinal();
  EXPECT_NO_THROW(c->drawLatentAuto_Mis(data));
}

// Above the data rows every record receives its unit's latent value.
TEST(OrdinalLatent, PublishedColumnCarriesEachUnitsValueToItsRecords) {
  ordinal_world w({3}, 10, {0.0});  // 30 records in 10 units of level 2
  normal_setup s;
  s.own_level = 1;
  s.predictors = {0};
  const auto m = w.make_ordinal(s);
  m->addIndicator(index_column{4}, sem::estimator::indicator_missing);
  Random solver_stream(5, 3);
  // Ten different means, one per unit rather than one per record. Records 0 to 2 belong to unit 0,
  // and record 7 to unit 7 / 3 = 2.
  m->impute_solver = stub_solver(&solver_stream, arma::regspace(-1.0, 0.2, 0.8));
  arma::Mat<double> data = w.data;
  m->drawLatentAuto_Cmp(data);
  for (arma::uword r = 0; r < 30; ++r) EXPECT_EQ(data(r, 4), m->latent_values[r / 3]) << r;
}

// The solver road with the factors of the models themselves (the ordinal
// model's prediction, then z ~ 1 + y*): the missing units take the folded
// conditional's draws, and from the second sweep on both steps fold and
// draw into kept columns.
TEST(OrdinalLatent, SolverStepsFoldTheModelsFactorsIntoKeptColumns) {
  ordinal_world w({}, 200);
  normal_setup s;
  s.missing = {3, 40, 77, 150};
  const auto m = w.make_ordinal(s);
  m->addIndicator(index_column{4}, sem::estimator::indicator_missing);
  normal_setup zs;
  zs.outcome = 3;
  zs.predictors = {0, 4};
  const auto z = w.make(zs);
  z->beta = {0.2, 0.7};
  z->resid_var = 0.5;
  auto solver = std::make_shared<sem::autosolver::solver<sem::autosolver::normal>>(m->rng);
  // The prediction comes first because it turns the empty conditional into a normal of variance 1,
  // which z's factor then multiplies by its likelihood. With coefficient 0.7 and residual variance
  // 0.5 the precision becomes 1 + 0.49 / 0.5 = 1.98.
  solver->factors.push_back(m->distributionFunc(sem::plain_predictor, sem::autosolver::solution(), 0));
  solver->factors.push_back(
      z->distributionFunc(sem::plain_predictor, sem::autosolver::solution::constant(1, 4), 0));
  m->addDist(solver, sem::plain_predictor);
  arma::Mat<double> data = w.data;
  // This first sweep fills column 4 with y* before the reference conditional is taken, so the
  // reference and the missing units' step start from the same data.
  m->drawLatentAuto_Cmp(data);

  const sem::autosolver::normal d = solver->distribution(data);
  Random replay = *m->rng;
  m->drawLatentAuto_Mis(data);
  std::vector<double> z_values;
  for (arma::uword k = 0; k < s.missing.n_elem; ++k) z_values.push_back(replay.rnorm());
  for (arma::uword k = 0; k < s.missing.n_elem; ++k) {
    const arma::uword i = s.missing[k];
    // The comparison is exact, so the expected value is formed as mean plus normal times the root
    // of the variance.
    EXPECT_EQ(m->latent_values[i], d.mean[i] + z_values[k] * std::sqrt(d.variance[i])) << i;
  }
  // Both steps have already run once above, so the columns they keep exist and the further sweeps
  // must reuse them.
  EXPECT_EQ(counting::aligned_allocations_of([&] {
              for (int r = 0; r < 5; ++r) {
                m->drawLatentAuto_Cmp(data);
                m->drawLatentAuto_Mis(data);
              }
            }),
            0);
}

TEST(OrdinalLatent, DrawLatentAllocatesNothing) {
  if (!VELTO_COUNTS_ALLOCATIONS) GTEST_SKIP() << "the sanitizer owns the allocation functions";
  ordinal_world w({}, 500);
  const auto m = w.make_ordinal();
  // Built outside the counted call so that its own storage is not counted. No warm-up draw
  // precedes the count, so even the first drawLatent must not allocate.
  const arma::Col<double> mean(500, arma::fill::value(0.2));
  EXPECT_EQ(counting::allocations_of([&] {
              for (int r = 0; r < 20; ++r) m->drawLatent(mean);
            }),
            0);
}

}  // namespace
}  // namespace velto
