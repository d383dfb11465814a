#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <algorithm>
#include <memory>
#include <vector>

#include "core/batch_means.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/framework/autosolver/solver.hpp"
#include "sem/framework/threshold_move.hpp"
#include "sem/framework/threshold_quadrature.hpp"
#include "sem/models/core/fake_multi.hpp"
#include "sem/models/ordinal/ordinal_fixtures.hpp"
#include "sem/models/core/quadrature.hpp"

namespace velto {
namespace {

using sem_test::expect_moments;
using sem_test::index_column;
using sem_test::normal_setup;
using sem_test::ordinal_world;

// Coefficients held at 0 and no random effects: the sweep's thresholds follow
// their posterior given the categories, also when a residual block sets the
// latent variance to 0.5 (the move then weighs every unit at SD sqrt 0.5).
TEST(OrdinalSweep, ThresholdsFollowTheirPosterior) {
  for (const double variance : {1.0, 0.5}) {
    SCOPED_TRACE(variance);
    ordinal_world w({}, 150, {0.0, 0.9}, 31);
    normal_setup s;
    s.predictors = index_column{0};
    auto m = w.make_ordinal(s);
    m->addIndicator(index_column{}, sem::estimator::indicator_coefficients);
    if (variance != 1.0) {
      auto block = std::make_shared<sem_test::FakeMulti>(&w.owner);
      block->conditional_variance = variance;
      block->conditional_mean = 0.0;
      m->addMulti(block);
    }
    test::units u{arma::Col<double>(150, arma::fill::zeros), arma::Col<arma::uword>(150)};
    for (arma::uword i = 0; i < 150; ++i) u.category[i] = static_cast<arma::uword>(w.data(i, 1)) - 1;
    const test::moments expected = test::quadrature(u, 2, std::sqrt(variance));

    const arma::uword burn = 500, iterations = 30000;
    arma::Col<double> t1(iterations);
    for (arma::uword r = 0; r < burn + iterations; ++r) {
      m->draw(w.data);
      if (r >= burn) t1[r - burn] = m->thresholds[1];
    }
    EXPECT_EQ(m->beta[0], 0.0);
    EXPECT_EQ(m->thresholds[0], 0.0);
    expect_moments(t1, expected.mean[0], expected.sd[0], "t1");
  }
}

/// log P(category c | t, eta), the categories 0 ... T cut at t.
double log_mass(const double& eta, const arma::uword& c, const arma::Col<double>& t) {
  const auto Phi = [](const double& x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); };
  const double upper = c < t.n_elem ? Phi(t[c] - eta) : 1.0;
  const double lower = c > 0 ? Phi(t[c - 1] - eta) : 0.0;
  return std::log(upper - lower);
}

// Binary and 3-category probits with an intercept and a slope under the
// N(0, 5) prior: posterior means and SDs of the coefficients (and of the free
// threshold, flat on t1 > 0) against quadrature of the category likelihood.
TEST(OrdinalSweep, CoefficientsAndThresholdFollowTheirPosterior) {
  struct row {
    const char* name;
    std::vector<double> cuts;
  };
  for (const row& c : {row{"binary", {0.0}}, row{"3 categories", {0.0, 1.0}}}) {
    SCOPED_TRACE(c.name);
    const arma::uword n = 80;
    ordinal_world w({}, static_cast<unsigned>(n), {}, 41);
    arma::Col<arma::uword> category(n);
    for (arma::uword i = 0; i < n; ++i) {
      const double y = 0.3 + 0.8 * w.data(i, 2) + w.data(i, 3);
      category[i] = 0;
      for (const double cut : c.cuts) category[i] += y > cut ? 1 : 0;
      w.data(i, 1) = static_cast<double>(category[i]);
    }
    const arma::uword T = c.cuts.size();
    const auto log_post = [&](const arma::Col<double>& theta) {
      arma::Col<double> t(T, arma::fill::zeros);
      double sum = -(theta[0] * theta[0] + theta[1] * theta[1]) / (2.0 * 5.0);
      if (T == 2) {
        t[1] = std::exp(theta[2]);
        sum += theta[2];  // Jacobian of t1 = exp(theta_2)
      }
      for (arma::uword i = 0; i < n; ++i)
        sum += log_mass(theta[0] + theta[1] * w.data(i, 2), category[i], t);
      return sum;
    };
    const auto g = [&](const arma::Col<double>& theta) {
      arma::Col<double> v = theta;
      if (T == 2) v[2] = std::exp(theta[2]);
      return v;
    };
    arma::Col<double> start(T == 2 ? 3 : 2, arma::fill::zeros);
    const test::posterior_moments expected = test::gauss_hermite_moments(log_post, g, start, 14);

    normal_setup s;
    s.predictors = index_column{0, 2};
    auto m = w.make_ordinal(s);
    const arma::uword burn = 1000, iterations = 40000;
    arma::Mat<double> chain(iterations, start.n_elem);
    for (arma::uword r = 0; r < burn + iterations; ++r) {
      m->draw(w.data);
      if (r < burn) continue;
      chain(r - burn, 0) = m->beta[0];
      chain(r - burn, 1) = m->beta[1];
      if (T == 2) chain(r - burn, 2) = m->thresholds[1];
    }
    const char* names[] = {"intercept", "slope", "t1"};
    for (arma::uword k = 0; k < start.n_elem; ++k)
      expect_moments(chain.col(k), expected.mean[k], expected.sd[k], names[k]);
  }
}

/// Kolmogorov-Smirnov distance of a sample from a distribution function.
double ks_distance(arma::Col<double> x, const std::function<double(double)>& F) {
  x = arma::sort(x);
  double d = 0.0;
  const double n = static_cast<double>(x.n_elem);
  for (arma::uword i = 0; i < x.n_elem; ++i) {
    const double f = F(x[i]);
    d = std::max({d, std::abs(f - i / n), std::abs((i + 1) / n - f)});
  }
  return d;
}

double Phi(const double& x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// A normal y2 = g y* + e (g, tau^2 fixed) reads the latent responses through
// their data column. With the coefficients held, every unit's y* follows the
// normal with v = 1 / (1 + g^2 / tau^2), m = v (eta + g y2 / tau^2), truncated
// to its category's interval, or untruncated for a missing unit; on the
// solver's road (the normal model's factor gathers the conditional) and on
// the Metropolis road (against y2's likelihood; regions cut at the averaged
// thresholds) alike.
TEST(OrdinalSweep, LatentValuesReadByANormalModelFollowTheirConditional) {
  const double g = 0.8, tau2 = 0.5, b0 = 0.4;
  for (const bool by_solver : {false, true}) {
    SCOPED_TRACE(by_solver ? "solver" : "Metropolis");
    ordinal_world w({}, 40, {0.0}, 51);
    normal_setup s;
    s.predictors = index_column{0};
    s.missing = index_column{5};
    auto m = w.make_ordinal(s);
    m->beta[0] = b0;
    m->addIndicator(index_column{}, sem::estimator::indicator_coefficients);
    m->addIndicator(index_column{4}, sem::estimator::indicator_missing);
    const std::shared_ptr<sem::Normal> y2 = sem_test::attach_reader(*m, w, s, g, tau2, by_solver);

    const double v = 1.0 / (1.0 + g * g / tau2);
    const double sd = std::sqrt(v);
    // One unit of each category and the missing unit.
    const arma::uword low = m->category_rows[0][0], high = m->category_rows[1][0], gap = 5;
    const arma::uword units[] = {low, high, gap};
    const arma::uword burn = 500, iterations = 40000;
    arma::Mat<double> draws(iterations, 3);
    for (arma::uword r = 0; r < burn + iterations; ++r) {
      m->draw(w.data);
      ASSERT_EQ(w.data(low, 4), m->latent_values[low]);
      if (r < burn) continue;
      for (int j = 0; j < 3; ++j) draws(r - burn, j) = m->latent_values[units[j]];
    }
    const auto mean_of = [&](const arma::uword& i) { return v * (b0 + g * w.data(i, 3) / tau2); };
    const arma::uvec thin = arma::regspace<arma::uvec>(0, 20, iterations - 1);
    const double below = mean_of(low), above = mean_of(high);
    const arma::Col<double> first = draws.col(0), second = draws.col(1);
    EXPECT_LT(ks_distance(first.rows(thin),
                          [&](double x) { return Phi((x - below) / sd) / Phi(-below / sd); }),
              0.05);
    EXPECT_LT(ks_distance(second.rows(thin),
                          [&](double x) {
                            return (Phi((x - above) / sd) - Phi(-above / sd)) / Phi(above / sd);
                          }),
              0.05);
    expect_moments(draws.col(2), mean_of(gap), sd, "missing unit");
    if (!by_solver) {
      EXPECT_GT(m->latent_tune.accepted, 0u);
      EXPECT_GT(m->impute_tune.accepted, 0u);
    }
  }
}

// With a rejected move too every latent value is redrawn, the observed units'
// within their unchanged intervals; the missing units' categories are
// written.
TEST(OrdinalSweep, ARejectedMoveStillRedrawsEveryLatentValue) {
  ordinal_world w({}, 60, {-0.5, 0.3, 1.0}, 5);
  normal_setup s;
  s.missing = index_column{3, 17, 40};
  auto m = w.make_ordinal(s);
  int rejected = 0, accepted = 0;
  for (int r = 0; r < 200; ++r) {
    const arma::Col<double> before = m->latent_values;
    const auto taken = m->thresh_tune.accepted;
    m->draw(w.data);
    arma::Col<double> after = m->latent_values;
    const bool moved = m->thresh_tune.accepted != taken;
    (moved ? accepted : rejected) += 1;
    for (arma::uword i = 0; i < after.n_elem; ++i) {
      if (arma::any(s.missing == i)) continue;
      EXPECT_NE(after[i], before[i]) << "sweep " << r;
      EXPECT_EQ(m->categorize(after[i]), w.data(i, 1)) << "sweep " << r;
    }
    for (const auto u : s.missing) {
      EXPECT_NE(after[u], before[u]);
      EXPECT_EQ(w.data(u, 1), m->categorize(after[u]));
    }
  }
  EXPECT_GT(rejected, 10);
  EXPECT_GT(accepted, 10);
  EXPECT_EQ(m->thresh_tune.total, 200u * sem::threshold_move::langevin_steps);
}

// Every accepted move hands the new thresholds to the covariate link, and a
// rejected one hands nothing.
TEST(OrdinalSweep, AcceptedThresholdsReachTheLink) {
  ordinal_world w({}, 60, {-0.5, 0.3, 1.0}, 6);
  auto m = w.make_ordinal();
  auto* link = new sem::estimator::covariate_link;
  int calls = 0;
  arma::Col<double> last;
  link->score = [](const arma::Mat<double>&) {};
  link->thresholds = [&](const arma::Mat<double>& t) {
    ++calls;
    last = t;
  };
  m->setCentering(link);
  int moved = 0;  // sweeps with an accepted step
  for (int r = 0; r < 100; ++r) {
    const auto taken = m->thresh_tune.accepted;
    m->draw(w.data);
    moved += m->thresh_tune.accepted != taken ? 1 : 0;
  }
  EXPECT_EQ(calls, moved);
  ASSERT_GT(calls, 0);
  EXPECT_TRUE(arma::all(last == m->thresholds));
}

// Above the data rows the imputed category of a missing unit goes to all its
// rows, and the rows of observed units keep their values to the bit.
TEST(OrdinalSweep, ObservedRowsOfAClusterOutcomeNeverChange) {
  ordinal_world w({4}, 40, {-0.5, 0.3, 1.0}, 7);
  normal_setup s;
  s.own_level = 1;
  s.predictors = index_column{0, 2};
  s.missing = index_column{1, 9, 22};
  // The rows of one cluster differ: only the unit's representative row counts.
  const arma::Col<double> original = w.data.col(1);
  auto m = w.make_ordinal(s);
  for (int r = 0; r < 1000; ++r) m->draw(w.data);
  const arma::Col<arma::uword>& unit = *w.view(1).row_index[0];
  for (arma::uword i = 0; i < w.data.n_rows; ++i) {
    const bool missing = arma::any(s.missing == unit[i]);
    if (missing) {
      EXPECT_EQ(w.data(i, 1), m->categorize(m->latent_values[unit[i]])) << "row " << i;
    } else {
      EXPECT_EQ(std::memcmp(&w.data(i, 1), &original[i], sizeof(double)), 0) << "row " << i;
    }
  }
}

}  // namespace
}  // namespace velto
