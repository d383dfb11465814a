// The multinomial sweep: with two categories it is the binary logistic
// sweep, draw for draw; with three its coefficients follow the multinomial
// posterior computed by quadrature; and linear predictors far beyond the
// range of e^eta leave every offset and draw finite.
#include <gtest/gtest.h>

#include <armadillo>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/batch_means.hpp"
#include "sem/models/logit/logistic_fixtures.hpp"
#include "sem/models/logit/nominal_fixtures.hpp"
#include "sem/models/core/quadrature.hpp"

namespace velto {
namespace {

using sem_test::index_column;
using sem_test::nominal_parts;
using sem_test::normal_setup;
using sem_test::normal_world;

// One dummy column: the offset is log 1 = 0 for every unit, so from one seed
// the sub-model's draws are those of a plain logistic model of the dummy,
// and so are the probabilities and the log-likelihood.
TEST(NominalSweep, TwoCategoriesAreThePlainLogisticModel) {
  struct row {
    const char* what;
    std::vector<unsigned> per_cluster;
    unsigned top;
    std::vector<index_column> levels;
  };
  const std::vector<row> rows = {
      {"one level", {}, 80, {}},
      {"a random intercept", {8}, 10, {{0}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    normal_world a(r.per_cluster, r.top, 5), b(r.per_cluster, r.top, 5);
    const double tau2 = r.levels.empty() ? 0.0 : 0.5;
    sem_test::binary_outcome(a, arma::Col<double>{0.3, 0.9, -0.4}, tau2);
    sem_test::binary_outcome(b, arma::Col<double>{0.3, 0.9, -0.4}, tau2);
    normal_setup s;
    s.levels = r.levels;
    nominal_parts n;
    n.dummies = {1};
    n.values = {0.0, 1.0};
    n.props = {0.5, 0.5};
    auto nominal = sem_test::make_nominal(a, s, n);
    auto plain = sem_test::make_logistic(b, s);
    const sem::Logistic& sub = *nominal->sub_models[0];
    for (int t = 0; t < 25; ++t) {
      nominal->draw(a.data);
      plain->draw(b.data);
      ASSERT_TRUE(arma::approx_equal(sub.beta, plain->beta, "absdiff", 1e-12)) << "sweep " << t;
      ASSERT_TRUE(arma::approx_equal(sub.pg_omega, plain->pg_omega, "absdiff", 1e-12));
      for (std::size_t l = 0; l < plain->level_covariances.size(); ++l)
        ASSERT_TRUE(arma::approx_equal(sub.level_covariances[l], plain->level_covariances[l],
                                       "absdiff", 1e-12));
    }
    EXPECT_TRUE(arma::approx_equal(nominal->predicted(a.data), plain->predicted(b.data),
                                   "absdiff", 1e-12));
    EXPECT_TRUE(arma::approx_equal(nominal->logLiklihood(a.data, 0), plain->logLiklihood(b.data, 0),
                                   "absdiff", 1e-12));
    EXPECT_NEAR(nominal->logLiklihood(a.data), plain->logLiklihood(b.data), 1e-9);
  }
}

/// Monte Carlo check of a chain against a posterior mean and standard
/// deviation, each within 4 batch-means standard errors.
void expect_moments(const arma::Col<double>& chain, const double& mean, const double& sd,
                    const char* what) {
  const double m = arma::mean(chain);
  const arma::Col<double> squares = arma::square(chain - m);
  const double s = std::sqrt(arma::mean(squares));
  EXPECT_NEAR(m, mean, 4.0 * test::batch_se(chain)) << what << " mean";
  EXPECT_NEAR(s, sd, 4.0 * test::batch_se(squares) / (2.0 * s)) << what << " sd";
}

// Three categories, 600 rows, eta_k = b_k0 + b_k1 x1 with every coefficient
// N(0, 5) a priori: the posterior of the four coefficients by a product
// Gauss-Hermite rule, against the chain of the sweep.
TEST(NominalSweep, ThreeCategoriesMatchQuadratureOfTheMultinomialPosterior) {
  normal_world w({}, 600, 61);
  const index_column predictors{0, 2};
  const index_column dummies{1, 4};
  sem_test::nominal_outcome(w, arma::Mat<double>{{0.4, 0.8}, {-0.3, -0.6}}, predictors, dummies);
  normal_setup s;
  s.predictors = predictors;
  auto model = sem_test::make_nominal(w, s);

  const arma::Col<double> x = w.data.col(2);
  const arma::Col<double> d1 = w.data.col(1), d2 = w.data.col(4);
  const auto log_post = [&](const arma::Col<double>& b) {
    double f = -arma::dot(b, b) / (2.0 * sem::Logistic::priBeta);
    for (arma::uword i = 0; i < x.n_elem; ++i) {
      const double e1 = b[0] + b[1] * x[i], e2 = b[2] + b[3] * x[i];
      const double top = std::max({0.0, e1, e2});
      f += d1[i] * e1 + d2[i] * e2 -
           (top + std::log(std::exp(-top) + std::exp(e1 - top) + std::exp(e2 - top)));
    }
    return f;
  };
  const test::posterior_moments ref = test::gauss_hermite_moments(
      log_post, [](const arma::Col<double>& b) { return b; }, arma::zeros(4), 8);

  const arma::uword burn = 300, kept = 6000;
  arma::Mat<double> draws(kept, 4);
  for (arma::uword t = 0; t < burn + kept; ++t) {
    model->draw(w.data);
    if (t < burn) continue;
    draws.row(t - burn) = arma::join_cols(model->sub_models[0]->beta, model->sub_models[1]->beta).t();
  }
  for (arma::uword k = 0; k < 4; ++k) expect_moments(draws.col(k), ref.mean[k], ref.sd[k], "coefficient");
}

// Linear predictors of 800 put e^eta beyond the doubles: the offsets, the
// Polya-Gamma weights and the new coefficients stay finite.
TEST(NominalSweep, HugeLinearPredictorsLeaveTheDrawFinite) {
  normal_world w({}, 40, 3);
  sem_test::nominal_outcome(w, arma::Mat<double>(arma::Col<double>{0.4, -0.3}), index_column{0}, index_column{1, 4});
  normal_setup s;
  s.predictors = {0};
  auto model = sem_test::make_nominal(w, s);
  for (const auto& sub : model->sub_models) sub->beta.fill(800.0);
  model->draw(w.data);
  for (const auto& sub : model->sub_models) {
    EXPECT_TRUE(sub->beta.is_finite()) << sub->beta;
    EXPECT_TRUE(sub->pg_omega.is_finite());
  }
}

}  // namespace
}  // namespace velto
