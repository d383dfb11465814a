// A nominal outcome under the logit link builds the multinomial model: its
// category values, dummy and code columns, the category proportions over the
// observed rows, and its imputations turned back into category codes.
#include <gtest/gtest.h>

#include <armadillo>

#include <memory>

#include "core/error.hpp"

#include "model/fixtures.hpp"
#include "model/model_list_test_support.hpp"
#include "sem/models/logit/nominal.hpp"
#include "sem/sampler/outcomes.hpp"
#include "sem/sampler/outcomes_fixtures.hpp"

namespace velto {
namespace {

const double nan = arma::datum::nan;

TEST(OutcomesDispatchNominal, TheLogitLinkBuildsTheMultinomialModelWithItsProportions) {
  // Eight records, two missing; of the six observed: three of category 1,
  // two of 2, one of 3.
  sem_test::outcome_chain chain(model_test::single_level(), {"g ~ fx"},
                                {{"g", {1, 2, nan, 1, 3, 2, nan, 1}},
                                 {"g.2", {0, 1, nan, 0, 0, 1, nan, 0}},
                                 {"g.3", {0, 0, nan, 0, 1, 0, nan, 0}},
                                 {"fx", {0.1, -0.4, 0.8, 1.2, -0.9, 0.3, 0.5, -1.1}}});
  const auto set = chain.build();
  const auto nominal = std::dynamic_pointer_cast<sem::Nominal>(set->models.front());
  ASSERT_NE(nominal, nullptr);
  EXPECT_TRUE(arma::approx_equal(nominal->category_props, arma::Row<double>{0.5, 2.0 / 6, 1.0 / 6},
                                 "absdiff", 1e-12));
  EXPECT_TRUE(arma::approx_equal(nominal->category_values, arma::Col<double>{1, 2, 3}, "absdiff", 0.0));
  ASSERT_EQ(nominal->outcome_columns.n_elem, 2u);
  EXPECT_EQ(nominal->outcome_columns[0], chain.v["g.2"]->index);
  EXPECT_EQ(nominal->outcome_columns[1], chain.v["g.3"]->index);
  ASSERT_EQ(nominal->nominal_cols.n_elem, 1u);
  EXPECT_EQ(nominal->nominal_cols[0], chain.v["g"]->index);
  EXPECT_TRUE(arma::all(nominal->missing_rows == arma::Col<unsigned long long>{2, 6}));
  EXPECT_EQ(nominal->sub_models.size(), 2u);
  // The missing dummies start at 0.
  EXPECT_EQ(chain.column("g.2")[2], 0.0);
  EXPECT_EQ(chain.column("g.3")[6], 0.0);

  // Imputed dummies become category codes.
  chain.mcmc->data(2, chain.v["g.3"]->index) = 1.0;
  arma::Mat<double> out = chain.given;
  set->categorize_nominal(out, chain.mcmc->data);
  EXPECT_EQ(out(2, chain.v["g"]->index), 3.0);
  EXPECT_EQ(out(6, chain.v["g"]->index), 1.0);
  EXPECT_EQ(out(4, chain.v["g"]->index), 3.0);
}

// Random effects of the outcome itself (its random indicators) have no place
// in the multinomial model: the set is refused.
TEST(OutcomesDispatchNominal, RandomIndicatorsOfTheOutcomeAreRefused) {
  sem_test::outcome_chain chain(model_test::single_level(), {"g ~ fx"},
                                {{"g", {1, 2, 3, 1}},
                                 {"g.2", {0, 1, 0, 0}},
                                 {"g.3", {0, 0, 1, 0}},
                                 {"fx", {0.1, -0.4, 0.8, 1.2}}});
  chain.v["g"]->setRandef(chain.v["fx"]->index, "fx");
  try {
    chain.build();
    ADD_FAILURE() << "a nominal outcome with random indicators was built";
  } catch (const error_debug& e) {
    EXPECT_STREQ(e.what(), "Random Indicators not allowed for Nominal outcomes!");
  }
}

}  // namespace
}  // namespace velto
