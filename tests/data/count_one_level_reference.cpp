// Posterior means and standard deviations, with their Monte Carlo errors, of
// the one-level negative-binomial model on count_one_level.dat; prints the
// table of count_one_level.txt. Not part of the build; needs only Armadillo:
//   c++ -O2 -std=c++17 count_one_level_reference.cpp -o reference -larmadillo
//   ./reference count_one_level.dat [iterations = 4000000]
//
// Model: y_i ~ NB(size r = 1/alpha, mean mu_i), log mu_i = g0 + b1 x1_i +
// b2 x2_i, i.e. the engine's psi_i = log mu_i + log alpha and its reported
// intercept g0 = b0 - log alpha. Priors: flat on (b0, b1, b2) and
// p(alpha) proportional to exp(-1 / (2 alpha)), the prior of the engine's
// dispersion step (a gamma full conditional of r with shape sum L - 1).
// Missing y are missing at random, so the posterior is that of the observed
// records alone.
//
// theta = (g0, b1, b2, log alpha): the map from (b0, alpha) has Jacobian
// alpha, so the log density on theta gains log alpha. Random-walk Metropolis
// with a normal proposal of covariance 2.38^2 / 4 times the posterior
// covariance, estimated from a pilot run of 200,000 iterations (after 20,000
// of burn-in); then `iterations` kept. Monte Carlo errors by batch means over
// 200 batches; that of each SD by the delta method from the error of the
// mean of the squared deviations.
#include <armadillo>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "reference_table.hpp"

namespace {

struct data_set {
  std::vector<double> y, x1, x2;
  std::map<int, int> y_counts;  // distinct counts and how often they occur
};

data_set read(const char* path) {
  std::ifstream in(path);
  data_set d;
  double y, x1, x2;
  while (in >> y >> x1 >> x2) {
    if (y == -99) continue;
    d.y.push_back(y);
    d.x1.push_back(x1);
    d.x2.push_back(x2);
    ++d.y_counts[static_cast<int>(y)];
  }
  return d;
}

double log_add_exp(const double a, const double b) {
  const double m = std::max(a, b);
  return m + std::log1p(std::exp(-std::fabs(a - b)));
}

/// The log posterior density on theta, up to a constant.
double log_post(const data_set& d, const arma::vec& theta) {
  const double alpha = std::exp(theta[3]);
  const double r = 1 / alpha, log_r = -theta[3];
  double f = -1 / (2 * alpha) + theta[3];
  for (const auto& [y, n] : d.y_counts) f += n * (std::lgamma(y + r) - std::lgamma(r));
  const std::size_t n = d.y.size();
  f += static_cast<double>(n) * r * log_r;
  for (std::size_t i = 0; i < n; ++i) {
    const double eta = theta[0] + theta[1] * d.x1[i] + theta[2] * d.x2[i];
    f += d.y[i] * eta - (r + d.y[i]) * log_add_exp(log_r, eta);
  }
  return f;
}

struct chain {
  arma::mat draws;
  double accepted = 0;
};

chain metropolis(const data_set& d, arma::vec theta, const arma::mat& proposal,
                 const std::size_t burn, const std::size_t kept, std::mt19937_64& engine) {
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> uniform;
  const arma::mat R = arma::chol(proposal, "lower");
  chain c;
  c.draws.set_size(kept, theta.n_elem);
  double current = log_post(d, theta);
  arma::vec z(theta.n_elem);
  for (std::size_t t = 0; t < burn + kept; ++t) {
    for (double& v : z) v = normal(engine);
    const arma::vec candidate = theta + R * z;
    const double value = log_post(d, candidate);
    if (std::log(uniform(engine)) < value - current) {
      theta = candidate;
      current = value;
      if (t >= burn) ++c.accepted;
    }
    if (t >= burn) c.draws.row(t - burn) = theta.t();
  }
  c.accepted /= static_cast<double>(kept);
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: reference count_one_level.dat [iterations]\n");
    return 1;
  }
  const data_set d = read(argv[1]);
  const std::size_t iterations = argc > 2 ? std::stoul(argv[2]) : 4000000;
  std::mt19937_64 engine(6161);

  double mean = 0;
  for (const double y : d.y) mean += y;
  mean /= static_cast<double>(d.y.size());
  const arma::vec start = {std::log(mean), 0.0, 0.0, std::log(0.5)};
  const arma::mat first = arma::diagmat(arma::vec{1e-3, 1e-3, 2e-3, 1e-2});
  const chain pilot = metropolis(d, start, first, 20000, 200000, engine);
  const arma::mat covariance = arma::cov(pilot.draws);
  const arma::vec centre = arma::mean(pilot.draws, 0).t();
  const chain run = metropolis(d, centre, 2.38 * 2.38 / 4 * covariance, 10000, iterations, engine);

  std::printf("# %zu observed records; %zu iterations kept, acceptance %.3f\n", d.y.size(),
              iterations, run.accepted);
  std::printf("parameter mean sd mcse_mean mcse_sd\n");
  print_row("intercept", run.draws.col(0));
  print_row("x1", run.draws.col(1));
  print_row("x2", run.draws.col(2));
  print_row("dispersion", arma::exp(run.draws.col(3)));
  print_row("rate_ratio_intercept", arma::exp(run.draws.col(0)));
  print_row("rate_ratio_x1", arma::exp(run.draws.col(1)));
  print_row("rate_ratio_x2", arma::exp(run.draws.col(2)));
  return 0;
}
