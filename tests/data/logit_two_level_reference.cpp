// Posterior means and standard deviations, with their Monte Carlo errors, of
// the random-intercept logistic model on logit_two_level.dat; prints the
// table of logit_two_level.txt. Not part of the build; needs only Armadillo:
//   c++ -O2 -std=c++17 logit_two_level_reference.cpp -o reference -larmadillo
//   ./reference logit_two_level.dat [nodes = 60] [draws = 200000]
//
// Model: P(y_ij = 1) = 1 / (1 + exp(-(b0 + b1 x1_ij + b2 x2_ij + u_j))),
// u_j ~ N(0, tau^2); priors b ~ N(0, 5 I) and flat on tau^2 (the engine's
// coefficient prior variance of categorical models and its default
// covariance prior kind). Missing y are missing at random, so the posterior
// is that of the observed records alone.
//
// Each cluster's u_j is integrated out by Gauss-Hermite quadrature (60 nodes;
// 120 change no printed digit). The posterior of theta = (b0, b1, b2,
// log tau^2), flat prior on tau^2 being e^theta3 on its logarithm, is then
// sampled by importance sampling from a multivariate t (4 degrees of
// freedom) centred at its mode with 1.2^2 times the inverse Hessian there:
// independent draws, so the Monte Carlo error of each self-normalised mean is
// sqrt(sum w^2 (f - mean)^2) / sum w, and that of each SD follows from the
// error of the mean of (f - mean)^2 by the delta method.
#include <armadillo>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "reference_mode.hpp"

namespace {

struct cluster_rows {
  std::vector<double> y, x1, x2;
};

struct quadrature {
  arma::vec nodes, log_weights;  // for integrals against N(0, 1)
};

/// Gauss-Hermite rule for the standard normal (Golub-Welsch).
quadrature hermite(const int n) {
  arma::mat J(n, n, arma::fill::zeros);
  for (int k = 1; k < n; ++k) J(k, k - 1) = J(k - 1, k) = std::sqrt(static_cast<double>(k));
  arma::vec values;
  arma::mat vectors;
  arma::eig_sym(values, vectors, J);
  quadrature q;
  q.nodes = values;
  q.log_weights = arma::log(arma::square(vectors.row(0).t()));
  return q;
}

double log1pexp(const double eta) { return std::max(eta, 0.0) + std::log1p(std::exp(-std::fabs(eta))); }

double log_posterior(const arma::vec& theta, const std::vector<cluster_rows>& data,
                     const quadrature& q) {
  const double tau = std::exp(0.5 * theta[3]);
  double total = theta[3] - arma::dot(theta.head(3), theta.head(3)) / (2 * 5.0);
  std::vector<double> terms(q.nodes.n_elem);
  for (const cluster_rows& c : data) {
    for (arma::uword k = 0; k < q.nodes.n_elem; ++k) {
      const double u = tau * q.nodes[k];
      double ll = q.log_weights[k];
      for (std::size_t i = 0; i < c.y.size(); ++i) {
        const double eta = theta[0] + theta[1] * c.x1[i] + theta[2] * c.x2[i] + u;
        ll += c.y[i] * eta - log1pexp(eta);
      }
      terms[k] = ll;
    }
    double top = terms[0];
    for (double t : terms) top = std::max(top, t);
    double sum = 0;
    for (double t : terms) sum += std::exp(t - top);
    total += top + std::log(sum);
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  arma::mat raw;
  if (argc < 2 || !raw.load(argv[1], arma::raw_ascii) || raw.n_cols != 5) {
    std::fprintf(stderr, "usage: reference logit_two_level.dat\n");
    return 1;
  }
  const arma::uword J = static_cast<arma::uword>(raw.col(0).max());
  std::vector<cluster_rows> data(J);
  for (arma::uword i = 0; i < raw.n_rows; ++i) {
    if (raw(i, 1) == -99.0) continue;
    cluster_rows& c = data[static_cast<arma::uword>(raw(i, 0)) - 1];
    c.y.push_back(raw(i, 1));
    c.x1.push_back(raw(i, 2));
    c.x2.push_back(raw(i, 3));
  }
  const quadrature q = hermite(argc > 2 ? std::atoi(argv[2]) : 60);
  auto f = [&](const arma::vec& theta) { return log_posterior(theta, data, q); };

  const int d = 4;
  arma::mat H;
  const arma::vec theta = newton_mode(f, arma::vec{0.0, 0.0, 0.0, std::log(0.5)}, H);
  const arma::mat cov = 1.2 * 1.2 * arma::inv_sympd(-H);
  const arma::mat L = arma::chol(cov, "lower");
  const double logdet = 2 * arma::accu(arma::log(L.diag()));

  // Importance sampling.
  const int n = argc > 3 ? std::atoi(argv[3]) : 200000;
  const double nu = 4;
  std::mt19937_64 engine(5151);
  std::normal_distribution<double> normal;
  std::chi_squared_distribution<double> chi(nu);
  arma::mat draws(n, d);
  arma::vec logw(n);
  for (int s = 0; s < n; ++s) {
    arma::vec z(d);
    for (double& v : z) v = normal(engine);
    const double scale = std::sqrt(nu / chi(engine));
    const arma::vec x = theta + scale * (L * z);
    const arma::vec r = arma::solve(arma::trimatl(L), x - theta);
    const double log_t = -0.5 * (nu + d) * std::log1p(arma::dot(r, r) / nu) - 0.5 * logdet;
    draws.row(s) = x.t();
    logw[s] = f(x) - log_t;
  }
  const arma::vec w = arma::exp(logw - logw.max());
  const double sw = arma::accu(w);
  std::fprintf(stderr, "mode %g %g %g %g; importance ESS %.0f of %d\n", theta[0], theta[1],
               theta[2], std::exp(theta[3]), sw * sw / arma::accu(arma::square(w)), n);

  // Parameters: the coefficients, tau^2 and the odds ratios exp(b).
  const char* names[7] = {"intercept", "x1", "x2", "intercept_variance",
                          "odds_ratio_intercept", "odds_ratio_x1", "odds_ratio_x2"};
  std::printf("parameter mean sd mcse_mean mcse_sd\n");
  for (int p = 0; p < 7; ++p) {
    arma::vec v(n);
    for (int s = 0; s < n; ++s)
      v[s] = p < 3 ? draws(s, p) : p == 3 ? std::exp(draws(s, 3)) : std::exp(draws(s, p - 4));
    const double mean = arma::dot(w, v) / sw;
    const arma::vec dev2 = arma::square(v - mean);
    const double var = arma::dot(w, dev2) / sw;
    const double sd = std::sqrt(var);
    const double mcse_mean = std::sqrt(arma::dot(arma::square(w), dev2)) / sw;
    const double mcse_var = std::sqrt(arma::dot(arma::square(w), arma::square(dev2 - var))) / sw;
    std::printf("%s %.6f %.6f %.6f %.6f\n", names[p], mean, sd, mcse_mean, mcse_var / (2 * sd));
  }
  return 0;
}
