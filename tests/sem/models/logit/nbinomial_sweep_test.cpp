// The count model's sweep against closed forms: the table counts of the
// dispersion step, the conjugate posterior of an intercept at fixed
// dispersion, the dispersion's posterior by quadrature with the coefficients
// held, the missing counts, and every failure the sweep turns into the
// user's message.
#include <gtest/gtest.h>

#include <armadillo>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <boost/math/special_functions/digamma.hpp>
#include <boost/math/special_functions/trigamma.hpp>

#include "core/batch_means.hpp"
#include "core/error.hpp"
#include "model/model_list_test_support.hpp"
#include "sem/models/core/sweep_checks.hpp"
#include "sem/models/logit/nbinomial_fixtures.hpp"

namespace velto {
namespace {

using model_test::thrown;
using sem_test::normal_setup;
using sem_test::normal_world;
using test::expect_moments;

/// A model on the intercept alone.
normal_setup intercept_only() {
  normal_setup s;
  s.predictors = {0};
  return s;
}

TEST(NBinomialTables, CountsHaveTheirExpectedSum) {
  Random rng(31, 2);
  EXPECT_EQ(sem::NBinomial::table_count(rng, 0, 0.7), 0.0);
  for (int k = 0; k < 100; ++k) ASSERT_EQ(sem::NBinomial::table_count(rng, 1, 5.0), 1.0);

  const int n = 100000;
  for (const auto& [y, alpha] : {std::pair{5.0, 0.5}, std::pair{20.0, 2.0}, std::pair{3.0, 0.1}}) {
    double mean = 0, var = 0;
    for (double j = 0; j < y; ++j) {
      const double p = 1 / (1 + alpha * j);
      mean += p;
      var += p * (1 - p);
    }
    double sum = 0;
    for (int k = 0; k < n; ++k) sum += sem::NBinomial::table_count(rng, y, alpha);
    EXPECT_NEAR(sum / n, mean, 4 * std::sqrt(var / n)) << "y " << y << " alpha " << alpha;
  }
}

// Intercept only, alpha = 0.5 fixed, flat prior: p ~ Beta(n/alpha, sum y),
// so psi = log((1 - p)/p) has mean digamma(sum y) - digamma(n/alpha) and
// variance trigamma(sum y) + trigamma(n/alpha).
TEST(NBinomialSweep, InterceptMatchesTheConjugatePosterior) {
  normal_world w({}, 60, 12);
  sem_test::count_outcome(w, arma::Col<double>{std::log(2.0 * 0.5)}, 0.5);
  normal_setup s = intercept_only();
  const auto m = sem_test::make_nbinomial(w, s, false);
  m->addStarts(arma::Col<double>{0.5, 0.0});
  const double sum_y = arma::accu(w.data.col(1));
  const double a = 60 / 0.5;
  const double mean = boost::math::digamma(sum_y) - boost::math::digamma(a);
  const double var = boost::math::trigamma(sum_y) + boost::math::trigamma(a);

  const arma::uword burn = 200, kept = 20000;
  arma::Col<double> chain(kept), squares(kept);
  for (arma::uword t = 0; t < burn + kept; ++t) {
    m->draw(w.data);
    if (t >= burn) chain[t - burn] = m->beta[0];
  }
  EXPECT_EQ(m->dispersion, 0.5);
  const double sample_mean = arma::mean(chain);
  squares = arma::square(chain - sample_mean);
  EXPECT_NEAR(sample_mean, mean, 4 * test::batch_se(chain));
  EXPECT_NEAR(arma::mean(squares), var, 4 * test::batch_se(squares));
}

// Coefficients held at their values: alpha's posterior is proportional to
// exp(-1/(2 alpha)) prod_i NB(y_i; 1/alpha, p_i), by quadrature on log alpha.
TEST(NBinomialSweep, DispersionMatchesQuadratureWithTheCoefficientsHeld) {
  normal_world w({}, 100, 21);
  const arma::Col<double> beta{0.4, 0.5, -0.3};
  sem_test::count_outcome(w, beta, 0.6);
  const auto m = sem_test::make_nbinomial(w);
  m->addStarts(arma::Col<double>{1.0, beta[0], beta[1], beta[2]});
  m->addIndicator(sem::estimator::index_column(), sem::estimator::indicator_coefficients);

  const arma::Col<double> y = w.data.col(1);
  const arma::Col<double> psi = w.data.cols(arma::uvec{0, 2, 3}) * beta;
  const auto log_post = [&](const double alpha) {
    const double r = 1 / alpha;
    double f = -1 / (2 * alpha);
    for (arma::uword i = 0; i < y.n_elem; ++i) {
      const double log_p = -std::log1p(std::exp(psi[i]));
      const double log_q = psi[i] + log_p;
      f += std::lgamma(y[i] + r) - std::lgamma(r) + r * log_p + y[i] * log_q;
    }
    return f;
  };
  // On t = log alpha the density gains the Jacobian alpha.
  const int nodes = 4000;
  const double lo = std::log(0.05), hi = std::log(5.0), h = (hi - lo) / nodes;
  std::vector<double> logs(nodes + 1);
  double top = -arma::datum::inf;
  for (int k = 0; k <= nodes; ++k) {
    const double t = lo + k * h;
    logs[k] = log_post(std::exp(t)) + t;
    top = std::max(top, logs[k]);
  }
  double mass = 0, first = 0, second = 0;
  for (int k = 0; k <= nodes; ++k) {
    const double alpha = std::exp(lo + k * h);
    const double weight = (k == 0 || k == nodes ? 0.5 : 1.0) * std::exp(logs[k] - top);
    mass += weight;
    first += weight * alpha;
    second += weight * alpha * alpha;
  }
  const double mean = first / mass;
  const double sd = std::sqrt(second / mass - mean * mean);

  const arma::uword burn = 200, kept = 10000;
  arma::Col<double> chain(kept);
  for (arma::uword t = 0; t < burn + kept; ++t) {
    m->draw(w.data);
    if (t >= burn) chain[t - burn] = m->dispersion;
  }
  EXPECT_TRUE(arma::approx_equal(m->beta, beta, "absdiff", 0));
  expect_moments(chain, mean, sd, "dispersion");
}

// psi_ij = b0 + b1 x1_ij + u_j, u_j ~ N(0, tau2), 30 clusters of 10, alpha =
// 0.5 fixed; flat on beta and the covariance prior of kind 1 (density of the
// precision proportional to e^(-precision / 2)). Each cluster's effect is
// integrated out by quadrature. The effects are drawn directly, or by the
// Metropolis step when a data column carries them for other models (here
// the model's own likelihood).
TEST(NBinomialSweep, RandomInterceptModelMatchesQuadratureWithTheEffectsIntegratedOut) {
  normal_world w({10}, 30, 58);
  const arma::Col<arma::uword>& cluster = w.tables.row_cluster[1];
  Random g(61, 3);
  const arma::Col<double> u = std::sqrt(0.5) * arma::Col<double>(g.randn(30, 1));
  arma::vec p(w.data.n_rows);
  for (arma::uword i = 0; i < w.data.n_rows; ++i)
    p[i] = 1 / (1 + std::exp(0.2 + 0.5 * w.data(i, 2) + u[cluster[i]]));
  w.data.col(1) = g.rnbin(2.0, p);
  normal_setup s;
  s.predictors = {0, 2};
  s.levels = {{0}};
  s.priors = {2, 1};

  const arma::Col<double> y = w.data.col(1);
  const double r = 2.0;  // 1 / alpha
  // Without the gamma-function terms, which do not depend on the parameters.
  const test::posterior_moments ref = test::random_intercept_reference(
      w.data.col(2), cluster, arma::datum::inf, [&](const arma::uword& i, const double& psi) {
        return y[i] * psi - (r + y[i]) * test::softplus(psi);
      });

  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "Metropolis step" : "direct draws");
    const auto model = sem_test::make_nbinomial(w, s, false);
    model->addStarts(arma::Col<double>{1.0, 0.5, 0.0, 0.0});
    if (named) test::name_random_effects(*model, w.data, cluster, {4});
    const arma::Mat<double> draws = test::random_intercept_chain(*model, w.data, 500, 8000, named);
    if (named) test::expect_named_effects_current(*model, w.data, cluster, {4});
    expect_moments(draws.col(0), ref.mean[0], ref.sd[0], "b0");
    expect_moments(draws.col(1), ref.mean[1], ref.sd[1], "b1");
    expect_moments(draws.col(2), ref.mean[2], ref.sd[2], "tau2");
  }
}

// Missing counts are drawn from NB(1/alpha, p), never from the weights:
// at held coefficients and fixed alpha their mean is r e^psi.
TEST(NBinomialSweep, MissingCountsFollowTheNegativeBinomial) {
  normal_world w({}, 400, 5);
  normal_setup s = intercept_only();
  sem_test::count_outcome(w, arma::Col<double>{std::log(3.0 * 0.4)}, 0.4);
  s.missing = arma::regspace<sem::estimator::index_column>(0, 2, 399);
  for (const auto i : s.missing) w.data(i, 1) = arma::datum::nan;
  const auto m = sem_test::make_nbinomial(w, s, false);
  m->addStarts(arma::Col<double>{0.4, std::log(3.0 * 0.4)});
  m->addIndicator(sem::estimator::index_column(), sem::estimator::indicator_coefficients);
  for (const auto i : s.missing) w.data(i, 1) = 0;
  double sum = 0, squares = 0;
  const int sweeps = 200;
  for (int t = 0; t < sweeps; ++t) {
    m->draw(w.data);
    for (const auto i : s.missing) {
      ASSERT_EQ(w.data(i, 1), std::floor(w.data(i, 1)));
      sum += w.data(i, 1);
      squares += w.data(i, 1) * w.data(i, 1);
    }
  }
  const double n = sweeps * 200.0;
  // Mean 3, variance 3 + 0.4 * 9 = 6.6; draws of one sweep are independent.
  EXPECT_NEAR(sum / n, 3.0, 4 * std::sqrt(6.6 / n));
  EXPECT_NEAR(squares / n - (sum / n) * (sum / n), 6.6, 0.25);
}

// Each failure of the sweep is the user's message, never a NaN or infinite
// dispersion carried on.
TEST(NBinomialSweep, NumericalFailuresGiveTheDispersionMessage) {
  const std::string message = sem::NBinomial::computational_error;
  {
    SCOPED_TRACE("every count 0: no gamma shape");
    normal_world w({}, 20);
    w.data.col(1).zeros();
    const auto m = sem_test::make_nbinomial(w);
    EXPECT_EQ(thrown([&] { m->draw(w.data); }), message);
  }
  {
    SCOPED_TRACE("one count of 1: a single table");
    normal_world w({}, 20);
    w.data.col(1).zeros();
    w.data(3, 1) = 1;
    const auto m = sem_test::make_nbinomial(w);
    EXPECT_EQ(thrown([&] { m->draw(w.data); }), message);
  }
  {
    SCOPED_TRACE("a NaN linear predictor");
    normal_world w({}, 20);
    sem_test::count_outcome(w, arma::Col<double>{0.0, 0.3, 0.3}, 0.5);
    const auto m = sem_test::make_nbinomial(w);
    m->beta = {0.0, 0.3, 0.3};
    w.data(4, 2) = arma::datum::inf;
    w.data(5, 2) = -arma::datum::inf;
    EXPECT_EQ(thrown([&] { m->draw(w.data); }), message);
  }
  {
    SCOPED_TRACE("an imputation mean beyond 2^53 (p near 0)");
    normal_world w({}, 20);
    sem_test::count_outcome(w, arma::Col<double>{0.0}, 0.5);
    normal_setup s = intercept_only();
    s.missing = {2};
    const auto m = sem_test::make_nbinomial(w, s, false);
    m->addStarts(arma::Col<double>{0.5, 40.0});
    m->addIndicator(sem::estimator::index_column(), sem::estimator::indicator_coefficients);
    EXPECT_EQ(thrown([&] { m->draw(w.data); }), message);
  }
  {
    SCOPED_TRACE("psi = 800: log(1 + e^psi) stays finite");
    normal_world w({}, 20);
    sem_test::count_outcome(w, arma::Col<double>{0.0}, 0.5);
    normal_setup s = intercept_only();
    const auto m = sem_test::make_nbinomial(w, s);
    m->addStarts(arma::Col<double>{0.5, 800.0});
    m->addIndicator(sem::estimator::index_column(), sem::estimator::indicator_coefficients);
    m->draw(w.data);
    EXPECT_TRUE(std::isfinite(m->dispersion));
    EXPECT_GT(m->dispersion, 0.0);
  }
}

}  // namespace
}  // namespace velto
