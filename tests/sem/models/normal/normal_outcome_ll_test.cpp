// The conditional likelihood of a normal model's outcome: per unit, per
// cluster, in total, inside a residual block, and as the likelihood functions
// of the phantom correlations.

#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "evaluate/node.hpp"
#include "evaluate/pair.hpp"
#include "sem/models/core/fake_multi.hpp"
#include "sem/models/core/linear_transform.hpp"
#include "sem/models/normal/normal_fixtures.hpp"

namespace velto {
namespace {

using sem_test::index_column;
using sem_test::normal_setup;
using sem_test::normal_world;

const double log_2pi = std::log(2.0 * arma::datum::pi);
const double minus_infinity = -std::numeric_limits<double>::infinity();

double log_normal(const double& x, const double& variance) {
  return -0.5 * (log_2pi + std::log(variance)) - 0.5 * x * x / variance;
}

double log_normal2(const double& x1, const double& x2, const arma::Mat<double>& S) {
  const double det = S(0, 0) * S(1, 1) - S(0, 1) * S(1, 0);
  const double quadratic = (S(1, 1) * x1 * x1 - 2.0 * S(0, 1) * x1 * x2 + S(0, 0) * x2 * x2) / det;
  return -log_2pi - 0.5 * std::log(det) - 0.5 * quadratic;
}

/// Cluster of a data row in `normal_world` data: identifiers count from 1.
arma::uword cluster_of(const normal_world& w, const arma::uword& row, const unsigned& level) {
  return static_cast<arma::uword>(w.data(row, normal_world::id_column + level)) - 1;
}

// y on an intercept and x1 with a random intercept and x1 slope at level 2:
// every row's value is its own normal log density, every cluster's the sum
// over its rows, the total the sum over all rows; a transformation changes y
// and adds no Jacobian.
TEST(NormalOutcomeLikelihood, RowsAndClustersAreSumsOfNormalLogDensities) {
  for (const bool transformed : {false, true}) {
    SCOPED_TRACE(transformed ? "2 y + 1" : "identity");
    normal_world w({4}, 5);
    normal_setup s;
    s.predictors = {0, 2};
    s.levels = {{0, 2}};
    const auto m = w.make(s);
    if (transformed) m->addTransform(sem_test::linear_transform(2.0, 1.0));
    m->beta = {0.4, -0.7};
    m->random_effects[0] = {{0.5, -0.2}, {-1.0, 0.3}, {0.1, 0.9}, {1.2, -0.6}, {-0.4, 0.0}};
    m->resid_var = 0.8;

    const arma::uword n = w.data.n_rows;
    arma::Col<double> expected(n);
    arma::Col<double> sums(5, arma::fill::zeros);
    for (arma::uword i = 0; i < n; ++i) {
      const double y = transformed ? 2.0 * w.data(i, 1) + 1.0 : w.data(i, 1);
      const arma::uword j = cluster_of(w, i, 0);
      const double x1 = w.data(i, 2);
      const double mu = 0.4 - 0.7 * x1 + m->random_effects[0](j, 0) + x1 * m->random_effects[0](j, 1);
      expected[i] = log_normal(y - mu, 0.8);
      sums[j] += expected[i];
    }

    const arma::Col<double> rows = m->logLiklihood(w.data, 0);
    ASSERT_EQ(rows.n_elem, n);
    EXPECT_TRUE(arma::approx_equal(rows, expected, "absdiff", 1e-12));
    const arma::Col<double> clusters = m->logLiklihood(w.data, 1);
    ASSERT_EQ(clusters.n_elem, 5u);
    EXPECT_TRUE(arma::approx_equal(clusters, sums, "absdiff", 1e-12));
    EXPECT_NEAR(m->logLiklihood(w.data), arma::accu(expected), 1e-10);
    EXPECT_NEAR(m->compute_LL_node(123.0, w.data), arma::accu(expected), 1e-10);
  }
}

// A model of level-2 units in three levels: its units are the first rows of
// the level-2 clusters; levels at or below its own give one value per unit,
// level 3 one per level-3 cluster.
TEST(NormalOutcomeLikelihood, LevelTwoModelIsEvaluatedOnItsUnitsRows) {
  normal_world w({2, 2}, 3);  // 12 rows, 6 level-2 units, 3 level-3 clusters
  normal_setup s;
  s.own_level = 1;
  s.predictors = {0, 3};
  s.levels = {{0}};
  const auto m = w.make(s);
  m->beta = {-0.3, 0.9};
  m->random_effects[0] = arma::Mat<double>{0.7, -0.5, 1.1}.t();
  m->resid_var = 1.7;

  arma::Col<double> expected(6);
  arma::Col<double> sums(3, arma::fill::zeros);
  for (arma::uword u = 0; u < 6; ++u) {
    const arma::uword row = 2 * u;  // the unit's first data row
    const arma::uword j = cluster_of(w, row, 1);
    const double mu = -0.3 + 0.9 * w.data(row, 3) + m->random_effects[0](j, 0);
    expected[u] = log_normal(w.data(row, 1) - mu, 1.7);
    sums[j] += expected[u];
  }
  for (const int level : {0, 1}) {
    EXPECT_TRUE(arma::approx_equal(m->logLiklihood(w.data, level), expected, "absdiff", 1e-12))
        << level;
  }
  EXPECT_TRUE(arma::approx_equal(m->logLiklihood(w.data, 2), sums, "absdiff", 1e-12));
  EXPECT_NEAR(m->logLiklihood(w.data), arma::accu(expected), 1e-10);
}

// Inside a residual block the block answers for the joint likelihood: the
// member gives zeros, one per unit or per cluster, and asks the block nothing.
TEST(NormalOutcomeLikelihood, MemberOfAResidualBlockGivesZerosOfTheRightLength) {
  struct Case {
    unsigned own_level;
    int level;
    arma::uword length;
  };
  normal_world w({2, 2}, 3);
  for (const Case c : {Case{0, 0, 12}, Case{0, 1, 6}, Case{0, 2, 3}, Case{1, 1, 6}, Case{1, 2, 3}}) {
    SCOPED_TRACE("own level " + std::to_string(c.own_level) + ", level " + std::to_string(c.level));
    normal_setup s;
    s.own_level = c.own_level;
    const auto m = w.make(s);
    const auto block = std::make_shared<sem_test::FakeMulti>(&w.owner);
    m->addMulti(block);
    const arma::Col<double> ll = m->logLiklihood(w.data, c.level);
    ASSERT_EQ(ll.n_elem, c.length);
    EXPECT_TRUE(arma::all(ll == 0.0));
    EXPECT_TRUE(block->asked.empty());
    EXPECT_EQ(m->logLiklihood(w.data), 0.0);
  }
}

// Two own-level phantom variables (columns 3 and 4) carry the correlations
// with the residual.
TEST(NormalPhantomCorrelation, ResidualLoadingsRemainingVarianceAndLikelihood) {
  normal_world w({4}, 5);
  normal_setup s;
  s.predictors = {0, 2};
  s.levels = {{0}};
  s.phantoms = {{3, 4}, {}};
  const auto m = w.make(s);
  m->beta = {0.2, 0.5};
  m->random_effects[0] = arma::Mat<double>{0.3, -0.4, 0.8, 0.0, -1.1}.t();

  // Too much of the residual explained: nothing left, whatever the value.
  m->resid_var = 1.0;
  m->phantom_corr = {0.6, 0.5};
  EXPECT_EQ(m->compute_LL_correlation(0.5, w.data), minus_infinity);
  EXPECT_NEAR(m->unique_var, -0.1, 1e-12);
  EXPECT_NEAR(m->phantom_loadings[0], std::sqrt(0.6), 1e-15);
  EXPECT_NEAR(m->phantom_loadings[1], std::sqrt(0.5), 1e-15);
  // The refresh call with value 0 refreshes and returns 0.
  m->phantom_corr = {0.3, -0.2};
  m->resid_var = 2.0;
  EXPECT_EQ(m->compute_LL_correlation(0.0, w.data), 0.0);
  EXPECT_NEAR(m->phantom_loadings[0], std::sqrt(0.6), 1e-15);
  EXPECT_NEAR(m->phantom_loadings[1], -std::sqrt(0.4), 1e-15);
  EXPECT_NEAR(m->unique_var, 1.0, 1e-12);

  // An admissible value: the outcome's likelihood with the phantom part in
  // the mean and the remaining variance.
  double expected = 0.0;
  for (arma::uword i = 0; i < w.data.n_rows; ++i) {
    const double mu = 0.2 + 0.5 * w.data(i, 2) + m->random_effects[0](cluster_of(w, i, 0), 0) +
                      std::sqrt(0.6) * w.data(i, 3) - std::sqrt(0.4) * w.data(i, 4);
    expected += log_normal(w.data(i, 1) - mu, 1.0);
  }
  EXPECT_NEAR(m->compute_LL_correlation(0.3, w.data), expected, 1e-9);
}

// One phantom variable (column 4) on the random intercept and x1 slope of
// level 2.
TEST(NormalPhantomCorrelation, RandomEffectLoadingsRemainingCovarianceAndLikelihood) {
  normal_world w({2}, 6);
  normal_setup s;
  s.levels = {{0, 2}};
  s.phantoms = {{}, {4}};
  const auto m = w.make(s);
  m->random_effects[0] = {{0.5, -1.0}, {1.5, 0.2}, {-0.7, 0.9}, {0.0, 0.4}, {2.2, -1.3}, {0.3, 0.3}};
  m->level_covariances[0] = {{2.0, 0.3}, {0.3, 1.0}};
  m->level_phantom_corr[0] = {{0.2, -0.1}};

  EXPECT_EQ(m->compute_LL_correlation_L(0.0, w.data, 1), 0.0);
  const arma::Mat<double> loadings{{std::sqrt(0.4), -std::sqrt(0.1)}};
  const arma::Mat<double> remaining = m->level_covariances[0] - loadings.t() * loadings;
  EXPECT_TRUE(arma::approx_equal(m->level_phantom_loadings[0], loadings, "absdiff", 1e-15));
  EXPECT_TRUE(arma::approx_equal(m->level_covariances_unique[0], remaining, "absdiff", 1e-15));
  EXPECT_TRUE(arma::approx_equal(m->level_precisions_unique[0] * remaining, arma::eye(2, 2),
                                 "absdiff", 1e-12));

  double expected = 0.0;
  for (arma::uword j = 0; j < 6; ++j) {
    const double f = w.data(2 * j, 4);  // the cluster's first row
    expected += log_normal2(m->random_effects[0](j, 0) - f * loadings(0, 0),
                            m->random_effects[0](j, 1) - f * loadings(0, 1), remaining);
  }
  EXPECT_NEAR(m->compute_LL_correlation_L(0.2, w.data, 1), expected, 1e-10);
}

// A proposal that leaves no admissible covariance is rejected (-inf; 0 for
// the refresh call with value 0), never an error, and the precision keeps
// the last admissible value. The second case has a positive diagonal: only a
// factorisation shows it is no covariance.
TEST(NormalPhantomCorrelation, InadmissibleRemainingCovarianceIsRejectedWithoutError) {
  struct Case {
    const char* name;
    std::vector<index_column> levels;
    arma::Mat<double> covariance;
    arma::Mat<double> correlations;
  };
  const std::vector<Case> cases{
      {"correlation 1 on the only random effect", {{0}}, arma::Mat<double>{2.0},
       arma::Mat<double>{1.0}},
      {"diagonal positive, not positive definite", {{0, 2}},
       arma::Mat<double>{{1.0, 0.9}, {0.9, 1.0}}, arma::Mat<double>{{0.5, -0.5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    normal_world w({2}, 6);
    normal_setup s;
    s.levels = c.levels;
    s.phantoms = {{}, {4}};
    const auto m = w.make(s);
    m->level_covariances[0] = c.covariance;
    m->level_phantom_corr[0] = c.correlations;
    const arma::Mat<double> precision_before = m->level_precisions_unique[0];

    double ll = 0.0;
    EXPECT_NO_THROW(ll = m->compute_LL_correlation_L(0.8, w.data, 1));
    EXPECT_EQ(ll, minus_infinity);
    EXPECT_NO_THROW(ll = m->compute_LL_correlation_L(0.0, w.data, 1));
    EXPECT_EQ(ll, 0.0);
    EXPECT_TRUE(arma::approx_equal(m->level_precisions_unique[0], precision_before, "absdiff", 0.0));
  }
}

}  // namespace
}  // namespace velto
