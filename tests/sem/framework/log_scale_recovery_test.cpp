// The variance model's Metropolis chain against the flat-prior posterior of
// its coefficients, computed independently by quadrature on a 2-D grid.
#include <gtest/gtest.h>

#include <armadillo>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/random.hpp"
#include "sem/framework/cluster_fixtures.hpp"
#include "sem/framework/fakes.hpp"
#include "sem/framework/log_scale.hpp"

namespace velto {
namespace {

using sem::LogScale;

struct moments {
  double mean;
  double sd;
};

// Posterior mean and sd of (b0, b1) under a flat prior, with r_i ~ N(0,
// exp(b0 + b1 v_i)), by the midpoint rule on a grid of `points`^2 cells over
// `center` +- `half_width`. For fixed b1 the log-likelihood is
//   -1/2 (n b0 + b1 sum v + exp(-b0) sum r_i^2 exp(-b1 v_i)),
// exact while no log variance on the grid falls below the floor (checked).
std::vector<moments> grid_posterior(const arma::vec& r, const arma::vec& v, const double center[2],
                                    double half_width, int points) {
  const double n = static_cast<double>(r.n_elem);
  const double sum_v = arma::accu(v);
  const double step = 2.0 * half_width / points;
  arma::vec b0(points), b1(points);
  for (int j = 0; j < points; ++j) {
    b0[j] = center[0] - half_width + (j + 0.5) * step;
    b1[j] = center[1] - half_width + (j + 0.5) * step;
  }
  const double lowest = b0.min() + std::min(b1.min() * v.max(), b1.max() * v.min());
  EXPECT_GT(lowest, LogScale::trunc_point) << "the floor would bind on the grid";

  arma::mat log_post(points, points);
  const arma::vec r2 = r % r;
  for (int k = 0; k < points; ++k) {
    const double s = arma::accu(r2 % arma::exp(-b1[k] * v));
    for (int j = 0; j < points; ++j)
      log_post(j, k) = -0.5 * (n * b0[j] + b1[k] * sum_v + std::exp(-b0[j]) * s);
  }
  const arma::mat w = arma::exp(log_post - log_post.max());
  const double total = arma::accu(w);
  const arma::vec p0 = arma::sum(w, 1) / total;     // marginal of b0
  const arma::vec p1 = arma::sum(w, 0).t() / total;  // marginal of b1
  // The grid must hold the posterior: its edges carry no mass.
  EXPECT_LT(p0[0] + p0[points - 1] + p1[0] + p1[points - 1], 1e-12);
  std::vector<moments> out;
  for (const auto& pair : {std::make_pair(&p0, &b0), std::make_pair(&p1, &b1)}) {
    const double m = arma::dot(*pair.first, *pair.second);
    const double var = arma::dot(*pair.first, arma::square(*pair.second - m));
    out.push_back({m, std::sqrt(var)});
  }
  return out;
}

// Mean and sd of a chain with their Monte Carlo standard errors by batch means.
struct chain_summary {
  double mean, sd, mean_se, sd_se;
};

chain_summary summarise(const arma::vec& x, int batches) {
  const arma::uword size = x.n_elem / batches;
  const double m = arma::mean(x);
  const arma::vec sq = arma::square(x - m);
  arma::vec batch_mean(batches), batch_sq(batches);
  for (int b = 0; b < batches; ++b) {
    batch_mean[b] = arma::mean(x.subvec(b * size, (b + 1) * size - 1));
    batch_sq[b] = arma::mean(sq.subvec(b * size, (b + 1) * size - 1));
  }
  const double var = arma::mean(sq);
  const double sd = std::sqrt(var);
  const double var_se = arma::stddev(batch_sq) / std::sqrt(static_cast<double>(batches));
  return {m, sd, arma::stddev(batch_mean) / std::sqrt(static_cast<double>(batches)),
          var_se / (2.0 * sd)};
}

TEST(LogScaleRecovery, TunedChainMatchesTheFlatPriorPosteriorOfTheCoefficients) {
  const int n = 2000;
  Random data_rng(2718, 4);
  arma::mat data(n, 2);
  arma::vec r(n);
  for (int i = 0; i < n; ++i) {
    data(i, 0) = 1.0;
    data(i, 1) = data_rng.rnorm();
    r[i] = std::exp(0.5 * (0.5 + 0.8 * data(i, 1))) * data_rng.rnorm();
  }

  sem_test::FakeEstimator owner(99);
  const sem_test::level_tables tables{arma::mat(n, 0)};
  LogScale model(&owner, {0, 1}, {}, 1, 0, tables.view(0));

  // Burn-in tuned as a chain tunes it: every 100 iterations in its first half.
  const int burn = 4000;
  for (int it = 1; it <= burn; ++it) {
    model._draw_log_scale(r, data);
    if (it % 100 == 0 && it < burn / 2) model.tune();
  }
  for (auto& t : model.tunes) {
    t.second.accepted = 0;
    t.second.total = 0;
  }
  const int iterations = 20000;
  arma::mat draws(iterations, 2);
  for (int it = 0; it < iterations; ++it) {
    model._draw_log_scale(r, data);
    draws.row(it) = model.coefficients.t();
  }
  for (const auto& t : model.tunes) {
    EXPECT_GT(t.second.rate(), 0.3);
    EXPECT_LT(t.second.rate(), 0.7);
  }

  const double center[2] = {0.5, 0.8};
  const std::vector<moments> reference = grid_posterior(r, data.col(1), center, 0.3, 300);
  for (int k = 0; k < 2; ++k) {
    const chain_summary s = summarise(draws.col(k), 40);
    EXPECT_NEAR(s.mean, reference[k].mean, 4.0 * s.mean_se) << "coefficient " << k;
    EXPECT_NEAR(s.sd, reference[k].sd, 4.0 * s.sd_se) << "coefficient " << k;
  }
}

}  // namespace
}  // namespace velto
