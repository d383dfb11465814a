// Variance models in the outcome set: a var() statement builds a variance
// model of its own, and the variance-link stage joins it to the
// location-scale model of the same outcome.
#include <gtest/gtest.h>

#include <armadillo>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "core/variable_type.hpp"
#include "model/fixtures.hpp"
#include "model/model_list_test_support.hpp"
#include "sem/framework/log_scale.hpp"
#include "sem/models/normal/normal_scale.hpp"
#include "sem/sampler/outcomes.hpp"
#include "sem/sampler/outcomes_fixtures.hpp"

namespace velto {
namespace {

using model_test::thrown;
using sem_test::columns;
using sem_test::outcome_chain;

const double nan = arma::datum::nan;

columns records() {
  return {{"y", {1.0, 2.5, nan, 4.0, 3.0, nan, 0.5, 2.0}},
          {"fx", {0.0, 1.0, 2.0, 0.0, 1.0, 2.0, 0.5, 1.5}},
          {"b01", {0, 1, 1, 0, nan, 1, 0, 1}}};
}

/// The list position of the first model of `kind`.
std::size_t position_of(const ModelList& list, int kind) {
  const auto it = std::find_if(list.models.begin(), list.models.end(),
                               [&](const Model& m) { return m.kind() == kind; });
  return static_cast<std::size_t>(it - list.models.begin());
}

TEST(VarianceLinks, AVarianceStatementBuildsItsModelAndJoinsItToTheOutcomesModel) {
  outcome_chain chain(model_test::single_level(), {"y ~ fx", "var(y) ~ fx"}, records());
  const std::size_t v = position_of(chain.list, data::scale);
  ASSERT_LT(v, chain.list.models.size());
  // As the script reader joins them: the outcome's residual variance is modelled.
  chain.list.models.front() += chain.list.models[v];
  ASSERT_EQ(chain.list.models.front().link, model::link_with_scale);
  const auto set = chain.build();
  const auto scale = std::dynamic_pointer_cast<sem::LogScale>(set->models[v]);
  ASSERT_NE(scale, nullptr);
  EXPECT_EQ(scale->coefficients.n_elem, 2u);
  const auto outcome = std::dynamic_pointer_cast<sem::NormalScale>(set->models.front());
  ASSERT_NE(outcome, nullptr);
  EXPECT_EQ(outcome->variance_model, scale.get());
  // The variance model's likelihood callback is the outcome model's.
  ASSERT_TRUE(static_cast<bool>(scale->constraint_function));
  EXPECT_DOUBLE_EQ(scale->constraint_function(0.0, chain.mcmc->data),
                   outcome->logLiklihood(chain.mcmc->data));
  // Both draw together: the outcome model steps the variance model.
  arma::Mat<double> data = chain.mcmc->data;
  outcome->draw(data);
  EXPECT_EQ(scale->tunes.front().second.total, 1u);
  EXPECT_TRUE(arma::is_finite(data.col(chain.v["y"]->index)));
  EXPECT_NEAR(outcome->mean_resid_var, scale->average_variance(data), 1e-12);

  // The set's sweep, queries and tuning take the pair as they are.
  for (int it = 0; it < 50; ++it) {
    set->draw(data);
    set->tune();
  }
  const arma::Col<double> values = set->params(data);
  EXPECT_EQ(values.n_elem, set->n_params(data));
  EXPECT_TRUE(values.is_finite());
  EXPECT_EQ(set->n_estimated(), outcome->n_estimated() + scale->n_estimated());
  EXPECT_TRUE(std::isfinite(set->logLiklihood(data)));
}

TEST(VarianceLinks, ModelsThatCannotBeJoinedAreRefused) {
  struct row {
    const char* what;
    std::function<void(outcome_chain&)> change;
    std::string text;
  };
  const std::vector<row> rows = {
      {"variance model of another link",
       [](outcome_chain& c) { c.list.models[position_of(c.list, data::scale)].link = model::link_identity; },
       "internal error: Invalid Link for LogScale model!"},
      {"outcome model without a variance",
       [](outcome_chain& c) { c.list.models.front().link = model::link_identity; },
       "internal error: Incorrect Variable Specification"},
  };
  for (const row& r : rows) {
    outcome_chain chain(model_test::single_level(), {"y ~ fx", "var(y) ~ fx"}, records());
    r.change(chain);
    EXPECT_EQ(thrown([&] { chain.build(); }), r.text) << r.what;
  }
}

}  // namespace
}  // namespace velto
