/*
 * Parses single MODEL statements against the fixture lists and pins the result: terms, flags, link
 * and levels of accepted statements, and the exact error text of most refused ones. A table row
 * gives the number of data levels and the statement, `with_levels` builds the list for it, and
 * then `parse` returns the Model or `refusal` returns the message, which is "accepted" when there
 * was no error. Parsing marks variables in the list as outcomes or covariates, so the table loops
 * build a new list for each row.
 */
#include "model/model.hpp"

#include "core/error.hpp"
#include "model/fixtures.hpp"
#include "model/model_test_support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velto {
namespace {

using model_test::flags;
using model_test::parse;
using model_test::refusal;
using model_test::terms;
using model_test::with_levels;

// One statement and what its Model must hold. The term columns are written as `terms` prints them,
// separated by blanks, with "Intercept" for the constant and "@" before a label or fixed value.
struct Accepted {
  int data_levels;  // 1, 2 or 3 levels of data
  std::string statement;
  std::string name;
  std::string fixed;
  // Products of variables are kept apart from plain terms, so `y ~ x z x*z` fills both this column
  // and `fixed`.
  std::string fixed_compute;
  std::string random;
  std::string random_compute;
  int link;
  // In the rows, f and r appear when the statement itself writes the fixed or random intercept,
  // even to remove it, as in `y ~ x 0`. F and R tell that the model has one, so an intercept added
  // by default gives F without f.
  std::string flags;
  // The number of cluster levels the model uses, not the levels of the data: `w ~ x.mean` has 0 in
  // two-level data, because w is itself a cluster-level variable.
  int levels;
};

TEST(ModelEquation, StatementsGiveTheirTermsFlagsLinkAndLevels) {
  // Some rows are rewritten on the way. `x@z` fixes a coefficient to a variable and becomes the
  // product `x*z@1`, and `1@z` puts z in the place of the intercept as `z@1`. A product fixed to 0
  // is dropped, and so is an intercept fixed to 0, except in `var(y) ~ 0`, which keeps
  // `Intercept@0`. In multilevel data a record-level outcome gets a random intercept without
  // asking, unless the random part has a `0` or the intercept is replaced as in `1@z`.
  const Accepted rows[] = {
      {1, "y ~ x", "y", "Intercept x", "", "", "", 0, "F", 0},
      {1, "y ~ 1 x", "y", "Intercept x", "", "", "", 0, "Ff", 0},
      {1, "y ~ x 1", "y", "Intercept x", "", "", "", 0, "Ff", 0},
      {1, "y ~ x 0", "y", "x", "", "", "", 0, "f", 0},
      {1, "y ~ 1@0 x", "y", "x", "", "", "", 0, "f", 0},
      {1, "y ~ INTERCEPT@0 x", "y", "x", "", "", "", 0, "f", 0},
      {1, "y ~", "y", "Intercept", "", "", "", 0, "F", 0},
      {1, "f ~", "f", "", "", "", "", 0, "", 0},
      {1, "y ~ 1@3 x", "y", "Intercept@3 x", "", "", "", 0, "Ff", 0},
      {1, "y ~ 1@b0 x", "y", "Intercept@b0 x", "", "", "", 0, "Ff", 0},
      {1, "y ~ x@z", "y", "Intercept", "x*z@1", "", "", 0, "F", 0},
      {1, "y ~ x*z@b%0.5", "y", "Intercept", "x*z@b", "", "", 0, "F", 0},
      {1, "y ~ x*z@0", "y", "Intercept", "", "", "", 0, "F", 0},
      {1, "y ~ x z x*z", "y", "Intercept x z", "x*z", "", "", 0, "F", 0},
      {1, "var(y) ~ 0", "var(y)", "Intercept@0", "", "", "", 7, "f", 0},
      {1, "var(y) ~ x", "var(y)", "Intercept x", "", "", "", 7, "F", 0},
      {1, "yjt(y) ~ x", "yjt(y)", "Intercept x", "", "", "", 4, "Fl", 0},
      {1, "log (y) ~ x", "log(y)", "Intercept x", "", "", "", 0, "F", 0},
      {1, "(y) ~ x", "y", "Intercept x", "", "", "", 0, "F", 0},
      {1, "logit(b01) ~ x", "logit(b01)", "Intercept x", "", "", "", 3, "Fl", 0},
      {1, "b12 ~ x", "b12", "Intercept x", "", "", "", 2, "F", 0},
      {1, "g ~ x", "g", "Intercept x", "", "", "", 3, "F", 0},
      {1, "g.missing ~ x", "g.missing", "Intercept x", "", "", "", 2, "F", 0},
      {1, "logit(g) ~ x", "logit(g)", "Intercept x", "", "", "", 3, "Fl", 0},
      {2, "y ~ x", "y", "Intercept x", "", "Intercept", "", 0, "FR", 1},
      {2, "y ~ w", "y", "Intercept w", "", "Intercept", "", 0, "FR", 1},
      {2, "y ~ x | x", "y", "Intercept x", "", "Intercept x", "", 0, "FR", 1},
      {2, "y ~ x | 1 x", "y", "Intercept x", "", "Intercept x", "", 0, "FRr", 1},
      {2, "y ~ x | 0 x", "y", "Intercept x", "", "x", "", 0, "Fr", 1},
      {2, "y ~ x | 1[ID] x", "y", "Intercept x", "", "Intercept[ID] x", "", 0, "FRr", 1},
      {2, "y ~ x | x 1[ID]", "y", "Intercept x", "", "Intercept[ID] x", "", 0, "FRr", 1},
      {2, "y ~ 1@z", "y", "z@1", "", "", "", 0, "Ffo", 1},
      {2, "y ~ 1@1 x", "y", "Intercept@1 x", "", "Intercept", "", 0, "FfR", 1},
      {2, "y ~ x | x@v", "y", "Intercept x", "", "Intercept x@v", "", 0, "FR", 1},
      {2, "y ~ x | (x*z)@v", "y", "Intercept x", "", "Intercept", "x*z@v", 0, "FR", 1},
      {2, "w ~ x.mean", "w", "Intercept x.mean", "", "", "", 0, "F", 0},
      {3, "y ~ x | x[L2]@v", "y", "Intercept x", "", "Intercept x[L2]@v", "", 0, "FR", 2},
  };
  for (const Accepted& row : rows) {
    SCOPED_TRACE(row.statement);
    auto v = with_levels(row.data_levels);
    const Model m = parse(v, row.statement);
    EXPECT_EQ(m.name(), row.name);
    EXPECT_EQ(terms(m.fixed), row.fixed);
    EXPECT_EQ(terms(m.fixedCompute), row.fixed_compute);
    EXPECT_EQ(terms(m.random), row.random);
    EXPECT_EQ(terms(m.randomCompute), row.random_compute);
    EXPECT_EQ(m.link, row.link);
    EXPECT_EQ(flags(m), row.flags);
    EXPECT_EQ(m.levels, row.levels);
    // One identifier for each cluster level; code that walks both relies on equal counts.
    EXPECT_EQ(m.identifiers.size(), static_cast<std::size_t>(row.levels));
    // A statement parsed on its own belongs to no block: the name is empty and the number is the
    // largest 32-bit unsigned value.
    EXPECT_EQ(m.blockName, "");
    EXPECT_EQ(m.blockNumber, 4294967295u);
  }
}

TEST(ModelEquation, StartValuesLambdasAndScaleOutcomes) {
  auto v = model_test::single_level();
  EXPECT_EQ(parse(v, "y ~ 1%3 x").fixed.front().param.startValue, 3.0);
  EXPECT_TRUE(parse(v, "y ~ 1%3 x").fixed.front().param.hasStart);

  // A latent predictor gets the start value 1 without asking, and `f%2` replaces it. Index 1 is f,
  // since the intercept comes first.
  const Model latent = parse(v, "y ~ f");
  EXPECT_TRUE(latent.fixed[1].param.hasStart);
  EXPECT_EQ(latent.fixed[1].param.startValue, 1.0);
  EXPECT_EQ(parse(v, "y ~ f%2").fixed[1].param.startValue, 2.0);

  // Copied, not bound by reference, because the Model is a temporary that is gone at the end of
  // this statement. The text after the product splits into the label b and the start value 0.5.
  const model::parameter product = parse(v, "y ~ x*z@b%0.5").fixedCompute.front().param;
  EXPECT_EQ(product.label(), "b");
  EXPECT_TRUE(product.hasStart);
  EXPECT_EQ(product.startValue, 0.5);

  const Model yjt = parse(v, "yjt(y) ~ x");
  // A reference is fine here, as `yjt` lives to the end of the test. A lambda without a name is
  // estimated and starts at 1.
  const model::parameter& lambda = yjt.outcomes.front().param;
  EXPECT_TRUE(lambda.isEstimated && lambda.hasStart && !lambda.isEmpty && !lambda.isLabelled);
  EXPECT_EQ(lambda.startValue, 1.0);
  EXPECT_TRUE(yjt.outcomes.front().isTransformed);

  // Naming the lambda makes it a labelled parameter and takes away the default start value.
  const model::parameter named = parse(v, "yjt(y, lam) ~ x").outcomes.front().param;
  EXPECT_TRUE(named.isEstimated && named.isLabelled && !named.hasStart && !named.isEmpty);
  EXPECT_EQ(named.rawLabel, "lam");
  // A number is no lambda name: the transformation keeps it, the lambda stays estimated.
  EXPECT_TRUE(parse(v, "yjt(y, 0.5) ~ x").outcomes.front().param.hasStart);

  // Continuous, latent and ordinal variables can all have a scale model, and each counts as a
  // transformed outcome.
  for (const std::string statement : {"var(y) ~ 0", "var(f) ~ x", "var(b01) ~ x"}) {
    const Model scale = parse(v, statement);
    EXPECT_EQ(scale.outcomes.front().modelType, model::scale) << statement;
    EXPECT_TRUE(scale.outcomes.front().isTransformed) << statement;
    EXPECT_EQ(scale.link, model::link_scale) << statement;
    EXPECT_EQ(scale.kind(), data::scale) << statement;
  }
  // The zero intercept of `var(y) ~ 0` stays in the list as a term but is not estimated. Code that
  // counts estimated parameters must therefore look at the flag and not at the number of terms.
  EXPECT_FALSE(parse(v, "var(y) ~ 0").fixed.front().param.isEstimated);
  EXPECT_TRUE(parse(v, "var(y) ~ x").fixed.front().param.isEstimated);
}

// The parses run for their effect on the list, so their results are dropped and both use the same
// `v`. z occurs only in a product and w only in the random part, yet both become covariates.
TEST(ModelEquation, MarksOutcomesAndCovariates) {
  auto v = model_test::two_level();
  parse(v, "y ~ x x*z | w");
  EXPECT_EQ(v["y"]->usage(), data::usage_outcome);
  for (const std::string name : {"x", "z", "w"}) EXPECT_EQ(v[name]->usage(), data::usage_covariate);
  parse(v, "x ~ y");  // an outcome stays an outcome when it also predicts
  EXPECT_EQ(v["y"]->usage(), data::usage_outcome);
  // x was a covariate after the first statement, so the outcome mark replaces the covariate mark.
  EXPECT_EQ(v["x"]->usage(), data::usage_outcome);
}

TEST(ModelEquation, SeveralOutcomesOnlyWhenAllowed) {
  auto v = model_test::single_level();
  // The switch is static and shared by all tests. The three results are taken while it is on, and
  // it is put back before they are checked.
  const bool allowed = Model::allow_multivariate;
  Model::allow_multivariate = true;
  const Model both = parse(v, "(y x) ~ z");
  // Two continuous outcomes are accepted together. A continuous one with an ordinal one is
  // refused, and so is one with a missingness indicator, each with its own message.
  const std::string mixed = refusal(v, "(y b01) ~ z");
  const std::string missing = refusal(v, "(y x.missing) ~ z");
  Model::allow_multivariate = allowed;

  EXPECT_EQ(both.outcomes.size(), 2u);
  EXPECT_EQ(both.name(), "(y x)");
  EXPECT_EQ(mixed,
            "ERROR: Currently multivariate outcomes are not supported for all variables.\n"
            "       Correlate the dependent variables instead using <->\n"
            "       Problem Specificaiton: '(y b01) ~ z'");
  EXPECT_EQ(missing,
            "ERROR: Currently multivariate outcomes are not supported with this model.\n"
            "       Correlate the dependent variables instead using <->\n"
            "       Problem Specificaiton: '(y x.missing) ~ z'");
  // Without the switch the parentheses hold one expression of two variables.
  EXPECT_EQ(refusal(v, "(y x) ~ z").rfind("ERROR: Misspecified outcome transformation.", 0), 0u);
}

TEST(ModelEquation, DefinesAreNeitherOutcomesNorPredictors) {
  auto v = model_test::single_level();
  // Without this definition the refusals below would be about an unknown name, so the test stops
  // if it fails.
  ASSERT_TRUE(v.defines.define("d", "2*3"));
  EXPECT_EQ(refusal(v, "d ~ x"),
            "ERROR: Cannot have variables defined in the MODEL command as outcomes.\n"
            "       Use the TRANSFORM command instead. See:\n       \"d ~ x\"");
  const Model m = parse(v, "y ~ x*d");
  // d has a value and no variable of its own, so the product lists x as its single term. Both
  // sizes are asserted first, because `front` on an empty list is undefined.
  ASSERT_EQ(m.fixedCompute.size(), 1u);
  ASSERT_EQ(m.fixedCompute.front().terms.size(), 1u);
  EXPECT_EQ(m.fixedCompute.front().terms.front().variable, v["x"]);
  EXPECT_EQ(refusal(v, "y ~ 1@d"),
            "ERROR: Unable to parse fixing of the intercept. This cannot be\n"
            "       a computation or a defined statement.\n"
            "       Problem Specificaiton: 'y ~ 1@d'");
  v.defines.define("k");  // a declared name labels the intercept
  EXPECT_EQ(terms(parse(v, "y ~ 1@k x").fixed), "Intercept@k x");
}

// One statement and the whole message it must end in. The texts are compared character for
// character, so a change of wording, blanks or line breaks in the parser has to be made here as
// well.
struct Refused {
  int data_levels;
  std::string statement;
  std::string message;
};

// A template, so that tables of different lengths can be passed as arrays and still be walked with
// a range loop.
template <typename Rows>
void expectRefusals(const Rows& rows) {
  for (const Refused& row : rows) {
    auto v = with_levels(row.data_levels);
    EXPECT_EQ(refusal(v, row.statement), row.message) << row.statement;
  }
}

TEST(ModelEquation, RefusedStatementsNameTheirProblem) {
  // The shared text ends where the statement is quoted, so each row only appends its own
  // statement.
  const std::string misspecified =
      "ERROR: Misspecified outcome transformation.\n"
      "       - There must be only one variable.\n"
      "       - Cannot contain 'vec' function.\n"
      "       - Cannot contain 'abs' function.\n"
      "       - Cannot contain 'ismissing' function.\n"
      "       - Cannot contain 'lag1' function.\n"
      "       - Cannot contain parameters.\n"
      "       Problem Specificaiton:\n         ";
  // A larger level number means a lower level: w has 0 and x has 1 in two-level data, so `w ~ x`
  // is refused. A random effect variance label must name one parameter. `x@v` in three-level data
  // would name a variance at L2 and one at L3, and `g@v` one for each of the dummy codes g.2 and
  // g.3. By contrast, `x[L2]@v` picks one level and is accepted above. An empty random part, as in
  // `y ~ x |`, is already too much for single-level data.
  const Refused rows[] = {
      {1, "  y | x  ",
       "ERROR: The MODEL command \"y | x\" is not correctly specified.\n"
       "       Each equation must be separated by semicolon and take on the following form:\n"
       "           outcome ~ predictors"},
      {1, "yjt(y, x) ~ z",
       "ERROR: Lambda parameter in Yeo-Johnson outcome transformation cannot\n"
       "       share a variable's name. Problem model:\n       'yjt(y, x) ~ z'"},
      {1, "logit(b12) ~ x",
       "ERROR: Ordinal Logit link is only avaiable for 0/1 data.\n"
       "       Use NOMINAL command for other types of binary variables."},
      {1, "logit(o3) ~ x",
       "ERROR: Logit link is currently only avaiable for binary and nominal variables.\n"
       "       Variable 'o3' has 3 categories."},
      {1, "probit(g) ~ x",
       "ERROR: Probit link is currently not avaiable for nominal variables.\n"
       "       Variable 'g' is defined as nominal."},
      {1, "log(b01) ~ x",
       "ERROR: Cannot recognize link function for normal distribution models.\n"
       "       Problem Specificaiton: 'log(b01) ~ x'"},
      {1, "log(y.missing) ~ x",
       "ERROR: Cannot perform transformations on missing data indicators.\n"
       "       Problem Specificaiton: 'log(y.missing) ~ x'"},
      {1, "y*abs(2) ~ x", misspecified + "y*abs(2) ~ x"},
      {1, "var(y, x) ~ z", misspecified + "var(y, x) ~ z"},
      {1, "() ~ x", "ERROR: Unable to parse outcome transformation for:\n       \"() ~ x\""},
      {1, "Intercept ~ x", "ERROR: The intercept cannot be a dependent variable."},
      {1, "g.2 ~ x", "ERROR: Dummy code dependent variables are not currently supported."},
      {2, "ID ~ x", "ERROR: The identifier variable cannot be a dependent variable."},
      {2, "y.mean ~ x",
       "ERROR: The dependent variable is invalid. It must be a normal variable or a missing "
       "data indicator."},
      {1, "y ~ y", "ERROR: Cannot include outcome as a predictor."},
      {1, "y ~ x*y", "ERROR: Cannot include outcome as a predictor."},
      {1, "y ~ 1 Intercept",
       "ERROR: Multiple intercepts are specified.\n"
       "       There can only be one inercept per model.\n"
       "       Problem Specificaiton: 'y ~ 1 Intercept'"},
      {1, "y ~ 1@x*z",
       "ERROR: Unable to parse fixing of the intercept. This cannot be\n"
       "       a computation or a defined statement.\n"
       "       Problem Specificaiton: 'y ~ 1@x*z'"},
      {1, "y ~ x*missing(z)", "ERROR: 'missing' function can only be used in TRANSFORM command."},
      {1, "y ~ x | x",
       "ERROR: Cannot specify Random effects for single-level model.\n"
       "       Misspecified Model statement:\n         \"y ~ x | x\""},
      {1, "y ~ x |",
       "ERROR: Cannot specify Random effects for single-level model.\n"
       "       Misspecified Model statement:\n         \"y ~ x |\""},
      {2, "var(y) ~ x | x",
       "ERROR: Cannot specify Random effects for variance models directly.\n"
       "       Specify random effects using the LATENT command.\n"
       "       Misspecified Model statement:\n         \"var(y) ~ x | x\""},
      {2, "y ~ x | 1 Intercept",
       "ERROR: Multiple random intercepts are specified.\n"
       "       There can only be one inercept per model.\n"
       "       Problem Specificaiton: 'y ~ x | 1 Intercept'"},
      {2, "y ~ x | x*z[ID]",
       "ERROR: Cannot select specific for random effects with computations.\n"
       "       You must manually specify random effects via the LATENT command.\n"
       "       See 'x*z[ID]'"},
      {2, "y ~ x | (x*z@v)",
       "ERROR: Computation misspecified: \"(x*z@v)\n"
       "       fixing or start values must be outside of parentheses."},
      {2, "w ~ x",
       "ERROR: The predictor \"x\" is observed at a lower\n"
       "       level than the outcome (w) it predicts."},
      {2, "w ~ x*z",
       "ERROR: The predictor \"x*z\" is observed at a lower\n"
       "       level than the outcome (w) it predicts."},
      {3, "w2 ~ w3 | x",
       "ERROR: The random predictor \"x\" is observed at a lower\n"
       "       level than the outcome (w2) it predicts."},
      {2, "y ~ x | x.mean*w",
       "ERROR: The random predictor \"x.mean*w\" is single-level.\n"
       "       Random predictors must at least have two-levels."},
      {2, "y ~ x | x@0",
       "ERROR: The random effect variance for 'x' cannot\n"
       "       be fixed to a value.\n       Problem model: y"},
      {2, "y ~ x | 1@2",
       "ERROR: The random effect variance for 'Intercept' cannot\n"
       "       be fixed to a value.\n       Problem model: y"},
      {2, "y ~ x | (x*z)@2",
       "ERROR: The random effect variance for 'x*z' cannot\n"
       "       be fixed to a value.\n       Problem model: y"},
      {3, "y ~ x | x@v",
       "ERROR: The random effect variance label 'v' cannot\n"
       "       be assigned to more than one parameter. \n       Problem model: y"},
      {3, "y ~ x | (x*z)@V",
       "ERROR: The random effect variance label 'v' cannot\n"
       "       be assigned to more than one parameter. \n       Problem model: y"},
      {2, "y ~ x | g@v",
       "ERROR: The random effect variance label 'v' cannot\n"
       "       be assigned to more than one parameter. \n       Problem model: y"},
  };
  expectRefusals(rows);
}

// The caret stands under the parenthesis that has no partner, or just past
// the side's text when a "(" is never closed.
TEST(ModelEquation, MismatchedParenthesesPointAtTheParenthesis) {
  // The quoted line is indented by 7 blanks and a quote, so the text starts at column 8, counted
  // from 0. `log(y` has five characters, which puts the caret at 8 + 5 = 13, just past the end. In
  // `y)` the parenthesis is the second character, so the caret is at 9. The heading quotes the
  // whole statement when the outcome side is at fault, and only the outcome's name otherwise.
  const Refused rows[] = {
      {1, "log(y ~ x",
       "ERROR: There are mismatched parentheses in the 'log(y ~ x' model:\n"
       "       \"log(y\"\n"
       "             ^"},
      {1, " y) ~ x",
       "ERROR: There are mismatched parentheses in the ' y) ~ x' model:\n"
       "       \"y)\"\n"
       "         ^"},
      {1, "y ~ x)  z",
       "ERROR: There are mismatched parentheses in the 'y' model:\n"
       "       \"~ x)  z\"\n"
       "           ^"},
      {1, "log(y) ~ log(x z",
       "ERROR: There are mismatched parentheses in the 'log(y)' model:\n"
       "       \"~ log(x z\"\n"
       "                 ^"},
      {2, "y ~ x | (x z",
       "ERROR: There are mismatched parentheses in the 'y' model:\n"
       "       \"| (x z\"\n"
       "              ^"},
      {2, "y ~ x |  z )",
       "ERROR: There are mismatched parentheses in the 'y' model:\n"
       "       \"| z )\"\n"
       "            ^"},
  };
  expectRefusals(rows);
}

// Numbers after "@" and "%" count only when the whole text is one number, and
// a fixed or start value must be finite.
TEST(ModelEquation, FixingsAndStartValuesAreWholeFiniteNumbers) {
  // These texts begin like a number or like `nan` but do not end there, so they are read as
  // labels. `x*z@0b` is the telling one: read as 0, it would drop the product.
  const Accepted kept[] = {
      {1, "y ~ x@1b", "y", "Intercept x@1b", "", "", "", 0, "F", 0},
      {1, "y ~ x@nanny", "y", "Intercept x@nanny", "", "", "", 0, "F", 0},
      {1, "y ~ x*z@0b", "y", "Intercept", "x*z@0b", "", "", 0, "F", 0},
      {1, "y ~ 1@2b x", "y", "Intercept@2b x", "", "", "", 0, "Ff", 0},
  };
  // Only the two fixed columns are compared here; the others just complete the row.
  for (const Accepted& row : kept) {
    SCOPED_TRACE(row.statement);
    auto v = with_levels(row.data_levels);
    const Model m = parse(v, row.statement);
    EXPECT_EQ(terms(m.fixed), row.fixed);
    EXPECT_EQ(terms(m.fixedCompute), row.fixed_compute);
  }

  // The message quotes the single term and not the statement, so `y ~ 1@nan x` reports `1@nan`.
  const auto notFinite = [](const std::string& term) {
    return "ERROR: Cannot fix a parameter to a value that is not a finite number.\n"
           "       Problem specification: '" + term + "'";
  };
  const auto badStart = [](const std::string& term) {
    return "ERROR: Non-numeric given as starting value. Specificaiton : '" + term + "'";
  };
  // A value can fail to be finite without saying so: `log(0)` evaluates to minus infinity and
  // `1e999` is too large for a double. After "%" there is no fallback to a label, so `abc`, which
  // would be a label after "@", is refused as a start value.
  const Refused rows[] = {
      {1, "y ~ x@nan", notFinite("x@nan")},
      {1, "y ~ x@inf", notFinite("x@inf")},
      {1, "y ~ x@(log(0))", notFinite("x@(log(0))")},
      {1, "y ~ 1@nan x", notFinite("1@nan")},
      {1, "y ~ Intercept@-inf", notFinite("Intercept@-inf")},
      {1, "y ~ x*z@inf", notFinite("x*z@inf")},
      {1, "y ~ x*z@1e999", notFinite("x*z@1e999")},
      {2, "y ~ x | (x*z)@nan", notFinite("(x*z)@nan")},
      {1, "y ~ x%nan", badStart("x%nan")},
      {1, "y ~ x%0.5x", badStart("x%0.5x")},
      {1, "y ~ 1%0.5x", badStart("1%0.5x")},
      {1, "y ~ 1%inf", badStart("1%inf")},
      {1, "y ~ x*z%0.5x", badStart("x*z%0.5x")},
      {1, "y ~ x*z@b%nan", badStart("x*z@b%nan")},
      {2, "y ~ x | (x*z)%abc", badStart("(x*z)%abc")},
  };
  expectRefusals(rows);
}

// Brackets in the wrong order are not taken as a selection. The whole text `x]ID[` is treated as a
// name, and the message quotes it that way.
TEST(ModelEquation, SelectionsThatCannotBeReadAreUserErrors) {
  auto v = model_test::two_level();
  // Gives `p$` a variable to refer to, so that the refusal is about combining it with `[ID]`.
  v.add("p", 1, data::phantom);
  EXPECT_EQ(refusal(v, "y ~ x]ID["),
            "ERROR: Variable 'x]ID['is more than two-levels.\n"
            "       Need to specify which random effect using brackets.\n"
            "       For exmaple : 'x]ID[[ID]' for the level-2 random intercept.");
  EXPECT_EQ(refusal(v, "y ~ p$x[ID]"),
            "ERROR: A '$' selection cannot be combined with a cluster selection in brackets.\n"
            "       Problem specification: 'p$x[ID]'");
}

// Phantom variables tie residual correlations to levels the outcome has.
TEST(ModelEquation, PhantomTermsNeedALevelOfTheOutcome) {
  auto v = model_test::two_level();
  // In two-level data, level 0 is the cluster level and level 1 the records. One phantom of each
  // kind is added, named as for correlations, which the messages show as "a <-> b".
  v.add("a#cor#b", 0, data::phantom);
  v.add("c#cor#d", 1, data::phantom);
  // Both phantoms fit: c#cor#d is on the records' level of y, and a#cor#b meets the random
  // intercept that y gets by default. They go into their own list and leave the fixed terms as
  // they were.
  const Model m = parse(v, "y ~ x c#cor#d a#cor#b");
  EXPECT_EQ(terms(m.phantom), "c#cor#d a#cor#b");
  EXPECT_EQ(terms(m.fixed), "Intercept x");

  EXPECT_EQ(refusal(v, "g ~ x c#cor#d"),
            "ERROR: Nominal outcomes (g) cannot contain correlated residuals.");
  // w is on level 0 and has no record-level residual for a phantom of level 1 to act on.
  EXPECT_EQ(refusal(v, "w ~ c#cor#d"),
            "ERROR: The phantom variable for \"c <-> d\" is observed at a lower\n"
            "       level than the outcome (w) it predicts.");
  // The `0` takes away the default random intercept, so y has no effect left on level 0 for this
  // phantom.
  EXPECT_EQ(refusal(v, "y ~ a#cor#b | 0"),
            "ERROR: The phantom variable for \"a <-> b\" predicts a level\n"
            "       that doesn't exist for the outcome (y).");
}

// Cluster level l is the level whose identifier has level number l, so a
// phantom of level number l needs a random effect there, in three-level data too.
TEST(ModelEquation, PhantomLevelIsTheClusterLevelOfItsLevelNumber) {
  // p2 has the level number of L2, which is 1, and p3 that of L3, which is 0. In the statements
  // `0` removes the default random intercepts and `1[L2]` or `1[L3]` puts back just one, so each
  // phantom is tried once with its own level and once with the other.
  auto v = model_test::three_level();
  v.add("p2", 1, data::phantom);
  v.add("p3", 0, data::phantom);
  EXPECT_EQ(refusal(v, "y ~ x p2 | 0 1[L2]"), "accepted");
  EXPECT_EQ(refusal(v, "y ~ x p3 | 0 1[L3]"), "accepted");
  EXPECT_EQ(refusal(v, "y ~ x p2 | 0 1[L3]"),
            "ERROR: The phantom variable for \"p2\" predicts a level\n"
            "       that doesn't exist for the outcome (y).");
  EXPECT_EQ(refusal(v, "y ~ x p3 | 0 1[L2]"),
            "ERROR: The phantom variable for \"p3\" predicts a level\n"
            "       that doesn't exist for the outcome (y).");
}

// Statements that are cut short, unbalanced or made of stray characters end
// in a user or internal error, never in a crash; a few read as something sensible.
TEST(ModelEquation, MalformedStatementsEndInAnError) {
  // Only the fact of an error is checked and not its text, since either kind of error will do. A
  // statement whose message matters belongs in one of the tables above.
  const std::string refused[] = {
      "", " ", "(", ")", "~", "~ ~", "( ~ x", ") ~ x", "y ~ (", "y ~ )", "y ~ x | (",
      "y ~ x | )", "y | x", "|", "| ~ x", "y ~ x[ID", "y ~ x | x[ID", "y[ID ~ x", "y ~ x]",
      "@ ~ x", "% ~ x", "y% ~ x", "y ~ @", "y ~ %", "y ~ x%", "y ~ 1%", "y ~ x@%",
      "y ~ x | x%", "y ~ x | %", "y ~ x | @", "() ~ x", "y ~ x ~ z", "\xE2\x80\x93 ~ x",
      "\xE2\x88\x92 ~ x", "[ ~ x", "] ~ x", "y ~ [", "y ~ ]", "y ~ x | [", "y ~ x | ]",
      "y ~ $", "y ~ x$", "y ~ 1[", "y ~ x | 1[", "y ~ x | ((x)",
  };
  for (const std::string& statement : refused) {
    auto v = model_test::two_level();
    EXPECT_NE(refusal(v, statement), "accepted") << statement;
  }
  // An empty text after "@" is let through, while an empty start value after "%" is refused above.
  // Likewise, characters outside ASCII are accepted among the predictors but not as an outcome. `y
  // ~ x |` passes here because the list has two levels; with single-level data it is an error.
  const std::string accepted[] = {
      "y ~ x@", "y ~ 1@", "y ~ x | x@", "y ~ ", "y ~ | x", "y ~ x |", "y@ ~ x", "y ~ x*z@",
      "y ~ x\xE2\x88\x92z", "y ~ x \xE2\x80\x93 z", "y ~ x@\xE2\x80\x93", "y ~ x | ()@v",
      "y ~ x | (x*z)@",
  };
  for (const std::string& statement : accepted) {
    auto v = model_test::two_level();
    EXPECT_EQ(refusal(v, statement), "accepted") << statement;
  }
}

}  // namespace
}  // namespace velto
