// The Langevin threshold move where another model reads the latent values:
// each step carries them into the proposed intervals under the proposed
// means, and the reader's likelihood of the carried values joins the
// acceptance.
#include <gtest/gtest.h>

#include <armadillo>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/batch_means.hpp"
#include "core/random.hpp"
#include "grid_moments.hpp"
#include "sem/framework/threshold_move.hpp"
#include "sem/framework/tune.hpp"

namespace velto {
namespace {

namespace move = sem::threshold_move;

double Phi(const double& z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

/// Units of a three-category probit read by z_i = y*_i + N(0, tau2):
/// y*_i ~ N(base_i + mu x_i, sd_i^2), cut at 0 and t_1.
struct read_units {
  arma::Col<double> base, x, sd, z;
  arma::Col<arma::uword> category;
};

read_units simulate(const double& mu, const double& t1, const double& tau2, const bool& column,
                    const bool& unit_sd, const arma::uword& n, const int& seed) {
  Random rng(seed, 1);
  read_units u{arma::Col<double>(n), arma::Col<double>(n), arma::Col<double>(n),
               arma::Col<double>(n), arma::Col<arma::uword>(n)};
  for (arma::uword i = 0; i < n; ++i) {
    u.base[i] = 0.5 * rng.rnorm();
    u.x[i] = column ? 0.5 + rng.runif() : 1.0;
    u.sd[i] = unit_sd ? std::sqrt(0.4 + 1.2 * rng.runif()) : 1.0;
    const double y = u.base[i] + mu * u.x[i] + u.sd[i] * rng.rnorm();
    u.category[i] = (y > 0.0 ? 1 : 0) + (y > t1 ? 1 : 0);
    u.z[i] = y + std::sqrt(tau2) * rng.rnorm();
  }
  return u;
}

/// Unit i's y* given mu and z_i (before its category): N(c, s^2).
void conditional(const read_units& u, const arma::uword& i, const double& mu, const double& tau2,
                 double& c, double& s) {
  const double v = u.sd[i] * u.sd[i];
  const double precision = 1.0 / v + 1.0 / tau2;
  c = ((u.base[i] + mu * u.x[i]) / v + u.z[i] / tau2) / precision;
  s = 1.0 / std::sqrt(precision);
}

/// log p(categories, z | mu, t_1) with y* integrated out, by erfc directly:
/// per unit N(z_i; m_i, sd_i^2 + tau2) times its interval's mass under the
/// conditional of y* given z_i.
double log_likelihood(const read_units& u, const double& mu, const double& t1,
                      const double& tau2) {
  double sum = 0.0;
  for (arma::uword i = 0; i < u.base.n_elem; ++i) {
    const double m = u.base[i] + mu * u.x[i];
    const double w = u.sd[i] * u.sd[i] + tau2;
    sum += -0.5 * (u.z[i] - m) * (u.z[i] - m) / w - 0.5 * std::log(w);
    double c, s;
    conditional(u, i, mu, tau2, c, s);
    const arma::uword k = u.category[i];
    const double upper = k == 0 ? Phi(-c / s) : k == 1 ? Phi((t1 - c) / s) : 1.0;
    const double lower = k == 0 ? 0.0 : k == 1 ? Phi(-c / s) : Phi((t1 - c) / s);
    sum += std::log(upper - lower);
  }
  return sum;
}

struct posterior {
  double mean[2], sd[2];
};

/// The posterior of (mu, t_1), prior N(0, 1 / precision) on mu (0: flat) and
/// flat on t_1 > 0, by the midpoint rule.
posterior quadrature(const read_units& u, const double& tau2, const double& precision) {
  const grid_moments::moments g = grid_moments::midpoint(
      [&](const double& mu, const double& t) {
        return log_likelihood(u, mu, t, tau2) - 0.5 * precision * mu * mu;
      },
      -1.2, 1.8, 0.0, 2.4, 0.005);
  posterior out{};
  for (int k = 0; k < 2; ++k) {
    out.mean[k] = g.mean[k];
    out.sd[k] = g.sd[k];
  }
  return out;
}

/// The reader z_i ~ N(y*_i, tau2) of the values `y` the chain held at the
/// move's start, at thresholds `from` and shift 0: a state's values are
/// those carried straight from there, and z's log-likelihood judges them.
class gaussian_reader : public move::Reader {
 public:
  gaussian_reader(const move::Units& units, const arma::Col<double>& z, const double& tau2)
      : units_(units), z_(z), tau2_(tau2), y(z.n_elem), carried(z.n_elem) {}
  double log_likelihood(const arma::Col<double>& thresholds, const double& shift) override {
    std::copy(y.begin(), y.end(), carried.begin());
    move::carry(from, 0.0, thresholds, shift, units_, carried);
    double sum = 0.0;
    for (arma::uword i = 0; i < y.n_elem; ++i)
      sum -= (z_[i] - carried[i]) * (z_[i] - carried[i]) / (2.0 * tau2_);
    return sum;
  }

 private:
  const move::Units& units_;
  const arma::Col<double>& z_;
  double tau2_;

 public:
  arma::Col<double> from, y, carried;
};

// The chain of (mu, t_1, y*): the Langevin move of (d, log t_1) with y*
// carried and z judging it, then every y* from its conditional given mu,
// t_1 and z. Its draws of mu and t_1 follow the posterior with y* integrated
// out under both models: means and SDs within 4 Monte Carlo SEs of
// quadrature, the step size and curvature tuned in the burn-in only. Judged
// without z's term, or carried under the means before the shift, the chain
// lands elsewhere.
TEST(ThresholdCarry, CarriedMovesKeepTheJointPosteriorWithAReader) {
  struct reader_case {
    const char* name;
    bool column, unit_sd;
    double precision;
  };
  const std::vector<reader_case> cases = {
      {"ones, SD 1, flat", false, false, 0.0},
      {"a column, unit SDs, prior variance 2", true, true, 0.5},
  };
  const double tau2 = 0.5;
  const arma::uword n = 120, iterations = 30000, burn = 1000;
  int seed = 51;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const read_units u = simulate(0.4, 0.8, tau2, c.column, c.unit_sd, n, seed++);
    const posterior expected = quadrature(u, tau2, c.precision);

    arma::Col<double> eta = u.base;  // the means at mu = 0; the chain shifts them
    move::Units units;
    units.category = &u.category;
    units.eta = &eta;
    units.column = &u.x;
    units.sds = &u.sd;
    units.precision = c.precision;
    double mu = 0.0;
    arma::Col<double> t{0.0, 0.8};
    gaussian_reader reader(units, u.z, tau2);
    units.reader = &reader;
    Random rng(seed++, 1);
    const auto draw_y = [&]() {
      for (arma::uword i = 0; i < n; ++i) {
        double m, s;
        conditional(u, i, mu, tau2, m, s);
        const arma::uword k = u.category[i];
        if (k == 0) {
          rng.trNormT(m, 0.0, s, true);
        } else if (k == 2) {
          rng.trNormT(m, t[1], s, false);
        } else {
          rng.trNormM(m, 0.0, t[1], s);
        }
        reader.y[i] = m;
      }
    };
    draw_y();
    sem::tune_obj tuning;
    move::Langevin langevin;
    langevin.start(t, true, &tuning);
    std::vector<double> mus, ts;
    arma::uword accepted = 0;
    for (arma::uword r = 0; r < burn + iterations; ++r) {
      units.coefficient = mu;
      reader.from = t;
      double shift = 0.0;
      const int taken = langevin.move(rng, tuning.multiplier, t, units, shift, 2);
      tuning.accepted += static_cast<std::uint64_t>(taken);
      tuning.total += 2;
      accepted += static_cast<arma::uword>(taken);
      if (taken > 0) move::carry(reader.from, 0.0, t, shift, units, reader.y);
      mu += shift;
      eta += shift * u.x;
      draw_y();
      if (r < burn && r % 100 == 99) {
        tuning.tune();
        langevin.adapt(t, units);
      }
      if (r < burn) continue;
      mus.push_back(mu);
      ts.push_back(t[1]);
    }
    EXPECT_EQ(t[0], 0.0);
    EXPECT_GT(accepted, (burn + iterations) * 2 / 5);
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

// A value keeps its probability position within its interval when the
// interval and the mean both move, in every kind of category (the first,
// below the fixed t_0, moves with the mean alone), and carrying it back
// returns it; with no shift the first category's values stay.
TEST(ThresholdCarry, CarryWithMovingMeansKeepsEachValuesPosition) {
  struct shift_case {
    const char* name;
    arma::uword category;
    double shift_from, shift_to, x, sd;
    double position;  ///< of the value within its old interval, 0 ... 1
  };
  const std::vector<shift_case> cases = {
      {"first, mean up", 0, 0.0, 0.6, 1.0, 1.0, 0.7},
      {"first, column and SD", 0, 0.2, -0.5, 1.7, 0.6, 0.2},
      {"middle", 2, -0.3, 0.4, 1.0, 1.0, 0.5},
      {"last, far shift", 3, 0.0, -2.0, 2.0, 0.8, 0.9},
  };
  const arma::Col<double> t{0.0, 0.7, 1.5}, p{0.0, 0.9, 1.2};
  const double base = 0.3;
  // P(a < Y <= y) / P(a < Y <= b) under N(m, sd^2), from the tail the
  // interval lies in, so that a far interval keeps its digits.
  const auto position = [](const double& y, const double& a, const double& b, const double& m,
                           const double& sd) {
    if (a > m) {
      const auto Q = [&](const double& v) { return Phi((m - v) / sd); };
      return (Q(a) - Q(y)) / (Q(a) - Q(b));
    }
    const auto F = [&](const double& v) { return Phi((v - m) / sd); };
    return (F(y) - F(a)) / (F(b) - F(a));
  };
  const double inf = std::numeric_limits<double>::infinity();
  for (const shift_case& c : cases) {
    SCOPED_TRACE(c.name);
    const arma::uword k = c.category;
    const arma::Col<arma::uword> category{k};
    const arma::Col<double> eta{base}, column{c.x}, sd{c.sd};
    move::Units units;
    units.category = &category;
    units.eta = &eta;
    units.column = &column;
    units.sds = &sd;
    const double m = base + c.shift_from * c.x, m2 = base + c.shift_to * c.x;
    const double a = k == 0 ? -inf : t[k - 1], b = k == 3 ? inf : t[k];
    const double a2 = k == 0 ? -inf : p[k - 1], b2 = k == 3 ? inf : p[k];
    // The value at its position, by bisection on the old interval's CDF.
    double lo = k == 0 ? m - 10.0 * c.sd : a, hi = k == 3 ? m + 10.0 * c.sd : b;
    for (int i = 0; i < 200; ++i) {
      const double mid = 0.5 * (lo + hi);
      (position(mid, a, b, m, c.sd) < c.position ? lo : hi) = mid;
    }
    const double y0 = 0.5 * (lo + hi);
    arma::Col<double> y{y0};
    move::carry(t, c.shift_from, p, c.shift_to, units, y);
    EXPECT_GT(y[0], a2);
    EXPECT_LE(y[0], b2);
    EXPECT_NEAR(position(y[0], a2, b2, m2, c.sd), c.position, 1e-9);
    move::carry(p, c.shift_to, t, c.shift_from, units, y);
    EXPECT_NEAR(y[0], y0, 1e-9);
    arma::Col<double> still{y0};
    move::carry(t, c.shift_from, p, c.shift_from, units, still);
    if (k == 0) {
      EXPECT_EQ(still[0], y0);
    }
  }
}

}  // namespace
}  // namespace velto
