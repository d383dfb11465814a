// Yeo-Johnson outcomes in the outcome set: the wrapper around the model of
// the transformed outcome, with the statement's transformation, and the
// variance model of a transformed outcome joined to the wrapped model.
#include <gtest/gtest.h>

#include <armadillo>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/variable_type.hpp"
#include "evaluate/yeo_johnson.hpp"
#include "model/fixtures.hpp"
#include "model/model_list_test_support.hpp"
#include "sem/framework/log_scale.hpp"
#include "sem/models/normal/normal.hpp"
#include "sem/models/normal/normal_scale.hpp"
#include "sem/models/yjt/yjt.hpp"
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
          {"fx", {0.0, 1.0, 2.0, 0.0, 1.0, 2.0, 0.5, 1.5}}};
}

TEST(YjtDispatch, ATransformedOutcomeIsWrappedWithTheStatementsTransformation) {
  outcome_chain chain(model_test::single_level(), {"yjt(y) ~ fx"}, records());
  ASSERT_EQ(chain.list.models.front().link, model::link_yjt);
  const auto set = chain.build();
  const auto wrapper = std::dynamic_pointer_cast<sem::yjt<sem::Normal>>(set->models.front());
  ASSERT_NE(wrapper, nullptr);
  ASSERT_NE(wrapper->model(), nullptr);

  // The reported values line up with the statement's labels, lambda last.
  const std::vector<std::string> labels = chain.list.models.front().parameters();
  const arma::Col<double> params = wrapper->params();
  ASSERT_EQ(params.n_elem, labels.size());
  EXPECT_EQ(labels.back(), "Transform: Yeo-Johnson (lambda)");
  EXPECT_EQ(params.back(), 1.0);
  EXPECT_EQ(wrapper->n_estimated(), wrapper->model()->n_estimated() + 1);

  // The statement's transformation: u is the outcome itself, lambda drawn.
  EXPECT_FALSE(wrapper->argument_transform.identity);
  EXPECT_EQ(wrapper->lambda_sampler.contributions, 1u);
  *wrapper->lambda->get() = 0.5;
  const arma::Col<double> y = chain.mcmc->data.col(chain.v["y"]->index);
  EXPECT_TRUE(arma::approx_equal(wrapper->model()->transformed(chain.mcmc->data),
                                 evaluate::yjt(y, 0.5), "absdiff", 1e-12));
  *wrapper->lambda->get() = 1.0;

  // Missing values start where lambda starts, at 1: the plain observed mean.
  EXPECT_DOUBLE_EQ(y[2], 13.0 / 6.0);
  EXPECT_DOUBLE_EQ(y[5], 13.0 / 6.0);

  arma::Mat<double> data = chain.mcmc->data;
  for (int i = 0; i < 20; ++i) set->models.front()->draw(data);
  EXPECT_EQ(wrapper->lambda_sampler.tuner.total, 20u);
  EXPECT_TRUE(arma::is_finite(data.col(chain.v["y"]->index)));
}

// The inner model is built first and refuses the data with its user error;
// the wrapper's own refusal of so few units is never reached.
TEST(YjtDispatch, TwoRecordsAreRefusedByTheInnerModel) {
  outcome_chain chain(model_test::single_level(), {"yjt(y) ~ fx"},
                      {{"y", {1.0, 2.5}}, {"fx", {0.0, 1.0}}});
  EXPECT_EQ(thrown([&] { chain.build(); }),
            "ERROR: A model at level-1 has only 2 units.\n"
            "       At least three units are needed to estimate it.");
}

TEST(YjtDispatch, ALambdaWrittenAsANumberIsComputedNotDrawn) {
  outcome_chain chain(model_test::single_level(), {"yjt(y, 0.5) ~ fx"}, records());
  const auto set = chain.build();
  const auto wrapper = std::dynamic_pointer_cast<sem::yjt<sem::Normal>>(set->models.front());
  ASSERT_NE(wrapper, nullptr);
  EXPECT_EQ(wrapper->params().back(), 0.5);
  EXPECT_EQ(wrapper->lambda_sampler.contributions, 0u);
  EXPECT_EQ(wrapper->n_estimated(), wrapper->model()->n_estimated());
  const arma::Col<double> observed{1.0, 2.5, 4.0, 3.0, 0.5, 2.0};
  const double start = evaluate::iyjt(arma::mean(evaluate::yjt(observed, 0.5)), 0.5);
  EXPECT_NEAR(chain.mcmc->data(2, chain.v["y"]->index), start, 1e-12);
}

TEST(YjtDispatch, TheVarianceModelOfATransformedOutcomeJoinsTheWrappedModel) {
  outcome_chain chain(model_test::single_level(), {"yjt(y) ~ fx", "var(y) ~ fx"}, records());
  const auto it = std::find_if(chain.list.models.begin(), chain.list.models.end(),
                               [](const Model& m) { return m.kind() == data::scale; });
  ASSERT_NE(it, chain.list.models.end());
  const std::size_t v = static_cast<std::size_t>(it - chain.list.models.begin());
  chain.list.models.front() += chain.list.models[v];
  ASSERT_EQ(chain.list.models.front().link, model::link_yjt_scale);

  const auto set = chain.build();
  const auto wrapper =
      std::dynamic_pointer_cast<sem::yjt<sem::NormalScale>>(set->models.front());
  ASSERT_NE(wrapper, nullptr);
  const auto scale = std::dynamic_pointer_cast<sem::LogScale>(set->models[v]);
  ASSERT_NE(scale, nullptr);
  EXPECT_EQ(wrapper->model()->variance_model, scale.get());
  EXPECT_EQ(chain.list.models.front().parameters().size(), wrapper->params().n_elem);

  arma::Mat<double> data = chain.mcmc->data;
  for (int i = 0; i < 20; ++i) wrapper->draw(data);
  EXPECT_EQ(wrapper->lambda_sampler.tuner.total, 20u);
  EXPECT_TRUE(arma::is_finite(data.col(chain.v["y"]->index)));
}

}  // namespace
}  // namespace velto
