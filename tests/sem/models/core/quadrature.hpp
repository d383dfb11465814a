#ifndef VELTO_TESTS_SEM_MODELS_QUADRATURE_HPP
#define VELTO_TESTS_SEM_MODELS_QUADRATURE_HPP

// Gauss-Hermite quadrature of small posteriors, independent of the samplers:
// the reference means and standard deviations of the sweep tests.

#include <armadillo>

#include <cmath>
#include <functional>

namespace velto {
namespace test {

/// Nodes t and weights w with sum_k w_k f(t_k) ~ integral e^(-t^2) f(t) dt
/// (Golub-Welsch: the eigen decomposition of the Jacobi matrix).
struct hermite_rule {
  arma::Col<double> nodes;
  arma::Col<double> weights;
};

inline hermite_rule gauss_hermite(const arma::uword n) {
  arma::Mat<double> J(n, n, arma::fill::zeros);
  for (arma::uword k = 1; k < n; ++k) J(k, k - 1) = J(k - 1, k) = std::sqrt(k / 2.0);
  arma::Col<double> values;
  arma::Mat<double> vectors;
  arma::eig_sym(values, vectors, J);
  hermite_rule rule{values, arma::Col<double>(n)};
  for (arma::uword k = 0; k < n; ++k)
    rule.weights[k] = std::sqrt(arma::datum::pi) * vectors(0, k) * vectors(0, k);
  return rule;
}

/// Posterior means and standard deviations of g(theta) under the log density
/// `log_post` (unnormalised) of a few parameters.
struct posterior_moments {
  arma::Col<double> mean;
  arma::Col<double> sd;
};

/// Moments of every entry of g(theta) by a product Gauss-Hermite rule of
/// `nodes` points per axis, centred at the mode of `log_post` and scaled by
/// its curvature there (found by Newton steps with numerical derivatives,
/// started at `start`).
inline posterior_moments gauss_hermite_moments(
    const std::function<double(const arma::Col<double>&)>& log_post,
    const std::function<arma::Col<double>(const arma::Col<double>&)>& g,
    arma::Col<double> start, const arma::uword nodes = 12) {
  const arma::uword d = start.n_elem;
  const double h = 1e-4;
  arma::Col<double> grad(d);
  arma::Mat<double> H(d, d);
  const auto derivatives = [&](const arma::Col<double>& x) {
    const double f0 = log_post(x);
    for (arma::uword a = 0; a < d; ++a) {
      arma::Col<double> xp = x, xm = x;
      xp[a] += h;
      xm[a] -= h;
      const double fp = log_post(xp), fm = log_post(xm);
      grad[a] = (fp - fm) / (2 * h);
      H(a, a) = (fp - 2 * f0 + fm) / (h * h);
      for (arma::uword b = 0; b < a; ++b) {
        arma::Col<double> pp = x, pm = x, mp = x, mm = x;
        pp[a] += h, pp[b] += h;
        pm[a] += h, pm[b] -= h;
        mp[a] -= h, mp[b] += h;
        mm[a] -= h, mm[b] -= h;
        H(a, b) = H(b, a) =
            (log_post(pp) - log_post(pm) - log_post(mp) + log_post(mm)) / (4 * h * h);
      }
    }
  };
  arma::Col<double> x = std::move(start);
  for (int it = 0; it < 50; ++it) {
    derivatives(x);
    arma::Col<double> step = -arma::solve(H, grad);
    double f = log_post(x);
    double scale = 1.0;
    while (scale > 1e-6 && !(log_post(x + scale * step) >= f)) scale /= 2;
    x += scale * step;
    if (arma::norm(scale * step) < 1e-10) break;
  }
  derivatives(x);
  const arma::Mat<double> L = arma::chol(arma::inv_sympd(arma::Mat<double>(-H)), "lower");
  const double f_mode = log_post(x);

  const hermite_rule rule = gauss_hermite(nodes);
  arma::uword total = 1;
  for (arma::uword a = 0; a < d; ++a) total *= nodes;
  double mass = 0.0;
  arma::Col<double> s1, s2;
  arma::Col<double> t(d);
  for (arma::uword point = 0; point < total; ++point) {
    double w = 1.0;
    arma::uword rest = point;
    for (arma::uword a = 0; a < d; ++a) {
      const arma::uword k = rest % nodes;
      rest /= nodes;
      t[a] = rule.nodes[k];
      w *= rule.weights[k];
    }
    const arma::Col<double> theta = x + std::sqrt(2.0) * L * t;
    // The rule's weight e^(-|t|^2) is divided out of the posterior.
    const double weight = w * std::exp(log_post(theta) - f_mode + arma::dot(t, t));
    const arma::Col<double> v = g(theta);
    if (s1.is_empty()) {
      s1.zeros(v.n_elem);
      s2.zeros(v.n_elem);
    }
    mass += weight;
    s1 += weight * v;
    s2 += weight * (v % v);
  }
  posterior_moments out;
  out.mean = s1 / mass;
  out.sd = arma::sqrt(s2 / mass - out.mean % out.mean);
  return out;
}

}  // namespace test
}  // namespace velto

#endif
