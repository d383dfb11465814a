// Posterior means and standard deviations, with their Monte Carlo errors, of
// the multinomial logit model on nominal_one_level.dat; prints the table of
// nominal_one_level.txt. Not part of the build; needs only Armadillo:
//   c++ -O2 -std=c++17 nominal_one_level_reference.cpp -o reference -larmadillo
//   ./reference nominal_one_level.dat [draws = 4000000]
//
// Model: P(y = 1) proportional to 1, P(y = k) to e^eta_k for k = 2, 3, with
// eta_k = b_k0 + b_k1 x1 + b_k2 x2; priors b ~ N(0, 5 I) (the engine's
// coefficient prior variance of categorical models). Missing y are missing
// at random, so the posterior is that of the observed records alone.
//
// A random-walk Metropolis chain on the six coefficients, started at the
// posterior mode, its normal proposal 2.38^2 / 6 times the inverse Hessian
// there. The Monte Carlo error of each mean is that of batch means (200
// batches); that of each SD follows from the batch-means error of the mean
// of (f - mean)^2 by the delta method.
#include <armadillo>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../../bench/fixture_draws.hpp"
#include "reference_mode.hpp"
#include "reference_table.hpp"

namespace {

constexpr int d = 6;
constexpr double prior_variance = 5.0;

struct rows {
  std::vector<int> y;  // 0, 1, 2 for the codes 1, 2, 3
  std::vector<double> x1, x2;
};

double log_posterior(const arma::vec& b, const rows& data) {
  double total = -arma::dot(b, b) / (2 * prior_variance);
  for (std::size_t i = 0; i < data.y.size(); ++i) {
    const double e[3] = {0.0, b[0] + b[1] * data.x1[i] + b[2] * data.x2[i],
                         b[3] + b[4] * data.x1[i] + b[5] * data.x2[i]};
    const double top = std::max({e[0], e[1], e[2]});
    total += e[data.y[i]] -
             (top + std::log(std::exp(e[0] - top) + std::exp(e[1] - top) + std::exp(e[2] - top)));
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  arma::mat raw;
  if (argc < 2 || !raw.load(argv[1], arma::raw_ascii) || raw.n_cols != 3) {
    std::fprintf(stderr, "usage: reference nominal_one_level.dat [draws]\n");
    return 1;
  }
  rows data;
  for (arma::uword i = 0; i < raw.n_rows; ++i) {
    if (raw(i, 0) == -99.0) continue;
    data.y.push_back(static_cast<int>(raw(i, 0)) - 1);
    data.x1.push_back(raw(i, 1));
    data.x2.push_back(raw(i, 2));
  }
  auto f = [&](const arma::vec& b) { return log_posterior(b, data); };

  arma::mat H;
  const arma::vec theta = newton_mode(f, arma::vec(d, arma::fill::zeros), H);
  const arma::mat L = arma::chol(2.38 * 2.38 / d * arma::inv_sympd(-H), "lower");

  const arma::uword n = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 4000000;
  fixture::draws g(7272);
  arma::mat chain(n, d);
  arma::vec current = theta;
  double log_current = f(current);
  arma::uword accepted = 0;
  arma::vec z(d);
  for (arma::uword s = 0; s < n; ++s) {
    for (double& v : z) v = g.normal();
    const arma::vec proposal = current + L * z;
    const double log_proposal = f(proposal);
    if (std::log(g.uniform()) < log_proposal - log_current) {
      current = proposal;
      log_current = log_proposal;
      ++accepted;
    }
    chain.row(s) = current.t();
  }
  std::fprintf(stderr, "mode %g %g %g %g %g %g; acceptance %.3f of %llu\n", theta[0], theta[1],
               theta[2], theta[3], theta[4], theta[5], static_cast<double>(accepted) / n,
               static_cast<unsigned long long>(n));

  // The coefficients, then the odds ratios exp(b).
  const char* names[2 * d] = {"y2_intercept", "y2_x1", "y2_x2", "y3_intercept", "y3_x1", "y3_x2",
                              "y2_odds_ratio_intercept", "y2_odds_ratio_x1", "y2_odds_ratio_x2",
                              "y3_odds_ratio_intercept", "y3_odds_ratio_x1", "y3_odds_ratio_x2"};
  std::printf("parameter mean sd mcse_mean mcse_sd\n");
  for (int p = 0; p < 2 * d; ++p) {
    const arma::vec v = p < d ? arma::vec(chain.col(p)) : arma::vec(arma::exp(chain.col(p - d)));
    const double mean = arma::mean(v);
    const arma::vec dev2 = arma::square(v - mean);
    const double sd = std::sqrt(arma::mean(dev2));
    std::printf("%s %.6f %.6f %.6f %.6f\n", names[p], mean, sd, batch_se(v, 200),
                batch_se(dev2, 200) / (2 * sd));
  }
  return 0;
}
