#include "sem/models/covariate/orthant_probability.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <boost/math/special_functions/owens_t.hpp>

#include "core/densities.hpp"
#include "core/error.hpp"

namespace velto {
namespace sem {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double two_pi = 2.0 * pi;

void check_arguments(const arma::Col<double>& a, const arma::Mat<double>& S) {
  if (a.n_elem == 0) throw error_debug("An orthant probability needs at least one limit.");
  if (S.n_rows != a.n_elem || S.n_cols != a.n_elem)
    throw error_debug("An orthant probability of " + std::to_string(a.n_elem) +
                      " limits was given a covariance of " + std::to_string(S.n_rows) + " x " +
                      std::to_string(S.n_cols) + ".");
  for (const double x : a)
    if (std::isnan(x)) throw error_debug("An orthant probability was given a limit that is not a number.");
}

[[noreturn]] void not_positive_definite() {
  throw std::runtime_error("chol(): decomposition failed");
}

// Owen's T(h, a) with a = +-infinity allowed.
double owens_t(const double& h, const double& a) {
  if (std::isinf(a)) return (a > 0 ? 0.25 : -0.25) * (h == 0.0 ? 1.0 : 2.0 * phi(-std::fabs(h)));
  return boost::math::owens_t(h, a);
}

// One term T(h, a_h) of the bivariate formula, with h = 0 read as h -> 0+.
double owen_term(const double& h, const double& k, const double& r, const double& s) {
  if (h == 0.0) return k > 0.0 ? 0.25 : k < 0.0 ? -0.25 : 0.0;
  return owens_t(h, (k - r * h) / (h * s));
}

// Density of the standard bivariate normal with correlation r at (x, y).
double bivariate_density(const double& x, const double& y, const double& r) {
  const double d = 1.0 - r * r;
  return std::exp(-(x * x - 2.0 * r * x * y + y * y) / (2.0 * d)) / (two_pi * std::sqrt(d));
}

// Standardised limits and correlations of a 2 x 2 or 3 x 3 covariance.
double standardised(const arma::Col<double>& a, const arma::Mat<double>& S, const arma::uword& i) {
  return a[i] / std::sqrt(S(i, i));
}
double correlation(const arma::Mat<double>& S, const arma::uword& i, const arma::uword& j) {
  return S(i, j) / std::sqrt(S(i, i) * S(j, j));
}

// Plackett's identity along the path that shrinks r12 and r13 to 0 with r23
// kept: P(R) = Phi(h1) Phi2(h2, h3; r23) + integral over t of dP/dt.
double trivariate(const double h[3], const double r12, const double r13, const double r23) {
  double base = phi(h[0]) * bivariateNormal(h[1], h[2], r23);
  if (r12 == 0.0 && r13 == 0.0) return base;
  const auto slope = [&](const double t) {
    const double a = t * r12;
    const double b = t * r13;
    const double det = 1.0 - a * a - b * b - r23 * r23 + 2.0 * a * b * r23;
    double out = 0.0;
    if (r12 != 0.0) {
      const double d = 1.0 - a * a;
      const double mean = ((b - a * r23) * h[0] + (r23 - a * b) * h[1]) / d;
      const double sd = std::sqrt(std::max(det / d, 0.0));
      const double third = sd > 0.0 ? phi((h[2] - mean) / sd) : (h[2] >= mean ? 1.0 : 0.0);
      out += r12 * bivariate_density(h[0], h[1], a) * third;
    }
    if (r13 != 0.0) {
      const double d = 1.0 - b * b;
      const double mean = ((a - b * r23) * h[0] + (r23 - a * b) * h[2]) / d;
      const double sd = std::sqrt(std::max(det / d, 0.0));
      const double second = sd > 0.0 ? phi((h[1] - mean) / sd) : (h[1] >= mean ? 1.0 : 0.0);
      out += r13 * bivariate_density(h[0], h[2], b) * second;
    }
    return out;
  };
  base += boost::math::quadrature::gauss_kronrod<double, 31>::integrate(slope, 0.0, 1.0, 20, 1e-14);
  return std::min(1.0, std::max(0.0, base));
}

double exact(const arma::Col<double>& a, const arma::Mat<double>& S) {
  const arma::uword m = a.n_elem;
  for (arma::uword i = 0; i < m; ++i)
    if (!(S(i, i) > 0.0)) not_positive_definite();
  if (m == 1) return phi(standardised(a, S, 0));
  if (m == 2) {
    const double r = correlation(S, 0, 1);
    if (!(std::fabs(r) < 1.0)) not_positive_definite();
    return bivariateNormal(standardised(a, S, 0), standardised(a, S, 1), r);
  }
  double r[3][3];
  for (arma::uword i = 0; i < 3; ++i)
    for (arma::uword j = 0; j < 3; ++j) r[i][j] = i == j ? 1.0 : correlation(S, i, j);
  const double det = 1.0 - r[0][1] * r[0][1] - r[0][2] * r[0][2] - r[1][2] * r[1][2] +
                     2.0 * r[0][1] * r[0][2] * r[1][2];
  if (!(std::fabs(r[0][1]) < 1.0) || !(det > 0.0)) not_positive_definite();
  // The pair with the largest correlation stays out of the integration.
  int first = 0;
  double largest = std::fabs(r[1][2]);
  if (std::fabs(r[0][2]) > largest) { first = 1; largest = std::fabs(r[0][2]); }
  if (std::fabs(r[0][1]) > largest) first = 2;
  const int second = first == 0 ? 1 : 0;
  const int third = first == 2 ? 1 : 2;
  const double h[3] = {standardised(a, S, first), standardised(a, S, second),
                       standardised(a, S, third)};
  return trivariate(h, r[first][second], r[first][third], r[second][third]);
}

// Gauss-Legendre rule of n points on [-1, 1] (Newton on the Legendre
// polynomial from Chebyshev starts); the nodes in (0, 1) and their weights,
// each standing for the pair of nodes +-x.
struct legendre_half {
  std::vector<double> x, w;
  explicit legendre_half(const int n) {
    for (int i = 0; i < n / 2; ++i) {
      double z = std::cos(pi * (i + 0.75) / (n + 0.5));
      double derivative = 0.0;
      for (int iteration = 0; iteration < 100; ++iteration) {
        double p0 = 1.0, p1 = 0.0;
        for (int j = 1; j <= n; ++j) {
          const double p2 = p1;
          p1 = p0;
          p0 = ((2.0 * j - 1.0) * z * p1 - (j - 1.0) * p2) / j;
        }
        derivative = n * (z * p0 - p1) / (z * z - 1.0);
        const double step = p0 / derivative;
        z -= step;
        if (std::fabs(step) < 1e-16) break;
      }
      x.push_back(z);
      w.push_back(2.0 / ((1.0 - z * z) * derivative * derivative));
    }
  }
};

// Phi2 for |r| < 0.925 by the integral over t = sin(theta) of the density's
// derivative in r, theta from 0 to asin(r), with Gauss-Legendre rules of 6,
// 12 or 20 points as |r| grows (Drezner and Wesolowsky's form, as Genz
// chose the rules).
double bivariate_by_angle(const double& h, const double& k, const double& r) {
  static const legendre_half six(6), twelve(12), twenty(20);
  const double a = std::fabs(r);
  const legendre_half& rule = a < 0.3 ? six : a < 0.75 ? twelve : twenty;
  const double hk = h * k;
  const double hs = 0.5 * (h * h + k * k);
  const double asr = std::asin(r);
  double sum = 0.0;
  for (std::size_t i = 0; i < rule.x.size(); ++i) {
    for (const double sign : {-1.0, 1.0}) {
      const double sn = std::sin(0.5 * asr * (sign * rule.x[i] + 1.0));
      sum += rule.w[i] * std::exp((sn * hk - hs) / (1.0 - sn * sn));
    }
  }
  return phi(h) * phi(k) + sum * asr / (2.0 * two_pi);
}

}  // namespace

double bivariateNormal(const double& h, const double& k, const double& r) {
  if (r == 0.0) return phi(h) * phi(k);
  if (h == 0.0 && k == 0.0) return 0.25 + std::asin(r) / two_pi;
  if (std::fabs(r) < 0.925) return std::min(1.0, std::max(0.0, bivariate_by_angle(h, k, r)));
  // Near +-1 the angle integrand peaks; Owen's T takes over.
  const double s = std::sqrt((1.0 - r) * (1.0 + r));
  const double beta = (h * k > 0.0 || (h * k == 0.0 && h + k >= 0.0)) ? 0.0 : 0.5;
  const double p = 0.5 * (phi(h) + phi(k)) - owen_term(h, k, r, s) - owen_term(k, h, r, s) - beta;
  return std::min(1.0, std::max(0.0, p));
}

double orthantProbability(const arma::Col<double>& a, const arma::Mat<double>& S, Random& rng,
                          double* error_estimate, int* samples) {
  check_arguments(a, S);
  if (a.n_elem > 3) return orthantMonteCarlo(a, S, rng, error_estimate, samples);
  const double p = exact(a, S);
  if (error_estimate != nullptr) *error_estimate = 0.0;
  if (samples != nullptr) *samples = 0;
  return p;
}

double orthantMonteCarlo(const arma::Col<double>& a, const arma::Mat<double>& S, Random& rng,
                         double* error_estimate, int* samples) {
  check_arguments(a, S);
  const arma::uword m = a.n_elem;
  // Small problems work on the stack, so a call allocates nothing.
  constexpr arma::uword small = 8;
  double limit_stack[small], g_stack[small * small], e_stack[small], y_stack[small];
  std::vector<double> limit_heap, g_heap, e_heap, y_heap;
  double *limit = limit_stack, *g = g_stack, *e = e_stack, *y = y_stack;
  if (m > small) {
    limit_heap.resize(m);
    g_heap.resize(m * m);
    e_heap.resize(m);
    y_heap.resize(m);
    limit = limit_heap.data();
    g = g_heap.data();
    e = e_heap.data();
    y = y_heap.data();
  }
  // Sort the limits ascending; equal limits keep their order.
  arma::uword index_stack[small];
  std::vector<arma::uword> index_heap;
  arma::uword* index = index_stack;
  if (m > small) {
    index_heap.resize(m);
    index = index_heap.data();
  }
  std::iota(index, index + m, arma::uword{0});
  std::stable_sort(index, index + m, [&](arma::uword i, arma::uword j) { return a[i] < a[j]; });
  for (arma::uword i = 0; i < m; ++i) limit[i] = a[index[i]];
  // Lower Cholesky factor of the sorted covariance, g[i * m + j] = G(i, j).
  for (arma::uword i = 0; i < m; ++i) {
    for (arma::uword j = 0; j <= i; ++j) {
      double s = S(index[i], index[j]);
      for (arma::uword k = 0; k < j; ++k) s -= g[i * m + k] * g[j * m + k];
      if (i == j) {
        if (!(s > 0.0)) not_positive_definite();
        g[i * m + i] = std::sqrt(s);
      } else {
        g[i * m + j] = s / g[j * m + j];
      }
    }
  }
  e[0] = phi(limit[0] / g[0]);
  constexpr int max_samples = 50000;
  constexpr int min_samples = 100;
  double T = 0.0, Q = 0.0, mean = 0.0, err = 0.0;
  int N = 0;
  while (N < max_samples) {
    ++N;
    double f = e[0];
    for (arma::uword i = 1; i < m; ++i) {
      y[i - 1] = iPhi(rng.runif() * e[i - 1], false);
      double s = 0.0;
      for (arma::uword j = 0; j < i; ++j) s += g[i * m + j] * y[j];
      e[i] = phi((limit[i] - s) / g[i * m + i]);
      f *= e[i];
    }
    T += f;
    Q += f * f;
    const double n = static_cast<double>(N);
    mean = T / n;
    const double variance = std::max(0.0, Q / n - mean * mean);
    err = 1.5 * std::sqrt(variance / n);
    if (N >= min_samples && err < 0.001) break;
  }
  if (error_estimate != nullptr) *error_estimate = err;
  if (samples != nullptr) *samples = N;
  return mean;
}

}  // namespace sem
}  // namespace velto
