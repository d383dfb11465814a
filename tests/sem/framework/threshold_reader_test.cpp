#include <gtest/gtest.h>

#include <armadillo>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/batch_means.hpp"
#include "core/random.hpp"
#include "grid_moments.hpp"
#include "sem/framework/threshold_move.hpp"

namespace velto {
namespace {

namespace move = sem::threshold_move;

double Phi(const double& z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

// Units of three categories cut at (0, t_1) from N(base_i + mu, 1).
struct fixture {
  arma::Col<double> base;
  arma::Col<arma::uword> category;
};

fixture simulate(const double& mu, const double& t1, const arma::uword& n, const int& seed) {
  Random rng(seed, 1);
  fixture f{arma::Col<double>(n), arma::Col<arma::uword>(n)};
  for (arma::uword i = 0; i < n; ++i) {
    f.base[i] = 0.5 * rng.rnorm();
    const double y = f.base[i] + mu + rng.rnorm();
    f.category[i] = (y > 0.0 ? 1 : 0) + (y > t1 ? 1 : 0);
  }
  return f;
}

double log_likelihood(const fixture& f, const double& mu, const double& t1) {
  double sum = 0.0;
  for (arma::uword i = 0; i < f.base.n_elem; ++i) {
    const double m = f.base[i] + mu;
    const arma::uword c = f.category[i];
    const double upper = c == 0 ? Phi(-m) : c == 1 ? Phi(t1 - m) : 1.0;
    const double lower = c == 0 ? 0.0 : c == 1 ? Phi(-m) : Phi(t1 - m);
    sum += std::log(upper - lower);
  }
  return sum;
}

// An outcome model that reads the expected category value (0, 1, 2) of a
// latent value mu + a, the cluster's: readings r_m ~ N(E[c | mu + a], 0.1^2).
// Its readings lie off where the ordinal data alone put the location, so
// without its term the draws miss its posterior.
struct expected_reader : move::Reader {
  double mu = 0.0;  // the chain's coefficient, before the shift
  std::vector<double> a{-0.4, 0.0, 0.5};
  std::vector<double> r{0.85, 1.15, 1.48};
  static double expected(const double& m, const double& t1) { return Phi(m) + Phi(m - t1); }
  static double log_density(const std::vector<double>& a, const std::vector<double>& r,
                            const double& mu, const double& t1) {
    double sum = 0.0;
    for (std::size_t m = 0; m < a.size(); ++m) {
      const double e = r[m] - expected(mu + a[m], t1);
      sum -= 0.5 * e * e / 0.01;
    }
    return sum;
  }
  double log_likelihood(const arma::Col<double>& t, const double& shift) override {
    return log_density(a, r, mu + shift, t[1]);
  }
};

// The posterior of (mu, t_1) under the prior N(0, 1 / precision) of mu,
// flat on t_1 > 0, with the reader's term or without it, by the midpoint rule.
void quadrature(const fixture& f, const double& precision, const expected_reader* reader,
                double mean[2], double sd[2]) {
  const grid_moments::moments g = grid_moments::midpoint(
      [&](const double& mu, const double& t) {
        double w = log_likelihood(f, mu, t) - 0.5 * precision * mu * mu;
        if (reader != nullptr) w += expected_reader::log_density(reader->a, reader->r, mu, t);
        return w;
      },
      -1.0, 1.6, 0.0, 2.2, 0.004);
  for (int k = 0; k < 2; ++k) {
    mean[k] = g.mean[k];
    sd[k] = g.sd[k];
  }
}

// The shifted move with a reader of values computed from the thresholds and
// the shift draws the joint posterior that includes the reader's likelihood:
// mean and SD of the coefficient and the free threshold within 4 Monte Carlo
// SEs of quadrature, several steps a move, the curvature retaken at tuning
// points in the burn-in only. The reference without the reader lies many
// SEs away, so a move that drops the reader's term fails.
TEST(ThresholdReader, TheShiftedMoveWeighsWhatElseReadsTheThresholds) {
  const fixture f = simulate(0.3, 0.8, 150, 71);
  const double precision = 0.2;
  expected_reader reader;
  double expected_mean[2], expected_sd[2], alone_mean[2], alone_sd[2];
  quadrature(f, precision, &reader, expected_mean, expected_sd);
  quadrature(f, precision, nullptr, alone_mean, alone_sd);

  move::Units units;
  units.category = &f.category;
  arma::Col<double> eta = f.base;
  units.eta = &eta;
  units.precision = precision;
  units.reader = &reader;
  double mu = 0.0;
  arma::Col<double> t{0.0, 0.8};
  move::Langevin langevin;
  langevin.start(t, true);
  Random rng(72, 1);
  const arma::uword iterations = 20000, burn = 1000;
  std::vector<double> mus, ts;
  for (arma::uword r = 0; r < burn + iterations; ++r) {
    units.coefficient = mu;
    reader.mu = mu;
    double shift = 0.0;
    langevin.move(rng, 0.8, t, units, shift, 3);
    mu += shift;
    eta += shift;
    if (r < burn && r % 200 == 199) langevin.adapt(t, units);
    if (r < burn) continue;
    mus.push_back(mu);
    ts.push_back(t[1]);
  }
  EXPECT_EQ(t[0], 0.0);
  const std::vector<double>* chains[2] = {&mus, &ts};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k ? "t_1" : "mu");
    const arma::Col<double> chain(*chains[k]);
    const double mean = arma::mean(chain);
    const arma::Col<double> squares = arma::square(chain - mean);
    const double sd = std::sqrt(arma::mean(squares));
    const double se = test::batch_se(chain);
    EXPECT_NEAR(mean, expected_mean[k], 4.0 * se);
    EXPECT_NEAR(sd, expected_sd[k], 4.0 * test::batch_se(squares) / (2.0 * sd));
    // The fixture is strong enough to tell the two posteriors apart.
    if (k == 0) {
      EXPECT_GT(std::fabs(alone_mean[k] - expected_mean[k]), 12.0 * se);
    }
  }
}

}  // namespace
}  // namespace velto
