/*
 * Checks the models that loadings, correlations, variances and parameter statements turn into. A
 * correlation becomes a phantom variable with a model of its own, named after both sides with
 * "#cor#" between them, and the residual variance of that model holds the value or label. The
 * helpers reduce a list to sorted statements or pick the model of one outcome, whose parameter is
 * then compared as printed text. The switches are set before each read, since they decide, for
 * example, whether a first loading is fixed.
 */
#include "model/model_reader.hpp"

#include "model/model_reader_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace velto {
namespace {

/// Every model of the list as its one-line statement, sorted.
std::vector<std::string> commands(const ModelList& list) {
  // Sorting makes the comparison independent of the order of models in the list, so the expected
  // statements in the tables must be written in sorted order too.
  std::vector<std::string> out;
  for (const Model& m : list.models) out.push_back(m.command());
  std::sort(out.begin(), out.end());
  return out;
}

// The result refers into the list, so the list has to outlive it. An outcome without a model
// throws, which makes the test fail instead of reading a wrong model.
const Model& model_of(const ModelList& list, const std::string& outcome) {
  for (const Model& m : list.models) {
    if (m == outcome) return m;
  }
  throw std::out_of_range("no model of " + outcome);
}

TEST(ModelReaderStatements, LoadingsMakeIndicatorEquations) {
  // In the last row y is the first indicator and written bare, so its loading becomes f@1, and the
  // written "f ~ x" takes the place of the default "f ~ Intercept@0". In the first row y@2 uses up
  // the first place, so x stays free. A start value such as %3 does not show in the statement.
  const struct {
    bool free;
    std::vector<std::string> statements;
    std::vector<std::string> models;
  } cases[] = {
      // Only the first indicator, and only when written without "@" or "%".
      {false, {"f -> y@2 x"}, {"f ~ Intercept@0", "x ~ Intercept f", "y ~ Intercept f@2"}},
      {false, {"f -> y%3 x"}, {"f ~ Intercept@0", "x ~ Intercept f", "y ~ Intercept f"}},
      {true, {"f -> y x"}, {"f ~ Intercept@0", "x ~ Intercept f", "y ~ Intercept f"}},
      // A left side that is not latent is never fixed, a fixed one gets no
      // equation, nor does the intercept (the latent f always gets one).
      {false, {"x -> y z"}, {"f ~ Intercept", "x ~ Intercept", "y ~ Intercept x", "z ~ Intercept x"}},
      {false, {"fx -> y"}, {"f ~ Intercept", "y ~ Intercept fx"}},
      {false, {"1 -> y"}, {"f ~ Intercept", "y ~ Intercept"}},
      {false, {"f =~ y", "f ~ x"}, {"f ~ x", "y ~ Intercept f@1"}},
  };
  for (const auto& c : cases) {
    const model_test::switches set(true, true, true, c.free);
    model_test::variables v = model_test::single_level();
    std::vector<std::string> got = commands(model_test::read(v, c.statements));
    EXPECT_EQ(got, c.models) << c.statements.front();
  }
}

TEST(ModelReaderStatements, CorrelationValuesAndLabels) {
  const model_test::switches no_blocks(true, false, true, false);
  const struct {
    std::vector<std::string> statements;
    // The name does not follow the written order: "y <-> x" gives "x#cor#y". Both ways of writing
    // a pair therefore lead to the same phantom variable. In the first row the bare statement
    // leaves the parameter empty, so the later label r can still fill it.
    std::string phantom;
    std::string residual;  // as the dump prints it
  } cases[] = {
      {{"y <-> x", "y <-> x@r"}, "x#cor#y", "  [0] Estimated = \"r\""},
      {{"y <-> x@-0.5"}, "x#cor#y", "  [0] Fixed = -0.5"},
      {{"y <-> x@1"}, "x#cor#y", "  [0] Fixed = 1"},
      {{"y <-> x"}, "x#cor#y", "  [0] Empty"},
      {{"b01 ~~ y@1e-1"}, "b01#cor#y", "  [0] Fixed = 0.1"},
  };
  for (const auto& c : cases) {
    model_test::variables v = model_test::single_level();
    const ModelList list = model_test::read(v, c.statements);
    std::ostringstream residual;
    residual << model_of(list, c.phantom).residualVariance;
    EXPECT_EQ(residual.str(), c.residual) << c.statements.back();
    ASSERT_TRUE(v.list.find(c.phantom));
    EXPECT_EQ(v.list.find(c.phantom)->type, data::phantom);
  }
}

TEST(ModelReaderStatements, VariancesTakeTheRightTermsParameter) {
  const model_test::switches on;
  // A bare "y ~~ y" after "y ~~ y@2" keeps the fixed 2 and does not clear it. The two sides match
  // without regard to case, so "y ~~ Y@v" is a variance and not a correlation.
  const struct {
    std::vector<std::string> statements;
    std::string residual;
  } cases[] = {
      {{"y ~ x", "y <-> y@1"}, "  [0] Fixed = 1"},
      {{"y ~ x", "y ~~ Y@v"}, "  [0] Estimated = \"v\""},
      {{"y ~~ y@2"}, "  [0] Fixed = 2"},  // the equation is made for it
      {{"y ~ x", "y ~~ y@2", "y ~~ y"}, "  [0] Fixed = 2"},
  };
  for (const auto& c : cases) {
    model_test::variables v = model_test::single_level();
    const ModelList list = model_test::read(v, c.statements);
    std::ostringstream residual;
    residual << model_of(list, "y").residualVariance;
    EXPECT_EQ(residual.str(), c.residual) << c.statements.back();
  }
}

TEST(ModelReaderStatements, RandomEffectCorrelationsLoadOnTheirEffects) {
  const model_test::switches no_blocks(true, false, true, false);
  model_test::variables v = model_test::two_level();
  const ModelList list = model_test::read(v, {"u <-> x[ID]"});
  // The named random effect u = y | x[ID] stands for the slope of x in y's
  // model; x[ID] for the random intercept of x.
  const std::string phantom = "u#cor#x###ID####";
  const auto var = v.list.find(phantom);
  ASSERT_TRUE(var);
  EXPECT_EQ(var->level, 0u);
  const Model& y = model_of(list, "y");
  const Model& x = model_of(list, "x");
  ASSERT_EQ(y.phantom.size(), 1u);
  ASSERT_EQ(x.phantom.size(), 1u);
  // Both outcomes load on the phantom variable, and the modifier tells which effect carries it: x
  // for the slope in y's model, the intercept "1" in x's model.
  EXPECT_EQ(y.phantom[0].variable, var);
  EXPECT_EQ(y.phantom[0].modifier.variable, v["x"]);
  EXPECT_EQ(x.phantom[0].modifier.variable, v["1"]);
  // Inside the variable name x[ID] is spelled x###ID####; correlationParse turns the name back
  // into the form the user writes.
  EXPECT_EQ(Model::correlationParse(model_of(list, phantom).name()), "u <-> x[ID]");
}

TEST(ModelReaderStatements, ParameterStatementsStayOutOfTheCleanup) {
  const model_test::switches on;
  model_test::variables v = model_test::single_level();
  ModelList list = model_test::read(v, {"y ~ x@b"});
  list.add_parameter("b ~ normal(0, 1) % 0.5");
  list.add_computation("c = b * 2");
  // Guards the unsigned subtraction below, which would wrap around on a shorter list. The prior is
  // second from the end because the computation was added after it.
  ASSERT_GE(list.models.size(), 3u);
  const Model& prior = list.models[list.models.size() - 2];
  EXPECT_EQ(prior.kind(), data::parameter);
  // The number after '%' becomes the start value of the parameter; 0.5 has an exact binary form,
  // so comparing for equality is fine.
  EXPECT_EQ(prior.outcomes[0].param.startValue, 0.5);
  EXPECT_EQ(list.models.back().kind(), data::computation);
}

}  // namespace
}  // namespace velto
