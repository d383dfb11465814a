// The factor draw of the multivariate factor regression with B and sigma
// held: under a likelihood N(y_i; f_i, I) of each row's indicators, the drawn
// factors against the closed-form posterior of a normal prior and a normal
// likelihood, by Metropolis; above the data rows every row of a unit carries
// one value. Fixed seeds; four Monte Carlo standard errors (batch means).
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <memory>
#include <vector>

#include "core/densities.hpp"
#include "sem/framework/cluster_fixtures.hpp"
#include "sem/models/block/multi_factor.hpp"
#include "sem/models/block/multi_regression_fixtures.hpp"

namespace velto {
namespace {

using sem::MultiFactor;
using sem_test::batch_se;
using sem_test::FakeEstimator;
using index_column = sem::estimator::index_column;

constexpr arma::uword p = 2;
const arma::Mat<double> B = {{0.5, -1.0}, {1.0, 0.4}, {-0.6, 0.3}};
const arma::Mat<double> Sigma = {{1.0, 0.6}, {0.6, 1.5}};

/// Columns 0, 1 the factors, 2 the intercept, 3 and 4 predictors, 5 and 6
/// the indicators of the factors.
arma::Mat<double> factor_data(arma::uword n, int seed) {
  Random rng(seed, 3);
  arma::Mat<double> data(n, 7);
  data.col(2).ones();
  data.cols(3, 4) = rng.randn(static_cast<int>(n), 2);
  data.cols(5, 6) = rng.randn(static_cast<int>(n), 2) * 1.5;
  data.cols(0, 1).zeros();
  return data;
}

/// The indicators' log density N(y_ik; f_ik, 1), summed over k, per unit.
sem::estimator::likelihood_function indicators(const sem::estimator::cluster* units) {
  return [units](const arma::Mat<double>& data, const int&) {
    arma::Col<double> ll = logNormPDF(arma::Col<double>(data.col(5) - data.col(0)), 1.0) +
                           logNormPDF(arma::Col<double>(data.col(6) - data.col(1)), 1.0);
    if (units == nullptr || units->rows == nullptr || units->rows->is_empty()) return ll;
    return arma::Col<double>(ll.elem(*units->rows));
  };
}

std::unique_ptr<MultiFactor> held_factors(FakeEstimator& owner, const sem::estimator::cluster& view,
                                          unsigned level, int& code) {
  auto model = std::make_unique<MultiFactor>(&owner, std::vector<unsigned>{0, 1},
                                             index_column{2, 3, 4},
                                             std::vector<sem::estimator::compute>{}, 0, level, view,
                                             &code, true, true);
  model->coefficients = B;
  model->sigma = Sigma;
  auto* terms = new sem::estimator::likelihood;
  terms->push_back(model->likelihoodFunc(sem::estimator::likelihood_data));
  terms->push_back(indicators(level == 0 ? nullptr : &model->cluster));
  model->addLL(terms, sem::estimator::likelihood_data);
  return model;
}

TEST(MultiFactor, FactorsFollowTheirPosteriorUnderANormalLikelihood) {
  // f_i ~ N(x_i B, Sigma), y_i | f_i ~ N(f_i, I): f_i | y_i is normal with
  // covariance V = (Sigma^-1 + I)^-1 and mean V (Sigma^-1 x_i B + y_i).
  const arma::uword n = 40;
  arma::Mat<double> data = factor_data(n, 5);
  FakeEstimator owner(61);
  int code = 2;
  const auto model = held_factors(owner, sem_test::rows_view(n), 0, code);
  const arma::Mat<double> Q = arma::inv(Sigma);
  const arma::Mat<double> V = arma::inv(Q + arma::eye(p, p));
  const arma::Mat<double> M = (data.cols(2, 4) * B * Q + data.cols(5, 6)) * V;

  for (int t = 0; t < 300; ++t) model->draw_outcomes(data);
  const std::size_t draws = 20000;
  std::vector<std::vector<double>> z(p), z2(p);
  std::vector<double> cross;
  for (std::size_t t = 0; t < draws; ++t) {
    model->draw_outcomes(data);
    const arma::Mat<double> d = data.cols(0, 1) - M;
    for (arma::uword k = 0; k < p; ++k) {
      const arma::Col<double> u = d.col(k) / std::sqrt(V(k, k));
      z[k].push_back(arma::mean(u));
      z2[k].push_back(arma::mean(arma::square(u)));
    }
    cross.push_back(arma::mean(d.col(0) % d.col(1)));
  }
  for (arma::uword k = 0; k < p; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(arma::mean(arma::Col<double>(z[k])), 0.0, 4 * batch_se(z[k]));
    EXPECT_NEAR(arma::mean(arma::Col<double>(z2[k])), 1.0, 4 * batch_se(z2[k]));
    // Rows are proposed one by one: every row, every draw.
    EXPECT_EQ(model->tuners[k].total, (draws + 300) * n);
    EXPECT_GT(model->tuners[k].accepted, 0u);
    EXPECT_LT(model->tuners[k].accepted, model->tuners[k].total);
    EXPECT_EQ(model->tuners[k].kind, sem::tune_latent_alt);
  }
  EXPECT_NEAR(arma::mean(arma::Col<double>(cross)), V(0, 1), 4 * batch_se(cross));
}

TEST(MultiFactor, AboveTheDataRowsEveryRowOfAUnitCarriesItsValue) {
  // 12 clusters of 4 rows; the factors belong to the clusters.
  const sem_test::level_tables tables(sem_test::balanced_ids({4}, 12));
  const sem::estimator::cluster view = tables.view(0);
  arma::Mat<double> data = factor_data(48, 9);
  FakeEstimator owner(71, 2);
  int code = 2;
  const auto model = held_factors(owner, view, 1, code);
  EXPECT_EQ(model->getMissingPercents(), std::vector<double>(p, 100.0));
  for (int t = 0; t < 20; ++t) {
    model->draw(data);
    for (arma::uword c = 0; c < 12; ++c)
      for (arma::uword k = 0; k < p; ++k) {
        const arma::Col<double> values = data.col(k).rows(4 * c, 4 * c + 3);
        EXPECT_TRUE(arma::all(values == values[0])) << c << "," << k;
      }
  }
  EXPECT_EQ(model->tuners[0].total, 20u * 12u);
  // The unit values differ from unit to unit.
  EXPECT_NE(data(0, 0), data(4, 0));
}

}  // namespace
}  // namespace velto
