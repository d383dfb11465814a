// Imputation of missing binary outcomes: Bernoulli draws from the model's
// probabilities, the independence Metropolis step against a dependant model,
// and a level-2 outcome written to every row of its cluster.
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <vector>

#include "core/batch_means.hpp"
#include "sem/framework/likelihood.hpp"
#include "sem/models/logit/logistic_fixtures.hpp"

namespace velto {
namespace {

using sem_test::normal_setup;
using sem_test::normal_world;

/// Every coefficient held at `beta` (through starting values), so the
/// probabilities of the missing units are known.
void hold_coefficients(sem::Logistic& model, const arma::Col<double>& beta) {
  arma::Col<double> starts(beta.n_elem + 1);
  starts[0] = 1.0;
  starts.tail(beta.n_elem) = beta;
  model.addStarts(starts);
  model.addIndicator(sem::estimator::index_column(), sem::estimator::indicator_coefficients);
}

// Without models that use y the missing values are Bernoulli(p_i) draws,
// independent from sweep to sweep.
TEST(LogisticImpute, WithoutDependantsMissingValuesAreBernoulliDraws) {
  normal_world w({}, 40, 5);
  sem_test::binary_outcome(w, arma::Col<double>{0.2, 1.0, -0.5});
  normal_setup s;
  s.missing = {3, 17, 28};
  for (const arma::uword u : s.missing) w.data(u, 1) = 0.0;
  auto model = sem_test::make_logistic(w, s);
  const arma::Col<double> beta{0.2, 1.0, -0.5};
  hold_coefficients(*model, beta);

  const arma::uword sweeps = 6000;
  arma::Col<double> ones(3, arma::fill::zeros);
  for (arma::uword t = 0; t < sweeps; ++t) {
    model->draw(w.data);
    for (arma::uword k = 0; k < 3; ++k) ones[k] += w.data(s.missing[k], 1);
  }
  for (arma::uword k = 0; k < 3; ++k) {
    const arma::uword u = s.missing[k];
    const double p = sem::logistic_probability(beta[0] + beta[1] * w.data(u, 2) +
                                               beta[2] * w.data(u, 3));
    EXPECT_NEAR(ones[k] / sweeps, p, 4.0 * std::sqrt(p * (1 - p) / sweeps)) << "unit " << u;
  }
  EXPECT_EQ(model->impute_tune.total, 0u);  // no Metropolis step ran
}

// y's model and a dependant y2 ~ N(g y, 1) (y2 in column 4) form the data
// likelihood; P(y = 1 | y2) = p phi(y2 - g) / (p phi(y2 - g) + (1 - p) phi(y2)).
// The proposal probability never moves, and the tries grow by the missing
// count every sweep.
TEST(LogisticImpute, WithADependantTheMetropolisStepTargetsTheJointLaw) {
  normal_world w({}, 40, 6);
  sem_test::binary_outcome(w, arma::Col<double>{0.2, 1.0, -0.5});
  normal_setup s;
  s.missing = {3, 17, 28};
  for (const arma::uword u : s.missing) w.data(u, 1) = 1.0;
  const double g = 1.5;
  w.data(3, 4) = 1.4;
  w.data(17, 4) = -0.3;
  w.data(28, 4) = 0.6;
  const double step = 0.35;
  auto model = sem_test::make_logistic(w, s, step);
  const arma::Col<double> beta{0.2, 1.0, -0.5};
  hold_coefficients(*model, beta);
  const auto dependant = [g](const arma::Mat<double>& data, const int&) {
    const arma::Col<double> e = data.col(4) - g * data.col(1);
    return arma::Col<double>(-0.5 * arma::square(e) - 0.5 * std::log(2 * arma::datum::pi));
  };
  model->addLL(new sem::estimator::likelihood{model->likelihoodFunc(sem::estimator::likelihood_data),
                                              dependant},
               sem::estimator::likelihood_data);

  const arma::uword sweeps = 12000;
  arma::Mat<double> chain(sweeps, 3);
  for (arma::uword t = 0; t < sweeps; ++t) {
    model->draw(w.data);
    for (arma::uword k = 0; k < 3; ++k) chain(t, k) = w.data(s.missing[k], 1);
    ASSERT_EQ(model->impute_tune.total, 3 * (t + 1));
    model->tune();
    ASSERT_EQ(model->impute_tune.multiplier, step);
  }
  const auto phi = [](const double& z) { return std::exp(-0.5 * z * z); };
  for (arma::uword k = 0; k < 3; ++k) {
    const arma::uword u = s.missing[k];
    const double p = sem::logistic_probability(beta[0] + beta[1] * w.data(u, 2) +
                                               beta[2] * w.data(u, 3));
    const double y2 = w.data(u, 4);
    const double target = p * phi(y2 - g) / (p * phi(y2 - g) + (1 - p) * phi(y2));
    const arma::Col<double> draws = chain.col(k);
    EXPECT_NEAR(arma::mean(draws), target, 4.0 * test::batch_se(draws)) << "unit " << u;
  }
}

// An outcome of the level-2 clusters: every data row of a missing cluster
// carries the cluster's imputed value, and the observed clusters keep theirs.
TEST(LogisticImpute, ALevel2OutcomeReachesEveryRowOfItsCluster) {
  normal_world w({4}, 12, 8);
  const arma::Col<arma::uword>& cluster = w.tables.row_cluster[1];
  for (arma::uword i = 0; i < w.data.n_rows; ++i) w.data(i, 1) = cluster[i] % 2;
  normal_setup s;
  s.own_level = 1;
  s.predictors = {0};
  s.missing = {2, 7};
  auto model = sem_test::make_logistic(w, s);
  const arma::Col<double> observed = w.data.col(1);

  arma::Col<double> ones(2, arma::fill::zeros);
  const unsigned sweeps = 200;
  for (unsigned t = 0; t < sweeps; ++t) {
    model->draw(w.data);
    for (arma::uword i = 0; i < w.data.n_rows; ++i) {
      const arma::uword j = cluster[i];
      if (j == 2 || j == 7) {
        ASSERT_EQ(w.data(i, 1), w.data(w.tables.cluster_first_row[1][j], 1)) << "row " << i;
      } else {
        ASSERT_EQ(w.data(i, 1), observed[i]) << "row " << i;
      }
    }
    ones[0] += w.data(w.tables.cluster_first_row[1][2], 1);
    ones[1] += w.data(w.tables.cluster_first_row[1][7], 1);
  }
  // Both values occur: the clusters are imputed, not left as they were.
  EXPECT_GT(ones[0], 0.0);
  EXPECT_LT(ones[0], sweeps);
  EXPECT_GT(ones[1], 0.0);
  EXPECT_LT(ones[1], sweeps);
}

}  // namespace
}  // namespace velto
