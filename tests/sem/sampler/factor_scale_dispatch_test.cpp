// A factor merged with its variance model builds the location-scale factor
// (link 6) or the Yeo-Johnson wrapper around it (link 5), and the variance
// link hands the variance model to it.
#include <gtest/gtest.h>

#include <armadillo>

#include <algorithm>
#include <memory>

#include "core/variable_type.hpp"
#include "model/fixtures.hpp"
#include "sem/framework/log_scale.hpp"
#include "sem/models/factor_scale.hpp"
#include "sem/models/yjt.hpp"
#include "sem/sampler/outcomes.hpp"
#include "sem/sampler/outcomes_fixtures.hpp"

namespace velto {
namespace {

using sem_test::outcome_chain;

sem_test::columns records() {
  return {{"fx", {0.5, -1.0, 0.3, 1.2, -0.4, 0.8}}};
}

TEST(FactorScaleDispatch, BothLinksBuildTheModelAndTheVarianceModelJoinsIt) {
  for (const bool transformed : {false, true}) {
    SCOPED_TRACE(transformed ? "link 5" : "link 6");
    outcome_chain chain(model_test::single_level(), {"f ~ fx", "var(f) ~ fx"}, records());
    const auto it = std::find_if(chain.list.models.begin(), chain.list.models.end(),
                                 [](const Model& m) { return m.kind() == data::scale; });
    ASSERT_NE(it, chain.list.models.end());
    const std::size_t v = static_cast<std::size_t>(it - chain.list.models.begin());
    chain.list.models.front() += chain.list.models[v];
    ASSERT_EQ(chain.list.models.front().link, model::link_with_scale);
    if (transformed) chain.list.models.front().link = model::link_yjt_scale;
    const auto set = chain.build();
    const auto scale = std::dynamic_pointer_cast<sem::LogScale>(set->models[v]);
    ASSERT_NE(scale, nullptr);
    std::shared_ptr<sem::FactorScale> factor;
    if (transformed) {
      const auto wrapper = std::dynamic_pointer_cast<sem::yjt<sem::FactorScale>>(set->models.front());
      ASSERT_NE(wrapper, nullptr);
      factor = wrapper->model();
      // lambda is reported last, after the factor's own values (the mean
      // residual variance is NaN until the first draw).
      arma::Col<double> outer = wrapper->params(), inner = factor->params();
      ASSERT_EQ(outer.n_elem, inner.n_elem + 1);
      outer.replace(arma::datum::nan, -1.0);
      inner.replace(arma::datum::nan, -1.0);
      EXPECT_TRUE(arma::approx_equal(outer.head(inner.n_elem), inner, "absdiff", 0.0));
    } else {
      factor = std::dynamic_pointer_cast<sem::FactorScale>(set->models.front());
    }
    ASSERT_NE(factor, nullptr);
    EXPECT_EQ(factor->variance_model, scale.get());
    if (!transformed) {
      EXPECT_EQ(chain.list.models.front().parameters().size(), factor->params().n_elem);
    }
  }
}

}  // namespace
}  // namespace velto
