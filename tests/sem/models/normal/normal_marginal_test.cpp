/*
 * Checks marginal_logLiklihood, the log likelihood with the random effects integrated out, against
 * values computed independently. Each test builds simulated grouped data, makes a model from a
 * setup, assigns its parameters by hand and compares the result with a closed form, the dense
 * reference or plain normal log densities. The result has one value per cluster of the highest
 * level, or one per row when the data have a single level. A model that belongs to a residual
 * block is expected to return zeros of that same length.
 */
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "sem/models/core/dense_marginal.hpp"
#include "sem/models/core/fake_multi.hpp"
#include "sem/models/normal/normal.hpp"
#include "sem/models/normal/normal_fixtures.hpp"

namespace velto {
namespace {

using sem_test::index_column;
using sem_test::normal_setup;
using sem_test::normal_world;

const double log_2pi = std::log(2.0 * arma::datum::pi);

using sem_test::dense_marginal;
using sem_test::expect_relative;

TEST(NormalMarginal, RandomInterceptClustersHaveTheCompoundSymmetricDensity) {
  normal_world w({6}, 8);
  normal_setup s;
  s.levels = {{0}};
  const auto m = w.make(s);
  m->beta = {0.4, -0.6, 1.2};
  m->resid_var = 0.7;
  m->level_covariances[0] = arma::Mat<double>{1.9};

  // Written out: V = s2 I + t2 J has |V| = s2^(n-1) (s2 + n t2) and
  // V^-1 = (I - t2 / (s2 + n t2) J) / s2.
  const double s2 = 0.7, t2 = 1.9, n = 6.0;
  // Column 1 is the outcome, and columns 0, 2 and 3 carry beta. Only the fixed part is subtracted,
  // because the random intercept enters through t2 in V.
  const arma::Col<double> e = w.data.col(1) - w.data.cols(arma::uvec{0, 2, 3}) * m->beta;
  arma::Col<double> want(8);
  for (arma::uword c = 0; c < 8; ++c) {
    const arma::Col<double> ec = e.subvec(6 * c, 6 * c + 5);
    const double sum = arma::accu(ec);
    // Since e'Je is the squared sum of e, V never has to be formed; here s2 + n t2 is 0.7 + 6 *
    // 1.9 = 12.1.
    const double quadratic = (arma::dot(ec, ec) - t2 / (s2 + n * t2) * sum * sum) / s2;
    want[c] = -0.5 * (n * log_2pi + (n - 1.0) * std::log(s2) + std::log(s2 + n * t2) + quadratic);
  }
  expect_relative(m->marginal_logLiklihood(w.data), want);
}

TEST(NormalMarginal, RandomSlopesAndOwnPhantomsMatchTheDenseForm) {
  normal_world w({7}, 5);
  normal_setup s;
  s.levels = {{0, 2}};
  s.phantoms = {{4}, {}};
  const auto m = w.make(s);
  m->beta = {0.1, 0.8, -0.4};
  m->resid_var = 1.3;
  m->phantom_loadings = {0.6};
  // The own-level phantom enters the mean with loading 0.6, so its square, 0.36, leaves the
  // residual variance and 0.94 remains.
  m->unique_var = 1.3 - 0.36;
  m->level_covariances[0] = arma::Mat<double>{{1.2, -0.35}, {-0.35, 0.6}};
  expect_relative(m->marginal_logLiklihood(w.data), dense_marginal(*m, w.data));
}

TEST(NormalMarginal, ThreeLevelsJoinALevelsRowsOnlyWithinItsOwnClusters) {
  // 4 rows per level-2 cluster, 3 level-2 clusters per level-3 cluster, 4
  // level-3 clusters; intercept and slope at level 2, intercept at level 3.
  normal_world w({4, 3}, 4);
  normal_setup s;
  s.levels = {{0, 3}, {0}};
  const auto m = w.make(s);
  m->beta = {-0.2, 0.5, 0.9};
  m->resid_var = 0.45;
  m->level_covariances[0] = arma::Mat<double>{{0.8, 0.2}, {0.2, 0.5}};
  m->level_covariances[1] = arma::Mat<double>{1.6};
  const arma::Col<double> got = m->marginal_logLiklihood(w.data);
  expect_relative(got, dense_marginal(*m, w.data));

  // The form that spans every row of the level-3 cluster differs.
  const arma::uvec idx = arma::regspace<arma::uvec>(0, 11);
  const arma::Col<double> e = w.data.col(1) - w.data.cols(arma::uvec{0, 2, 3}) * m->beta;
  const arma::Mat<double> Z0 = w.data.submat(idx, arma::uvec{0, 3});
  // Z0 * S * Z0.t() also links rows of different level-2 clusters, such as rows 0 and 4, whose
  // level-2 effects are independent. In the correct covariance such a pair shares only the level-3
  // variance 1.6.
  const arma::Mat<double> spanning = 0.45 * arma::eye(12, 12) + Z0 * m->level_covariances[0] * Z0.t() +
                                     1.6 * arma::ones(12, 12);
  const arma::Col<double> e0 = e.subvec(0, 11);
  const double wrong = -0.5 * (12.0 * log_2pi + arma::log_det_sympd(spanning) +
                               arma::as_scalar(e0.t() * arma::solve(spanning, e0)));
  // Shows that these data separate the two forms, so the match with the dense reference above is
  // informative.
  EXPECT_GT(std::abs(got[0] - wrong), 1e-3);
}

TEST(NormalMarginal, AModelAtLevelTwoIntegratesItsUnitsPerLevelThreeCluster) {
  normal_world w({3, 5}, 6);
  normal_setup s;
  // The model's units are now level-2 clusters, which leaves level 3 as the only random-effect
  // level.
  s.own_level = 1;
  s.levels = {{0, 2}};
  const auto m = w.make(s);
  m->beta = {0.3, -0.2, 0.7};
  m->resid_var = 0.9;
  m->level_covariances[0] = arma::Mat<double>{{1.1, 0.3}, {0.3, 0.4}};
  // The 90 data rows reduce to 5 * 6 = 30 units. The dense reference takes these unit rows, while
  // the model is given the full data.
  const arma::Mat<double> units = w.data.rows(*m->clusters.rows);
  ASSERT_EQ(units.n_rows, 30u);
  expect_relative(m->marginal_logLiklihood(w.data), dense_marginal(*m, units));
}

TEST(NormalMarginal, WithoutRandomEffectsGivesTheConditionalValues) {
  // Takes deviations from the mean and a variance, not a standard deviation.
  const auto log_normal = [](const arma::Col<double>& x, const double& v) {
    return arma::Col<double>(-0.5 * (log_2pi + std::log(v)) - 0.5 * arma::square(x) / v);
  };
  {
    // One level: one value per row.
    normal_world w({}, 12);
    const auto m = w.make();
    m->beta = {0.2, 0.3, -0.1};
    m->resid_var = 1.5;
    const arma::Col<double> e = w.data.col(1) - w.data.cols(arma::uvec{0, 2, 3}) * m->beta;
    expect_relative(m->marginal_logLiklihood(w.data), log_normal(e, 1.5));
  }
  {
    // Two levels, no random-effect levels: the rows' values summed per cluster.
    normal_world w({4}, 5);
    const std::vector<unsigned> none;
    const int priors[2] = {2, 2};
    // Calling the constructor directly allows zero random-effect levels on data that still have
    // clusters; the two zeros are the number of such levels and the model's own level.
    const auto m = std::make_shared<sem::Normal>(
        &w.owner, index_column{}, 1, index_column{0, 2, 3},
        std::vector<sem::estimator::compute>{}, std::vector<index_column>{},
        std::vector<std::vector<sem::estimator::compute>>{}, std::vector<index_column>{}, 0, 0,
        w.view(0), priors, true, true, none);
    m->beta = {0.2, 0.3, -0.1};
    m->resid_var = 0.8;
    const arma::Col<double> e = w.data.col(1) - w.data.cols(arma::uvec{0, 2, 3}) * m->beta;
    const arma::Col<double> ll = log_normal(e, 0.8);
    arma::Col<double> want(5);
    // With no shared effect the rows are independent given the predictors, so a cluster's log
    // density is the sum over its 4 rows.
    for (arma::uword c = 0; c < 5; ++c) want[c] = arma::accu(ll.subvec(4 * c, 4 * c + 3));
    expect_relative(m->marginal_logLiklihood(w.data), want);
  }
}

TEST(NormalMarginal, InsideABlockGivesZerosOfTheRightLength) {
  normal_world w({4, 2}, 3);
  normal_setup s;
  s.levels = {{0}, {0}};
  const auto m = w.make(s);
  m->addMulti(std::make_shared<sem_test::FakeMulti>(&w.owner));
  const arma::Col<double> got = m->marginal_logLiklihood(w.data);
  // One zero per level-3 cluster, not per row (24) or per level-2 cluster (6).
  EXPECT_EQ(got.n_elem, 3u);
  EXPECT_TRUE(arma::all(got == 0.0));

  normal_world flat({}, 9);
  const auto single = flat.make();
  single->addMulti(std::make_shared<sem_test::FakeMulti>(&flat.owner));
  EXPECT_EQ(single->marginal_logLiklihood(flat.data).n_elem, 9u);
}

}  // namespace
}  // namespace velto
