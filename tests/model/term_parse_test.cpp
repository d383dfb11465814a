/*
 * Checks how the text of one term is taken apart into a variable, a kind, a selection and a
 * coefficient with an optional starting value. Accepted texts are compared field by field, refused
 * ones by their full message, and a last group of broken texts only has to end in a known error
 * type or be accepted. The parser may write to the defines it is given, so a parse can change what
 * later parses in the same test see.
 */
#include "model/any_variable.hpp"

#include "core/error.hpp"
#include "evaluate/error.hpp"
#include "model/fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace velto {
namespace {

using model::anyVariable;
using model::parameter;

// Two-level variables plus two phantoms. The test framework builds a new fixture object for each
// test, so defines declared in one test are gone in the next.
struct TermParse : ::testing::Test {
  model_test::variables two = model_test::two_level();

  void SetUp() override {
    // The second phantom has # signs in its name, which the outcome test needs in order to show
    // that such a name is looked up in one piece.
    two.list.add_phantom("p", 1);
    two.list.add_phantom("y#cor#x", 1);
  }

  // With with_defines false the parser gets a null pointer and has nowhere to declare an unknown
  // name, so that name becomes an error instead of a new define.
  anyVariable parse(const std::string& text, bool outcome = false, bool with_defines = true) {
    return anyVariable::parse(text, two.list, with_defines ? &two.defines : nullptr, outcome);
  }
};

parameter labelled(const std::string& label) { return parameter::labelled(label); }
parameter started(parameter p, double start) {
  p.setStart(start);
  return p;
}

// Compares the fields one by one because == on parameters will not do: two empty parameters are
// unequal under it, labels match without regard to letter case, and the starting value would go
// unchecked.
void expect_same(const parameter& got, const parameter& want, const std::string& text) {
  EXPECT_EQ(got.rawLabel, want.rawLabel) << text;
  EXPECT_EQ(got.fixedValue, want.fixedValue) << text;
  EXPECT_EQ(got.startValue, want.startValue) << text;
  EXPECT_EQ(got.hasStart, want.hasStart) << text;
  EXPECT_EQ(got.isEmpty, want.isEmpty) << text;
  EXPECT_EQ(got.isEstimated, want.isEstimated) << text;
  EXPECT_EQ(got.isLabelled, want.isLabelled) << text;
}

// The text after % is the starting value and the text after @ the coefficient, so x@2%1e-1 is
// fixed to 2 and starts at 0.1. A coefficient in parentheses is calculated first, as (1/4) gives
// 0.25, and 0x10 is read as 16. The label keeps its spelling here, B1 and not b1.
TEST_F(TermParse, ReadsVariableKindSelectionAndCoefficient) {
  struct Case {
    std::string text;
    std::string variable;
    model::type kind;
    std::string modifier;  // effective text
    parameter param;
  };
  const std::vector<Case> cases = {
      {"x", "x", model::plain, "", parameter()},
      {"X", "x", model::plain, "", parameter()},
      {"Intercept", "1", model::plain, "", parameter()},
      {"x@b1", "x", model::plain, "", labelled("b1")},
      {"x@B1", "x", model::plain, "", labelled("B1")},
      {"x@", "x", model::plain, "", parameter()},
      {"x@2", "x", model::plain, "", parameter(2.0)},
      {"x@ -3 ", "x", model::plain, "", parameter(-3.0)},
      {"x@0x10", "x", model::plain, "", parameter(16.0)},
      {"x@(1/4)", "x", model::plain, "", parameter(0.25)},
      // Only a text that is wholly a number fixes the coefficient.
      {"x@1b", "x", model::plain, "", labelled("1b")},
      {"x@nanny", "x", model::plain, "", labelled("nanny")},
      {"x@info", "x", model::plain, "", labelled("info")},
      {"x@b1%0.5", "x", model::plain, "", started(labelled("b1"), 0.5)},
      {"x%0.5", "x", model::plain, "", started(parameter(), 0.5)},
      {"x@2%1e-1", "x", model::plain, "", started(parameter(2.0), 0.1)},
      {"x[ID]", "x", model::plain, "[ID]", parameter()},
      {"x[ID]@v", "x", model::plain, "[ID]", labelled("v")},
      {"x.mean", "x", model::mean, "", parameter()},
      {"x.mean[ID]", "x", model::mean, "[ID]", parameter()},
      {"x.mean.mean", "x", model::mean, "", parameter()},
      {"o3.latent", "o3", model::latent, "", parameter()},
      {"y.missing", "y", model::missing, "", parameter()},
      {"u", "u", model::randef, "", parameter()},
      {"u@a%1", "u", model::randef, "", started(labelled("a"), 1.0)},
      // Phantom variables take no "@" part; the "$" names the effect they load on.
      {"p", "p", model::phantom, "", parameter()},
      {"p@lab", "p", model::phantom, "", parameter()},
      {"p$x", "p", model::phantom, "x", parameter()},
      {"p$1%2", "p", model::phantom, "1", started(parameter(), 2.0)},
      {"p$(a+b)", "p", model::phantom, "a+b", parameter()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const anyVariable term = parse(c.text);
    // Compares with the descriptor held by the list, not with a name, so X has to lead to the very
    // same variable as x, and Intercept to the one named 1.
    EXPECT_EQ(term.variable, two[c.variable]);
    EXPECT_EQ(term.modelType, c.kind);
    EXPECT_EQ(term.modifier.string(), c.modifier);
    EXPECT_FALSE(term.isTransformed);
    expect_same(term.param, c.param, c.text);
  }
}

// A selection that names a known variable is stored as a reference and leaves the text empty. An
// expression such as (a+b) names no variable, so the text is kept and the reference stays null.
TEST_F(TermParse, SelectionsReferToTheirVariables) {
  EXPECT_EQ(parse("x[ID]").modifier.variable, two["ID"]);
  EXPECT_EQ(parse("p$x").modifier.variable, two["x"]);
  EXPECT_TRUE(parse("p$x").modifier.text.empty());
  EXPECT_FALSE(parse("p$(a+b)").modifier.variable);
}

TEST_F(TermParse, UnknownPredictorNameIsDeclaredAsADefine) {
  const anyVariable term = parse("newname@b%3");
  // The term returned for an unknown name has no variable, so callers must test for that before
  // they use it. The label b and the start 3 are not kept on the term either; its parameter is
  // empty.
  EXPECT_FALSE(term.variable);
  EXPECT_EQ(term.modelType, model::plain);
  expect_same(term.param, parameter(), "newname");
  // Must be an ASSERT, since the next line dereferences the result.
  ASSERT_NE(two.defines.find("newname"), nullptr);
  EXPECT_EQ(two.defines.find("newname")->second.kind, 0);
}

// For an outcome, y#cor#x is matched as one full name and nothing of it ends up in the modifier.
// No defines are passed, so the term can only come from the variable list.
TEST_F(TermParse, OutcomeWithHashIsLookedUpWhole) {
  const anyVariable term = parse("y#cor#x", true, false);
  EXPECT_EQ(term.variable, two["y#cor#x"]);
  EXPECT_EQ(term.modelType, model::phantom);
  EXPECT_TRUE(term.modifier.empty());
}

// Messages are matched character by character, so any change of wording or spacing in the parser
// has to be repeated here. The two flags matter for unknown names: a plain nosuch is refused as an
// outcome even with defines at hand, and as a predictor only without them.
TEST_F(TermParse, RefusesMalformedTermsWithTheirMessages) {
  struct Case {
    std::string text;
    bool outcome;
    bool with_defines;
    std::string message;
  };
  const std::string start_error = "ERROR: Non-numeric given as starting value. Specificaiton : '";
  // Covers values that are infinite only after conversion too: 1e999 exceeds the range of a
  // double, and log(0) gives minus infinity. The test for accepted texts has the counterparts
  // nanny and info, which are labels because only their first letters look like a number.
  const std::string finite_error =
      "ERROR: Cannot fix a parameter to a value that is not a finite number.\n"
      "       Problem specification: '";
  const std::vector<Case> cases = {
      {"x%0.5@b1", false, true,
       "ERROR: Unable to parse starting value for 'x%0.5@b1'. Must specify start value at the end. "},
      {"x%abc", false, true, start_error + "x%abc'"},
      {"x%", false, true, start_error + "x%'"},
      {"x%0.5x", false, true, start_error + "x%0.5x'"},
      {"x%nan", false, true, start_error + "x%nan'"},
      {"x%inf", false, true, start_error + "x%inf'"},
      {"x@nan", false, true, finite_error + "x@nan'"},
      {"x@inf", false, true, finite_error + "x@inf'"},
      {"x@-Infinity%1", false, true, finite_error + "x@-Infinity%1'"},
      {"x@1e999", false, true, finite_error + "x@1e999'"},
      {"x@(log(0))", false, true, finite_error + "x@(log(0))'"},
      {"x[ID", false, true,
       "ERROR: Variable 'x[ID'is more than two-levels.\n"
       "       Need to specify which random effect using brackets.\n"
       "       For exmaple : 'x[ID[ID]' for the level-2 random intercept."},
      {"x]ID[@b", false, true,
       "ERROR: Variable 'x]ID['is more than two-levels.\n"
       "       Need to specify which random effect using brackets.\n"
       "       For exmaple : 'x]ID[[ID]' for the level-2 random intercept."},
      {"x[ID2]", false, true,
       "ERROR: Cannot find identifier variable 'ID2'\n       referenced in 'x[ID2]'."},
      {"x[y]", false, true,
       "ERROR: Variable 'y' is not an identifier variable.\n       Referenced in 'x[y]'."},
      {"o3.latent[ID]", false, true,
       "ERROR: Misspecification with \"latent\" suffix: \"o3.latent[ID]\""},
      {"y.missing[ID]", false, true,
       "ERROR: Misspecification with \"missing\" suffix: \"y.missing[ID]\""},
      {"u.mean", false, true,
       "ERROR: Variable \"u\" is a random effect.       Cannot have '.mean' attached to it."},
      {"x.latent", false, true, "ERROR: Variable \"x\" must be ordinal to use latent propensity."},
      {"fx", true, false, "ERROR: Dependent Variable \"fx\" cannot be fixed."},
      {"w.mean", false, true,
       "ERROR: Variable \"w\" does not have a latent mean       because it is single level."},
      {"nosuch", false, false, "ERROR: Cannot find variable \"nosuch\" in VARIABLE command."},
      {"nosuch", true, true, "ERROR: Cannot find variable \"nosuch\" in VARIABLE command."},
      {"nosuch.mean", false, true,
       "ERROR: The Variable \"nosuch.mean\" is defined in the\n"
       "       MODEL command and cannot have any modifiers\n"
       "       (i.e., .mean, .latent, .misisng)."},
      {"z$x", false, true,
       "ERROR: Variable \"z\" is not a phantom variable, but is being requested as one."},
      {"p$nosuch", false, true, "ERROR: Cannot find variable \"nosuch\" in VARIABLE command."},
      {"p$x[ID]", false, true,
       "ERROR: A '$' selection cannot be combined with a cluster selection in brackets.\n"
       "       Problem specification: 'p$x[ID]'"},
      {"x@(1/)", false, true,
       "ERROR: Could not parse statement.\n       See \"x@(1/)\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parse(c.text, c.outcome, c.with_defines);
      // Reached only when parse returned normally, which no row of this table may do.
      ADD_FAILURE() << "accepted";
    } catch (const error_debug& e) {
      ADD_FAILURE() << "internal failure: " << e.what();
    } catch (const error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// Uses no fixture, because the variable set must lack the intercept. With the fixture's variables
// the same text is refused as a user error about combining $ with brackets; without an intercept
// the parser stops earlier, with an internal error.
TEST(TermParseInternal, DollarWithSelectionWithoutInterceptIsAnInternalFailure) {
  model_test::variables v;
  v.add("ID", 0, data::identifier);
  v.add("x", 1);
  v.list.add_phantom("p", 1);
  try {
    anyVariable::parse("p$x[ID]", v.list, nullptr, false);
    ADD_FAILURE() << "accepted";
  } catch (const error_debug& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot find the intercept!");
  }
}

TEST_F(TermParse, MalformedTextsEndInAnErrorNeverACrash) {
  // The literal that ends in a separate "1" is split on purpose: a hex escape takes in every hex
  // digit that follows, so the 1 would otherwise become part of the escape.
  const std::vector<std::string> texts = {
      "",      "(",      ")",       "@",         "%",          "[",          "]",
      "[]",    "x[]",    "$",       "p$",        "p$()",       "p$(",        "p$)",
      "@(",    "%@",     ".mean",   "x@()",      "x@((",       "x@(#DATA(0))", "x@(#VAR(0))",
      "#",     "x@(uniform(0,1))", "x\xE2\x80\x93z", "x\xE2\x88\x92z", "x@\xE2\x88\x92" "1",
      "x@(1,2)", "x.missing.latent", "]x[", "x[ID]]", "x[[ID]", "1@0", "x@%", "p$x$y",
  };
  for (const std::string& text : texts) {
    // Each text runs as predictor and as outcome, with and without defines, four parses in all.
    // They share one variable set, so a name declared by one parse can still be there for the
    // next.
    for (const bool outcome : {false, true}) {
      for (const bool with_defines : {false, true}) {
        SCOPED_TRACE(text);
        try {
          // The result is ignored, since accepting the text is allowed. Only an exception outside
          // the two handled types, or a crash, makes the test fail.
          parse(text, outcome, with_defines);
        } catch (const error&) {
        } catch (const evaluate::error&) {
        }
      }
    }
  }
}

}  // namespace
}  // namespace velto
