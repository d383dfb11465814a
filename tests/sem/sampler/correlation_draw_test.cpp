#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/densities.hpp"
#include "core/random.hpp"
#include "model/fixtures.hpp"
#include "model/model_list_test_support.hpp"
#include "sem/sampler/outcomes.hpp"
#include "sem/sampler/outcomes_fixtures.hpp"
#include "sem/sampler/residual_covariance.hpp"

namespace velto {
namespace {

using model_test::thrown;

const std::string failed =
    "ERROR: The model for correlations among residuals failed.\n"
    "       Disable estimating this model using 'OPTIONS: disable_corrs'";

/// n residual rows of p correlated columns of different scales.
arma::Mat<double> residuals(arma::uword n, arma::uword p, int seed) {
  Random rng(seed, 0);
  const arma::Mat<double> C = {{4.0, 1.2, -0.5}, {1.2, 1.0, 0.3}, {-0.5, 0.3, 2.25}};
  return rng.randn(static_cast<int>(n), static_cast<int>(p)) *
         arma::chol(C.submat(0, 0, p - 1, p - 1));
}

// Sigma given R is inverse Wishart with scale S and nu degrees of freedom,
// whose mean is S / (nu - p - 1); the draws are independent, so the Monte
// Carlo error of each mean is its standard deviation over sqrt(draws).
TEST(ResidualCovarianceDraw, MeanIsTheInverseWishartMeanForEveryPriorCode) {
  const arma::uword n = 200;
  const arma::uword p = 3;
  const int draws = 20000;
  const arma::Mat<double> R = residuals(n, p, 17);
  struct row {
    int prior;
    arma::Mat<double> S;
    double nu;
  };
  const arma::Mat<double> RtR = R.t() * R;
  const std::vector<row> rows = {
      {1, RtR + arma::eye(p, p), double(n + p + 1)},
      {2, RtR, double(n - p - 1)},
      {3, RtR, double(n)},
      {0, RtR, double(n)},
  };
  for (const row& r : rows) {
    Random rng(2024, 10 + r.prior);
    arma::Mat<double> sum(p, p, arma::fill::zeros);
    arma::Mat<double> sum_sq(p, p, arma::fill::zeros);
    for (int k = 0; k < draws; ++k) {
      const arma::Mat<double> Sigma = sem::draw_residual_covariance(rng, R, r.prior);
      sum += Sigma;
      sum_sq += Sigma % Sigma;
    }
    const arma::Mat<double> mean = sum / draws;
    const arma::Mat<double> se = arma::sqrt((sum_sq - draws * mean % mean) / (draws - 1) / draws);
    const arma::Mat<double> expected = r.S / (r.nu - p - 1);
    for (arma::uword a = 0; a < p; ++a) {
      for (arma::uword b = 0; b < p; ++b) {
        EXPECT_LT(std::abs(mean(a, b) - expected(a, b)), 4 * se(a, b))
            << "prior " << r.prior << " entry " << a << "," << b;
      }
    }
  }
}

// Below p degrees of freedom the Wishart draw is singular (at 0 or below it
// has none), and a residual column of zeros leaves R'R without an inverse:
// both are refused with the report's error instead of drawing garbage.
TEST(ResidualCovarianceDraw, RefusesTooFewDegreesOfFreedomAndSingularScales) {
  struct row {
    const char* what;
    arma::uword n;
    int prior;
    bool zero_column;
    bool refused;
  };
  const std::vector<row> rows = {
      {"prior 2, nu = -1", 3, 2, false, true},
      {"prior 2, nu = 0", 4, 2, false, true},
      {"prior 2, nu = 1", 5, 2, false, true},
      {"prior 2, nu = 2", 6, 2, false, true},
      {"prior 2, nu = p", 7, 2, false, false},
      {"prior 3, nu = n = 2", 2, 3, false, true},
      {"prior 3, nu = n = p", 3, 3, false, false},
      {"prior 1, few rows", 1, 1, false, false},
      {"prior 3, a zero column", 50, 3, true, true},
      {"prior 2, a zero column", 50, 2, true, true},
      {"prior 1, a zero column", 50, 1, true, false},
      {"prior 3, collinear columns", 50, 3, false, true},
  };
  for (const row& r : rows) {
    arma::Mat<double> R = residuals(r.n, 3, 5);
    if (r.zero_column) R.col(1).zeros();
    if (std::string(r.what) == "prior 3, collinear columns") R.col(2) = R.col(0) - 2 * R.col(1);
    Random rng(8, 1);
    if (r.refused) {
      EXPECT_EQ(thrown([&] { sem::draw_residual_covariance(rng, R, r.prior); }), failed)
          << r.what;
    } else {
      const arma::Mat<double> Sigma = sem::draw_residual_covariance(rng, R, r.prior);
      arma::Mat<double> factor;
      EXPECT_TRUE(Sigma.is_finite()) << r.what;
      EXPECT_TRUE(arma::chol(factor, arma::symmatu(Sigma))) << r.what;
    }
  }
}

// The draw is the generator's inverse Wishart draw by Bartlett's
// decomposition with scale S, from the same random values.
TEST(ResidualCovarianceDraw, AgreesWithTheLibraryWishartDraw) {
  const arma::Mat<double> R = residuals(60, 3, 23);
  const arma::Mat<double> S = R.t() * R;
  struct row {
    int prior;
    arma::Mat<double> S;
    int nu;
  };
  const std::vector<row> rows = {{1, S + arma::eye(3, 3), 64}, {2, S, 56}, {3, S, 60}};
  for (const row& r : rows) {
    Random mine(9, 1);
    Random library(9, 1);
    const arma::Mat<double> drawn = sem::draw_residual_covariance(mine, R, r.prior);
    const arma::Mat<double> expected = library.riwish_bartlett(r.nu, r.S);
    EXPECT_TRUE(arma::approx_equal(drawn, expected, "reldiff", 1e-9)) << "prior " << r.prior;
    EXPECT_EQ(mine.rnorm(), library.rnorm()) << "prior " << r.prior;
  }
}

// Chains draw their correlations at the same time on their own threads; each
// gets, bit for bit, what it gets alone.
TEST(ResidualCovarianceDraw, ThreadsDrawWhatEachDrawsAlone) {
  const arma::Mat<double> R = residuals(300, 3, 29);
  const int chains = 4, draws = 200;
  const auto run = [&R](int k, std::vector<arma::Mat<double>>& out) {
    Random rng(31, k);
    for (int i = 0; i < draws; ++i) out.push_back(sem::draw_residual_covariance(rng, R, 2));
  };
  std::vector<std::vector<arma::Mat<double>>> alone(chains), together(chains);
  for (int k = 0; k < chains; ++k) run(k, alone[k]);
  std::vector<std::thread> threads;
  for (int k = 0; k < chains; ++k) threads.emplace_back([&, k] { run(k, together[k]); });
  for (std::thread& t : threads) t.join();
  for (int k = 0; k < chains; ++k) {
    for (int i = 0; i < draws; ++i) {
      ASSERT_EQ(std::memcmp(alone[k][i].memptr(), together[k][i].memptr(), 9 * sizeof(double)), 0)
          << "chain " << k << " draw " << i;
    }
  }
}

// Two normal outcomes: one correlation, drawn from the residuals of the
// current state with the second generator; the chain's own generator does
// not move, so switching the draws off leaves the chain unchanged.
TEST(OutcomeCorrelations, DrawFromTheCorrelationGeneratorAlone) {
  const arma::uword n = 40;
  Random values(3, 0);
  const arma::vec fx = values.randn(static_cast<int>(n), 1);
  const arma::vec y = 1.0 + 0.5 * fx + values.randn(static_cast<int>(n), 1);
  const arma::vec z = -1.0 + 0.8 * y + values.randn(static_cast<int>(n), 1);
  sem_test::outcome_chain chain(model_test::single_level(), {"y ~ fx", "z ~ fx"},
                                {{"y", arma::conv_to<std::vector<double>>::from(y)},
                                 {"z", arma::conv_to<std::vector<double>>::from(z)},
                                 {"fx", arma::conv_to<std::vector<double>>::from(fx)}});
  const auto set = chain.build();
  sem::Mcmc& mcmc = *chain.mcmc;
  mcmc.rng_corr = std::make_shared<Random>(91, 3);
  ASSERT_EQ(set->n_correlations(), 1u);

  Random main_before(*mcmc.rng);
  Random corr_before(*mcmc.rng_corr);
  const arma::Col<double> draw = set->correlations(mcmc.data);
  ASSERT_EQ(draw.n_elem, 1u);

  const arma::Mat<double> R = arma::join_rows(set->models[0]->compute_residual(mcmc.data),
                                              set->models[1]->compute_residual(mcmc.data));
  const arma::Mat<double> Q = cov2cor(sem::draw_residual_covariance(corr_before, R, 2));
  EXPECT_EQ(draw(0), Q(0, 1));  // the same arithmetic on the same draws
  EXPECT_GT(draw(0), 0.0);  // z follows y
  EXPECT_EQ(mcmc.rng->rnorm(), main_before.rnorm());
  EXPECT_EQ(mcmc.rng_corr->rnorm(), corr_before.rnorm());
}

}  // namespace
}  // namespace velto
