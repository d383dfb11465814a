// Imputation of missing categories: draws from the model's probabilities,
// the independence Metropolis step against a dependant model, a rejected
// unit's codes, and a level-2 outcome written to every row of its cluster.
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <vector>

#include "core/batch_means.hpp"
#include "sem/framework/likelihood.hpp"
#include "sem/models/logit/nominal_fixtures.hpp"

namespace velto {
namespace {

using sem_test::index_column;
using sem_test::nominal_parts;
using sem_test::normal_setup;
using sem_test::normal_world;

// eta_1 = 0.5 + x1, eta_2 = -0.2 - 0.8 x1 on predictors {1, x1} (columns 0, 2);
// dummies in columns 1 and 4; column 3 is free for a dependant.
const arma::Mat<double> B{{0.5, 1.0}, {-0.2, -0.8}};

/// The model over `w` with every coefficient held at `B`.
std::shared_ptr<sem::Nominal> held_model(normal_world& w, normal_setup s) {
  s.predictors = {0, 2};
  nominal_parts n;
  n.codes = {5};
  auto model = sem_test::make_nominal(w, s, n);
  model->addIndicator(index_column(), sem::estimator::indicator_coefficients);
  model->sub_models[0]->beta = B.row(0).t();
  model->sub_models[1]->beta = B.row(1).t();
  return model;
}

/// P(category c) of row i under `B`, the reference first.
arma::Col<double> probabilities(const normal_world& w, const arma::uword& i) {
  arma::Col<double> p{1.0, std::exp(B(0, 0) + B(0, 1) * w.data(i, 2)),
                      std::exp(B(1, 0) + B(1, 1) * w.data(i, 2))};
  return p / arma::accu(p);
}

/// The category of row i: 0 the reference, k for dummy k.
arma::uword category(const arma::Mat<double>& data, const arma::uword& i) {
  return data(i, 1) == 1.0 ? 1 : data(i, 4) == 1.0 ? 2 : 0;
}

// Without models that use the outcome the missing categories are
// independent draws from the model's probabilities.
TEST(NominalImpute, WithoutDependantsCategoriesFollowTheModelsProbabilities) {
  normal_world w({}, 40, 21);
  sem_test::nominal_outcome(w, B, index_column{0, 2}, index_column{1, 4});
  normal_setup s;
  s.missing = {3, 17, 28};
  for (const arma::uword u : s.missing) w.data(u, 1) = w.data(u, 4) = 0.0;
  auto model = held_model(w, s);

  const arma::uword sweeps = 6000;
  arma::Mat<double> counts(3, 3, arma::fill::zeros);
  for (arma::uword t = 0; t < sweeps; ++t) {
    model->draw(w.data);
    for (arma::uword m = 0; m < 3; ++m) counts(m, category(w.data, s.missing[m])) += 1;
  }
  for (arma::uword m = 0; m < 3; ++m) {
    const arma::Col<double> p = probabilities(w, s.missing[m]);
    for (arma::uword c = 0; c < 3; ++c)
      EXPECT_NEAR(counts(m, c) / sweeps, p[c], 4.0 * std::sqrt(p[c] * (1 - p[c]) / sweeps))
          << "unit " << s.missing[m] << " category " << c;
  }
  EXPECT_EQ(model->impute_tune.total, 0u);  // no Metropolis step ran
}

// The model's own likelihood and a dependant y2 ~ N(g_c, 1) (y2 in column 3,
// g = (0, 1.5, -1) by category): the stationary law of each missing unit is
// p_c phi(y2 - g_c), normalised. Every sweep tries each missing unit once.
TEST(NominalImpute, WithADependantTheMetropolisStepTargetsTheJointLaw) {
  normal_world w({}, 40, 22);
  sem_test::nominal_outcome(w, B, index_column{0, 2}, index_column{1, 4});
  normal_setup s;
  s.missing = {3, 17, 28};
  for (const arma::uword u : s.missing) w.data(u, 1) = 1.0, w.data(u, 4) = 0.0;
  w.data(3, 3) = 1.2;
  w.data(17, 3) = -0.9;
  w.data(28, 3) = 0.3;
  auto model = held_model(w, s);
  const arma::Col<double> g{0.0, 1.5, -1.0};
  const auto dependant = [g](const arma::Mat<double>& data, const int&) {
    const arma::Col<double> mean = g[1] * data.col(1) + g[2] * data.col(4);
    return arma::Col<double>(-0.5 * arma::square(data.col(3) - mean));
  };
  model->addLL(new sem::estimator::likelihood{model->likelihoodFunc(sem::estimator::likelihood_data),
                                              dependant},
               sem::estimator::likelihood_data);

  const arma::uword sweeps = 12000;
  arma::Mat<double> indicators(sweeps, 9);
  for (arma::uword t = 0; t < sweeps; ++t) {
    model->draw(w.data);
    ASSERT_EQ(model->impute_tune.total, 3 * (t + 1));
    for (arma::uword m = 0; m < 3; ++m) {
      const arma::uword c = category(w.data, s.missing[m]);
      for (arma::uword k = 0; k < 3; ++k) indicators(t, 3 * m + k) = c == k ? 1.0 : 0.0;
    }
  }
  model->tune();
  EXPECT_EQ(model->impute_tune.multiplier, 0.0);  // never tuned
  for (arma::uword m = 0; m < 3; ++m) {
    const arma::uword u = s.missing[m];
    arma::Col<double> target = probabilities(w, u) % arma::exp(-0.5 * arma::square(w.data(u, 3) - g));
    target /= arma::accu(target);
    for (arma::uword k = 0; k < 3; ++k) {
      const arma::Col<double> draws = indicators.col(3 * m + k);
      EXPECT_NEAR(arma::mean(draws), target[k], 4.0 * test::batch_se(draws))
          << "unit " << u << " category " << k;
    }
  }
}

// A dependant that admits only each unit's present category: every other
// proposal is rejected, and the unit keeps exactly its codes while the try
// is counted.
TEST(NominalImpute, ARejectedUnitKeepsItsCodesAndCountsOneTry) {
  normal_world w({}, 20, 23);
  sem_test::nominal_outcome(w, B, index_column{0, 2}, index_column{1, 4});
  normal_setup s;
  s.missing = {4, 9};
  w.data(4, 1) = 0, w.data(4, 4) = 1;  // category 2
  w.data(9, 1) = 0, w.data(9, 4) = 0;  // the reference
  auto model = held_model(w, s);
  const arma::Mat<double> before = w.data;
  const auto only_present = [before](const arma::Mat<double>& data, const int&) {
    arma::Col<double> ll(data.n_rows, arma::fill::zeros);
    for (arma::uword i = 0; i < data.n_rows; ++i)
      if (data(i, 1) != before(i, 1) || data(i, 4) != before(i, 4)) ll[i] = -arma::datum::inf;
    return ll;
  };
  model->addLL(new sem::estimator::likelihood{only_present}, sem::estimator::likelihood_data);
  for (int t = 0; t < 50; ++t) {
    model->draw(w.data);
    ASSERT_EQ(w.data(4, 1), 0.0);
    ASSERT_EQ(w.data(4, 4), 1.0);
    ASSERT_EQ(w.data(9, 1), 0.0);
    ASSERT_EQ(w.data(9, 4), 0.0);
  }
  EXPECT_EQ(model->impute_tune.total, 100u);
  // Only the proposals of the present category pass (props 0.4, 0.3, 0.3).
  EXPECT_GT(model->impute_tune.accepted, 0u);
  EXPECT_LT(model->impute_tune.accepted, 60u);
}

// An outcome of the level-2 clusters, on both imputation paths: every data
// row of a missing cluster carries the cluster's codes, the observed
// clusters keep theirs, and the imputed clusters take more than one category.
TEST(NominalImpute, ALevel2OutcomeGivesEveryRecordOfAUnitTheSameCodes) {
  for (const bool metropolis : {false, true}) {
    SCOPED_TRACE(metropolis ? "Metropolis" : "from the model");
    normal_world w({4}, 12, 24);
    const arma::Col<arma::uword>& cluster = w.tables.row_cluster[1];
    for (arma::uword i = 0; i < w.data.n_rows; ++i) {
      w.data(i, 1) = cluster[i] % 3 == 1 ? 1.0 : 0.0;
      w.data(i, 4) = cluster[i] % 3 == 2 ? 1.0 : 0.0;
    }
    normal_setup s;
    s.own_level = 1;
    s.predictors = {0};
    s.missing = {2, 7};
    auto model = sem_test::make_nominal(w, s);
    if (metropolis)
      model->addLL(new sem::estimator::likelihood{model->likelihoodFunc(sem::estimator::likelihood_data)},
                   sem::estimator::likelihood_data);
    const arma::Mat<double> observed = w.data;
    std::vector<arma::uword> seen(3, 0);
    for (int t = 0; t < 200; ++t) {
      model->draw(w.data);
      for (arma::uword i = 0; i < w.data.n_rows; ++i) {
        const arma::uword j = cluster[i];
        if (j == 2 || j == 7) {
          const arma::uword first = w.tables.cluster_first_row[1][j];
          ASSERT_EQ(w.data(i, 1), w.data(first, 1)) << "row " << i;
          ASSERT_EQ(w.data(i, 4), w.data(first, 4)) << "row " << i;
          ASSERT_LE(w.data(i, 1) + w.data(i, 4), 1.0);
        } else {
          ASSERT_EQ(w.data(i, 1), observed(i, 1)) << "row " << i;
          ASSERT_EQ(w.data(i, 4), observed(i, 4)) << "row " << i;
        }
      }
      ++seen[category(w.data, w.tables.cluster_first_row[1][2])];
    }
    EXPECT_GT(seen[0] + seen[1], 0u);
    EXPECT_GT(seen[1] + seen[2], 0u);
    EXPECT_GT(seen[0] + seen[2], 0u);
  }
}

}  // namespace
}  // namespace velto
