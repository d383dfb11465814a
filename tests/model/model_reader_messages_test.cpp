/*
 * Pins the exact text of the refusals met while a MODEL command is read, while its defines are
 * registered and while parameter statements are added to a finished list. Most tests are tables of
 * statements with their expected message. The helper thrown runs a call and gives back the
 * message, or "no error", so accepted and refused input is compared in the same way. Reading
 * changes the fixture variables, so the tables of commands and defines build new ones for each
 * row. The parameter test instead grows one list, and its rows depend on what was added before
 * them.
 */
#include "model/model_reader.hpp"

#include "model/model_list_test_support.hpp"
#include "model/model_reader_support.hpp"
#include "model/model_test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velto {
namespace {

using model_test::thrown;

// One refused command. The levels pick the fixture data, and the last statement is the one the
// message is about; a statement before it sets up the model or parameter that it conflicts with.
struct Case {
  int levels;
  std::vector<std::string> statements;
  std::string message;
};

// Gives the message with which the command is refused, or "no error". The variables are made
// outside the lambda, so only what the read itself throws is reported.
std::string refusal(int levels, const std::vector<std::string>& statements,
                    bool waldtest = false) {
  model_test::variables v = model_test::with_levels(levels);
  return thrown([&] { model_test::read(v, statements, waldtest); });
}

TEST(ModelReaderMessages, StatementsThatCannotBeReadNameTheProblem) {
  const model_test::switches on;
  // The bytes C2 B1 are the plus-minus sign in UTF-8. The space after them also ends the hex
  // escape, which would otherwise take in the digit 1.
  const std::string correlation_range =
      "ERROR: Cannot fix correlations values to be outside of \xC2\xB1 1.\n"
      "       Problem specification: ";
  // Where two statements compete for one parameter, a fixed value blocks a later one just as a
  // label does: after "y ~~ y@2" the label in "y <-> y@v" is refused. The order of the sides makes
  // no difference to a correlation, so "x <-> y@0" meets the label r given by "y <-> x@r".
  const Case cases[] = {
      {1, {"y x"}, "ERROR: Unable to parse line in MODEL command.\n       Problem command: y x"},
      {1, {"f ->"}, "ERROR: The MODEL command \"f ->\" is not correctly specified.\n"},
      {1, {"  f =~  "}, "ERROR: The MODEL command \"f =~\" is not correctly specified.\n"},
      {1, {"y.missing <-> x"},
       "ERROR: Correlations not allowed with missing models.\n"
       "       Use an ordinal model and a missing data indicator instead."},
      {1, {"y ~ x", "y.missing ~~ y.missing"},
       "ERROR: Cannot specify variances for missingness models.\n"
       "       Invalid Syntax : 'y.missing ~~ y.missing'"},
      {2, {"u <-> u"},
       "ERROR: Cannot specify variances for random effects.\n"
       "       Invalid Syntax : 'u <-> u'"},
      {1, {"y ~ x", "y ~~ y@2", "y <-> y@v"},
       "ERROR: The variance for \"y\" already has a parameter label."},
      {1, {"y ~ x", "y.missing <-> x"},
       "ERROR: Cannot correlate missing data indicators with other variables.\n"
       "       Invalid Syntax : 'y.missing <-> x'"},
      {1, {"y ~ x", "x <-> y.missing"},
       "ERROR: Cannot correlate missing data indicators with other variables.\n"
       "       Invalid Syntax : 'x <-> y.missing'"},
      {1, {"y <-> x@2"}, correlation_range + "y <-> x@2"},
      {1, {"y <-> x@-1.0001"}, correlation_range + "y <-> x@-1.0001"},
      {1, {"y z <-> x@1e1"}, correlation_range + "y z <-> x@1e1"},
      {1, {"y <-> x%0.3"},
       "ERROR: Cannot set start values for correlations.\n"
       "       Problem specification: y <-> x%0.3"},
      {1, {"y <-> x@r", "x <-> y@0"},
       "ERROR: The correlation for 'x' and 'y' already has a parameter label."},
      {2, {"u[ID] <-> x"},
       "ERROR: Named random effect 'u[ID]' cannot have level modifier in covariance."},
      {2, {"w[ID] <-> x[ID]"},
       "ERROR: Variable 'w' is single-level.\n       Cannot create covariance with random "
       "effects."},
      {3, {"w2[L2] <-> x[L2]"}, "ERROR: Invalid level selection. Mispecificaiton in 'w2[L2]'"},
      {3, {"x[L3] <-> w2[L2]"}, "ERROR: Invalid level selection. Mispecificaiton in 'w2[L2]'"},
      // Both sides in the model of one outcome: a phantom variable needs two.
      {2, {"y ~~ y[ID]"},
       "ERROR: Cannot correlate 'y' with 'y[ID]'; both belong to the model of 'y'.\n"
       "       Correlate the terms of two different outcomes.\n"
       "       Invalid Syntax : 'y ~~ y[ID]'"},
      {2, {"y ~ x", "y[ID] <-> u"},
       "ERROR: Cannot correlate 'y[ID]' with 'u'; both belong to the model of 'y'.\n"
       "       Correlate the terms of two different outcomes.\n"
       "       Invalid Syntax : 'y[ID] <-> u'"},
      {2, {"u@r <-> x"},
       "ERROR: A correlation takes its value or label on the right side only,\n"
       "       as in 'y <-> x@0.5'.\n"
       "       Problem specification: u@r <-> x"},
      // Each use of g doubles the computed terms, g.2*g.3 among them.
      {1, {"y ~ x*g*z*g"},
       "ERROR: The computed term \"x*g*z*g\" uses \"g\" more than once.\n"
       "       A variable of several columns (a nominal variable, or cluster means at\n"
       "       several levels) can appear once in a computed term."},
      // Digit runs of phantom names order by value, however long.
      {1, {"y <-> x%000000000000000000000018446744073709551616"},
       "ERROR: Cannot set start values for correlations.\n"
       "       Problem specification: y <-> x%000000000000000000000018446744073709551616"},
      // The term reader's own refusals pass through.
      {1, {"y <-> nosuch"}, "ERROR: Cannot find variable \"nosuch\" in VARIABLE command."},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.levels, c.statements), c.message) << c.statements.back();
}

TEST(ModelReaderMessages, WaldTestsTakeNoCorrelations) {
  const model_test::switches on;
  const std::string message =
      "ERROR: Cannot specify WALDTEST model differences with correlations.\n"
      "       Specify tests via the 'parameter = value' specificaiton.";
  EXPECT_EQ(refusal(1, {"y ~ x", "y <-> x"}, true), message);
  EXPECT_EQ(refusal(1, {"y ~~ y@1"}, true), message);
  // Without the flag a variance statement is accepted, so the refusals above are due to the Wald
  // test and not to the syntax.
  EXPECT_EQ(refusal(1, {"y ~ x", "y ~~ y@1"}, false), "no error");
}

// NaN compares false with both bounds, so a check written as "below -1 or above 1" would let it
// through. The spellings cover a plain value, mixed case, a computed 0/0 and a negative sign.
TEST(ModelReaderMessages, NoPathAcceptsAnUndefinedCorrelation) {
  const model_test::switches on;
  for (const char* statement : {"y <-> x@nan", "y <-> x@NaN", "y <-> x@(0/0)", "y z <-> x@-nan"}) {
    const std::string message = refusal(1, {statement});
    // Only the start of the message is compared, so the wording may differ between spellings. The
    // text "no error" does not begin with "ERROR: " and fails here.
    EXPECT_EQ(message.rfind("ERROR: ", 0), 0u) << statement << ": " << message;
  }
  // At the bounds a correlation is still a correlation.
  for (const char* statement : {"y <-> x@1", "y <-> x@-1", "y <-> x@0"}) {
    // The bounds themselves are allowed; the table above has -1.0001 as a value just outside them.
    EXPECT_EQ(refusal(1, {statement}), "no error") << statement;
  }
}

TEST(ModelReaderMessages, EmptyStatementsAddNothing) {
  const model_test::switches on;
  model_test::variables v = model_test::single_level();
  const ModelList with = model_test::read(v, {"y ~ x", "", "   "});
  // The second read gets its own variables, so that nothing the first one changed can affect the
  // count.
  model_test::variables w = model_test::single_level();
  const ModelList without = model_test::read(w, {"y ~ x"});
  EXPECT_EQ(with.models.size(), without.models.size());
}

// Code that goes through the same vector after the parse, as with_defines does, relies on this
// trimming. It covers defines as well as equations, and tabs and newlines as well as spaces.
TEST(ModelReaderMessages, StatementsAreTrimmedInPlace) {
  const model_test::switches on;
  model_test::variables v = model_test::single_level();
  std::vector<block::one_model> s = model_test::statements({"  y ~ x \t", "\nd = x * 2 "});
  sem::parse(s, v.list, block::map());
  EXPECT_EQ(s[0].text, "y ~ x");
  EXPECT_EQ(s[1].text, "d = x * 2");
}

// --- MODEL defines ---

/// The MODEL command read, then its defines registered, as the script reader
/// does it; returns the list for further questions.
ModelList with_defines(model_test::variables& v, const std::vector<std::string>& texts) {
  std::vector<block::one_model> s = model_test::statements(texts);
  ModelList list = sem::parse(s, v.list, block::map());
  for (const block::one_model& statement : s) {
    const std::string& t = statement.text;
    // These three marks cover the other statement forms: "=~" and "~~" contain '~', and "<->"
    // contains both arrows. What is left goes to add_define, even a statement that is no proper
    // define, so that its refusal can be seen.
    if (t.find('~') == std::string::npos && t.find("<-") == std::string::npos &&
        t.find("->") == std::string::npos) {
      list.add_define(statement, v.list);
    }
  }
  return list;
}

TEST(ModelReaderMessages, DefinesThatCannotBeMadeNameTheProblem) {
  const model_test::switches on;
  struct DefineCase {
    int levels;
    std::vector<std::string> statements;
    std::string message;
  };
  // Names are compared without regard to case: Y clashes with the column y, and D with the earlier
  // define d. The variable g has several columns, while a define makes a single new variable, so
  // "d = g + 1" has no valid result.
  const DefineCase cases[] = {
      {1, {"Y = x + z"},
       "ERROR: defined variable name already exists in the dataset.\n"
       "       Problem command: Y = x + z"},
      {1, {"new var = x"},
       "ERROR: defined variable names cannot include spaces.\n"
       "       Problem command: new var = x"},
      {1, {"d = x@2"},
       "ERROR: Cannot include @ or % when defining a variable.\n"
       "       Problem command: d = x@2"},
      {1, {"d = x % 2"},
       "ERROR: Cannot include @ or % when defining a variable.\n"
       "       Problem command: d = x % 2"},
      {1, {"d ="},
       "ERROR: No command specified on the right hand side of the MODEL define statement.\n"
       "       Problem command: d ="},
      {1, {"d = ismissing(x)"},
       "ERROR: 'ismissing' function can only be used in TRANSFORM command."},
      {1, {"d = lag1(x) + 1"}, "ERROR: 'lag1' function can only be used in TRANSFORM command."},
      {1, {"d = g + 1"},
       "ERROR: The variable (g) in the MODEL define statement refers to\n"
       "       more than one column (i.e., nominal variable or latent means).\n"
       "       Model defines must only generate one new variable.\n"
       "       Problem command: d = g + 1"},
      {1, {"d = x", "D = z"},
       "ERROR: The defined variable 'd' already exists.\n"
       "       Use a different name or do not redefine the varaible in\n"
       "       MODEL command."},
      {1, {"d = x +"},
       "ERROR: Could not parse statement.\n       See \"d = x +\""},
  };
  for (const DefineCase& c : cases) {
    model_test::variables v = model_test::with_levels(c.levels);
    EXPECT_EQ(thrown([&] { with_defines(v, c.statements); }), c.message) << c.statements.back();
  }

  // with_defines would skip a statement with '~', so add_define is called directly. The message
  // starts with "internal error" because the caller chose the wrong statement, not the user.
  ModelList list;
  model_test::variables v = model_test::single_level();
  EXPECT_EQ(thrown([&] { list.add_define(block::one_model("d ~ x", ""), v.list); }),
            "internal error: No define in statement");
}

TEST(ModelReaderMessages, ParameterStatementsMeetTheList) {
  const model_test::switches on;
  model_test::variables v = model_test::single_level();
  ModelList list = model_test::read(v, {"y ~ x"});
  const std::size_t before = list.models.size();

  list.add_parameter("a b ~ normal(0, 1)");
  // One statement with two names on the left makes two models, one for a and one for b, each with
  // the full distribution.
  ASSERT_EQ(list.models.size(), before + 2);
  EXPECT_EQ(list.models[before].command(), "a ~ normal(0, 1)");
  EXPECT_EQ(list.models[before + 1].command(), "b ~ normal(0, 1)");
  for (std::size_t k = before; k < before + 2; ++k) {
    EXPECT_EQ(list.models[k].blockName, "#_parameter");
    // This is 2^32 - 2, one below the block number that the computation gets further down, so the
    // two kinds of statement stay in separate blocks.
    EXPECT_EQ(list.models[k].blockNumber, 4294967294u);
  }
  // Another prior for a parameter adds another model.
  list.add_parameter("A ~ gamma(1, 1)");
  EXPECT_EQ(list.models.back().command(), "A ~ gamma(1, 1)");
  list.add_computation("c = a*b");
  EXPECT_EQ(list.models.back().command(), "c = a*b");
  EXPECT_EQ(list.models.back().blockName, "#_computation");
  EXPECT_EQ(list.models.back().blockNumber, 4294967295u);
  // Four models have been added by now: a, b, the second prior for A, and c. The refusals below
  // must leave this count as it is.
  const std::size_t accepted = list.models.size();

  const std::string specified = " is not correctly specified.\n";
  const std::string already = "       The defined parameter has already been specified.";
  // The rows rely on the names already in the list. A second prior for a was accepted above, but a
  // cannot also be computed, c cannot be computed twice or take a prior, and the outcome y can
  // have neither, in whatever case it is written. The first row also shows that the message quotes
  // the trimmed statement.
  const struct {
    bool computation;
    const char* statement;
    std::string message;
  } cases[] = {
      {false, " b normal(0, 1) ",
       "ERROR: The PARAMETER command \"b normal(0, 1)\"" + specified +
           "       Each equation must be separated by semicolon and take one of the following "
           "forms:\n"
           "           parameter ~ distribution(input1, input2);"},
      {true, "c",
       "ERROR: The PARAMETER command \"c\"" + specified +
           "       Each equation must be separated by semicolon and take one of the following "
           "forms:\n"
           "           parameter = computation;"},
      {false, "Y ~ normal(0, 1)", "ERROR: The PARAMETER command \"Y ~ normal(0, 1)\"" + specified + already},
      {false, "c ~ normal(0, 1)", "ERROR: The PARAMETER command \"c ~ normal(0, 1)\"" + specified + already},
      {true, "c = a*b", "ERROR: The PARAMETER command \"c = a*b\"" + specified + already},
      {true, "a = 2*b", "ERROR: The PARAMETER command \"a = 2*b\"" + specified + already},
      {true, "y = 2*b", "ERROR: The PARAMETER command \"y = 2*b\"" + specified + already},
      // The statement's own refusals pass through.
      {false, "e ~ foo(0, 1)",
       "ERROR: Unable to parse distribution in PARAMETER command.\n"
       "       Problem Specificaiton:\n         e ~ foo(0, 1)"},
  };
  for (const auto& c : cases) {
    const std::string got = thrown([&] {
      if (c.computation) {
        list.add_computation(c.statement);
      } else {
        list.add_parameter(c.statement);
      }
    });
    EXPECT_EQ(got, c.message) << c.statement;
  }
  // A refused statement must not leave a half-made model behind, not even "e ~ foo(0, 1)", whose
  // left side is a new name.
  EXPECT_EQ(list.models.size(), accepted);
}

}  // namespace
}  // namespace velto
