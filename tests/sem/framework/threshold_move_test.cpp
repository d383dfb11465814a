#include "sem/framework/threshold_move.hpp"

#include <gtest/gtest.h>

#include <armadillo>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "allocation_count.hpp"
#include "core/batch_means.hpp"
#include "core/error.hpp"
#include "core/random.hpp"
#include "sem/framework/threshold_quadrature.hpp"

namespace velto {
namespace {

namespace move = sem::threshold_move;
using test::units;
using test::simulated;
using test::moments;
using test::quadrature;
using test::log_likelihood;

/// A random walk on the log increments of t with step `step` (t_0 kept):
/// the proposal into `proposal`, the log Jacobian ratio returned, which is
/// the walk's whole correction on the thresholds' scale.
double propose(Random& rng, const arma::Col<double>& t, const double& step,
               arma::Col<double>& proposal) {
  proposal[0] = t[0];
  double log_q = 0.0;
  for (arma::uword k = 1; k < t.n_elem; ++k) {
    const double e = step * rng.rnorm();
    proposal[k] = proposal[k - 1] + (t[k] - t[k - 1]) * std::exp(e);
    log_q += e;
  }
  return log_q;
}

// A unit far below a middle category has an interval mass of about
// Q(40) ~ 1e-350 under both thresholds; in logs its term stays finite and
// small, so the other units still decide. Taken as a quotient of Phi
// differences it is 0/0.
TEST(ThresholdMove, AUnitFarFromItsIntervalLeavesTheOthersToDecide) {
  units u = simulated({0.0, 0.9}, 1.0, 150, 5);
  u.eta[0] = -40.0;
  u.category[0] = 1;
  Random rng(6, 1);
  arma::Col<double> t{0.0, 0.9}, proposal(2);
  int accepted = 0;
  const int moves = 2000;
  for (int r = 0; r < moves; ++r) {
    const double log_q = propose(rng, t, 0.15, proposal);
    const double ratio = move::log_ratio(t, proposal, u.category, u.eta, 1.0);
    ASSERT_TRUE(std::isfinite(log_q + ratio));
    if (move::accept(rng, log_q, ratio)) {
      t = proposal;
      ++accepted;
    }
  }
  EXPECT_LT(accepted, moves * 8 / 10);
  EXPECT_GT(accepted, moves / 10);
}

// A NaN sum rejects, an infinite one accepts; each judgement takes one
// uniform draw u and accepts when log u <= log q + log ratio.
TEST(ThresholdMove, AcceptanceComparesTheLogOfOneUniformDraw) {
  Random rng(4, 1), replay(4, 1);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (int r = 0; r < 200; ++r) {
    const double threshold = std::log(0.05 + 0.0045 * r);
    EXPECT_EQ(move::accept(rng, threshold, 0.0), std::log(replay.runif()) <= threshold);
    EXPECT_FALSE(move::accept(rng, nan, 0.0));
    EXPECT_FALSE(move::accept(rng, 0.0, nan));
    EXPECT_TRUE(move::accept(rng, 0.0, inf));
    for (int k = 0; k < 3; ++k) replay.runif();
  }
}

TEST(ThresholdMove, RefusesMismatchedBuffersAndUnknownCategories) {
  Random rng(1, 1);
  arma::Col<double> t{0.0, 1.0}, proposal{0.0, 1.1};
  const arma::Col<double> eta{0.0, 0.0};
  const arma::Col<arma::uword> ok{0, 2}, beyond{0, 3};
  const auto refuses = [](const auto& action, const std::string& text) {
    try {
      action();
      ADD_FAILURE() << "no refusal: " << text;
    } catch (const error_debug& e) {
      EXPECT_EQ(std::string(e.what()), text);
    }
  };
  refuses([&] { move::log_ratio(arma::Col<double>{0.0}, arma::Col<double>{0.0}, ok, eta, 1.0); },
          "A threshold move needs two or more thresholds, not 1.");
  refuses([&] { move::log_ratio(t, arma::Col<double>{0.0}, ok, eta, 1.0); },
          "The proposal has 1 thresholds; the current thresholds are 2.");
  refuses([&] { move::log_ratio(t, proposal, ok, arma::Col<double>{0.0}, 1.0); },
          "The threshold move has 1 means for 2 units.");
  refuses([&] { move::log_ratio(t, proposal, ok, eta, arma::Col<double>{1.0}); },
          "The threshold move has 1 SDs for 2 units.");
  refuses([&] { move::log_ratio(t, proposal, beyond, eta, 1.0); },
          "Unit 1 lies in category 3 of a variable with 3 categories.");
  EXPECT_TRUE(std::isfinite(move::log_ratio(t, proposal, ok, eta, 1.0)));
}

// One SD per unit gives the sum of the units' terms at their own SDs.
TEST(ThresholdMove, UnitSdsWeighEachUnitAtItsOwnScale) {
  const arma::Col<double> t{0.0, 0.5, 1.0}, proposal{0.0, 0.6, 1.3};
  const arma::Col<double> eta{0.3, -0.2, 0.8, 0.1};
  const arma::Col<arma::uword> category{0, 1, 2, 3};
  const arma::Col<double> sd{2.0, 0.5, 0.7, 1.5};
  double sum = 0.0;
  for (arma::uword i = 0; i < 4; ++i) {
    sum += move::log_ratio(t, proposal, arma::Col<arma::uword>{category[i]},
                           arma::Col<double>{eta[i]}, sd[i]);
  }
  EXPECT_NEAR(move::log_ratio(t, proposal, category, eta, sd), sum, 1e-14);
  // Category 0 lies below the fixed first threshold: no term.
  EXPECT_EQ(move::log_ratio(t, proposal, arma::Col<arma::uword>{0}, arma::Col<double>{0.3}, 2.0),
            0.0);
}

// The joint move of thresholds and y*, each y* carried into the proposed
// intervals and the move judged by the category probabilities and a reader
// of y*: z_i ~ N(y*_i, 0.5). With y* then drawn from its conditional given
// the thresholds and z, the thresholds follow their posterior with y*
// integrated out under N(eta_i, 1) N(z_i; y*_i, 0.5), that is the quadrature
// at m_i = (eta_i + 2 z_i) / 3 and SD sqrt(1/3). A map without its Jacobian,
// or the move judged without the reader, lands elsewhere.
TEST(ThresholdMove, CarriedValuesKeepTheJointPosteriorWithAReader) {
  const arma::uword n = 150, iterations = 40000, burn = 1000;
  const arma::Col<double> truth{0.0, 0.7, 1.5};
  const arma::uword T = truth.n_elem;
  Random data(21, 1);
  units own{arma::Col<double>(n), arma::Col<arma::uword>(n)};
  units conditional = own;
  arma::Col<double> z(n);
  const double v = 1.0 / 3.0;
  for (arma::uword i = 0; i < n; ++i) {
    own.eta[i] = 0.4 + 0.6 * data.rnorm();
    const double y = own.eta[i] + data.rnorm();
    own.category[i] = arma::accu(truth < y);
    z[i] = y + std::sqrt(0.5) * data.rnorm();
    conditional.eta[i] = (own.eta[i] + 2.0 * z[i]) * v;
  }
  conditional.category = own.category;
  const moments expected = quadrature(conditional, T, std::sqrt(v));

  Random rng(22, 1);
  arma::Col<double> t = truth, proposal(T), y(n), carried(n);
  const auto draw_y = [&]() {
    for (arma::uword i = 0; i < n; ++i) {
      const arma::uword c = own.category[i];
      double x = conditional.eta[i];
      const double s = std::sqrt(v);
      if (c == 0) {
        rng.trNormT(x, t[0], s, true);
      } else if (c == T) {
        rng.trNormT(x, t[T - 1], s, false);
      } else {
        rng.trNormM(x, t[c - 1], t[c], s);
      }
      y[i] = x;
    }
  };
  const auto reader = [&](const arma::Col<double>& values) {
    double sum = 0.0;
    for (arma::uword i = 0; i < n; ++i) sum -= (z[i] - values[i]) * (z[i] - values[i]);
    return sum;  // times 1 / (2 * 0.5)
  };
  draw_y();
  arma::Mat<double> draws(iterations, T - 1);
  arma::uword accepted = 0;
  for (arma::uword r = 0; r < burn + iterations; ++r) {
    const double log_q = propose(rng, t, 0.1, proposal);
    const double ratio = move::log_ratio(t, proposal, own.category, own.eta, 1.0);
    carried = y;
    move::carry(t, proposal, own.category, own.eta, 1.0, carried);
    if (move::accept(rng, log_q, ratio + reader(carried) - reader(y))) {
      t = proposal;
      y = carried;
      accepted += r >= burn ? 1 : 0;
    }
    draw_y();
    if (r >= burn) draws.row(r - burn) = t.tail(T - 1).t();
  }
  EXPECT_GT(accepted, iterations / 20);
  for (arma::uword k = 0; k + 1 < T; ++k) {
    const arma::Col<double> chain = draws.col(k);
    EXPECT_NEAR(arma::mean(chain), expected.mean[k], 4.0 * test::batch_se(chain))
        << "threshold " << k + 1;
  }
}

// Each carried value lies in its new interval at the probability position
// it had in the old one, however far in a tail the interval lies, and
// carrying it back returns it; category 0 stays.
TEST(ThresholdMove, CarryKeepsEachValuesPositionAndReturnsIt) {
  struct carry_case {
    const char* name;
    double eta, sd;
    arma::uword category;
    double position;  ///< of the value within its old interval, 0 ... 1
  };
  const std::vector<carry_case> cases = {
      {"middle, around the mean", 0.8, 1.0, 2, 0.3},
      {"middle, far below the mean", 30.0, 1.0, 1, 0.9},
      {"middle, far above the mean", -45.0, 1.0, 2, 0.2},
      {"last, above the mean", -3.0, 0.5, 3, 0.6},
      {"last, far above the mean", -50.0, 1.0, 3, 0.999},
      {"first free, near the mean", 0.2, 2.0, 1, 0.01},
  };
  const arma::Col<double> t{0.0, 0.7, 1.5}, p{0.0, 0.9, 1.2};
  // P(a < Y <= x) / P(a < Y <= b) under N(eta, sd^2), by erfc on the side
  // of the mean the interval lies, for the positions away from far tails.
  const auto position = [](const double& x, const double& a, const double& b, const double& eta,
                           const double& sd) {
    const auto Q = [&](const double& u) { return 0.5 * std::erfc((u - eta) / sd / std::sqrt(2.0)); };
    return (Q(a) - Q(x)) / (Q(a) - Q(b));
  };
  for (const carry_case& c : cases) {
    SCOPED_TRACE(c.name);
    const arma::uword k = c.category;
    const double a = t[k - 1], b = k == 3 ? a + 40.0 * c.sd : t[k];
    const double x = a + c.position * (b - a);
    const arma::Col<arma::uword> category{0, k};
    const arma::Col<double> eta{c.eta, c.eta};
    arma::Col<double> y{-0.4, x};
    move::carry(t, p, category, eta, c.sd, y);
    EXPECT_EQ(y[0], -0.4);
    const double a2 = p[k - 1], b2 = k == 3 ? arma::datum::inf : p[k];
    EXPECT_GT(y[1], a2);
    EXPECT_LE(y[1], b2);
    if (std::abs(c.eta) < 10.0) {
      const double b_old = k == 3 ? arma::datum::inf : t[k];
      EXPECT_NEAR(position(y[1], a2, b2, c.eta, c.sd), position(x, a, b_old, c.eta, c.sd), 1e-9);
    }
    move::carry(p, t, category, eta, c.sd, y);
    EXPECT_NEAR(y[1], x, 1e-9 * std::max(1.0, std::abs(x)));
  }
}

TEST(ThresholdMove, AllocatesNothingOnTheCallersBuffers) {
  if (!VELTO_COUNTS_ALLOCATIONS) GTEST_SKIP() << "the sanitizer owns the allocation functions";
  const units u = simulated({0.0, 0.7, 1.5}, 1.0, 200, 8);
  const arma::Col<double> sd(200, arma::fill::value(0.9));
  Random rng(9, 1);
  arma::Col<double> t{0.0, 0.7, 1.5}, proposal(3), values(200, arma::fill::value(0.5));
  move::Units units;
  units.category = &u.category;
  units.eta = &u.eta;
  units.sds = &sd;
  double sum = 0.0;
  EXPECT_EQ(counting::allocations_of([&] {
              for (int r = 0; r < 100; ++r) {
                propose(rng, t, 0.1, proposal);
                sum += move::log_ratio(t, proposal, u.category, u.eta, 1.0);
                sum += move::log_ratio(t, proposal, u.category, u.eta, sd);
                move::carry(t, proposal, u.category, u.eta, sd, values);
                move::carry(t, 0.1, proposal, -0.2, units, values);
              }
            }),
            0);
  EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
}  // namespace velto
