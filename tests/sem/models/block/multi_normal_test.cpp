// The sampling step of the multivariate normal regression: the posterior of
// complete data under each residual prior against its closed forms, and
// imputed outcomes against their conditional normal given the other
// outcomes, by Metropolis and by the conjugate solver. Fixed seeds;
// tolerances of four Monte Carlo standard errors (batch means).
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <memory>
#include <vector>

#include "sem/framework/autosolver/solver.hpp"
#include "sem/models/block/multi_normal.hpp"
#include "sem/models/block/multi_regression_fixtures.hpp"

namespace velto {
namespace {

using sem::MultiNormal;
using sem_test::batch_se;
using sem_test::OneModelSet;
using sem_test::outcome_columns;
using sem_test::predictor_columns;
using sem_test::regression_data;
using sem_test::rows_view;
using index_column = sem::estimator::index_column;

const arma::Mat<double> true_B = {{1.0, -0.5, 2.0}, {0.5, 0.3, -0.2}, {-0.4, 0.8, 0.1}};
const arma::Mat<double> true_L = {{1.0, 0.0, 0.0}, {0.5, 0.9, 0.0}, {-0.3, 0.4, 0.7}};

struct prior_row {
  int code;
  double d;       ///< prior degrees of freedom
  bool identity;  ///< the identity is the prior scale
};

TEST(MultiNormal, CompleteDataPosteriorOfEachPriorCodeHasItsClosedForms) {
  // Flat prior on B: a posteriori sigma ~ IW(n - k + d, S_ols + S0), whose
  // mean is (S_ols + S0)/(n - k + d - p - 1); B centres on least squares
  // with Cov(vec B) = E[sigma] (x) (X'X)^-1.
  const arma::uword n = 200, p = 3, k = 3;
  const arma::Mat<double> data = regression_data(n, true_B, true_L, 11);
  const arma::Mat<double> X = data.cols(p, p + 2), Y = data.cols(0, p - 1);
  const arma::Mat<double> A = arma::inv(X.t() * X);
  const arma::Mat<double> B_ols = A * X.t() * Y;
  const arma::Mat<double> S_ols = (Y - X * B_ols).t() * (Y - X * B_ols);
  const std::vector<prior_row> rows = {{1, p + 1.0, true}, {2, -(p + 1.0), false}, {3, 0.0, false}};
  const std::size_t draws = 10000;
  for (const prior_row& r : rows) {
    SCOPED_TRACE(r.code);
    OneModelSet owner(300 + r.code);
    int code = r.code;
    MultiNormal model(&owner, std::vector<index_column>(p), outcome_columns(p),
                      predictor_columns(p), {}, 0, 0, rows_view(n), &code, true, true);
    owner.model = &model;
    const arma::Mat<double> S0 = r.identity ? arma::Mat<double>(arma::eye(p, p))
                                            : arma::Mat<double>(p, p, arma::fill::zeros);
    const arma::Mat<double> sigma_mean = (S_ols + S0) / (n - k + r.d - p - 1);
    const arma::Mat<double> cov_B = arma::kron(sigma_mean, A);  // of vec B

    arma::Mat<double> data_copy = data;
    for (int t = 0; t < 100; ++t) model.draw(data_copy);
    std::vector<std::vector<double>> sigma_draws(p * p), beta_draws(k * p);
    for (std::size_t t = 0; t < draws; ++t) {
      model.draw(data_copy);
      for (arma::uword e = 0; e < p * p; ++e) sigma_draws[e].push_back(model.sigma[e]);
      for (arma::uword e = 0; e < k * p; ++e) beta_draws[e].push_back(model.coefficients[e]);
    }
    EXPECT_TRUE(arma::approx_equal(data_copy, data, "absdiff", 0.0));
    for (arma::uword e = 0; e < p * p; ++e) {
      const arma::Col<double> x(sigma_draws[e]);
      EXPECT_NEAR(arma::mean(x), sigma_mean[e], 4 * batch_se(sigma_draws[e])) << "sigma " << e;
    }
    for (arma::uword e = 0; e < k * p; ++e) {
      const arma::Col<double> x(beta_draws[e]);
      EXPECT_NEAR(arma::mean(x), B_ols[e], 4 * batch_se(beta_draws[e])) << "B " << e;
    }
    // Every covariance of vec B, as the mean of products of deviations.
    for (arma::uword a = 0; a < k * p; ++a)
      for (arma::uword b = a; b < k * p; ++b) {
        std::vector<double> products(draws);
        for (std::size_t t = 0; t < draws; ++t)
          products[t] = (beta_draws[a][t] - B_ols[a]) * (beta_draws[b][t] - B_ols[b]);
        const arma::Col<double> x(products);
        EXPECT_NEAR(arma::mean(x), cov_B(a, b), 4 * batch_se(products)) << a << "," << b;
      }
  }
}

/// B and sigma held at the truth; y1 missing in the first m rows, y2 and y3
/// observed. The imputed y1 of row i is N(mu_i1 + s S^-1 (y_io - mu_io), v).
struct held_model {
  static constexpr arma::uword n = 60, p = 3, m = 30;
  arma::Mat<double> data = regression_data(n, true_B, true_L, 23);
  OneModelSet owner;
  int code = 2;
  std::unique_ptr<MultiNormal> model;
  arma::Col<double> mean;
  double sd;

  explicit held_model(int seed) : owner(seed) {
    std::vector<index_column> missing(p);
    missing[0] = arma::regspace<index_column>(0, m - 1);
    model = std::make_unique<MultiNormal>(&owner, missing, outcome_columns(p),
                                          predictor_columns(p), std::vector<sem::estimator::compute>{},
                                          0, 0, rows_view(n), &code, true, true);
    owner.model = model.get();
    model->coefficients = true_B;
    model->sigma = true_L * true_L.t();
    const arma::Mat<double>& S = model->sigma;
    const arma::Mat<double> mu = data.cols(p, p + 2) * true_B;
    const arma::Row<double> w = S.submat(0, 1, 0, 2) * arma::inv(S.submat(1, 1, 2, 2));
    mean = mu.col(0) + (data.cols(1, 2) - mu.cols(1, 2)) * w.t();
    mean = mean.head(m);
    sd = std::sqrt(S(0, 0) - arma::as_scalar(w * S.submat(1, 0, 2, 0)));
    data.col(0).head(m).zeros();
  }

  /// Standardised imputations, averaged over the missing rows per draw, and
  /// their squares.
  void run(std::size_t draws, std::vector<double>& z, std::vector<double>& z2) {
    for (int t = 0; t < 200; ++t) model->draw_outcomes(data);
    for (std::size_t t = 0; t < draws; ++t) {
      model->draw_outcomes(data);
      const arma::Col<double> u = (data.col(0).head(m) - mean) / sd;
      z.push_back(arma::mean(u));
      z2.push_back(arma::mean(arma::square(u)));
    }
  }
};

TEST(MultiNormal, MissingOutcomeFollowsItsConditionalNormalByMetropolis) {
  held_model h(41);
  std::vector<double> z, z2;
  h.run(20000, z, z2);
  EXPECT_NEAR(arma::mean(arma::Col<double>(z)), 0.0, 4 * batch_se(z));
  EXPECT_NEAR(arma::mean(arma::Col<double>(z2)), 1.0, 4 * batch_se(z2));
  EXPECT_EQ(h.model->tuners[0].total, 20200u * held_model::m);
  EXPECT_EQ(h.model->tuners[1].total, 0u);
  // The observed outcomes are untouched.
  const arma::Mat<double> original = regression_data(held_model::n, true_B, true_L, 23);
  EXPECT_TRUE(arma::approx_equal(h.data.cols(1, h.data.n_cols - 1),
                                 original.cols(1, original.n_cols - 1), "absdiff", 0.0));
}

TEST(MultiNormal, MissingOutcomeFollowsItsConditionalNormalBySolver) {
  held_model h(43);
  // A solver without factors of other models: the model's own conditional.
  h.model->addDist(std::make_shared<sem::autosolver::solver<sem::autosolver::normal>>(),
                   sem::plain_predictor);
  h.model->addDist(nullptr, sem::plain_predictor);
  h.model->addDist(nullptr, sem::plain_predictor);
  std::vector<double> z, z2;
  h.run(4000, z, z2);
  EXPECT_NEAR(arma::mean(arma::Col<double>(z)), 0.0, 4 * batch_se(z));
  EXPECT_NEAR(arma::mean(arma::Col<double>(z2)), 1.0, 4 * batch_se(z2));
  EXPECT_EQ(h.model->tuners[0].total, 0u);
}

}  // namespace
}  // namespace velto
