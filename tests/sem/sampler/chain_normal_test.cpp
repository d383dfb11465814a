// Whole chains of normal outcome models against closed forms and a reference
// fit. Tolerances come from the Monte Carlo standard error of each posterior
// mean (the summaries' effective sample size), with a fixed seed.

#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <string>
#include <vector>

#include "results/summary.hpp"
#include "sem/sampler/chain_fixture.hpp"

namespace velto {
namespace {

using chain_test::mcse;
using chain_test::normal_chain;
using chain_test::reference;
using chain_test::sample;


// One-level regression y ~ x z over 500 records, 100 values of y missing at
// random (reference/chain_regression.R). Under the default prior code the
// coefficients and the residual variance have flat priors, so the complete
// cases fix the posterior: the coefficients centre on their OLS fit, the
// residual variance is inverse gamma((n_obs - p - 2)/2, SSE/2) with mean
// SSE/(n_obs - p - 4), and each imputation centres on its fitted value. A
// data-augmentation Gibbs run in R agrees with these forms (see the script).
TEST(ChainNormal, RegressionWithMissingOutcomesMatchesTheClosedForms) {
  const arma::Mat<double> table = reference("chain_regression.csv");
  ASSERT_EQ(table.n_rows, 500u);
  const arma::Col<double> y = table.col(0), x1 = table.col(1), x2 = table.col(2);

  const arma::uvec observed = arma::find_finite(y);
  const arma::uvec missing = arma::find_nonfinite(y);
  ASSERT_EQ(missing.n_elem, 100u);
  arma::Mat<double> X = arma::join_rows(arma::ones<arma::vec>(500), x1, x2);
  const arma::Mat<double> Xo = X.rows(observed);
  const arma::Col<double> ols = arma::solve(Xo, arma::Col<double>(y.elem(observed)));
  const arma::Col<double> fit = y.elem(observed) - Xo * ols;
  const double sse = arma::dot(fit, fit);
  const double n_obs = static_cast<double>(observed.n_elem);
  const double sigma2_mean = sse / (n_obs - 3.0 - 4.0);

  normal_chain c(model_test::single_level(), {"y ~ x z"},
                 {{"y", chain_test::as_vector(y)},
                  {"x", chain_test::as_vector(x1)},
                  {"z", chain_test::as_vector(x2)}},
                 {"x", "z"});
  ASSERT_EQ(c.list.models[0].parameters(),
            (std::vector<std::string>{"Variance : Residual Var.", "   Fixed : Intercept",
                                      "   Fixed : x", "   Fixed : z"}));
  sem::Mcmc& mcmc = c.start(20261217);

  const arma::uword r = missing[0];
  const arma::uword y_column = c.column("y");
  arma::Mat<double> imputed(1, 10000);
  const arma::Mat<double> draws =
      sample(mcmc, 500, 10000, [&](std::uint32_t i) { imputed(0, i) = mcmc.data(r, y_column); });

  const arma::Mat<double> kept = draws.rows(0, 3);
  const arma::Col<double> mean = arma::mean(kept, 1);
  const arma::Col<double> se = mcse(kept);
  const arma::Col<double> expected = {sigma2_mean, ols[0], ols[1], ols[2]};
  const char* const names[] = {"sigma^2", "b0", "b1", "b2"};
  for (arma::uword p = 0; p < 4; ++p)
    EXPECT_NEAR(mean[p], expected[p], 4.0 * se[p]) << names[p];

  const double fitted = arma::dot(X.row(r), ols);
  EXPECT_NEAR(arma::mean(imputed.row(0)), fitted, 4.0 * mcse(imputed)[0]);
  // The observed values are never touched.
  EXPECT_TRUE(arma::approx_equal(arma::Col<double>(mcmc.data.col(y_column)).elem(observed),
                                 arma::Col<double>(y.elem(observed)), "absdiff", 0.0));
}

// Two-level random intercepts y ~ x over 100 clusters of 20 records
// (reference/chain_random_intercepts.R, with its REML fit). With 100
// clusters the posterior means lie within one posterior standard deviation
// of the REML estimates.
TEST(ChainNormal, RandomInterceptsAgreeWithTheRemlFit) {
  const arma::Mat<double> table = reference("chain_random_intercepts.csv");
  ASSERT_EQ(table.n_rows, 2000u);
  const arma::Mat<double> reml_row = reference("chain_random_intercepts_reml.csv");
  ASSERT_EQ(reml_row.n_elem, 4u);

  normal_chain c(model_test::two_level(), {"y ~ x"},
                 {{"ID", chain_test::as_vector(table.col(0))},
                  {"y", chain_test::as_vector(table.col(1))},
                  {"x", chain_test::as_vector(table.col(2))}},
                 {"x"});
  ASSERT_EQ(c.list.models[0].parameters(),
            (std::vector<std::string>{"Variance : L2 : Var(Intercept)", "Variance : Residual Var.",
                                      "   Fixed : Intercept", "   Fixed : x"}));
  sem::Mcmc& mcmc = c.start(20261218);
  const arma::Mat<double> draws = sample(mcmc, 1000, 5000).rows(0, 3);

  // Parameter order: tau^2, sigma^2, b0, b1; the reference: b0, b1, tau^2, sigma^2.
  const arma::Col<double> reml = {reml_row[2], reml_row[3], reml_row[0], reml_row[1]};
  const arma::Col<double> mean = arma::mean(draws, 1);
  const arma::Col<double> sd = arma::stddev(draws, 0, 1);
  const arma::Col<double> se = mcse(draws);
  const char* const names[] = {"tau^2", "sigma^2", "b0", "b1"};
  for (arma::uword p = 0; p < 4; ++p) {
    EXPECT_NEAR(mean[p], reml[p], sd[p] + 4.0 * se[p]) << names[p];
    // The posterior is informative: a wrong scale of a step would show here.
    EXPECT_LT(sd[p], 0.25 * std::fabs(reml[p])) << names[p];
  }
}

}  // namespace
}  // namespace velto
