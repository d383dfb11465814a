// Column names of the imputed data sets: data columns, then the latent,
// residual, predicted and defined blocks, each by its own rules.

#include <gtest/gtest.h>

#include <armadillo>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "model/fixtures.hpp"
#include "model/model_list_test_support.hpp"
#include "sem/framework/fakes.hpp"
#include "sem/sampler/covariate_fakes.hpp"
#include "sem/sampler/mcmc.hpp"

namespace velto {
namespace {

using names = std::vector<std::string>;

struct switches {
  bool latent, predicted, residual;
};

// A sampler over the fixture variables with one record per cluster value
// pattern. `modelled` lists the covariates that get (fake) covariate models;
// every other covariate is fixed, and only the outcomes listed in `means`
// keep their cluster means.
struct names_chain {
  model_test::variables v;
  ModelList list;
  std::unique_ptr<sem::Mcmc> mcmc;

  names_chain(model_test::variables vars, const std::vector<std::string>& statements,
              const std::vector<std::string>& modelled = {},
              const std::vector<std::string>& means = {})
      : v(std::move(vars)), list(model_test::listOf(v, statements)) {
    for (const auto& var : v.list.variables) {
      const bool keep = std::find(modelled.begin(), modelled.end(), var->name) != modelled.end();
      // A dummy code shares its nominal variable's flag.
      if (var->usage() == data::usage_covariate && var->type != data::dummy_code && !keep)
        var->fixed(true);
      const bool keep_means = std::find(means.begin(), means.end(), var->name) != means.end();
      if (var->usage() == data::usage_outcome && !keep_means) var->means.clear();
    }
  }

  sem::Mcmc& sample() {
    const arma::uword rows = 12;
    arma::Mat<double> data(rows, v.next_column);
    for (arma::uword c = 0; c < data.n_cols; ++c)
      for (arma::uword r = 0; r < rows; ++r) data(r, c) = static_cast<double>((r * 7 + c) % 5);
    const auto levels = static_cast<unsigned>(v.list.id().size()) + 1;
    // Level-2 clusters of two rows inside level-3 clusters of four; three rows
    // per cluster in two levels.
    const auto cluster = [&](unsigned level, arma::uword r) {
      if (level + 1 == levels) return static_cast<double>(r);
      if (levels == 2) return static_cast<double>(r / 3);
      return static_cast<double>(level == 0 ? r / 4 : r / 2);
    };
    for (const auto& var : v.list.variables) {
      if (var->index >= data.n_cols) continue;
      if (var->type == data::ordinal || var->type == data::nominal) {
        for (arma::uword r = 0; r < rows; ++r)
          data(r, var->index) = var->values[r % var->values.size()];
      } else if (var->type == data::intercept) {
        data.col(var->index).ones();
      } else if (var->type == data::identifier || var->level + 1 < levels) {
        for (arma::uword r = 0; r < rows; ++r) data(r, var->index) = cluster(var->level, r);
      }
    }
    for (const auto& var : v.list.variables) {
      if (var->type != data::nominal) continue;
      for (std::size_t d = 0; d < var->dummies.size(); ++d)
        data.col(var->dummies[d]->index) =
            arma::conv_to<arma::vec>::from(data.col(var->index) == var->values[d + 1]);
    }
    sem_test::RecordingCovariateFactory factory;
    mcmc = std::make_unique<sem::Mcmc>(v.list, data, 3, 1, -1.0);
    return *mcmc;
  }

  // The names after the data columns.
  names extra(const switches& s, bool with_outcomes = true) {
    if (!mcmc) sample();
    if (with_outcomes) {
      mcmc->outcomes = std::make_unique<sem_test::FakeEstimator>();
    } else {
      mcmc->outcomes.reset();
    }
    const names all = mcmc->dataNames(v.list, list, s.latent, s.predicted, s.residual);
    names data_columns;
    for (const auto& var : v.list.variables) {
      if (var->type == data::intercept) break;
      data_columns.push_back(var->name);
    }
    EXPECT_GE(all.size(), data_columns.size());
    EXPECT_TRUE(std::equal(data_columns.begin(), data_columns.end(), all.begin()));
    return names(all.begin() + static_cast<long>(data_columns.size()), all.end());
  }
};

TEST(DataNames, DataColumnsAreTheVariablesBeforeTheIntercept) {
  names_chain c(model_test::two_level(), {"y ~ x"});
  c.sample();
  c.mcmc->outcomes = std::make_unique<sem_test::FakeEstimator>();
  EXPECT_EQ(c.mcmc->dataNames(c.v.list, c.list, false, false, false),
            (names{"ID", "y", "x", "z", "fx", "b01", "b12", "o3", "g", "g.2", "g.3", "f", "w"}));
}

TEST(DataNames, OutcomeRulesByKindLinkAndSwitch) {
  const switches latent{true, false, false}, predicted{false, true, false},
      residual{false, false, true}, all{true, true, true};
  struct row {
    bool two_levels;
    std::vector<std::string> statements;
    switches on;
    names expected;
  };
  const std::vector<row> rows = {
      // Probit ordinal outcomes: one probability per category, then the prediction.
      {false, {"o3 ~ x"}, predicted,
       {"o3.1.probability", "o3.2.probability", "o3.3.probability", "o3.predicted"}},
      {false, {"logit(b01) ~ x"}, predicted, {"b01.predicted"}},
      {false, {"o3 ~ x"}, latent, {"o3.latent"}},
      {false, {"y ~ x"}, latent, {}},
      {false, {"y ~ x"}, residual, {"y.residual"}},
      {false, {"f ~ x"}, all, {"f.latent", "f.residual", "f.predicted"}},
      // Random effects: by cluster alone, or joined with "$".
      {true, {"y ~ x | 1"}, latent, {"y[ID]"}},
      {true, {"y ~ x | 1 x"}, latent, {"y[ID]", "y$x[ID]"}},
      // A logit binary outcome has no latent column, only its random effects.
      {true, {"logit(b01) ~ x | 1"}, latent, {"b01[ID]"}},
      {true, {"b01 ~ x | 1"}, latent, {"b01.latent", "b01[ID]"}},
      // Nominal outcomes by their category indicators.
      {true, {"g ~ x | 1"}, all,
       {"g.2[ID]", "g.3[ID]", "g.2.residual", "g.3.residual", "g.2.probability",
        "g.3.probability"}},
      // A transformed outcome leads its latent block.
      {false, {"yjt(y) ~ x"}, latent, {"yjt(y)"}},
      // A variance model has a prediction but no residual.
      {false, {"y ~ x", "var(y) ~ x"}, all, {"y.residual", "y.predicted", "var(y).predicted"}},
      {false, {"y.missing ~ x"}, all,
       {"y.missing.latent", "y.missing.residual", "y.missing.predicted"}},
      // Blocks follow each other: latent, residual, predicted.
      {false, {"y ~ x", "o3 ~ x"}, all,
       {"o3.latent", "y.residual", "o3.residual", "y.predicted", "o3.1.probability",
        "o3.2.probability", "o3.3.probability", "o3.predicted"}},
  };
  for (const row& r : rows) {
    names_chain c(r.two_levels ? model_test::two_level() : model_test::single_level(),
                  r.statements);
    EXPECT_EQ(c.extra(r.on), r.expected) << r.statements.front();
  }
}

TEST(DataNames, CategoryValuesAreWholeNumbersOrFixedPointTexts) {
  struct row {
    std::vector<double> values;
    names expected;
  };
  const std::vector<row> rows = {
      {{0.5, 1.5}, {"h.0.500000.probability", "h.1.500000.probability", "h.predicted"}},
      {{-2, 3}, {"h.-2.probability", "h.3.probability", "h.predicted"}},
      // Whole values beyond 32 bits stay whole instead of wrapping.
      {{-3e9, 4294967296.0},
       {"h.-3000000000.probability", "h.4294967296.probability", "h.predicted"}},
  };
  for (const row& r : rows) {
    model_test::variables v = model_test::single_level();
    v.categorical("h", 0, data::ordinal, r.values);
    names_chain c(std::move(v), {"h ~ x"});
    EXPECT_EQ(c.extra({false, true, false}), r.expected) << r.expected.front();
  }
}

TEST(DataNames, WithoutAnOutcomeSetOnlyTheCovariateLatentBlockFollows) {
  names_chain c(model_test::two_level(), {"y ~ x"}, {"x"});
  EXPECT_EQ(c.extra({true, true, true}, false), (names{"x.mean[ID]"}));
  EXPECT_EQ(c.extra({false, true, true}, false), (names{}));
}

TEST(DataNames, CovariateSideLatentValuesAndClusterMeansInModelOrder) {
  names_chain c(model_test::two_level(), {"y ~ x o3 g w"}, {"x", "o3", "g", "w"}, {"y"});
  c.sample();
  ASSERT_EQ(c.mcmc->covariate_models.size(), 5u);  // x, o3, g, w, then the outcome y
  // The outcome's random intercept leads; then the covariate side in model order.
  EXPECT_EQ(c.extra({true, false, false}),
            (names{"y[ID]", "x.mean[ID]", "o3.latent", "o3.mean[ID]", "g.2.latent", "g.3.latent",
                   "g.2.mean[ID]", "g.3.mean[ID]", "y.mean[ID]"}));
}

TEST(DataNames, ALevelWithoutAPartHasNoClusterMeanName) {
  names_chain c(model_test::three_level(), {"y ~ x"}, {"x"});
  c.sample();
  ASSERT_EQ(c.mcmc->covariate_models.size(), 1u);
  // y has random intercepts at both cluster levels, the lower one first.
  EXPECT_EQ(c.extra({true, false, false}), (names{"y[L2]", "y[L3]", "x.mean[L2]", "x.mean[L3]"}));
  c.mcmc->covariate_models[0]->level_skipped = {false, true, false};
  EXPECT_EQ(c.extra({true, false, false}), (names{"y[L2]", "y[L3]", "x.mean[L3]"}));
}

TEST(DataNames, DefinesWithoutAnExpressionHaveNoColumn) {
  names_chain c(model_test::single_level(), {"y ~ x"});
  c.list.add_define(block::one_model("d1 = x * 2", ""), c.v.list);
  // A define whose name was only declared has no tree in the outcome set.
  c.list.model_defines.emplace_back(
      "d0", model::combinationOfAnyVariable({}, model::parameter(), c.list.defines.get(), ""));
  c.list.defines->define("d0");
  c.list.add_define(block::one_model("d2 = x + 1", ""), c.v.list);
  c.v["x"]->fixed(true);
  EXPECT_EQ(c.extra({false, false, false}), (names{"d1", "d2"}));
  EXPECT_EQ(c.extra({false, false, false}, false), (names{}));
}

}  // namespace
}  // namespace velto
