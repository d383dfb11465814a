// A factor merged with its variance model builds the location-scale factor
// (link 6) or the Yeo-Johnson wrapper around it (link 5), and the variance
// link hands the variance model to it.
#include <gtest/gtest.h>

#include <armadillo>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>
#include <memory>

#include "core/random.hpp"
#include "core/variable_type.hpp"
#include "model/fixtures.hpp"
#include "sem/framework/log_scale.hpp"
#include "sem/models/factor/factor_scale.hpp"
#include "sem/models/yjt/yjt.hpp"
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

// A factor with a variance model and one indicator: the variance model,
// sorted after the latent model, starts from the factor's first latent draw,
// and the set's tuning reaches its step: from steps far too small, after a
// tuned burn-in it accepts within its band.
TEST(FactorScaleDispatch, TheVarianceModelStartsFromTheFirstDrawAndTheSetTunesIt) {
  Random g(5, 1);
  const arma::uword n = 300;
  std::vector<double> y(n), fx(n);
  for (arma::uword i = 0; i < n; ++i) {
    fx[i] = g.rnorm();
    y[i] = std::exp(0.25 * fx[i]) * g.rnorm() + 0.5 * g.rnorm();
  }
  outcome_chain chain(model_test::single_level(), {"f ~ 1", "y ~ f", "var(f) ~ fx"},
                      {{"y", y}, {"fx", fx}});
  const auto it = std::find_if(chain.list.models.begin(), chain.list.models.end(),
                               [](const Model& m) { return m.kind() == data::scale; });
  ASSERT_NE(it, chain.list.models.end());
  const std::size_t v = static_cast<std::size_t>(it - chain.list.models.begin());
  chain.list.models.front() += chain.list.models[v];
  const auto set = chain.build();
  const auto scale = std::dynamic_pointer_cast<sem::LogScale>(set->models[v]);
  ASSERT_NE(scale, nullptr);
  ASSERT_NE(std::dynamic_pointer_cast<sem::FactorScale>(set->models.front()), nullptr);

  const arma::Col<double> first = chain.column("f");
  ASSERT_TRUE(first.is_finite());
  EXPECT_NEAR(scale->log_outcome_variance, std::log(arma::var(first)), 1e-12);

  // Steps far too small, as a variance model never tuned keeps them.
  for (auto& record : scale->tunes) record.second.multiplier = 0.01;
  arma::Mat<double>& data = chain.mcmc->data;
  for (int t = 1; t <= 1500; ++t) {
    set->draw(data);
    if (t <= 1000 && t % 100 == 0) set->tune();
  }
  ASSERT_FALSE(scale->tunes.empty());
  for (auto& record : scale->tunes) record.second.accepted = record.second.total = 0;
  for (int t = 0; t < 1000; ++t) set->draw(data);
  for (const auto& record : scale->tunes) {
    SCOPED_TRACE("coefficient " + std::to_string(record.first));
    EXPECT_EQ(record.second.total, 1000u);
    EXPECT_FALSE(record.second.failed()) << "rate " << record.second.rate();
    EXPECT_GT(record.second.rate(), 0.3);
    EXPECT_LT(record.second.rate(), 0.7);
  }
}

}  // namespace
}  // namespace velto
