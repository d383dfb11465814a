// An ordinal outcome merged with its variance model builds the location-scale
// ordinal model (link 6), and the variance link hands the variance model to
// it, its intercept held at 0 where the probit scale fixes it; an ordinal
// model of another class is refused there.
#include <gtest/gtest.h>

#include <armadillo>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/variable_type.hpp"
#include "model/fixtures.hpp"
#include "model/model_list_test_support.hpp"
#include "sem/framework/log_scale.hpp"
#include "sem/models/ordinal/ordinal_scale.hpp"
#include "sem/sampler/outcomes.hpp"
#include "sem/sampler/outcomes_fixtures.hpp"

namespace velto {
namespace {

using sem_test::outcome_chain;

const double nan = arma::datum::nan;

sem_test::columns records() {
  return {{"fx", {0.5, -1.0, 0.3, 1.2, -0.4, 0.8, 0.1, -0.6}},
          {"o3", {1, 2, 3, nan, 2, 1, 3, 2}},
          {"y", {1.0, 2.5, nan, 4.0, 3.0, 0.2, 0.5, 2.0}}};
}

/// The chain's first model merged with its variance model, and the position
/// of the variance model in its list.
std::size_t merged(outcome_chain& chain) {
  const auto it = std::find_if(chain.list.models.begin(), chain.list.models.end(),
                               [](const Model& m) { return m.kind() == data::scale; });
  const std::size_t v = static_cast<std::size_t>(it - chain.list.models.begin());
  chain.list.models.front() += chain.list.models[v];
  return v;
}

TEST(OrdinalScaleDispatch, TheMergedModelIsBuiltAndItsVarianceModelJoinsIt) {
  outcome_chain chain(model_test::single_level(), {"o3 ~ fx", "var(o3) ~ fx"}, records());
  const std::size_t v = merged(chain);
  ASSERT_LT(v, chain.list.models.size());
  ASSERT_EQ(chain.list.models.front().link, model::link_with_scale);
  const auto set = chain.build();
  const auto scale = std::dynamic_pointer_cast<sem::LogScale>(set->models[v]);
  ASSERT_NE(scale, nullptr);
  const auto ordinal = std::dynamic_pointer_cast<sem::OrdinalScale>(set->models.front());
  ASSERT_NE(ordinal, nullptr);
  EXPECT_EQ(ordinal->variance_model, scale.get());
  EXPECT_TRUE(arma::all(ordinal->categories == arma::Col<double>{1.0, 2.0, 3.0}));
  EXPECT_TRUE(arma::all(ordinal->missing_rows == sem::estimator::index_column{3}));
  // The labels of the model statement cover what the model reports.
  EXPECT_EQ(chain.list.models.front().parameters().size(), ordinal->params().n_elem);
  // The variance model judges its proposals by the ordinal model's likelihood.
  ASSERT_TRUE(static_cast<bool>(scale->constraint_function));
  EXPECT_DOUBLE_EQ(scale->constraint_function(0.0, chain.mcmc->data),
                   ordinal->logLiklihood(chain.mcmc->data));

  // The probit scale fixes the variance model's intercept at 0: only the
  // slope is drawn, and counted.
  EXPECT_EQ(scale->coefficients[0], 0.0);
  ASSERT_EQ(scale->tunes.size(), 1u);
  EXPECT_EQ(scale->tunes.front().first, 1u);
  EXPECT_EQ(scale->n_estimated(), 1u);

  arma::Mat<double> data = chain.mcmc->data;
  for (int it = 0; it < 30; ++it) set->draw(data);
  EXPECT_EQ(scale->coefficients[0], 0.0);
  EXPECT_TRUE(arma::is_finite(data.col(chain.v["o3"]->index)));
  EXPECT_GT(scale->tunes.front().second.total, 0u);
  EXPECT_NEAR(ordinal->mean_resid_var, scale->average_variance(data), 1e-12);
  const arma::Col<double> values = set->params(data);
  EXPECT_EQ(values.n_elem, set->n_params(data));
  EXPECT_TRUE(values.is_finite());
}

TEST(OrdinalScaleDispatch, AnOrdinalModelWithoutAVarianceIsRefusedByTheLink) {
  outcome_chain chain(model_test::single_level(), {"o3 ~ fx", "var(o3) ~ fx"}, records());
  merged(chain);
  chain.list.models.front().link = model::link_probit;
  EXPECT_EQ(model_test::thrown([&] { chain.build(); }),
            "internal error: Incorrect Variable Specification");
}

struct hold_case {
  const char* outcome;
  const char* variance;
  double intercept;                  ///< the variance model's first coefficient after the sweeps
  std::vector<unsigned> stepped;     ///< the coefficient positions its records step
};

// The hold applies only where the categories leave the latent scale free and
// the model would draw the intercept: not to a continuous outcome, not to an
// intercept the statement fixes, nor to a variance model without one (whose
// first coefficient is then the slope).
TEST(OrdinalScaleDispatch, TheVarianceInterceptIsHeldOnlyWhereTheProbitScaleNeedsIt) {
  const hold_case cases[] = {
      {"o3 ~ fx", "var(o3) ~ fx", 0.0, {1}},
      {"o3 ~ fx", "var(o3) ~ 1@0.5 fx", 0.5, {1}},
      {"o3 ~ fx", "var(o3) ~ 0 fx", nan, {0}},
      {"y ~ fx", "var(y) ~ fx", nan, {0, 1}},
  };
  for (const hold_case& c : cases) {
    SCOPED_TRACE(c.variance);
    outcome_chain chain(model_test::single_level(), {c.outcome, c.variance}, records());
    const std::size_t v = merged(chain);
    const auto set = chain.build();
    const auto scale = std::dynamic_pointer_cast<sem::LogScale>(set->models[v]);
    ASSERT_NE(scale, nullptr);
    std::vector<unsigned> stepped;
    for (const auto& r : scale->tunes) stepped.push_back(r.first);
    EXPECT_EQ(stepped, c.stepped);
    arma::Mat<double> data = chain.mcmc->data;
    for (int it = 0; it < 30; ++it) set->draw(data);
    if (!std::isnan(c.intercept)) {
      EXPECT_EQ(scale->coefficients[0], c.intercept);
    }
    for (const auto& r : scale->tunes) EXPECT_GT(r.second.total, 0u) << r.first;
  }
}

// The floor of the log variances sits on the latent scale, whose variance
// the probit fixes at 1, whatever values code the categories: coded 100, 200
// and 300 (variance near 6700) a floor that followed the codes would hold
// every unit's variance near 17 at the start.
TEST(OrdinalScaleDispatch, TheVarianceFloorIsOnTheLatentScaleWhateverTheCodes) {
  model_test::variables vars = model_test::single_level();
  vars.categorical("o100", 0, data::ordinal, {100, 200, 300});
  vars.list.update_id();
  sem_test::columns values = records();
  values["o100"] = {100, 200, 300, nan, 200, 100, 300, 200};
  outcome_chain chain(std::move(vars), {"o100 ~ fx", "var(o100) ~ fx"}, values);
  const std::size_t v = merged(chain);
  const auto set = chain.build();
  const auto scale = std::dynamic_pointer_cast<sem::LogScale>(set->models[v]);
  ASSERT_NE(scale, nullptr);
  EXPECT_EQ(scale->log_floor(), sem::LogScale::trunc_point);
  const arma::Col<double> start = scale->variances(chain.mcmc->data);
  EXPECT_TRUE(arma::all(start == 1.0)) << start.t();
}

}  // namespace
}  // namespace velto
