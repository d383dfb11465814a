// The count model's Metropolis moves under the negative-binomial likelihood
// itself, in whole sweeps, against posteriors by quadrature: the dispersion
// with the intercept (the moves that hold the expected counts), and the
// coefficients of counts large enough that the weighted step alone crawls.
#include <gtest/gtest.h>

#include <armadillo>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/batch_means.hpp"
#include "sem/models/core/sweep_checks.hpp"
#include "sem/models/logit/nbinomial_fixtures.hpp"

namespace velto {
namespace {

using sem_test::normal_setup;
using sem_test::normal_world;
using test::expect_moments;

// Weighted first and second moments of two functions over a grid of log
// densities (trapezoid weights in both directions).
struct grid_moments {
  double mean[2] = {0, 0}, sd[2] = {0, 0};
};

template <typename LogDensity, typename Functions>
grid_moments integrate(const double lo0, const double hi0, const double lo1, const double hi1,
                       const int nodes, LogDensity log_density, Functions functions) {
  std::vector<double> logs((nodes + 1) * (nodes + 1));
  double top = -arma::datum::inf;
  const double h0 = (hi0 - lo0) / nodes, h1 = (hi1 - lo1) / nodes;
  for (int a = 0; a <= nodes; ++a)
    for (int b = 0; b <= nodes; ++b) {
      const double v = log_density(lo0 + a * h0, lo1 + b * h1);
      logs[a * (nodes + 1) + b] = v;
      top = std::max(top, v);
    }
  double mass = 0, first[2] = {0, 0}, second[2] = {0, 0};
  for (int a = 0; a <= nodes; ++a)
    for (int b = 0; b <= nodes; ++b) {
      const double w = (a == 0 || a == nodes ? 0.5 : 1.0) * (b == 0 || b == nodes ? 0.5 : 1.0) *
                       std::exp(logs[a * (nodes + 1) + b] - top);
      double f[2];
      functions(lo0 + a * h0, lo1 + b * h1, f);
      mass += w;
      for (int k = 0; k < 2; ++k) {
        first[k] += w * f[k];
        second[k] += w * f[k] * f[k];
      }
    }
  grid_moments out;
  for (int k = 0; k < 2; ++k) {
    out.mean[k] = first[k] / mass;
    out.sd[k] = std::sqrt(second[k] / mass - out.mean[k] * out.mean[k]);
  }
  return out;
}

// Intercept only, alpha drawn, for mean counts 2 and 20: the posterior of
// (m, t) = (log mean, log alpha) under a flat prior on the intercept and
// p(alpha) proportional to exp(-1/(2 alpha)) (Jacobian alpha on t), by
// quadrature. With one mean for all units the likelihood needs only
// sum log Gamma(y_i + r) per t and the sum of the counts.
TEST(NBinomialMoves, DispersionAndInterceptMatchQuadrature) {
  struct row {
    double mean, alpha;
    int seed;
  };
  for (const row& c : {row{2.0, 0.6, 41}, row{20.0, 0.4, 42}}) {
    SCOPED_TRACE(c.mean);
    normal_world w({}, 80, c.seed);
    sem_test::count_outcome(w, arma::Col<double>{std::log(c.mean * c.alpha)}, c.alpha, c.seed);
    normal_setup s;
    s.predictors = {0};
    const auto m = sem_test::make_nbinomial(w, s);
    m->addStarts(arma::Col<double>{1.0, 0.0});

    const arma::Col<double> y = w.data.col(1);
    const double n = static_cast<double>(y.n_elem), sum_y = arma::accu(y);
    const auto log_density = [&](const double& log_mean, const double& t) {
      const double r = std::exp(-t), mu = std::exp(log_mean);
      double f = 0;
      for (const double v : y) f += std::lgamma(v + r);
      f -= n * std::lgamma(r);
      f += n * r * std::log(r) - (sum_y + n * r) * std::log(r + mu) + sum_y * log_mean;
      return f - 0.5 * std::exp(-t) + t;
    };
    const double centre = std::log(std::max(arma::mean(y), 0.1));
    const grid_moments ref = integrate(
        centre - 1.5, centre + 1.5, std::log(0.02), std::log(20.0), 300, log_density,
        [](const double& log_mean, const double& t, double* f) {
          f[0] = log_mean;
          f[1] = std::exp(t);
        });

    const arma::uword burn = 300, kept = 12000;
    arma::Col<double> log_mean(kept), alpha(kept);
    for (arma::uword k = 0; k < burn + kept; ++k) {
      m->draw(w.data);
      if (k < burn) continue;
      log_mean[k - burn] = m->beta[0] - std::log(m->dispersion);
      alpha[k - burn] = m->dispersion;
    }
    expect_moments(log_mean, ref.mean[0], ref.sd[0], "log mean");
    expect_moments(alpha, ref.mean[1], ref.sd[1], "dispersion");
    // Effective draws of alpha per draw, by batch means: given the expected
    // counts alpha is nearly independent of them, so the moves that hold
    // them give close to independent draws (one draw given psi alone, about
    // one in thirty at mean counts of 20).
    const double se = test::batch_se(alpha);
    const double share = arma::var(alpha) / (static_cast<double>(kept) * se * se);
    EXPECT_GT(share, 0.3) << "effective draws per draw of the dispersion";
  }
}

// Counts of mean about 400 at a fixed dispersion: the intercept and slope
// of psi = b0 + b1 x against quadrature over (b0, b1), flat prior. Here the
// weighted step alone gives about one effective draw in a hundred.
TEST(NBinomialMoves, CoefficientsOfLargeCountsMatchQuadrature) {
  normal_world w({}, 60, 43);
  const double alpha = 0.5;
  const arma::Col<double> truth{std::log(400.0 * alpha), 0.4};
  sem_test::count_outcome(w, truth, alpha, 43);
  normal_setup s;
  s.predictors = {0, 2};
  const auto m = sem_test::make_nbinomial(w, s, false);
  m->addStarts(arma::Col<double>{alpha, truth[0], 0.0});

  const arma::Col<double> y = w.data.col(1), x = w.data.col(2);
  const double r = 1 / alpha;
  const auto log_density = [&](const double& b0, const double& b1) {
    double f = 0;
    for (arma::uword i = 0; i < y.n_elem; ++i) {
      const double psi = b0 + b1 * x[i];
      f += y[i] * psi - (y[i] + r) * (std::max(psi, 0.0) + std::log1p(std::exp(-std::fabs(psi))));
    }
    return f;
  };
  const grid_moments ref =
      integrate(truth[0] - 0.8, truth[0] + 0.8, truth[1] - 0.8, truth[1] + 0.8, 320, log_density,
                [](const double& b0, const double& b1, double* f) {
                  f[0] = b0;
                  f[1] = b1;
                });

  const arma::uword burn = 300, kept = 10000;
  arma::Col<double> b0(kept), b1(kept);
  for (arma::uword k = 0; k < burn + kept; ++k) {
    m->draw(w.data);
    if (k < burn) continue;
    b0[k - burn] = m->beta[0];
    b1[k - burn] = m->beta[1];
  }
  EXPECT_EQ(m->dispersion, alpha);
  expect_moments(b0, ref.mean[0], ref.sd[0], "b0");
  expect_moments(b1, ref.mean[1], ref.sd[1], "b1");
}

}  // namespace
}  // namespace velto
