/*
 * Checks what a single Model reports about itself: its kind, its statement rewritten from its
 * terms, its random effects, its coefficients and labels, and which parameters are drawn. Models
 * are parsed from statements or built from one term, and tests then change public members such as
 * `outcomes`, `residualVariance` or `random` to reach further states. Returned indexes are
 * positions in the model's own term order, where the intercept comes first if there is one and a
 * predictor with dummy codes takes one place per code. Some queries number computations
 * separately, while drawnBetas continues the count after the fixed terms.
 */
#include "model/model.hpp"

#include "core/error.hpp"
#include "model/fixtures.hpp"
#include "model/model_test_support.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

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
  // -1 marks a level that has not been set yet, so it must not be taken for a real level number.
  EXPECT_EQ(m.levels, -1);
  EXPECT_EQ(m.link, model::link_identity);
  EXPECT_EQ(m.defines, nullptr);
  EXPECT_TRUE(m.residualVariance.isEmpty && m.residualVariance.isEstimated);
  EXPECT_EQ(m.blockName, "");
  // This is the largest 32-bit value, so in a merge, where the smaller block number wins, an unset
  // number does not displace a smaller one.
  EXPECT_EQ(m.blockNumber, 4294967295u);
}

TEST(ModelKind, FirstScaleOrMissingOutcomeDecidesElseAContinuousOne) {
  auto v = model_test::two_level();
  // The answer changes as outcomes are added. b01 alone gives ordinal, y then wins as the
  // continuous one although it comes second, and x as missing beats both. z as scale changes
  // nothing, because the missing outcome stands before it.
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

// One row: the statement is parsed on data with this many levels, and `effects` is the total that
// n_re() gives without an argument.
struct Command {
  int data_levels;
  std::string statement;
  std::string command;
  int effects;
};

TEST(ModelCommand, RewritesTheStatementFromItsTerms) {
  // The rewritten text follows a few rules. A 0 removes the intercept without a trace, but with no
  // other term it is written as Intercept@0. Whole numbers print bare, while 0.5 prints as
  // 0.500000. A label on x*g is repeated for both dummy codes. A random part that is just the
  // intercept is not printed but still counts, so `y ~ x` on two levels has 1 effect. On three
  // levels `x[L2]` gives 3: an intercept at two levels and x at one.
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
  // "Z" repeats z in other letter case, which is no merged copy.
  const Model m = parse(v, "y ~ x z b01 b12 o3 f fx g Z 0");
  const std::string separator = "\n       ";
  // Up to and including f the text is 20 characters long, so with width 20 the separator goes in
  // behind that term and its space; the term itself is not cut.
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
  // As an unsigned number -1 names no level, so the answer is 0 and not the total; the total comes
  // from the call without an argument, 5 + 4 = 9.
  EXPECT_EQ(m.n_re(static_cast<unsigned>(-1)), 0);
  EXPECT_EQ(m.n_re(), 9);

  Model twice = m;
  // Effects are counted per outcome, so repeating the outcome turns the 5 of level 1 into 10.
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
  // The order is the model's, not the statement's: the intercept with @2, @c for g.2 and again for
  // g.3, then x, and the computation x*z last. x has a start value but no label, so its name is
  // empty and leaves a double space; it is the entry at index 3 checked next.
  EXPECT_EQ(shown, "@2 @c @c  @b ");
  EXPECT_EQ(m.fixedParameters()[3].startValue, 0.5);
}

TEST(ModelWeights, SwitchesModelsThatSupportSamplingWeights) {
  auto v = model_test::single_level();
  Model plain = parse(v, "y ~ x");
  plain.setWeights();
  EXPECT_EQ(plain.link, model::link_weighted);

  Model binary = parse(v, "b01 ~ x");
  // The starting link matters: a binary outcome is accepted with probit, while the logit form of
  // the same variable is refused in the next test.
  ASSERT_EQ(binary.link, model::link_probit);
  binary.setWeights();
  EXPECT_EQ(binary.link, model::link_weighted);

  auto parameterVariable = std::make_shared<data::variable>(99, "p", 0, data::parameter);
  Model statement(model::anyVariable(parameterVariable, model::parameter_statement));
  // A parameter statement is passed over: the call raises no error and the link stays as it was.
  statement.setWeights();
  EXPECT_EQ(statement.link, model::link_identity);
}

TEST(ModelWeights, RefusesOtherModelsWithTheirStatement) {
  const std::string general = "\n\n       For additional information contact Velto Support.";
  // The message has two endings. The ordered o3 and the logit model get the hint about probit and
  // binary outcomes; yjt, the missing outcome and g, which has dummy codes, get the general one.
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
      // Repeats in other letter case: a token written again exactly is merged.
      {"yjt(y) ~ x z b01 b12 o3 f fx g X Z B01 B12 O3 F FX x@1",
       "ERROR: Sampling weights are not supported for the following model:\n"
       "       yjt(y) ~ Intercept x z b01 b12 o3 f fx g.2 g.3 x z b01 b12 o3 f fx \n"
       "       x@1" + general},
  };
  for (const auto& row : rows) {
    auto v = model_test::single_level();
    Model m = parse(v, row.first);
    try {
      m.setWeights();
      // Reached when setWeights returns normally; without this line a model that should be refused
      // would pass the test unnoticed.
      ADD_FAILURE() << row.first << " was switched";
    } catch (const error& e) {
      EXPECT_EQ(std::string(e.what()), row.second) << row.first;
    }
  }
}

TEST(ModelCorrelationParse, DecodesPhantomNamesLongestEscapeFirst) {
  // The order of replacement matters because the escapes contain one another: `####` becomes ],
  // `###` becomes [, `##` becomes * and a lone `#` becomes $. So `x##z###ID####` reads x*z[ID];
  // replacing the single # first would give x$$z$$$ID$$$$. In the same way `#cor#` has to go
  // before the lone `#`, or its arrow would be lost.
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

TEST(ModelOutcomes, NamesKindsAndVarianceBaseName) {
  auto v = model_test::two_level();
  struct Row {
    std::string statement;
    std::vector<std::string> names;
    std::vector<int> kinds;
    std::string base;
  };
  // names() keeps the yjt around y but drops the logit around b01, and var_param_name() goes back
  // to the bare y for yjt as well. A missing outcome keeps its suffix in both. g is one name here,
  // whereas rcorr_names lists it by dummy code.
  const Row rows[] = {
      {"y ~ x", {"y"}, {0}, "y"},
      {"logit(b01) ~ x", {"b01"}, {1}, "b01"},
      {"yjt(y) ~ x", {"yjt(y)"}, {0}, "y"},
      {"y.missing ~ x", {"y.missing"}, {0}, "y.missing"},
      {"g ~ x", {"g"}, {4}, "g"},
  };
  for (const Row& row : rows) {
    const Model m = parse(v, row.statement);
    EXPECT_EQ(m.names(), row.names) << row.statement;
    EXPECT_EQ(m.kinds(), row.kinds) << row.statement;
    EXPECT_EQ(m.var_param_name(), row.base) << row.statement;
  }

  Model two = parse(v, "y ~ x");
  // A second outcome is joined to the base name with a dot and brings its own suffix, which gives
  // y.o3.latent.
  two.outcomes.emplace_back(v["o3"], model::latent);
  EXPECT_EQ(two.var_param_name(), "y.o3.latent");
  EXPECT_EQ(two.kinds(), (std::vector<int>{0, 1}));
  // The result for both outcomes together equals the latents of o3 alone, and the missing
  // indicators equal those of y alone.
  EXPECT_EQ(two.latentIndicators(), v["o3"]->latents);
  EXPECT_EQ(two.missingIndicators(), v["y"]->rstars);
  EXPECT_EQ(parse(v, "y ~ x").randomIndicators(), v["y"]->getRandom(data::modifier()));
  try {
    // pair() needs exactly one outcome here; with two it raises an internal error instead of
    // picking the first.
    two.pair();
    ADD_FAILURE() << "pair of two outcomes";
  } catch (const error_debug& e) {
    EXPECT_STREQ(e.what(), "Cannot obtain pair for multivariate models");
  }
  EXPECT_FALSE(parse(v, "yjt(y) ~ x").pair().identity);
  EXPECT_TRUE(parse(v, "y ~ x").pair().identity);

  // The block's one outcome is the placeholder _multi, so names() has to take its answer from the
  // fixed terms, in their stored order.
  Model block(model::anyVariable(data::variable::_multi, model::multivariate));
  block.fixed.emplace_back(v["y"], model::plain);
  block.fixed.emplace_back(v["z"], model::plain);
  EXPECT_EQ(block.names(), (std::vector<std::string>{"y", "z"}));
}

TEST(ModelOutcomes, MatchesAnOutcomeNameIgnoringCase) {
  auto v = model_test::two_level();
  v["x"]->rename("xs");
  const Model m = parse(v, "xs ~ y");
  EXPECT_TRUE(m == std::string("XS"));
  EXPECT_TRUE(m == std::string("x"));  // the name before shortening
  // y stands on the right side of this model, and predictors are not compared.
  EXPECT_FALSE(m == std::string("y"));
}

TEST(ModelCoefficients, LabelsCarriedUsedAndMatched) {
  auto v = model_test::two_level();
  v.defines.define_var("b", 0);
  // k is built on b, so a term that names k depends on b without showing it.
  ASSERT_TRUE(v.defines.define("k", "b * 2"));
  const Model m = parse(v, "y ~ x@B z@b x*z@c (x*k)@d x*z@2 | (z*b) x@r");
  const model::parameter b = model::parameter::labelled("b");
  // Position 0 is the intercept, so x@B is 1 and z@b is 2; the label is matched in either letter
  // case.
  EXPECT_EQ(m.fixedIndicators(b), (std::vector<unsigned>{1, 2}));
  // The 2 is carried by a computation and not by a fixed term, so nothing is found here; the
  // computation query below does find it.
  EXPECT_EQ(m.fixedIndicators(model::parameter(2.0)), std::vector<unsigned>{});
  EXPECT_EQ(m.fixedIndicators(model::anyVariable(v["x"], model::plain)), std::vector<unsigned>{1});
  // A computation carries c, uses b through the define k, is fixed at 2.
  EXPECT_EQ(m.fixedComputeIndicators(model::parameter::labelled("C")), std::vector<unsigned>{0});
  EXPECT_EQ(m.fixedComputeIndicators(b), std::vector<unsigned>{1});
  EXPECT_EQ(m.fixedComputeIndicators(model::parameter(2.0)), std::vector<unsigned>{2});
  EXPECT_TRUE(m.checkFixedCompute(b));
  EXPECT_TRUE(m.hasRandom(b));
  EXPECT_FALSE(m.hasRandom(model::parameter::labelled("r")));  // random terms are not asked

  // Equality with a parameter asks whether the model carries it as a coefficient, random terms
  // included, since r sits on the random x. k is a define and no coefficient. The fixed 2 on a
  // computation does not match, while a fixed residual variance does.
  EXPECT_TRUE(m == model::parameter::labelled("R"));
  EXPECT_TRUE(m == model::parameter::labelled("d"));
  EXPECT_FALSE(m == model::parameter::labelled("k"));
  EXPECT_FALSE(m == model::parameter(2.0));
  Model residual = parse(v, "y ~ x");
  residual.residualVariance = model::parameter(1.0);
  EXPECT_TRUE(residual == model::parameter(1.0));

  Model both = parse(v, "y ~ x");
  // b is the coefficient of this computation and, through k, also part of it. checkFixedCompute
  // then answers false and fixedComputeIndicators throws, so the check can be asked first to avoid
  // the error.
  both.fixedCompute.emplace_back(std::vector<model::anyVariable>{}, b, &v.defines, "x*k");
  EXPECT_FALSE(both.checkFixedCompute(b));
  try {
    both.fixedComputeIndicators(b);
    ADD_FAILURE() << "no error";
  } catch (const error_debug& e) {
    EXPECT_STREQ(e.what(), "Parameter is in computation and is the coefficient.");
  }

  auto p = std::make_shared<data::variable>(99, "p", 0, data::parameter);
  // A parameter statement does not match even its own name, while the computation below matches
  // its name in either letter case.
  EXPECT_FALSE(Model(model::anyVariable(p, model::parameter_statement)) ==
               model::parameter::labelled("p"));
  auto c = std::make_shared<data::variable>(98, "c", 0, data::computation);
  const Model computation(model::anyVariable(c, model::parameter_computation));
  EXPECT_TRUE(computation == model::parameter::labelled("C"));
  EXPECT_FALSE(computation == model::parameter::labelled("d"));
}

TEST(ModelCoefficients, FixedOnlyTerms) {
  auto v = model_test::two_level();
  const Model m = parse(v, "y ~ x z x*g | z (x*g)");
  const auto term = [&](const std::string& name) { return model::anyVariable(v[name], model::plain); };
  EXPECT_FALSE(m.hasFixedOnly(term("x")));  // in the random product
  EXPECT_FALSE(m.hasFixedOnly(term("z")));
  // w occurs in neither part: a term must be among the fixed ones before it can count as fixed
  // only.
  EXPECT_FALSE(m.hasFixedOnly(term("w")));
  // Being a factor of the fixed product x*g is enough for g, which has no term of its own here.
  EXPECT_TRUE(parse(v, "y ~ x z x*g | z").hasFixedOnly(term("g")));
  EXPECT_TRUE(parse(v, "y ~ x z x*g | z").hasFixedOnly(term("x")));
}

TEST(ModelCoefficients, BlockCoefficientsAreItsMemberCorrelations) {
  auto v = model_test::single_level();
  Model block(model::anyVariable(data::variable::_multi, model::multivariate));
  for (const char* member : {"y", "x", "z"}) block.fixed.emplace_back(v[member], model::plain);
  // The phantom has to be in the list before v is asked for it by name on the next line.
  v.list.add_phantom("y#cor#z", 0);
  block.random.emplace_back(v["y#cor#z"], model::phantom, data::modifier(), "r");
  std::vector<std::string> shown;
  for (const model::parameter& p : block.fixedParameters()) shown.push_back(p.name());
  // Three members give 3*2/2 = 3 pairs in member order: y with x, y with z, x with z. The one
  // stored correlation is y#cor#z, so its label appears second and the other two stay unnamed.
  EXPECT_EQ(shown, (std::vector<std::string>{"", "@r", ""}));
}

TEST(ModelCoefficients, DrawnBetasAndResidualLeaveOutFixedSharedAndComputed) {
  auto v = model_test::single_level();
  Model m = parse(v, "y ~ x@b z@b g fx@1 x*z@c");
  model::parameter_map map;
  // The uses are filled in by hand. b counts two, so both of its terms at 1 and 2 are left out, as
  // is the fixed fx@1 at 5; c counts one, so x*z@c at 6 stays.
  map["b"].uses = 2;
  map["c"].uses = 1;
  // Intercept, x@b, z@b, g.2, g.3, fx@1, x*z@c
  EXPECT_EQ(m.drawnBetas(map), (std::vector<unsigned>{0, 3, 4, 6}));
  // A generated label is not drawn, so 6 goes. With its count back at 1, b is drawn again at both
  // of its places.
  map["c"].generated = true;
  map["b"].uses = 1;
  EXPECT_EQ(m.drawnBetas(map), (std::vector<unsigned>{0, 1, 2, 3, 4}));
  // A label without an entry in the map counts as drawn, while the fixed fx@1 is left out even
  // with an empty map.
  EXPECT_EQ(m.drawnBetas(model::parameter_map()), (std::vector<unsigned>{0, 1, 2, 3, 4, 6}));

  EXPECT_TRUE(m.isDrawResid(map));
  m.residualVariance = model::parameter::labelled("E");
  EXPECT_TRUE(m.isDrawResid(map));  // not a key
  // The label E is looked up as the lower-case key e, so from here on the entry takes effect.
  map["e"].uses = 1;
  EXPECT_TRUE(m.isDrawResid(map));
  map["e"].uses = 2;  // shared with another model
  EXPECT_FALSE(m.isDrawResid(map));
  map["e"].uses = 1;
  map["e"].generated = true;
  EXPECT_FALSE(m.isDrawResid(map));
  m.residualVariance = model::parameter(1.0);
  EXPECT_FALSE(m.isDrawResid(model::parameter_map()));
  // b, c and e make up the whole map: the query made before e was added must not insert a key, as
  // writing map[...] would.
  EXPECT_EQ(map.size(), 3u);
}

TEST(ModelLevels, RandomInterceptPerLevelLowestFirst) {
  const std::pair<int, std::string> models[] = {
      {1, "y ~ x"}, {2, "y ~ x"}, {2, "y ~ x | 0 x"}, {3, "y ~ x | x"}, {3, "y ~ x | 1[L3] x"},
      {3, "y ~ x | 1[L2]"},
  };
  // The entries pair with `models` by position, and a single-level model gives an empty list. The
  // first number is the lowest cluster level, so `1[L3] x` gives {0, 1} and `1[L2]` gives {1, 0}.
  // This runs opposite to the level numbers of n_re, where L2 is 1 and the level above it is 0 on
  // three-level data.
  const std::vector<unsigned> flags[] = {{}, {1}, {0}, {1, 1}, {0, 1}, {1, 0}};
  for (std::size_t i = 0; i < std::size(models); ++i) {
    auto v = with_levels(models[i].first);
    EXPECT_EQ(parse(v, models[i].second).hasRandomIntercept(), flags[i]) << models[i].second;
  }
}

TEST(ModelLevels, CentredTermNamesSortedOnce) {
  auto v = model_test::two_level();
  v["x"]->setCentered(90, data::center_grand);
  v["z"]->setCentered(91, data::center_group);
  v["g"]->setCentered(data::center_grand);
  v["x"]->setCenteredMeans(data::center_group);
  const Model m = parse(v, "y ~ x z x.mean x*g | z");
  // x occurs alone and in x*g, yet its name comes once, and g is found although it stands only
  // inside the product. The mean of x has a centring of its own, so x and x.mean[ID] land in
  // different lists.
  EXPECT_EQ(m.centeredVariables(data::center_grand), (std::vector<std::string>{"g.2", "g.3", "x"}));
  EXPECT_EQ(m.centeredVariables(data::center_group),
            (std::vector<std::string>{"x.mean[ID]", "z"}));
  // The intercept is the one term of this model without any centring.
  EXPECT_EQ(m.centeredVariables(data::center_none), std::vector<std::string>{"Intercept"});
}

}  // namespace
}  // namespace velto
