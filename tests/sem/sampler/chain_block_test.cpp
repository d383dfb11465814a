// Whole chains of two normal outcomes joined by a residual covariance
// ("y <-> z"): the posterior of a bivariate regression with the same
// predictors against its closed forms, and every imputed outcome against its
// conditional normal given the other outcome and the parameters it was drawn
// with. Fixed seeds; tolerances of four Monte Carlo standard errors.
#include <gtest/gtest.h>

#include <armadillo>

#include <algorithm>
#include <cmath>
#include <string>
#include <memory>
#include <vector>

#include "core/ks_statistic.hpp"
#include "core/random.hpp"
#include "core/variable_type.hpp"
#include "model/model_reader_support.hpp"
#include "results/summary.hpp"
#include "sem/framework/autosolver/solver.hpp"
#include "sem/models/block/multi_unstruct.hpp"
#include "sem/models/core/regression_core.hpp"
#include "sem/sampler/chain_fixture.hpp"
#include "sem/sampler/outcomes.hpp"

namespace velto {
namespace {

using chain_test::as_vector;
using chain_test::bivariate;
using chain_test::mcse;
using chain_test::normal_chain;
using chain_test::sample;


/// The records of these tests come from seed 77.
constexpr int records_seed = 77;

const sem::Outcomes& outcome_set(const sem::Mcmc& mcmc) {
  return dynamic_cast<const sem::Outcomes&>(*mcmc.outcomes);
}

/// The chain of y ~ x, z ~ x and y <-> z over the records, read as the
/// script reader reads them (which joins the block).
std::unique_ptr<normal_chain> block_chain(const bivariate& d) {
  auto c = std::make_unique<normal_chain>(
      model_test::single_level(), std::vector<std::string>{},
      chain_test::columns{{"y", as_vector(d.y)}, {"x", as_vector(d.x)}, {"z", as_vector(d.z)}},
      std::vector<std::string>{"x"});
  c->list = model_test::read(c->v, {"y ~ x", "z ~ x", "y <-> z"});
  auto& models = c->list.models;
  models.erase(std::remove_if(models.begin(), models.end(),
                              [](const Model& m) { return m.kind() == data::latent; }),
               models.end());
  return c;
}

/// The set's models of y and z and the block.
struct block_models {
  std::shared_ptr<sem::estimator::Outcome> y, z;
  std::shared_ptr<sem::MultiUnstruct> block;
  block_models(const normal_chain& c, const sem::Outcomes& set) {
    for (std::size_t k = 0; k < c.list.models.size(); ++k) {
      const Model& m = c.list.models[k];
      if (m.kind() == data::multi_marker) {
        block = std::dynamic_pointer_cast<sem::MultiUnstruct>(set.models[k]);
      } else if (m.outcomes.front().variable == c.v["y"]) {
        y = set.models[k];
      } else if (m.outcomes.front().variable == c.v["z"]) {
        z = set.models[k];
      }
    }
  }
};

TEST(ChainBlock, BivariateRegressionMatchesItsClosedForms) {
  // Flat coefficient priors and the default residual prior (code 2): the
  // residual covariance is inverse Wishart (n - k - p - 1, S_ols) a
  // posteriori, with mean S_ols/(n - k - 2p - 2), and the coefficients centre
  // on least squares with covariance E[sigma_ii] (X'X)^-1.
  const arma::uword n = 120;
  const bivariate d(n, records_seed);
  const auto chain = block_chain(d);
  normal_chain& c = *chain;
  sem::Mcmc& mcmc = c.start(20261219);
  const sem::Outcomes& set = outcome_set(mcmc);
  ASSERT_EQ(set.models.size(), 3u);
  const block_models m(c, set);
  const auto& block = m.block;
  ASSERT_TRUE(block && m.y && m.z);
  const arma::uword iy = block->position_of(static_cast<unsigned>(c.column("y")));
  const arma::uword iz = block->position_of(static_cast<unsigned>(c.column("z")));

  const arma::Mat<double> X = arma::join_rows(arma::ones<arma::vec>(n), d.x);
  const arma::Mat<double> Y = arma::join_rows(d.y, d.z);
  const arma::Mat<double> B = arma::solve(X, Y);
  const arma::Mat<double> R = Y - X * B;
  const arma::Mat<double> S = R.t() * R;
  const double k = 2, p = 2;
  const arma::Mat<double> sigma_mean = S / (n - k - 2 * p - 2);
  const arma::Mat<double> XtXi = arma::inv(X.t() * X);

  const std::uint32_t draws = 8000;
  arma::Mat<double> kept(7, draws);
  sample(mcmc, 500, draws, [&](std::uint32_t i) {
    const arma::Mat<double>& by = *m.y->betas();
    const arma::Mat<double>& bz = *m.z->betas();
    kept.col(i) = arma::Col<double>{block->sigma(iy, iy), block->sigma(iz, iz),
                                    block->sigma(iy, iz), by[0], by[1], bz[0], bz[1]};
  });
  const arma::Col<double> mean = arma::mean(kept, 1);
  const arma::Col<double> se = mcse(kept);
  const arma::Col<double> expected = {sigma_mean(0, 0), sigma_mean(1, 1), sigma_mean(0, 1),
                                      B(0, 0), B(1, 0), B(0, 1), B(1, 1)};
  const char* const names[] = {"var(y)", "var(z)", "cov", "y0", "y1", "z0", "z1"};
  for (arma::uword j = 0; j < 7; ++j) EXPECT_NEAR(mean[j], expected[j], 4 * se[j]) << names[j];

  // The slope variances, E[sigma_ii] (X'X)^-1_11, within four standard
  // errors of a sample variance (batch-free: n_eff from the mean's error).
  for (const arma::uword j : {4u, 6u}) {
    const double v = arma::var(arma::Row<double>(kept.row(j)));
    const double n_eff = v / (se[j] * se[j]);
    const double exact = sigma_mean(j == 4 ? 0 : 1, j == 4 ? 0 : 1) * XtXi(1, 1);
    EXPECT_NEAR(v, exact, 4 * exact * std::sqrt(2.0 / n_eff)) << names[j];
  }
  // The members take their variances from the block.
  EXPECT_EQ(m.y->params()[0], block->sigma(iy, iy));
}

TEST(ChainBlock, MissingOutcomesFollowTheirConditionalNormal) {
  // y is missing beside an observed z in some records, and both are missing
  // in one. Each imputed y, standardised by the conditional moments of the
  // parameters it was drawn with (its own coefficients of the sweep, the
  // covariance and z's coefficients of the sweep before), is N(0, 1).
  const arma::uword n = 80;
  bivariate d(n, records_seed);
  const arma::uvec y_missing = {3, 17, 40, 41, 66};
  const arma::uword both = 70;
  for (const arma::uword r : y_missing) d.y[r] = arma::datum::nan;
  d.y[both] = d.z[both] = arma::datum::nan;
  const auto chain = block_chain(d);
  normal_chain& c = *chain;
  sem::Mcmc& mcmc = c.start(20261220);
  const sem::Outcomes& set = outcome_set(mcmc);
  const block_models models(c, set);
  const auto& block = models.block;
  ASSERT_TRUE(block && models.y && models.z);
  const arma::uword iy = block->position_of(static_cast<unsigned>(c.column("y")));
  const arma::uword iz = block->position_of(static_cast<unsigned>(c.column("z")));
  const arma::uword yc = c.column("y"), zc = c.column("z");

  sample(mcmc, 200, 1);
  std::vector<double> u;
  arma::Mat<double> pairs(3, 4000);
  arma::Mat<double> sigma_before = block->sigma;
  arma::Col<double> bz_before = *models.z->betas();
  for (std::uint32_t t = 0; t < 4000; ++t) {
    mcmc.oneRep();
    const arma::Col<double> by = *models.y->betas();
    const arma::Mat<double>& s = sigma_before;
    for (const arma::uword r : y_missing) {
      const double mz = bz_before[0] + bz_before[1] * d.x[r];
      const double m = by[0] + by[1] * d.x[r] + s(iy, iz) / s(iz, iz) * (d.z[r] - mz);
      const double v = s(iy, iy) - s(iy, iz) * s(iy, iz) / s(iz, iz);
      u.push_back((mcmc.data(r, yc) - m) / std::sqrt(v));
    }
    pairs(0, t) = mcmc.data(both, yc) - (by[0] + by[1] * d.x[both]);
    const arma::Col<double> bz = *models.z->betas();
    pairs(1, t) = mcmc.data(both, zc) - (bz[0] + bz[1] * d.x[both]);
    pairs(2, t) = block->sigma(iy, iz);
    sigma_before = block->sigma;
    bz_before = bz;
  }
  EXPECT_LT(test::ks_statistic(u, [](double v) { return 0.5 * std::erfc(-v / std::sqrt(2.0)); }),
            test::ks_critical(u.size()));
  // The record missing both: the product of its two residuals averages to
  // the block's covariance.
  const arma::Mat<double> series =
      arma::join_cols(pairs.row(0) % pairs.row(1), pairs.row(2));
  const arma::Col<double> m = arma::mean(series, 1), e = mcse(series);
  EXPECT_NEAR(m[0], m[1], 4 * std::sqrt(e[0] * e[0] + e[1] * e[1]));
  EXPECT_GT(m[1], 0.0);
}

// x is an incomplete outcome of its own model and a predictor of both block
// members. Its conditional draw from the block's factor (the autosolver) and
// its Metropolis draw against the block's joint likelihood target the same
// posterior: the imputed values agree in mean and spread.
TEST(ChainBlock, ConjugateAndMetropolisImputationOfASharedPredictorAgree) {
  const arma::uword n = 60;
  const bivariate d(n, records_seed);
  arma::Col<double> fx(n), x = d.x, y(n), z(n);
  for (arma::uword i = 0; i < n; ++i) {
    fx[i] = std::cos(1.0 + i);
    y[i] = d.y[i] + 0.5 * fx[i];
    z[i] = d.z[i];
  }
  const arma::uword missing = 7;
  x[missing] = arma::datum::nan;
  arma::Mat<double> imputed(2, 6000);
  for (const bool solver : {true, false}) {
    SCOPED_TRACE(solver ? "autosolver" : "Metropolis");
    const bool before = sem::Estimator::use_autosolver;
    sem::Estimator::use_autosolver = solver;
    normal_chain c(model_test::single_level(), {},
                   {{"y", as_vector(y)}, {"x", as_vector(x)}, {"z", as_vector(z)},
                    {"fx", as_vector(fx)}},
                   {"fx"});
    c.list = model_test::read(c.v, {"x ~ fx", "y ~ x", "z ~ x", "y <-> z"});
    auto& models = c.list.models;
    models.erase(std::remove_if(models.begin(), models.end(),
                                [](const Model& m) { return m.kind() == data::latent; }),
                 models.end());
    sem::Mcmc& mcmc = c.start(solver ? 20261221 : 20261222);
    const arma::uword xc = c.column("x");
    // The conditional of x folds its own model's factor with the block's.
    for (std::size_t k = 0; k < c.list.models.size(); ++k) {
      if (c.list.models[k].outcomes.front().variable != c.v["x"]) continue;
      const auto& own =
          dynamic_cast<const sem::RegressionCore&>(*outcome_set(mcmc).models[k]);
      ASSERT_EQ(own.impute_solver != nullptr, solver);
      if (solver) {
        EXPECT_EQ(own.impute_solver->factors.size(), 2u);
      }
    }
    sample(mcmc, 500, 6000, [&](std::uint32_t i) { imputed(solver ? 0 : 1, i) = mcmc.data(missing, xc); });
    sem::Estimator::use_autosolver = before;
  }
  const arma::Col<double> mean = arma::mean(imputed, 1), se = mcse(imputed);
  EXPECT_NEAR(mean[0], mean[1], 4 * std::sqrt(se[0] * se[0] + se[1] * se[1]));
  const arma::Mat<double> squares =
      arma::square(imputed.each_col() - mean);
  const arma::Col<double> var = arma::mean(squares, 1), se_var = mcse(squares);
  EXPECT_NEAR(var[0], var[1], 4 * std::sqrt(se_var[0] * se_var[0] + se_var[1] * se_var[1]));
}

// A coefficient shared by both members ("y ~ x@b", "z ~ x@b"): its direct
// draw from the block's factor and its Metropolis draw against the block's
// joint likelihood give the same posterior.
TEST(ChainBlock, ConjugateAndMetropolisDrawsOfASharedCoefficientAgree) {
  const arma::uword n = 60;
  const bivariate d(n, records_seed);
  arma::Mat<double> b(2, 6000);
  for (const bool solver : {true, false}) {
    SCOPED_TRACE(solver ? "autosolver" : "Metropolis");
    const bool before = sem::Estimator::use_autosolver;
    sem::Estimator::use_autosolver = solver;
    normal_chain c(model_test::single_level(), {},
                   {{"y", as_vector(d.y)}, {"x", as_vector(d.x)}, {"z", as_vector(d.z)}}, {"x"});
    c.list = model_test::read(c.v, {"y ~ x@b", "z ~ x@b", "y <-> z"});
    auto& models = c.list.models;
    models.erase(std::remove_if(models.begin(), models.end(),
                                [](const Model& m) { return m.kind() == data::latent; }),
                 models.end());
    sem::Mcmc& mcmc = c.start(solver ? 20261223 : 20261224);
    const sem::Outcomes& set = outcome_set(mcmc);
    ASSERT_EQ(set.constraints.size(), 1u);
    const double* value = set.constraints[0]->param.slots.front();
    sample(mcmc, 1000, 6000, [&](std::uint32_t i) { b(solver ? 0 : 1, i) = *value; });
    sem::Estimator::use_autosolver = before;
  }
  const arma::Col<double> mean = arma::mean(b, 1), se = mcse(b);
  EXPECT_NEAR(mean[0], mean[1], 4 * std::sqrt(se[0] * se[0] + se[1] * se[1]));
  const arma::Mat<double> squares = arma::square(b.each_col() - mean);
  const arma::Col<double> var = arma::mean(squares, 1), se_var = mcse(squares);
  EXPECT_NEAR(var[0], var[1], 4 * std::sqrt(se_var[0] * se_var[0] + se_var[1] * se_var[1]));
}

}  // namespace
}  // namespace velto
