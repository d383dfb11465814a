// A ".missing" model builds the missingness model with its units, r-star
// columns and starts; R* read by another model gets a solver; and a
// covariate modelled by a missingness model is seen with the data file's
// missing values while the outcome set is built.
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/densities.hpp"
#include "model/fixtures.hpp"
#include "sem/models/latent/rstar.hpp"
#include "sem/sampler/outcomes.hpp"
#include "sem/sampler/outcomes_fixtures.hpp"

namespace velto {
namespace {

using sem_test::columns;
using sem_test::outcome_chain;

const double nan = arma::datum::nan;

/// 40 records: y missing on every fourth, x complete, fx fixed.
columns records() {
  std::vector<double> y(40), x(40), fx(40);
  for (std::size_t i = 0; i < 40; ++i) {
    y[i] = i % 4 == 1 ? nan : 0.1 * static_cast<double>(i);
    x[i] = std::sin(static_cast<double>(i));
    fx[i] = static_cast<double>(i % 3);
  }
  return {{"y", y}, {"x", x}, {"fx", fx}};
}

std::shared_ptr<sem::Rstar> rstar_of(const sem::Outcomes& set) {
  for (const auto& m : set.models)
    if (auto r = std::dynamic_pointer_cast<sem::Rstar>(m)) return r;
  return nullptr;
}

TEST(RstarDispatch, MissingnessModelGetsItsUnitsColumnsAndStarts) {
  outcome_chain chain(model_test::single_level(), {"y.missing ~ fx"}, records());
  const auto set = chain.build();
  const auto r = rstar_of(*set);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->data_type, 6);
  EXPECT_TRUE(r->impute);
  EXPECT_EQ(r->missing_rows.n_elem, 10u);
  EXPECT_EQ(r->observed_rows.n_elem, 30u);
  EXPECT_EQ(r->missing_rows[0], 1u);
  const std::vector<unsigned> rstar = chain.list.models.front().missingIndicators();
  ASSERT_EQ(rstar.size(), 1u);
  EXPECT_TRUE(arma::all(r->rstar_columns == sem::estimator::index_column{rstar[0]}));
  // The one start rule: the intercept at the probit of the missing share.
  ASSERT_EQ(r->beta.n_elem, 2u);
  EXPECT_NEAR(r->beta[0], iPhi(0.25, true), 1e-12);
  EXPECT_EQ(r->resid_var, 1.0);
  EXPECT_FALSE(r->impute_solver);
  EXPECT_EQ(r->data_likelihood, nullptr);
}

TEST(RstarDispatch, RStarAsAPredictorGetsASolverAndIsDrawnIntoItsColumn) {
  outcome_chain chain(model_test::single_level(), {"y.missing ~ fx", "x ~ fx y.missing"},
                      records());
  const auto set = chain.build();
  const auto r = rstar_of(*set);
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(r->impute_solver);
  set->draw(chain.mcmc->data);
  const unsigned column = chain.list.models.front().missingIndicators()[0];
  EXPECT_TRUE(arma::all(chain.mcmc->data.col(column) == r->latent_values));
  for (const auto i : r->observed_rows) EXPECT_LT(r->latent_values[i], 0.0);
  for (const auto i : r->missing_rows) EXPECT_GT(r->latent_values[i], 0.0);
}

// x is modelled by its covariate model, which imputes its missing values at
// once; while the set is built the missingness model must see them missing.
TEST(RstarDispatch, ModelledCovariateIsSeenWithItsMissingValuesWhileTheSetIsBuilt) {
  columns values = records();
  values["y"] = values["x"];
  for (std::size_t i = 0; i < 40; i += 5) values["x"][i] = nan;
  outcome_chain chain(model_test::single_level(), {"y ~ x", "x.missing ~ fx"}, values);
  sem::Mcmc& mcmc = chain.sample();
  const unsigned x = chain.v["x"]->index;
  const arma::Col<double> imputed = mcmc.data.col(x);
  ASSERT_TRUE(imputed.is_finite());
  mcmc.addOutcomes(chain.v.list, chain.list, chain.priors);
  const auto& set = dynamic_cast<const sem::Outcomes&>(*mcmc.outcomes);
  const auto r = rstar_of(set);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->missing_rows.n_elem, 8u);
  EXPECT_EQ(r->missing_rows[1], 5u);
  EXPECT_TRUE(arma::all(mcmc.data.col(x) == imputed));
}

}  // namespace
}  // namespace velto
