// The Wald tests set up from a script's WALDTEST commands against the run's
// model list: one test per command word in script order, the restricted
// equations subtracted from the full models, then the parameter equalities.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/analysis_fixture.hpp"
#include "app/input_file.hpp"
#include "model/waldtest.hpp"

namespace velto {
namespace {

using lines = std::vector<std::string>;

/// Twenty complete records of two outcomes and two predictors.
std::string records() {
  std::ostringstream rows;
  for (int i = 0; i < 20; ++i) {
    // The multipliers 7 and 3 share no factor with the moduli 11 and 7, so x1 steps through eleven
    // values from -0.5 to 0.5 and x2 through seven from -0.6 to 0.6. The different periods keep
    // the predictors from being collinear.
    const double x1 = 0.1 * ((i * 7) % 11) - 0.5;
    const double x2 = 0.2 * ((i * 3) % 7) - 0.6;
    // The i % 3 and i % 4 terms keep either outcome from being an exact linear function of x1 and
    // x2.
    rows << 1.0 + x1 - 0.5 * x2 + 0.1 * (i % 3) << ' ' << 0.5 * x1 + x2 - 0.1 * (i % 4) << ' '
         << x1 << ' ' << x2 << '\n';
  }
  return rows.str();
}

// Each label sits in a different outcome's model, so a constraint naming both b1 and b2 spans two
// equations. The test commands are appended directly after this text.
const char* const kModels =
    "VARIABLES: y1 y2 x1 x2;\n"
    "MODEL: y1 ~ x1@b1 x2;\n"
    "       y2 ~ x1 x2@b2;\n";

/// A test as text: per difference "full | restricted : rows", then the
/// constraints as printed, then the number of contrast rows.
lines shown(const model::waldtest& test) {
  lines out;
  for (const model::difference& d : test.differences)
    out.push_back(d.full.command() + " | " + d.restricted.command() + " : " +
                  std::to_string(d.contrasts().size()));
  for (const model::constraint& c : test.constraints) out.push_back(c.string());
  // This total covers differences and constraints together: one dropped predictor plus one
  // equality reads "2 rows".
  out.push_back(std::to_string(test.contrasts().size()) + " rows");
  return out;
}

class WaldSetupTest : public testing_support::AnalysisTest {
 protected:
  // The run has to come first, because the set-up reads the variables and full models belonging to
  // these same commands.
  std::vector<model::waldtest> tests_of(const std::string& commands) {
    run_all(records(), std::string(kModels) + commands);
    return script->waldtests(variables, models);
  }
};

TEST_F(WaldSetupTest, EachCommandWordGivesOneTestOfItsStatements) {
  // The models as printed back: the intercept is explicit here although kModels leaves it out.
  const std::string full1 = "y1 ~ Intercept x1@b1 x2";
  const std::string full2 = "y2 ~ Intercept x1 x2@b2";
  struct Case {
    const char* name;
    std::string commands;
    std::vector<lines> tests;
  };
  // In the equalities case "b1 b2 = 0.5" expands to one constraint per label, so three statements
  // give four constraints. Both self-differences add 0 rows, hence "4 rows".
  const std::vector<Case> cases = {
      {"no command", "", {}},
      {"two commands",
       "WALDTEST: y1 ~ x1@b1;\nWALDTEST: y2 ~ x2@b2;\n",
       {{full1 + " | y1 ~ Intercept x1@b1 : 1", "1 rows"},
        {full2 + " | y2 ~ Intercept x2@b2 : 1", "1 rows"}}},
      {"continuation lines join their command, one difference per outcome",
       "WALDTEST: y1 ~ x1@b1;\n"
       "          y2 ~ x2@b2;\n",
       {{full1 + " | y1 ~ Intercept x1@b1 : 1", full2 + " | y2 ~ Intercept x2@b2 : 1",
         "2 rows"}}},
      {"equalities only: self-differences carry the labels, no rows of their own",
       "WALDTEST: b1 = 0;\n"
       "          b1 = b2;\n"
       "          b1 b2 = 0.5;\n",
       {{full1 + " | " + full1 + " : 0", full2 + " | " + full2 + " : 0", "b1 = 0", "b1 = b2",
         "b1 = 0.500000", "b2 = 0.500000", "4 rows"}}},
      {"restricted equation and equality mixed",
       "WALDTEST: y1 ~ x1@b1; b2 = 0;\n",
       {{full1 + " | y1 ~ Intercept x1@b1 : 1", full2 + " | " + full2 + " : 0", "b2 = 0",
         "2 rows"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<model::waldtest> tests = tests_of(c.commands);
    // The sizes must agree before the loop, which indexes the expected list by the position of the
    // actual test.
    ASSERT_EQ(tests.size(), c.tests.size());
    for (std::size_t k = 0; k < tests.size(); ++k) EXPECT_EQ(shown(tests[k]), c.tests[k]) << k;
  }
}

TEST_F(WaldSetupTest, TheScriptAndTheFullModelsAreLeftAsTheyWere) {
  const std::vector<model::waldtest> first = tests_of("WALDTEST: y1 ~ x1@b1; b1 = b2;\n");
  // tests_of has already built the tests once, so these copies are the state before the second
  // call, and the comparisons below show whether that call changes the statements or the models.
  const std::vector<std::vector<std::string>> statements = script->waldTests;
  const std::size_t count = models.models.size();
  std::vector<std::string> commands;
  for (const Model& m : models.models) commands.push_back(m.command());

  const std::vector<model::waldtest> again = script->waldtests(variables, models);
  EXPECT_EQ(script->waldTests, statements);
  ASSERT_EQ(models.models.size(), count);
  for (std::size_t k = 0; k < count; ++k) EXPECT_EQ(models.models[k].command(), commands[k]);
  ASSERT_EQ(again.size(), 1u);
  // Equal text from both calls shows that the set-up can be repeated on the same script without
  // restrictions or constraints piling up.
  EXPECT_EQ(shown(again[0]), shown(first[0]));
}

TEST_F(WaldSetupTest, FailuresEndTheSetUpWithTheirText) {
  // Shared by both correlation spellings, <-> and ~~. The second case puts a valid equation first,
  // so one good statement does not excuse a later correlation in the same command.
  const std::string correlations =
      "ERROR: Cannot specify WALDTEST model differences with correlations.\n"
      "       Specify tests via the 'parameter = value' specificaiton.";
  struct Case {
    std::string commands;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"WALDTEST: y1 <-> y2;\n", correlations},
      {"WALDTEST: y1 ~ x1@b1; y1 ~~ y2;\n", correlations},
      {"WALDTEST: y1 x1;\n",
       "ERROR: Unable to parse line in MODEL command.\n       Problem command: y1 x1"},
      {"WALDTEST: y1 ~ x1@b1; b9 = 0;\n",
       "ERROR: The WALDTEST command \"b9 = 0\" is not correctly specified.\n"
       "       Cannot find a model with parameter name 'b9'"},
      {"WALDTEST: 1 = 2;\n",
       "ERROR: The WALDTEST command \"1 = 2\" is not correctly specified.\n"
       "       Cannot set two values equal. Problem Specification:\n"
       "           '1 = 2'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands);
    // The run stays outside failure(), so the expected text has to come from setting up the tests
    // and not from reading the script or building the models.
    run_all(records(), std::string(kModels) + c.commands);
    // The whole text is compared, so line breaks and indentation count as well as wording.
    EXPECT_EQ(failure([&] { script->waldtests(variables, models); }), c.text);
  }
}

}  // namespace
}  // namespace velto
