#include <gtest/gtest.h>

#include <armadillo>

#include <memory>
#include <string>
#include <vector>

#include "model/fixtures.hpp"
#include "sem/framework/log_scale.hpp"
#include "sem/models/normal/normal.hpp"
#include "sem/sampler/outcomes.hpp"
#include "sem/sampler/outcomes_fixtures.hpp"

namespace velto {
namespace {

using sem_test::columns;
using sem_test::outcome_chain;

const double nan = arma::datum::nan;

std::shared_ptr<sem::Normal> normal_at(const sem::Outcomes& set, unsigned i) {
  return std::dynamic_pointer_cast<sem::Normal>(set.models.at(i));
}

columns one_level() {
  return {{"y", {1.0, 2.5, nan, 4.0, 3.0, nan}},
          {"z", {0.5, -1.0, 2.0, 1.5, 0.0, nan}},
          {"x", {2.0, 1.0, 0.0, 1.0, -1.0, 0.5}},
          {"fx", {0.0, 1.0, 2.0, 0.0, 1.0, 2.0}}};
}

// The two-level variables and q, a record-level variable without cluster
// means (whose outcome would need a covariate model).
model_test::variables two_level_with_q() {
  model_test::variables v = model_test::two_level();
  v.add("q", 1);
  return v;
}

// Four clusters of three records; w is the clusters' own variable.
columns two_levels() {
  return {{"ID", {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}},
          {"q", {1.0, 2.5, nan, 4.0, 3.0, 0.0, 1.5, 2.0, nan, 3.5, 1.0, 2.0}},
          {"fx", {0.0, 1.0, 2.0, 0.0, 1.0, 2.0, 0.0, 1.0, 2.0, 0.0, 1.0, 2.0}},
          {"w", {0.5, 0.5, 0.5, -1.0, -1.0, -1.0, 2.0, 2.0, 2.0, 0.0, 0.0, 0.0}}};
}

TEST(OutcomesVarianceQuantities, ExpressionsReadTheModelsCurrentValues) {
  outcome_chain chain(model_test::single_level(), {"y ~ fx"}, one_level());
  const auto set = chain.build();
  const auto y = normal_at(*set, 0);
  ASSERT_NE(y, nullptr);
  const evaluate::node& residvar = *set->parameter_map.at("y.residvar").node;
  const evaluate::node& totalvar = *set->parameter_map.at("y.totalvar").node;
  EXPECT_EQ(residvar.eval(), y->resid_var);
  y->resid_var = 4.25;
  y->total_variance = 7.5;
  EXPECT_EQ(residvar.eval(), 4.25);
  EXPECT_EQ(totalvar.eval(), 7.5);
}

// The likelihood list of a model holds its own term and that of every model
// at or below its level that uses its values; alone, it gets no list.
TEST(OutcomesLikelihoodLists, ModelsThatUseAnOutcomeWeighItsDraws) {
  outcome_chain chain(model_test::single_level(), {"y ~ fx", "z ~ y fx", "x ~ fx"},
                      one_level());
  const auto set = chain.build();
  const auto y = normal_at(*set, 0), z = normal_at(*set, 1), x = normal_at(*set, 2);
  ASSERT_TRUE(y && z && x);
  EXPECT_EQ(z->data_likelihood, nullptr);  // z is used by no other model
  EXPECT_EQ(x->data_likelihood, nullptr);
  ASSERT_NE(y->data_likelihood, nullptr);
  ASSERT_EQ(y->data_likelihood->size(), 2u);
  const arma::Mat<double>& data = chain.mcmc->data;
  EXPECT_TRUE(arma::approx_equal((*y->data_likelihood)[0](data, 0), y->logLiklihood(data, 0),
                                 "absdiff", 1e-12));
  EXPECT_TRUE(arma::approx_equal((*y->data_likelihood)[1](data, 0), z->logLiklihood(data, 0),
                                 "absdiff", 1e-12));
  // The models' own terms, which a draw may evaluate at just the rows it moves.
  using term = sem::RegressionCore::outcome_term;
  const term* own = (*y->data_likelihood)[0].target<term>();
  const term* user = (*y->data_likelihood)[1].target<term>();
  ASSERT_TRUE(own && user);
  EXPECT_EQ(own->model, y.get());
  EXPECT_EQ(user->model, z.get());
}

// A variance model that uses an outcome weighs it through the model of its
// own outcome: its list holds no term of the variance model, which has none.
TEST(OutcomesLikelihoodLists, AVarianceModelsUseIsTheTermOfItsOutcomesModel) {
  outcome_chain chain(model_test::single_level(), {"z ~ fx", "y ~ z", "var(y) ~ z"},
                      one_level());
  chain.list.models[1] += chain.list.models[2];  // as the reader joins them
  const auto set = chain.build();
  ASSERT_EQ(set->models.size(), 3u);
  ASSERT_NE(std::dynamic_pointer_cast<sem::LogScale>(set->models[2]), nullptr);
  const auto* z = dynamic_cast<const sem::RegressionCore*>(set->models[0].get());
  const auto* y = dynamic_cast<const sem::RegressionCore*>(set->models[1].get());
  ASSERT_TRUE(z && y && z->data_likelihood);
  using term = sem::RegressionCore::outcome_term;
  std::vector<const sem::RegressionCore*> users;
  for (const auto& t : *z->data_likelihood) {
    ASSERT_NE(t.target<term>(), nullptr);
    users.push_back(t.target<term>()->model);
  }
  EXPECT_EQ(users, (std::vector<const sem::RegressionCore*>{z, y}));
}

TEST(OutcomesLikelihoodLists, OnlyModelsAtOrBelowTheOutcomesLevelContribute) {
  // A cluster-level outcome used by a record-level model weighs that model ...
  {
    outcome_chain chain(two_level_with_q(), {"w ~ 1", "q ~ w fx"}, two_levels());
    const auto set = chain.build();
    const auto w = normal_at(*set, 0);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->data_likelihood, nullptr);
    EXPECT_EQ(w->data_likelihood->size(), 2u);
  }
  // ... but a record-level outcome whose only user sits at the cluster level
  // keeps no list.
  {
    outcome_chain chain(two_level_with_q(), {"q ~ fx", "w ~ 1"}, two_levels());
    // The reader refuses record-level predictors of a cluster-level model, so
    // the use is written into the record directly.
    chain.list.models[1].fixed.push_back(chain.list.models[0].outcomes.front());
    const auto set = chain.build();
    const auto q = normal_at(*set, 0);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->data_likelihood, nullptr);
  }
}

}  // namespace
}  // namespace velto
