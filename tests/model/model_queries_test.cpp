#include "model/model.hpp"

#include "core/error.hpp"
#include "model/fixtures.hpp"
#include "model/model_test_support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velto {
namespace {

using model_test::parse;
using model_test::with_levels;

TEST(ModelOneTerm, HoldsOnlyTheTermUntilTheModelListFillsIt) {
  auto v = model_test::two_level();
  const Model m(model::anyVariable(v["y"], model::plain));
  ASSERT_EQ(m.outcomes.size(), 1u);
  EXPECT_EQ(m.outcomes.front().variable, v["y"]);
  EXPECT_TRUE(m.fixed.empty() && m.random.empty() && m.phantom.empty());
  EXPECT_TRUE(m.fixedCompute.empty() && m.randomCompute.empty() && m.identifiers.empty());
  EXPECT_EQ(m.levels, -1);
  EXPECT_EQ(m.link, model::link_identity);
  EXPECT_EQ(m.defines, nullptr);
  EXPECT_TRUE(m.residualVariance.isEmpty && m.residualVariance.isEstimated);
  EXPECT_EQ(m.blockName, "");
  EXPECT_EQ(m.blockNumber, 4294967295u);
}

TEST(ModelKind, FirstScaleOrMissingOutcomeDecidesElseAContinuousOne) {
  auto v = model_test::two_level();
  Model m(model::anyVariable(v["b01"], model::plain));
  EXPECT_EQ(m.kind(), data::ordinal);
  m.outcomes.emplace_back(v["y"], model::plain);
  EXPECT_EQ(m.kind(), data::continuous);
  m.outcomes.emplace_back(v["x"], model::missing);
  m.outcomes.emplace_back(v["z"], model::scale);
  EXPECT_EQ(m.kind(), 6);
  EXPECT_EQ(Model(model::anyVariable(v["y"], model::scale)).kind(), data::scale);

  const std::pair<std::string, int> rows[] = {
      {"y ~ x", 0}, {"b12 ~ x", 1}, {"g ~ x", 4}, {"y.missing ~ x", 6},
      {"f ~ x", 7}, {"var(b01) ~ x", 12},
  };
  for (const auto& row : rows) EXPECT_EQ(parse(v, row.first).kind(), row.second) << row.first;
}

struct Command {
  int data_levels;
  std::string statement;
  std::string command;
  int effects;
};

TEST(ModelCommand, RewritesTheStatementFromItsTerms) {
  const Command rows[] = {
      {1, "y ~ x", "y ~ Intercept x", 0},
      {1, "y ~ x@b1 z 0", "y ~ x@b1 z", 0},
      {1, "y ~ 0", "y ~ Intercept@0", 0},
      {1, "y ~ 1@2 x@-3 z@0.5", "y ~ Intercept@2 x@-3 z@0.500000", 0},
      {1, "y ~ g x*g@b", "y ~ Intercept g.2 g.3 x*g.2@b x*g.3@b", 0},
      {1, "logit(b01) ~ x", "logit(b01) ~ Intercept x", 0},
      {1, "yjt(y) ~ x", "yjt(y) ~ Intercept x", 0},
      {2, "y ~ x", "y ~ Intercept x", 1},
      {2, "y ~ x | x", "y ~ Intercept x | Intercept x", 2},
      {2, "y ~ x | 0 x", "y ~ Intercept x | x", 1},
      {2, "y ~ x | g", "y ~ Intercept x | Intercept g.2 g.3", 3},
      {2, "y ~ x | (x*z)@v", "y ~ Intercept x | Intercept x*z@v", 2},
      {2, "w ~ x.mean", "w ~ Intercept x.mean[ID]", 0},
      {3, "y ~ x | x[L2]", "y ~ Intercept x | Intercept x[L2]", 3},
      {3, "y ~ x | 1[L3] x", "y ~ Intercept x | Intercept[L3] x", 3},
  };
  for (const Command& row : rows) {
    auto v = with_levels(row.data_levels);
    const Model m = parse(v, row.statement);
    EXPECT_EQ(m.command(), row.command) << row.statement;
    EXPECT_EQ(m.n_re(), row.effects) << row.statement;
  }
}

TEST(ModelCommand, WrapsAfterEachMultipleOfTheWidthAndDropsAFinalSeparator) {
  auto v = model_test::single_level();
  const Model m = parse(v, "y ~ x z b01 b12 o3 f fx g z 0");
  const std::string separator = "\n       ";
  EXPECT_EQ(m.command(20, separator), "y ~ x z b01 b12 o3 f \n       fx g.2 g.3 z");
  EXPECT_EQ(m.command(), "y ~ x z b01 b12 o3 f fx g.2 g.3 z");
}

TEST(ModelRandomEffects, CountPerLevelNumberAndPerOutcome) {
  auto v = model_test::three_level();
  const Model m = parse(v, "y ~ x | x[L2] g (x*z)");
  // Level 1 (L2): intercept, x[L2], two dummy codes, the product; level 0:
  // the same without x[L2].
  EXPECT_EQ(m.n_re(1u), 5);
  EXPECT_EQ(m.n_re(0u), 4);
  EXPECT_EQ(m.n_re(static_cast<unsigned>(-1)), 0);
  EXPECT_EQ(m.n_re(), 9);

  Model twice = m;
  twice.outcomes.push_back(twice.outcomes.front());
  EXPECT_EQ(twice.n_re(1u), 10);

  auto w = model_test::two_level();
  // A named random effect of the highest level varies at no cluster level.
  EXPECT_EQ(parse(w, "y ~ x | u").n_re(), 1);
  EXPECT_EQ(parse(w, "w ~ x.mean").n_re(), 0);
}

TEST(ModelFixedParameters, OneCoefficientPerDataColumnTermsBeforeComputations) {
  auto v = model_test::single_level();
  const Model m = parse(v, "y ~ x*z@b 1@2 g@c x%0.5");
  std::string shown;
  for (const model::parameter& p : m.fixedParameters()) shown += p.name() + " ";
  EXPECT_EQ(shown, "@2 @c @c  @b ");
  EXPECT_EQ(m.fixedParameters()[3].startValue, 0.5);
}

TEST(ModelWeights, SwitchesModelsThatSupportSamplingWeights) {
  auto v = model_test::single_level();
  Model plain = parse(v, "y ~ x");
  plain.setWeights();
  EXPECT_EQ(plain.link, model::link_weighted);

  Model binary = parse(v, "b01 ~ x");
  ASSERT_EQ(binary.link, model::link_probit);
  binary.setWeights();
  EXPECT_EQ(binary.link, model::link_weighted);

  auto parameterVariable = std::make_shared<data::variable>(99, "p", 0, data::parameter);
  Model statement(model::anyVariable(parameterVariable, model::parameter_statement));
  statement.setWeights();
  EXPECT_EQ(statement.link, model::link_identity);
}

TEST(ModelWeights, RefusesOtherModelsWithTheirStatement) {
  const std::string general = "\n\n       For additional information contact Velto Support.";
  const std::pair<std::string, std::string> rows[] = {
      {"o3 ~ x",
       "ERROR: Sampling weights are not supported for the following model:\n"
       "       o3 ~ Intercept x\n\n"
       "       Sampling weights for categorical variables are supported\n"
       "       for probit models with binary outcomes."},
      {"logit(b01) ~ x",
       "ERROR: Sampling weights are not supported for the following model:\n"
       "       logit(b01) ~ Intercept x\n\n"
       "       Sampling weights for categorical variables are supported\n"
       "       for probit models with binary outcomes."},
      {"yjt(y) ~ x",
       "ERROR: Sampling weights are not supported for the following model:\n"
       "       yjt(y) ~ Intercept x" + general},
      {"y.missing ~ x",
       "ERROR: Sampling weights are not supported for the following model:\n"
       "       y.missing ~ Intercept x" + general},
      {"g ~ x",
       "ERROR: Sampling weights are not supported for the following model:\n"
       "       g ~ Intercept x" + general},
      {"yjt(y) ~ x z b01 b12 o3 f fx g x z b01 b12 o3 f fx x",
       "ERROR: Sampling weights are not supported for the following model:\n"
       "       yjt(y) ~ Intercept x z b01 b12 o3 f fx g.2 g.3 x z b01 b12 o3 f fx \n"
       "       x" + general},
  };
  for (const auto& row : rows) {
    auto v = model_test::single_level();
    Model m = parse(v, row.first);
    try {
      m.setWeights();
      ADD_FAILURE() << row.first << " was switched";
    } catch (const error& e) {
      EXPECT_EQ(std::string(e.what()), row.second) << row.first;
    }
  }
}

TEST(ModelCorrelationParse, DecodesPhantomNamesLongestEscapeFirst) {
  const std::pair<std::string, std::string> rows[] = {
      {"a#cor#b", "a <-> b"},
      {"x###ID####", "x[ID]"},
      {"a##b", "a*b"},
      {"a#b", "a$b"},
      {"p#1#cor#x##z###ID####", "p$1 <-> x*z[ID]"},
      {"plain", "plain"},
  };
  for (const auto& row : rows) EXPECT_EQ(Model::correlationParse(row.first), row.second);
}

}  // namespace
}  // namespace velto
