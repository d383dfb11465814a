#include <gtest/gtest.h>

#include <armadillo>

#include <memory>

#include "model/fixtures.hpp"
#include "model/model_list_test_support.hpp"
#include "sem/models/normal_hev.hpp"
#include "sem/sampler/outcomes.hpp"
#include "sem/sampler/outcomes_fixtures.hpp"

namespace velto {
namespace {

const double nan = arma::datum::nan;

// Link 8 in a two-level analysis builds the heterogeneous-variance model over
// the level-2 clusters, with its transformation and starting values.
TEST(OutcomesDispatchVariants, TheHeterogeneousVarianceLinkBuildsTheModelOverTheClusters) {
  sem_test::outcome_chain chain(model_test::two_level(), {"y ~ fx"},
                                {{"ID", {1, 1, 2, 2, 3, 3, 4, 4}},
                                 {"y", {1.0, 2.5, nan, 4.0, 3.0, 2.0, 0.5, 1.5}},
                                 {"fx", {0.0, 1.0, 2.0, 0.0, 1.0, 2.0, 0.0, 1.0}}});
  chain.v["y"]->means.clear();  // no covariate model of y
  chain.list.models.front().link = model::link_hev;
  const auto set = chain.build();
  const auto hev = std::dynamic_pointer_cast<sem::NormalHev>(set->models.front());
  ASSERT_NE(hev, nullptr);
  EXPECT_EQ(hev->n_clusters(), 4u);
  // Every cluster variance and the common one start at the starting residual variance.
  EXPECT_EQ(hev->common_var, hev->cluster_resid_var[0]);
  EXPECT_TRUE(arma::all(hev->cluster_resid_var == hev->cluster_resid_var[0]));
}

}  // namespace
}  // namespace velto
