#include <gtest/gtest.h>

#include <armadillo>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/random.hpp"
#include "model/fixtures.hpp"
#include "model/model_list_test_support.hpp"
#include "model/model_reader_support.hpp"
// The outcome interface before the starting values: the latter opens a nested
// namespace of the same name that the former would otherwise resolve into.
#include "sem/models/logit/logistic.hpp"
#include "sem/models/normal/normal.hpp"
#include "sem/models/ordinal/ordinal.hpp"
#include "sem/sampler/outcomes.hpp"
#include "sem/sampler/outcomes_fixtures.hpp"
#include "sem/framework/starts.hpp"

namespace velto {
namespace {

using model_test::thrown;
using sem_test::columns;
using sem_test::outcome_chain;

const double nan = arma::datum::nan;

/// Equal entries, missing ones in the same places.
bool same(arma::Mat<double> a, arma::Mat<double> b) {
  a.replace(nan, -999.0);
  b.replace(nan, -999.0);
  return arma::approx_equal(a, b, "absdiff", 0);
}

/// Six records: y with two missing values, z complete, fixed predictor fx.
columns six_records() {
  return {{"y", {1.0, 2.5, nan, 4.0, 3.0, nan}},
          {"z", {0.5, -1.0, 2.0, 1.5, 0.0, 1.0}},
          {"fx", {0.0, 1.0, 2.0, 0.0, 1.0, 2.0}},
          {"b01", {0, 1, 1, 0, nan, 1}},
          {"g", {1, 2, 3, 1, 2, 3}},
          {"g.2", {0, 1, 0, 0, 1, 0}},
          {"g.3", {0, 0, 1, 0, 0, 1}}};
}

// Every row whose class exists builds it; every other row names the class
// still missing or gives the text of an impossible kind and link.
TEST(OutcomesDispatch, KindAndLinkChooseTheModelOrTheError) {
  struct row {
    const char* statement;
    int link;  ///< -1: as parsed
    std::string expected;
  };
  const std::string bad_normal = "internal error: Invalid Link for normal model!";
  const std::string bad_ordinal = "internal error: Unrecognized Link for Ordinal variables!";
  const std::string bad_factor = "internal error: Invalid Link for factor model!";
  const std::vector<row> rows = {
      {"y ~ fx", model::link_probit, bad_normal},
      {"y ~ fx", model::link_logit, bad_normal},
      {"y ~ fx", model::link_scale, bad_normal},
      {"y ~ fx", 9, bad_normal},
      {"y ~ fx", model::link_weighted,
       "ERROR: Cannot use sampling weights when none have been set."},
      {"y ~ fx", model::link_hev,
       "ERROR: Too few level-2 clusters (0) for heterogeneous residual variances.\n"
       "       They need at least 6; remove the heterogeneous variance option from OPTIONS."},
      {"b01 ~ fx", model::link_identity, bad_ordinal},
      {"b01 ~ fx", model::link_yjt, bad_ordinal},
      {"b01 ~ fx", -1, "no error"},
      {"b01 ~ fx", model::link_weighted,
       "ERROR: Cannot use sampling weights when none have been set."},
      {"b01 ~ fx", model::link_with_scale, "no error"},
      {"logit(b01) ~ fx", -1, "no error"},
      {"g ~ fx", model::link_probit,
       "internal error: Probit Link not avaiable for Nominal variables Outcomes!"},
      {"g ~ fx", model::link_identity, "internal error: Unrecognized Link for Nominal variables!"},
      {"g ~ fx", model::link_logit, "no error"},
      {"f ~ fx", model::link_probit, bad_factor},
      {"f ~ fx", model::link_logit, bad_factor},
      {"f ~ fx", model::link_scale, bad_factor},
      {"f ~ fx", -1, "no error"},
      {"f ~ fx", model::link_yjt, "no error"},
      {"f ~ fx", model::link_weighted,
       "ERROR: Cannot use sampling weights when none have been set."},
      {"f ~ fx", model::link_with_scale, "no error"},
  };
  for (const row& r : rows) {
    outcome_chain chain(model_test::single_level(), {r.statement}, six_records());
    if (r.link >= 0) chain.list.models.front().link = static_cast<model::link>(r.link);
    EXPECT_EQ(thrown([&] { chain.build(); }), r.expected) << r.statement << " link " << r.link;
  }
}

// The logit link of a binary ordinal outcome builds the logistic model: its
// imputation proposes a 1 with the observed frequency (3 of 5), and the
// generated starting values (with their residual entry and one threshold)
// are read with the working variance kept at 1.
TEST(OutcomesDispatch, TheLogitLinkBuildsTheLogisticModel) {
  outcome_chain chain(model_test::single_level(), {"logit(b01) ~ fx"}, six_records());
  const auto set = chain.build();
  const auto logistic = std::dynamic_pointer_cast<sem::Logistic>(set->models.front());
  ASSERT_NE(logistic, nullptr);
  EXPECT_DOUBLE_EQ(logistic->impute_tune.multiplier, 0.6);
  EXPECT_TRUE(logistic->impute);
  EXPECT_TRUE(arma::all(logistic->missing_rows == sem::estimator::index_column{4}));
  EXPECT_EQ(logistic->resid_var, 1.0);
  EXPECT_EQ(logistic->params().n_elem, static_cast<arma::uword>(logistic->n_params));
  EXPECT_EQ(logistic->n_params, 2);
}

// The probit link builds the ordinal model on the outcome of its units, with
// its categories, its missing unit and thresholds in its parameters.
TEST(OutcomesDispatch, TheProbitLinkBuildsTheOrdinalModel) {
  outcome_chain chain(model_test::single_level(), {"b01 ~ fx"}, six_records());
  const auto set = chain.build();
  const auto ordinal = std::dynamic_pointer_cast<sem::Ordinal>(set->models.front());
  ASSERT_NE(ordinal, nullptr);
  EXPECT_TRUE(ordinal->impute);
  EXPECT_TRUE(arma::all(ordinal->missing_rows == sem::estimator::index_column{4}));
  EXPECT_TRUE(arma::all(ordinal->categories == arma::Col<double>{0.0, 1.0}));
  EXPECT_TRUE(ordinal->latent_indicator.is_empty());
  EXPECT_EQ(ordinal->params().n_elem, static_cast<arma::uword>(ordinal->n_params));
}

// When another model reads y*, the set copies the model's starting latent
// values into the latent column: each observed unit's value within its
// category, the missing unit's a number.
TEST(OutcomesDispatch, TheOrdinalModelsStartingLatentValuesFillItsLatentColumn) {
  columns values = six_records();
  values["o3"] = {1, 2, 3, 1, nan, 2};
  outcome_chain chain(model_test::single_level(), {"o3 ~ fx", "z ~ o3.latent"}, values);
  const auto set = chain.build();
  std::shared_ptr<sem::Ordinal> ordinal;
  for (const auto& m : set->models)
    if (!ordinal) ordinal = std::dynamic_pointer_cast<sem::Ordinal>(m);
  ASSERT_NE(ordinal, nullptr);
  ASSERT_EQ(ordinal->latent_indicator.n_elem, 1u);
  const arma::Col<double> column = chain.mcmc->data.col(ordinal->latent_indicator[0]);
  EXPECT_TRUE(arma::approx_equal(column, ordinal->latent_values, "absdiff", 0.0));
  EXPECT_TRUE(column.is_finite());
  const double t1 = ordinal->thresholds[1];
  for (const arma::uword i : {0u, 3u}) EXPECT_LE(column[i], 0.0) << i;
  for (const arma::uword i : {1u, 5u}) EXPECT_TRUE(column[i] > 0.0 && column[i] <= t1) << i;
  EXPECT_GT(column[2], t1);
}

// What the set cannot wire yet is refused, and a PARAMETER model ahead of
// other models is refused before anything is built; PARAMETER statements,
// generated parameters and labels are built.
TEST(OutcomesDispatch, ListsTheSetCannotWireAreRefused) {
  struct row {
    const char* what;
    std::vector<std::string> statements;
    const char* parameter;    ///< PARAMETER statement appended, or null
    const char* computation;  ///< generated parameter appended, or null
    bool parameters_first;
    std::string expected;
  };
  const std::vector<row> rows = {
      {"PARAMETER first", {"y ~ fx"}, "p ~ normal(0, 1)", nullptr, true,
       "internal error: PARAMETER models must follow all other models."},
      {"generated parameter first", {"y ~ fx", "z ~ fx"}, nullptr, "p = y.residvar * 2", true,
       "internal error: PARAMETER models must follow all other models."},
      {"PARAMETER last", {"y ~ fx"}, "p ~ normal(0, 1)", nullptr, false, "no error"},
      {"generated parameter last", {"y ~ fx"}, nullptr, "p = y.residvar * 2", false, "no error"},
      {"labelled coefficient", {"y ~ fx@b"}, nullptr, nullptr, false, "no error"},
      {"residual correlation", {"y ~ fx", "z ~ fx", "y <-> z"}, nullptr, nullptr, false,
       "no error"},
  };
  for (const row& r : rows) {
    outcome_chain chain(model_test::single_level(), {}, six_records());
    chain.list = model_test::read(chain.v, r.statements);
    // The reader's model of the fixtures' latent variable is not wanted here.
    auto& models = chain.list.models;
    models.erase(std::remove_if(models.begin(), models.end(),
                                [](const Model& m) { return m.kind() == data::latent; }),
                 models.end());
    if (r.parameter) chain.list.add_parameter(r.parameter);
    if (r.computation) chain.list.add_computation(r.computation);
    if (r.parameters_first) {
      std::rotate(chain.list.models.begin(), chain.list.models.end() - 1,
                  chain.list.models.end());
    }
    const arma::Mat<double> before = chain.sample().data;
    EXPECT_EQ(thrown([&] { chain.build(); }), r.expected) << r.what;
    if (r.expected.find("must follow") != std::string::npos) {
      // Refused before any model wrote into the data.
      EXPECT_TRUE(same(chain.mcmc->data, before)) << r.what;
    }
  }
}

// The normal models of a list, in list order, with their registrations, the
// starting values of the chain's start pair and first imputations.
TEST(OutcomesConstruction, NormalModelsStartFromTheChainsStartPair) {
  struct row {
    double dispersion, scale, shift;
  };
  const std::vector<row> rows = {{0.5, 1.5, 2.5}, {-0.5, 1 / 1.5, -2.5}, {0.0, 1.0, 0.0}};
  for (const row& r : rows) {
    columns values = six_records();
    values["x"] = {1.0, 2.0, 4.0, nan, 8.0, 0.5};
    outcome_chain chain(model_test::single_level(), {"y ~ fx", "log(x) ~ fx@0.5"}, values);
    const sem::Mcmc& mcmc = chain.sample(r.dispersion);
    ASSERT_DOUBLE_EQ(mcmc.rng->start_scale(), r.scale);
    ASSERT_DOUBLE_EQ(mcmc.rng->start_shift(), r.shift);
    const arma::Mat<double> before = mcmc.data;
    const auto set = chain.build();
    ASSERT_EQ(set->n_outcomes(), 2u);

    for (unsigned i = 0; i < 2; ++i) {
      const auto normal = std::dynamic_pointer_cast<sem::Normal>(set->models[i]);
      ASSERT_NE(normal, nullptr);
      const Model& model = chain.list.models[i];
      EXPECT_EQ(normal->outcome_columns(0), model.yind().front());
      const arma::vec expected =
          sem::sem::generateStarts(model, before, mcmc.clusters(0), r.shift, r.scale);
      EXPECT_TRUE(arma::approx_equal(normal->params(), expected, "absdiff", 1e-12))
          << "d = " << r.dispersion << ", model " << i << normal->params().t()
          << expected.t();
    }

    const auto y = std::dynamic_pointer_cast<sem::Normal>(set->models[0]);
    EXPECT_TRUE(arma::approx_equal(y->missing_rows, arma::Col<unsigned long long>{2, 5},
                                   "absdiff", 0));
    EXPECT_TRUE(y->impute);
    EXPECT_TRUE(y->outcome_transform.identity);
    // Every coefficient drawn: nothing held.
    EXPECT_TRUE(y->drawn_betas.is_empty() && y->held_betas.is_empty());

    const auto x = std::dynamic_pointer_cast<sem::Normal>(set->models[1]);
    EXPECT_FALSE(x->outcome_transform.identity);
    EXPECT_TRUE(arma::approx_equal(x->drawn_betas, arma::Col<unsigned long long>{0},
                                   "absdiff", 0));
    EXPECT_TRUE(arma::approx_equal(x->held_betas, arma::Col<unsigned long long>{1},
                                   "absdiff", 0));
    EXPECT_DOUBLE_EQ(x->beta(1), 0.5);  // the fixed coefficient is held

    // First imputations: y at its mean, x at the inverse of its mean log.
    EXPECT_DOUBLE_EQ(chain.column("y")(2), 2.625);
    EXPECT_DOUBLE_EQ(chain.column("y")(5), 2.625);
    EXPECT_NEAR(chain.column("x")(3), std::exp(arma::mean(arma::log(arma::vec{1, 2, 4, 8, 0.5}))),
                1e-12);
  }
}

TEST(OutcomesConstruction, TheSetHoldsTheChainsGeneratorPriorsAndDefines) {
  outcome_chain chain(model_test::single_level(), {"y ~ fx"}, six_records());
  chain.priors[0] = 3;
  // A define without an expression has no tree; the others draw from the chain.
  chain.list.defines->define_data("fx", chain.v["fx"]->index);
  ASSERT_TRUE(chain.list.defines->define("noisy", "fx + normal(0, 1)"));
  chain.list.defines->define("declared");
  chain.list.model_defines.emplace_back(
      "noisy", model::combinationOfAnyVariable({}, model::parameter(), chain.list.defines.get(),
                                               "fx + normal(0, 1)"));
  chain.list.model_defines.emplace_back(
      "declared", model::combinationOfAnyVariable({}, model::parameter(),
                                                  chain.list.defines.get(), ""));
  const auto set = chain.build();
  EXPECT_EQ(set->rng(), chain.mcmc->rng.get());
  EXPECT_EQ(set->prior, 3);
  EXPECT_EQ(set->L, 1);
  EXPECT_EQ(set->cluster.n_units, 6);
  // The tree-less define keeps its place but has no column of its own.
  ASSERT_EQ(set->evaluates.size(), 2u);
  EXPECT_EQ(set->n_defines(), 1u);
  ASSERT_NE(set->evaluates[0], nullptr);
  EXPECT_EQ(set->evaluates[1], nullptr);
  // The draw comes from the chain's stream: a copy of the generator repeats it.
  Random copy = *chain.mcmc->rng;
  const arma::vec drawn = set->evaluates[0]->eval(chain.mcmc->data);
  arma::vec repeated = chain.mcmc->data.col(chain.v["fx"]->index);
  for (double& value : repeated) value += copy.rnorm();
  EXPECT_TRUE(arma::approx_equal(drawn, repeated, "absdiff", 1e-12));
}

TEST(OutcomesConstruction, LinksGoToTheModelsAtTheirPositions) {
  outcome_chain chain(model_test::single_level(), {"y ~ fx", "z ~ fx"}, six_records());
  const auto set = chain.build();
  auto* link = new sem::estimator::covariate_link;
  link->column = 7;
  set->linkVariables({{1u, link}});
  const auto z = std::dynamic_pointer_cast<sem::Normal>(set->models[1]);
  EXPECT_EQ(z->centering_link, link);
  EXPECT_EQ(std::dynamic_pointer_cast<sem::Normal>(set->models[0])->centering_link, nullptr);
}

}  // namespace
}  // namespace velto
