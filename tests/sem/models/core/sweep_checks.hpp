#ifndef VELTO_TESTS_SEM_MODELS_SWEEP_CHECKS_HPP
#define VELTO_TESTS_SEM_MODELS_SWEEP_CHECKS_HPP

// What the sweep tests of the binary, count and missingness models check
// alike: chain moments against a reference, the reference of a
// random-intercept model with every cluster's effect integrated out, and the
// random effects that a data column carries for other models.

#include <gtest/gtest.h>

#include <armadillo>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/batch_means.hpp"
#include "sem/framework/codes.hpp"
#include "sem/framework/compute.hpp"
#include "sem/framework/likelihood.hpp"
#include "sem/models/core/quadrature.hpp"

namespace velto {
namespace test {

/// log(1 + e^eta), finite for every finite eta.
inline double softplus(const double& eta) {
  return std::max(eta, 0.0) + std::log1p(std::exp(-std::fabs(eta)));
}

/// Monte Carlo check of a chain against a posterior mean and standard
/// deviation, each within 4 batch-means standard errors.
inline void expect_moments(const arma::Col<double>& chain, const double& mean, const double& sd,
                           const std::string& what) {
  const double m = arma::mean(chain);
  const double se_mean = batch_se(chain);
  const arma::Col<double> squares = arma::square(chain - m);
  const double s = std::sqrt(arma::mean(squares));
  const double se_sd = batch_se(squares) / (2.0 * s);
  EXPECT_NEAR(m, mean, 4.0 * se_mean) << what << " mean";
  EXPECT_NEAR(s, sd, 4.0 * se_sd) << what << " sd";
}

/// Posterior moments of (b0, b1, tau2) of eta_ij = b0 + b1 x_ij + u_j,
/// u_j ~ N(0, tau2): beta ~ N(0, `beta_variance` I) (infinite: flat), the
/// covariance prior of kind 1 (density of the precision proportional to
/// e^(-precision / 2)), and per data row i the log-likelihood
/// `row_ll(i, eta)`. Each cluster's effect is integrated out by a 40-node
/// Gauss-Hermite rule; the posterior over (b0, b1, log tau2) by a 12-node
/// product rule.
template <class RowLogLikelihood>
posterior_moments random_intercept_reference(const arma::Col<double>& x,
                                             const arma::Col<arma::uword>& cluster,
                                             const double& beta_variance,
                                             const RowLogLikelihood& row_ll) {
  std::vector<std::vector<arma::uword>> rows(cluster.max() + 1);
  for (arma::uword i = 0; i < cluster.n_elem; ++i) rows[cluster[i]].push_back(i);
  const hermite_rule inner = gauss_hermite(40);
  const auto log_post = [&](const arma::Col<double>& theta) {
    const double tau = std::exp(0.5 * theta[2]);
    const double precision = std::exp(-theta[2]);
    double f = -(theta[0] * theta[0] + theta[1] * theta[1]) / (2.0 * beta_variance);
    f += -precision / 2.0 - theta[2];  // the prior of log tau2
    for (const std::vector<arma::uword>& members : rows) {
      double sum = 0.0;
      for (arma::uword k = 0; k < inner.nodes.n_elem; ++k) {
        const double u = std::sqrt(2.0) * tau * inner.nodes[k];
        double ll = 0.0;
        for (const arma::uword i : members) ll += row_ll(i, theta[0] + theta[1] * x[i] + u);
        sum += inner.weights[k] * std::exp(ll);
      }
      f += std::log(sum / std::sqrt(arma::datum::pi));
    }
    return f;
  };
  return gauss_hermite_moments(
      log_post,
      [](const arma::Col<double>& theta) {
        return arma::Col<double>{theta[0], theta[1], std::exp(theta[2])};
      },
      arma::Col<double>{0.0, 0.0, 0.0}, 12);
}

/// The chain of (b0, b1, tau2) of a random-intercept model: `kept` sweeps
/// after `burn`; with `tune`, the proposals tuned every 100 sweeps of the
/// burn-in.
template <class Model>
arma::Mat<double> random_intercept_chain(Model& model, arma::Mat<double>& data,
                                         const arma::uword& burn, const arma::uword& kept,
                                         const bool& tune) {
  arma::Mat<double> draws(kept, 3);
  for (arma::uword t = 0; t < burn + kept; ++t) {
    model.draw(data);
    if (t >= burn) {
      draws(t - burn, 0) = model.beta[0];
      draws(t - burn, 1) = model.beta[1];
      draws(t - burn, 2) = model.level_covariances[0](0, 0);
    }
    if (tune && t < burn && (t + 1) % 100 == 0) model.tune();
  }
  return draws;
}

/// The model's first random-effect level carried by the data `columns`
/// (one per effect) for other models; here the model's own likelihood reads
/// them. The columns take the current effects of every row's cluster.
template <class Model>
void name_random_effects(Model& model, arma::Mat<double>& data,
                         const arma::Col<arma::uword>& cluster,
                         const sem::estimator::index_column& columns) {
  model.addIndicator(columns, sem::estimator::indicator_random);
  model.addLL(new sem::estimator::likelihood{
                  model.likelihoodFunc(sem::estimator::likelihood_data)},
              sem::estimator::likelihood_random);
  for (arma::uword i = 0; i < data.n_rows; ++i)
    for (arma::uword k = 0; k < columns.n_elem; ++k)
      data(i, columns[k]) = model.random_effects[0](cluster[i], k);
}

/// The data columns of `name_random_effects` hold the effects as drawn.
template <class Model>
void expect_named_effects_current(const Model& model, const arma::Mat<double>& data,
                                  const arma::Col<arma::uword>& cluster,
                                  const sem::estimator::index_column& columns) {
  for (arma::uword i = 0; i < data.n_rows; ++i)
    for (arma::uword k = 0; k < columns.n_elem; ++k)
      ASSERT_EQ(data(i, columns[k]), model.random_effects[0](cluster[i], k)) << "row " << i;
}

}  // namespace test
}  // namespace velto

#endif
