#ifndef VELTO_TESTS_SEM_MODELS_PHANTOM_SHARE_FIXTURES_HPP
#define VELTO_TESTS_SEM_MODELS_PHANTOM_SHARE_FIXTURES_HPP

// The reference posterior of a residual variance under a phantom share given
// P, and the check of a chain's mean and SD against reference moments.

#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <string>

#include "core/batch_means.hpp"

namespace velto {
namespace sem_test {

/// y = mu + a sigma P + e, e ~ N(0, sigma^2 (1 - c)), a = sqrt(c), with row
/// weights w. Under flat priors on mu and sigma^2 the weighted steps keep
///   v^(-n/2) exp(-sum_i w_i (y_i - mu - a sqrt(v) P_i)^2 / (2 v (1 - c)))
/// of (mu, v = sigma^2), the rows counted once in the degrees of freedom;
/// with mu integrated out v^(-(n-1)/2) exp(-S_w(v) / (2 v (1 - c))), S_w(v)
/// the weighted sum of squares of y - a sqrt(v) P about its weighted mean.
/// The mean and SD of v by quadrature on [0.5, 5].
inline void share_posterior(const arma::Col<double>& y, const arma::Col<double>& p,
                            const arma::Col<double>& w, const double& c, double& mean,
                            double& sd) {
  const double n = static_cast<double>(y.n_elem);
  const arma::Col<double> yc = y - arma::dot(w, y) / arma::accu(w);
  const arma::Col<double> pc = p - arma::dot(w, p) / arma::accu(w);
  const double syy = arma::dot(w, yc % yc), syp = arma::dot(w, yc % pc),
               spp = arma::dot(w, pc % pc);
  const arma::Col<double> v = arma::linspace(0.5, 5.0, 45001);
  arma::Col<double> lp(v.n_elem);
  for (arma::uword g = 0; g < v.n_elem; ++g) {
    const double a = std::sqrt(c * v[g]);
    const double ss = syy - 2.0 * a * syp + a * a * spp;
    lp[g] = -0.5 * (n - 1.0) * std::log(v[g]) - ss / (2.0 * v[g] * (1.0 - c));
  }
  const arma::Col<double> e = arma::exp(lp - lp.max());
  const arma::Col<double> wt = e / arma::accu(e);
  mean = arma::dot(wt, v);
  sd = std::sqrt(arma::dot(wt, arma::square(v - mean)));
}

/// sigma^2 after each of `draws` sweeps of model `m` over `data`, once 200
/// sweeps are discarded.
template <class Model>
arma::Col<double> variance_chain(Model& m, arma::Mat<double>& data, const int& draws = 8000) {
  for (int t = 0; t < 200; ++t) m.draw(data);
  arma::Col<double> chain(draws);
  for (int t = 0; t < draws; ++t) {
    m.draw(data);
    chain[t] = m.resid_var;
  }
  return chain;
}

/// A chain's mean and SD against reference moments, each within four Monte
/// Carlo standard errors by batch means.
inline void expect_moments(const arma::Col<double>& chain, const double& mean, const double& sd,
                           const std::string& what) {
  const double m = arma::mean(chain);
  const double s = arma::stddev(chain);
  const arma::Col<double> dev2 = arma::square(chain - m);
  EXPECT_NEAR(m, mean, 4.0 * test::batch_se(chain)) << what << " mean";
  EXPECT_NEAR(s, sd, 4.0 * test::batch_se(dev2) / (2.0 * s)) << what << " SD";
}

}  // namespace sem_test
}  // namespace velto

#endif
