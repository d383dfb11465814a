// The logistic sweep against posteriors computed by quadrature: coefficients
// of a one-level model (all drawn, or one held), and the coefficients and
// random-intercept variance of a two-level model with every cluster's effect
// integrated out.
#include <gtest/gtest.h>

#include <armadillo>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "core/batch_means.hpp"
#include "sem/models/core/quadrature.hpp"
#include "sem/models/core/sweep_checks.hpp"
#include "sem/models/logit/logistic_fixtures.hpp"

namespace velto {
namespace {

using sem_test::normal_setup;
using sem_test::normal_world;
using test::expect_moments;
using test::softplus;

// beta ~ N(0, 5 I), y_i ~ Bernoulli(logistic(x_i' beta)); the held case
// keeps x1's coefficient at 1 and integrates over the other two.
TEST(LogisticSweep, CoefficientsMatchQuadratureOfTheBernoulliPosterior) {
  struct row {
    const char* what;
    unsigned n;
    bool hold_x1;
  };
  const std::vector<row> rows = {
      {"200 rows", 200, false},
      {"12 rows: the prior shapes the posterior", 12, false},
      {"200 rows, x1 held at 1", 200, true},
  };
  const arma::Col<double> truth{-0.5, 1.0, -0.7};
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    normal_world w({}, r.n, 31);
    sem_test::binary_outcome(w, truth);
    auto model = sem_test::make_logistic(w);
    model->addStarts(arma::Col<double>{1.0, 0.0, 1.0, 0.0});
    const std::vector<arma::uword> free = r.hold_x1 ? std::vector<arma::uword>{0, 2}
                                                    : std::vector<arma::uword>{0, 1, 2};
    if (r.hold_x1) {
      model->addIndicator(sem::estimator::index_column{0, 2},
                          sem::estimator::indicator_coefficients);
    }

    const arma::Col<double> y = w.data.col(1);
    const arma::Mat<double> X = w.data.cols(arma::uvec{0, 2, 3});
    const auto coefficients = [&](const arma::Col<double>& theta) {
      arma::Col<double> b{0.0, 1.0, 0.0};
      for (std::size_t k = 0; k < free.size(); ++k) b[free[k]] = theta[k];
      return b;
    };
    const auto log_post = [&](const arma::Col<double>& theta) {
      const arma::Col<double> eta = X * coefficients(theta);
      double f = -arma::dot(theta, theta) / (2.0 * sem::Logistic::priBeta);
      for (arma::uword i = 0; i < eta.n_elem; ++i) f += y[i] * eta[i] - softplus(eta[i]);
      return f;
    };
    const test::posterior_moments ref = test::gauss_hermite_moments(
        log_post, [](const arma::Col<double>& theta) { return theta; },
        arma::zeros(free.size()), 16);

    const arma::uword burn = 300, kept = 8000;
    arma::Mat<double> draws(kept, 3);
    for (arma::uword t = 0; t < burn + kept; ++t) {
      model->draw(w.data);
      if (t >= burn) draws.row(t - burn) = model->beta.t();
    }
    if (r.hold_x1) {
      EXPECT_TRUE(arma::all(draws.col(1) == 1.0));
    }
    for (std::size_t k = 0; k < free.size(); ++k)
      expect_moments(draws.col(free[k]), ref.mean[k], ref.sd[k], "coefficient");
  }
}

// logit P(y_ij = 1) = b0 + b1 x1_ij + u_j, u_j ~ N(0, tau2), 30 clusters of
// 10; beta ~ N(0, 5 I) and the covariance prior of kind 1, whose density of
// the precision is proportional to e^(-precision / 2). The random effects are
// drawn directly, or, when a data column carries them for other models, by
// the Metropolis step against the likelihood of the models that read them
// (here the model's own).
TEST(LogisticSweep, RandomInterceptModelMatchesQuadratureWithTheEffectsIntegratedOut) {
  normal_world w({10}, 30, 47);
  sem_test::binary_outcome(w, arma::Col<double>{-0.3, 0.8}, 1.0);
  normal_setup s;
  s.predictors = {0, 2};
  s.levels = {{0}};
  s.priors = {2, 1};

  const arma::Col<double> y = w.data.col(1);
  const arma::Col<arma::uword>& cluster = w.tables.row_cluster[1];
  const test::posterior_moments ref = test::random_intercept_reference(
      w.data.col(2), cluster, sem::Logistic::priBeta,
      [&](const arma::uword& i, const double& eta) { return y[i] * eta - softplus(eta); });

  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "Metropolis step" : "direct draws");
    auto model = sem_test::make_logistic(w, s);
    // Column 4 carries the effects; the model reads them from there.
    if (named) test::name_random_effects(*model, w.data, cluster, {4});
    const arma::Mat<double> draws = test::random_intercept_chain(*model, w.data, 500, 20000, named);
    if (named) {
      EXPECT_EQ(model->level_tunes[0].total % 30, 0u);
      test::expect_named_effects_current(*model, w.data, cluster, {4});
    }
    expect_moments(draws.col(0), ref.mean[0], ref.sd[0], "b0");
    expect_moments(draws.col(1), ref.mean[1], ref.sd[1], "b1");
    expect_moments(draws.col(2), ref.mean[2], ref.sd[2], "tau2");
  }
}

// An offset enters the linear predictor of the weights' draw, and comes back
// multiplied by sqrt(omega): with the coefficients held at 0 and offset 3 the
// weights are PG(1, 3) draws, of mean tanh(1.5) / 6.
TEST(LogisticSweep, AnOffsetEntersTheWeightsAndIsScaledByThem) {
  normal_world w({}, 400, 12);
  sem_test::binary_outcome(w, arma::Col<double>{0.0});
  normal_setup s;
  s.predictors = {0};
  auto model = sem_test::make_logistic(w, s);
  model->addIndicator(sem::estimator::index_column(), sem::estimator::indicator_coefficients);
  arma::Col<double> offset(400, arma::fill::value(3.0));
  model->draw(w.data, &offset);
  EXPECT_EQ(model->beta[0], 0.0);
  EXPECT_TRUE(arma::approx_equal(offset, 3.0 * arma::sqrt(model->pg_omega), "absdiff", 1e-14));
  const double mean = std::tanh(1.5) / 6.0;
  const double variance = (std::sinh(3.0) - 3.0) / (4.0 * 27.0 * std::pow(std::cosh(1.5), 2));
  EXPECT_NEAR(arma::mean(model->pg_omega), mean, 4.0 * std::sqrt(variance / 400.0));
}

// With free coefficients the offset must leave the working response: the
// posterior of beta under eta = X beta + o, o_i = 1.5 x2_i, by quadrature.
TEST(LogisticSweep, CoefficientsWithAnOffsetMatchQuadrature) {
  normal_world w({}, 200, 53);
  const arma::Col<double> o = 1.5 * w.data.col(3);
  sem_test::binary_outcome(w, arma::Col<double>{-0.4, 0.9, 1.5});
  normal_setup s;
  s.predictors = {0, 2};
  auto model = sem_test::make_logistic(w, s);

  const arma::Col<double> y = w.data.col(1);
  const arma::Mat<double> X = w.data.cols(arma::uvec{0, 2});
  const auto log_post = [&](const arma::Col<double>& theta) {
    const arma::Col<double> eta = X * theta + o;
    double f = -arma::dot(theta, theta) / (2.0 * sem::Logistic::priBeta);
    for (arma::uword i = 0; i < eta.n_elem; ++i) f += y[i] * eta[i] - softplus(eta[i]);
    return f;
  };
  const test::posterior_moments ref = test::gauss_hermite_moments(
      log_post, [](const arma::Col<double>& theta) { return theta; }, arma::zeros(2), 16);

  const arma::uword burn = 300, kept = 8000;
  arma::Mat<double> draws(kept, 2);
  arma::Col<double> offset(o.n_elem);
  for (arma::uword t = 0; t < burn + kept; ++t) {
    offset = o;  // the sweep scales it in place
    model->draw(w.data, &offset);
    if (t >= burn) draws.row(t - burn) = model->beta.t();
  }
  expect_moments(draws.col(0), ref.mean[0], ref.sd[0], "b0");
  expect_moments(draws.col(1), ref.mean[1], ref.sd[1], "b1");
}

// A random intercept and slope (two effects per cluster): the direct draws
// from the weighted conditional and the Metropolis step against the model's
// own Bernoulli likelihood are separate code; both must give one posterior
// (means within 4 combined batch-means standard errors).
TEST(LogisticSweep, RandomSlopesAgreeBetweenTheDirectAndTheMetropolisStep) {
  normal_world w({10}, 30, 61);
  const arma::Col<arma::uword>& cluster = w.tables.row_cluster[1];
  {
    // logit P(y = 1) = -0.3 + 0.8 x1 + u0 + u1 x1, u0 and u1 of variance 1 and 0.5.
    Random draws(5, 5);
    const arma::Mat<double> u = draws.randn(30, 2);
    for (arma::uword i = 0; i < w.data.n_rows; ++i) {
      const double x = w.data(i, 2);
      const double eta = -0.3 + 0.8 * x + u(cluster[i], 0) + std::sqrt(0.5) * u(cluster[i], 1) * x;
      w.data(i, 1) = draws.runif() < sem::logistic_probability(eta) ? 1.0 : 0.0;
    }
  }
  normal_setup s;
  s.predictors = {0, 2};
  s.levels = {{0, 2}};
  s.priors = {2, 1};

  std::vector<arma::Mat<double>> chains;
  for (const bool named : {false, true}) {
    auto model = sem_test::make_logistic(w, s);
    // Columns 3 and 4 carry the effects; the model reads them from there.
    if (named) test::name_random_effects(*model, w.data, cluster, {3, 4});
    const arma::uword burn = 1000, kept = 20000;
    arma::Mat<double> draws(kept, 5);
    for (arma::uword t = 0; t < burn + kept; ++t) {
      model->draw(w.data);
      if (t >= burn) {
        const arma::Mat<double>& S = model->level_covariances[0];
        draws.row(t - burn) = arma::Row<double>{model->beta[0], model->beta[1], S(0, 0), S(1, 0),
                                                S(1, 1)};
      }
      if (named && t < burn && (t + 1) % 100 == 0) model->tune();
    }
    if (named) test::expect_named_effects_current(*model, w.data, cluster, {3, 4});
    chains.push_back(draws);
  }
  const char* names[] = {"b0", "b1", "var u0", "cov u0 u1", "var u1"};
  for (arma::uword k = 0; k < 5; ++k) {
    const arma::Col<double> a = chains[0].col(k), b = chains[1].col(k);
    const double se = std::hypot(test::batch_se(a), test::batch_se(b));
    EXPECT_NEAR(arma::mean(a), arma::mean(b), 4.0 * se) << names[k];
  }
}

}  // namespace
}  // namespace velto
