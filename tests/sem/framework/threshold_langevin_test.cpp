#include <gtest/gtest.h>

#include <armadillo>

#include <algorithm>
#include <cmath>
#include <vector>

#include "allocation_count.hpp"
#include "core/batch_means.hpp"
#include "core/random.hpp"
#include "grid_moments.hpp"
#include "sem/framework/threshold_move.hpp"
#include "sem/framework/threshold_quadrature.hpp"

namespace velto {
namespace {

namespace move = sem::threshold_move;
using test::units;

// Units whose means hold a shift mu along `column` (ones when empty):
// eta_i = base_i + mu x_i, cut at `thresholds` with SD sd_i.
struct shifted_units {
  units u;                 // the categories and the base means
  arma::Col<double> x;     // the shifted coefficient's column
  arma::Col<double> sd;    // each unit's latent SD
};

shifted_units simulate(const arma::Col<double>& thresholds, const double& mu, const bool& column,
                       const bool& unit_sd, const arma::uword& n, const int& seed) {
  Random rng(seed, 1);
  shifted_units s{{arma::Col<double>(n), arma::Col<arma::uword>(n)}, arma::Col<double>(n),
                  arma::Col<double>(n)};
  for (arma::uword i = 0; i < n; ++i) {
    s.u.eta[i] = 0.5 * rng.rnorm();
    s.x[i] = column ? 0.5 + rng.runif() : 1.0;
    s.sd[i] = unit_sd ? std::sqrt(0.4 + 1.2 * rng.runif()) : 1.0;
    const double y = s.u.eta[i] + mu * s.x[i] + s.sd[i] * rng.rnorm();
    s.u.category[i] = arma::accu(thresholds < y);
  }
  return s;
}

// log P(c | t, base + mu x, sd), from erfc directly.
double log_likelihood(const shifted_units& s, const std::vector<double>& t, const double& mu) {
  const auto Phi = [](const double& z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); };
  double sum = 0.0;
  for (arma::uword i = 0; i < s.u.eta.n_elem; ++i) {
    const arma::uword c = s.u.category[i];
    const double m = s.u.eta[i] + mu * s.x[i];
    const double upper = c < t.size() ? Phi((t[c] - m) / s.sd[i]) : 1.0;
    const double lower = c > 0 ? Phi((t[c - 1] - m) / s.sd[i]) : 0.0;
    sum += std::log(upper - lower);
  }
  return sum;
}

move::Units view(const shifted_units& s, const bool& column, const bool& unit_sd) {
  move::Units units;
  units.category = &s.u.category;
  units.eta = &s.u.eta;
  if (column) units.column = &s.x;
  if (unit_sd) units.sds = &s.sd;
  return units;
}

// The target the move climbs is the likelihood (independent erfc form), the
// coefficient's prior and the log increments' Jacobian, and its gradient is
// that target's: a wrong sign or a missed unit of category 0 (whose mass
// moves with the shift though t_0 is fixed) shows in the differences.
TEST(ThresholdLangevin, TargetAndGradientAreTheShiftedLikelihoods) {
  struct gradient_case {
    const char* name;
    bool shifted, column, unit_sd;
  };
  const std::vector<gradient_case> cases = {
      {"thresholds alone", false, false, false},
      {"with the intercept", true, false, false},
      {"intercept on a column, unit SDs", true, true, true},
  };
  const arma::Col<double> truth{0.0, 0.6, 1.3};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const shifted_units s = simulate(truth, 0.3, c.column, c.unit_sd, 80, 21);
    move::Units units = view(s, c.column, c.unit_sd);
    units.coefficient = 0.3;
    units.precision = c.shifted ? 0.2 : 0.0;
    move::Langevin langevin;
    langevin.start(truth, c.shifted);
    const arma::uword dim = c.shifted ? 3 : 2;
    const std::vector<double> theta0 = c.shifted ? std::vector<double>{0.15, -0.4, -0.2}
                                                 : std::vector<double>{-0.4, -0.2};
    const auto expected = [&](const std::vector<double>& theta) {
      const arma::uword o = c.shifted ? 1 : 0;
      const double d = c.shifted ? theta[0] : 0.0;
      const double t1 = std::exp(theta[o]), t2 = t1 + std::exp(theta[o + 1]);
      const double b = 0.3 + d;
      return log_likelihood(s, {0.0, t1, t2}, d) + theta[o] + theta[o + 1] -
             0.5 * units.precision * b * b;
    };
    std::vector<double> gradient(dim);
    const double value = langevin.log_target(truth, theta0.data(), units, gradient.data());
    EXPECT_NEAR(value, expected(theta0), 1e-8);
    for (arma::uword j = 0; j < dim; ++j) {
      std::vector<double> up = theta0, down = theta0;
      up[j] += 1e-5;
      down[j] -= 1e-5;
      EXPECT_NEAR(gradient[j], (expected(up) - expected(down)) / 2e-5, 1e-4) << "coordinate " << j;
    }
  }
}

struct shift_moments {
  double mean[2];
  double sd[2];
};

// The posterior of (mu, t_1) of three categories under the prior N(0, 1 /
// precision) of mu, flat on t_1 > 0, by the midpoint rule.
shift_moments quadrature(const shifted_units& s, const double& precision) {
  const grid_moments::moments g = grid_moments::midpoint(
      [&](const double& mu, const double& t) {
        return log_likelihood(s, {0.0, t}, mu) - 0.5 * precision * mu * mu;
      },
      -1.0, 1.6, 0.0, 2.2, 0.004);
  shift_moments out{};
  for (int k = 0; k < 2; ++k) {
    out.mean[k] = g.mean[k];
    out.sd[k] = g.sd[k];
  }
  return out;
}

// The move alone, the means' other parts fixed, draws the joint posterior of
// the intercept and the free threshold (one mean less the threshold is what
// the data fix, so the two lie on a ridge): mean and SD of each within 4
// Monte Carlo SEs of quadrature, the curvature retaken at tuning points in
// the burn-in only. The shifted coefficient's prior, a column other than
// ones and unit SDs each change the posterior; a proposal correction without
// the reverse drift or the Jacobian shifts it.
TEST(ThresholdLangevin, DrawsTheJointPosteriorOfInterceptAndThreshold) {
  struct shift_case {
    const char* name;
    bool column, unit_sd;
    double precision;
  };
  const std::vector<shift_case> cases = {
      {"ones, SD 1, flat", false, false, 0.0},
      {"ones, SD 1, prior variance 0.1", false, false, 10.0},
      {"a column, unit SDs, prior variance 5", true, true, 0.2},
  };
  const arma::uword n = 120, iterations = 30000, burn = 1000;
  int seed = 31;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const shifted_units s = simulate({0.0, 0.8}, 0.4, c.column, c.unit_sd, n, seed++);
    const shift_moments expected = quadrature(s, c.precision);

    move::Units units = view(s, c.column, c.unit_sd);
    units.precision = c.precision;
    arma::Col<double> eta = s.u.eta;  // the base means; the chain shifts them
    units.eta = &eta;
    double mu = 0.0;
    arma::Col<double> t{0.0, 0.8};
    move::Langevin langevin;
    langevin.start(t, true);
    Random rng(seed++, 1);
    std::vector<double> mus, ts;
    arma::uword accepted = 0;
    for (arma::uword r = 0; r < burn + iterations; ++r) {
      units.coefficient = mu;
      double shift = 0.0;
      const bool taken = langevin.move(rng, 1.0, t, units, shift);
      if (!taken) {
        EXPECT_EQ(shift, 0.0);
      }
      mu += shift;
      eta += shift * s.x;
      if (r < burn && r % 200 == 199) langevin.adapt(t, units);
      if (r < burn) continue;
      accepted += taken ? 1 : 0;
      mus.push_back(mu);
      ts.push_back(t[1]);
    }
    EXPECT_EQ(t[0], 0.0);
    const double rate = static_cast<double>(accepted) / static_cast<double>(iterations);
    EXPECT_GT(rate, 0.4);
    const std::vector<double>* chains[2] = {&mus, &ts};
    for (int k = 0; k < 2; ++k) {
      const arma::Col<double> chain(*chains[k]);
      const double mean = arma::mean(chain);
      const arma::Col<double> squares = arma::square(chain - mean);
      const double sd = std::sqrt(arma::mean(squares));
      EXPECT_NEAR(mean, expected.mean[k], 4.0 * test::batch_se(chain)) << (k ? "t_1" : "mu");
      EXPECT_NEAR(sd, expected.sd[k], 4.0 * test::batch_se(squares) / (2.0 * sd))
          << (k ? "t_1" : "mu");
    }
  }
}

// Without the shift the move draws the free thresholds of four categories
// (the quadrature of the walk's tests), and once sized and adapted a move
// allocates nothing.
TEST(ThresholdLangevin, DrawsTheThresholdsAloneWithoutAllocating) {
  const arma::Col<double> truth{0.0, 0.7, 1.5};
  const units u = test::simulated(truth, 1.0, 150, 41);
  const test::moments expected = test::quadrature(u, 3, 1.0);
  move::Units view;
  view.category = &u.category;
  view.eta = &u.eta;
  arma::Col<double> t = truth;
  move::Langevin langevin;
  langevin.start(t, false);
  Random rng(42, 1);
  const arma::uword iterations = 30000, burn = 1000;
  arma::Mat<double> draws(iterations, 2);
  double shift = 0.0;
  for (arma::uword r = 0; r < burn; ++r) {
    langevin.move(rng, 1.0, t, view, shift);
    if (r % 200 == 199) langevin.adapt(t, view);
  }
  const long allocations = counting::allocations_of([&] {
    for (arma::uword r = 0; r < iterations; ++r) {
      langevin.move(rng, 1.0, t, view, shift);
      draws(r, 0) = t[1];
      draws(r, 1) = t[2];
    }
  });
  if (VELTO_COUNTS_ALLOCATIONS) {
    EXPECT_EQ(allocations, 0);
  }
  for (arma::uword k = 0; k < 2; ++k) {
    const arma::Col<double> chain = draws.col(k);
    const double mean = arma::mean(chain);
    const arma::Col<double> squares = arma::square(chain - mean);
    const double sd = std::sqrt(arma::mean(squares));
    EXPECT_NEAR(mean, expected.mean[k], 4.0 * test::batch_se(chain)) << "threshold " << k + 1;
    EXPECT_NEAR(sd, expected.sd[k], 4.0 * test::batch_se(squares) / (2.0 * sd))
        << "threshold " << k + 1;
  }
}

}  // namespace
}  // namespace velto
