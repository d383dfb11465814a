#include <gtest/gtest.h>

#include <armadillo>

#include <memory>
#include <vector>

#include "model/fixtures.hpp"
#include "model/model_list_test_support.hpp"
#include "sem/models/normal/normal_hev.hpp"
#include "sem/models/normal/normal_weighted.hpp"
#include "sem/models/ordinal/ordinal_weighted.hpp"
#include "sem/sampler/outcomes.hpp"
#include "sem/sampler/outcomes_fixtures.hpp"

namespace velto {
namespace {

const double nan = arma::datum::nan;

// Link 8 in a two-level analysis builds the heterogeneous-variance model over
// the level-2 clusters, with its transformation and starting values.
TEST(OutcomesDispatchVariants, TheHeterogeneousVarianceLinkBuildsTheModelOverTheClusters) {
  sem_test::outcome_chain chain(model_test::two_level(), {"y ~ fx"},
                                {{"ID", {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}},
                                 {"y", {1.0, 2.5, nan, 4.0, 3.0, 2.0, 0.5, 1.5, 2.2, 1.1, 3.3, 0.7}},
                                 {"fx", {0.0, 1.0, 2.0, 0.0, 1.0, 2.0, 0.0, 1.0, 2.0, 0.0, 1.0, 2.0}}});
  chain.v["y"]->means.clear();  // no covariate model of y
  chain.list.models.front().link = model::link_hev;
  const auto set = chain.build();
  const auto hev = std::dynamic_pointer_cast<sem::NormalHev>(set->models.front());
  ASSERT_NE(hev, nullptr);
  EXPECT_EQ(hev->n_clusters(), 6u);
  // Every cluster variance and the common one start at the starting residual variance.
  EXPECT_EQ(hev->common_var, hev->cluster_resid_var[0]);
  EXPECT_TRUE(arma::all(hev->cluster_resid_var == hev->cluster_resid_var[0]));
}

// Link 1 builds the weighted model on the sampler's weight view: in one level
// the row weights are the combined ones, normalised to sum to the rows; in two
// levels the view also holds the level-2 weights, one per cluster.
TEST(OutcomesDispatchVariants, TheWeightedLinkBuildsTheModelOnTheSamplersWeights) {
  struct row {
    const char* what;
    bool two_levels;
    std::vector<double> weights;   ///< the weight column, one per record
    arma::vec normalised;          ///< the model's row weights
    std::size_t levels_in_view;
  };
  const std::vector<row> rows = {
      {"one level", false, {1, 1, 2, 4, 1, 3}, {0.5, 0.5, 1.0, 2.0, 0.5, 1.5}, 1},
      // Row weights sum to each cluster's size; clusters weigh 1 (no weight given).
      {"two levels", true, {1, 3, 2, 2, 1, 1}, {0.5, 1.5, 1.0, 1.0, 1.0, 1.0}, 2},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    model_test::variables vars = r.two_levels ? model_test::two_level() : model_test::single_level();
    vars.add("wt", r.two_levels ? 1 : 0, data::weight);
    sem_test::columns values = {{"y", {1.0, 2.5, nan, 4.0, 3.0, 2.0}},
                                {"fx", {0.0, 1.0, 2.0, 0.0, 1.0, 2.0}},
                                {"wt", r.weights}};
    if (r.two_levels) values["ID"] = {1, 1, 2, 2, 3, 3};
    sem_test::outcome_chain chain(std::move(vars), {"y ~ fx"}, values);
    if (r.two_levels) chain.v["y"]->means.clear();  // no covariate model of y
    chain.list.models.front().link = model::link_weighted;
    const auto set = chain.build();
    const auto weighted = std::dynamic_pointer_cast<sem::NormalWeighted>(set->models.front());
    ASSERT_NE(weighted, nullptr);
    const sem::estimator::weight& view = weighted->sampling_weights;
    // The view points at the sampler's columns, never at copies.
    const sem::estimator::weights& held = chain.mcmc->sampling_weights;
    EXPECT_TRUE(view.combined == &held.combined || view.combined == &held.level_weights.back());
    ASSERT_NE(view.combined, nullptr);
    EXPECT_TRUE(arma::approx_equal(*view.combined, r.normalised, "absdiff", 1e-12));
    EXPECT_EQ(view.level_weights.size(), r.levels_in_view);
    if (r.two_levels && view.level_weights.size() == 2) {
      EXPECT_TRUE(arma::approx_equal(*view.level_weights[1], arma::vec{1.0, 1.0, 1.0}, "absdiff", 0));
    }
  }
}

// Link 1 of a binary ordinal outcome builds the weighted probit model on the
// same view, with the ordinal model's categories and missing unit.
TEST(OutcomesDispatchVariants, TheWeightedLinkOfABinaryOutcomeBuildsTheWeightedProbitModel) {
  model_test::variables vars = model_test::single_level();
  vars.add("wt", 0, data::weight);
  sem_test::outcome_chain chain(std::move(vars), {"b01 ~ fx"},
                                {{"b01", {0, 1, 1, 0, nan, 1}},
                                 {"fx", {0.0, 1.0, 2.0, 0.0, 1.0, 2.0}},
                                 {"wt", {1, 1, 2, 4, 1, 3}}});
  chain.list.models.front().link = model::link_weighted;
  const auto set = chain.build();
  const auto weighted = std::dynamic_pointer_cast<sem::OrdinalWeighted>(set->models.front());
  ASSERT_NE(weighted, nullptr);
  EXPECT_TRUE(arma::all(weighted->categories == arma::Col<double>{0.0, 1.0}));
  EXPECT_TRUE(arma::all(weighted->missing_rows == sem::estimator::index_column{4}));
  ASSERT_NE(weighted->sampling_weights.combined, nullptr);
  EXPECT_TRUE(arma::approx_equal(*weighted->sampling_weights.combined,
                                 arma::vec{0.5, 0.5, 1.0, 2.0, 0.5, 1.5}, "absdiff", 1e-12));
  EXPECT_EQ(weighted->params().n_elem, static_cast<arma::uword>(weighted->n_params));
}

}  // namespace
}  // namespace velto
