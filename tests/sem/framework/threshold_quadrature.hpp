#ifndef VELTO_TESTS_SEM_FRAMEWORK_THRESHOLD_QUADRATURE_HPP
#define VELTO_TESTS_SEM_FRAMEWORK_THRESHOLD_QUADRATURE_HPP

// The posterior of the free thresholds of a cumulative probit with fixed
// means, by quadrature: the reference of the threshold move and the sweep.

#include <armadillo>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/random.hpp"

namespace velto {
namespace test {

/// Units with fixed means and categories cut from latent draws around them.
struct units {
  arma::Col<double> eta;
  arma::Col<arma::uword> category;
};

inline units simulated(const arma::Col<double>& thresholds, const double& sd, const arma::uword& n,
                const int& seed) {
  Random rng(seed, 1);
  units u{arma::Col<double>(n), arma::Col<arma::uword>(n)};
  for (arma::uword i = 0; i < n; ++i) {
    u.eta[i] = 0.6 * rng.rnorm();
    const double y = u.eta[i] + sd * rng.rnorm();
    u.category[i] = arma::accu(thresholds < y);
  }
  return u;
}

/// log P(c | t, eta, sd) summed over units, from erfc directly.
inline double log_likelihood(const units& u, const std::vector<double>& t, const double& sd) {
  const auto Phi = [](const double& x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); };
  double sum = 0.0;
  for (arma::uword i = 0; i < u.eta.n_elem; ++i) {
    const arma::uword c = u.category[i];
    const double upper = c < t.size() ? Phi((t[c] - u.eta[i]) / sd) : 1.0;
    const double lower = c > 0 ? Phi((t[c - 1] - u.eta[i]) / sd) : 0.0;
    sum += std::log(upper - lower);
  }
  return sum;
}

struct moments {
  arma::Col<double> mean;
  arma::Col<double> sd;
};

/// Posterior mean and SD of the free thresholds under a flat prior on
/// 0 < t_1 (< t_2), by the midpoint rule on a grid of spacing h.
inline moments quadrature(const units& u, const arma::uword& T, const double& sd) {
  const double h = T == 2 ? 0.002 : 0.01;
  const double top = 4.0;
  std::vector<std::vector<double>> points;
  std::vector<double> log_w;
  if (T == 2) {
    for (double a = h / 2; a < top; a += h) {
      points.push_back({a});
      log_w.push_back(log_likelihood(u, {0.0, a}, sd));
    }
  } else {
    for (double a = h / 2; a < top; a += h) {
      for (double b = a + h; b < top; b += h) {
        points.push_back({a, b});
        log_w.push_back(log_likelihood(u, {0.0, a, b}, sd));
      }
    }
  }
  const double peak = *std::max_element(log_w.begin(), log_w.end());
  const arma::uword free = T - 1;
  arma::Col<double> m1(free, arma::fill::zeros), m2(free, arma::fill::zeros);
  double total = 0.0;
  for (std::size_t g = 0; g < points.size(); ++g) {
    const double w = std::exp(log_w[g] - peak);
    total += w;
    for (arma::uword k = 0; k < free; ++k) {
      m1[k] += w * points[g][k];
      m2[k] += w * points[g][k] * points[g][k];
    }
  }
  m1 /= total;
  m2 /= total;
  return {m1, arma::sqrt(m2 - m1 % m1)};
}

}  // namespace test
}  // namespace velto

#endif
