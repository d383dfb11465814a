// The run's variable list: descriptors of the data columns and of the derived
// variables in index order, the widened data matrix, the reference-group note
// and every refusal.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/analysis_fixture.hpp"
#include "core/random_variable.hpp"

namespace velto {
namespace {

using testing_support::AnalysisTest;
using testing_support::report_capture;

// Schools hold classes, classes hold records; s varies by school, k by class.
const char* const three_levels =
    "1 1 1.5 0.2 1 1 0 1.0 10 5\n"
    "1 1 2.5 NA  2 2 1 1.2 10 5\n"
    "1 2 0.5 0.4 3 1 2 0.8 10 6\n"
    "1 2 1.0 0.1 1 3 0 1.1 10 6\n"
    "2 3 3.5 0.9 2 2 3 0.9 20 7\n"
    "2 3 NA  0.3 3 1 1 1.0 20 7\n"
    "2 4 2.0 0.6 1 2 0 1.3 20 8\n"
    "2 4 1.8 0.7 2 3 2 1.0 20 8\n";

// The lists overlap on purpose: c is both ORDINAL and COUNT. The levels of s and k are not stated
// here; they follow from the values, constant within a school for s and within a class for k.
const char* const three_level_commands =
    "VARIABLES: school class y x g o c w s k;\n"
    "CLUSTERID: school class;\n"
    "NOMINAL: g;\n"
    "ORDINAL: o c;\n"
    "COUNT: c;\n"
    "WEIGHTS: w;\n"
    "FIXED: s;\n"
    "FACTORS: f1 f2, class = f3;\n"
    "PHANTOM: p1;\n"
    "RANDOMEFFECT: u0 = y | 1[class];\n";

// The full note, compared character by character, including the empty first line and the final
// line break. The reference is 1, the smallest value of g.
const char* const note_for_g =
    "\n"
    "  NOTE: The following nominal variables have automatically\n"
    "        been assigned a reference group.\n"
    "\n"
    "          'g' with reference value '1'\n"
    "\n"
    "        To change reference group use the following command:\n"
    "          NOMINAL: variable_name(reference_value);\n";

using VariableListTest = AnalysisTest;

TEST_F(VariableListTest, ThreeLevelScriptGivesEveryVariableItsIndexTypeAndLevel) {
  // The capture has to exist before the variables are built, since the note is written during that
  // step.
  report_capture report;
  load(three_levels, three_level_commands);
  build_variables();

  struct expected {
    const char* name;
    data::type type;
    unsigned level;
  };
  // The index order is the data columns as named, then the intercept, the dummy codes, the latent
  // variables, the phantom and last the random effect. Levels count from the top: 0 is school, 1
  // is class and 2 is the record.
  const std::vector<expected> order = {
      {"school", data::identifier, 0}, {"class", data::identifier, 1},
      {"y", data::continuous, 2},      {"x", data::continuous, 2},
      {"g", data::nominal, 2},         {"o", data::ordinal, 2},
      {"c", data::count, 2},           {"w", data::weight, 2},
      {"s", data::continuous, 0},      {"k", data::continuous, 1},
      {"1", data::intercept, 0},       {"g.2", data::dummy_code, 2},
      {"g.3", data::dummy_code, 2},    {"f1", data::latent, 2},
      {"f2", data::latent, 2},         {"f3", data::latent, 1},
      {"p1", data::phantom, 2},        {"u0", data::ranef, 1}};
  // This must stop the test on a mismatch, because the loop below indexes the list by the length
  // of the expected order.
  ASSERT_EQ(variables.variables.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    const auto& v = variables.variables[i];
    SCOPED_TRACE(order[i].name);
    EXPECT_EQ(v->name, order[i].name);
    EXPECT_EQ(v->given_name, order[i].name);
    EXPECT_EQ(v->type, order[i].type);
    EXPECT_EQ(v->level, order[i].level);
    // The last entry, u0, is the one variable here without an index; the rest are numbered by
    // their position in the list.
    EXPECT_EQ(v->index, i + 1 < order.size() ? i : data::variable::no_index);
  }
  EXPECT_TRUE(variables.aliases.empty());

  EXPECT_EQ(var("1")->usage(), data::usage_constant);
  // The values start with the reference category, and the dummy codes stand for the others in
  // order: three values, two codes. The entries in `dummies` are the very objects in the list, not
  // copies.
  EXPECT_EQ(var("g")->values, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(var("o")->values, (std::vector<double>{1, 2, 3}));
  ASSERT_EQ(var("g")->dummies.size(), 2u);
  EXPECT_EQ(var("g")->dummies[1], var("g.3"));
  EXPECT_TRUE(var("s")->fixed());
  EXPECT_FALSE(var("x")->fixed());
  // The identifiers run from the nearest cluster outwards, class and then school. A variable at
  // the top level has none.
  ASSERT_EQ(var("y")->ids.size(), 2u);
  EXPECT_EQ(var("y")->ids[0], var("class"));
  EXPECT_EQ(var("y")->ids[1], var("school"));
  EXPECT_TRUE(var("s")->ids.empty());

  // The intercept and the dummy codes are the new columns.
  ASSERT_EQ(data.n_cols, 13u);
  EXPECT_TRUE(arma::all(data.col(10) == 1.0));
  const arma::vec g = data.col(4);
  EXPECT_TRUE(arma::all(data.col(11) == arma::conv_to<arma::vec>::from(g == 2.0)));
  EXPECT_TRUE(arma::all(data.col(12) == arma::conv_to<arma::vec>::from(g == 3.0)));
  // This count stays at 11 while the matrix has 13 columns, so the one cannot stand in for the
  // other.
  EXPECT_EQ(script->nVariables, 11u);
  // One flag per column read, in file order: the two set flags belong to y and x, the columns
  // holding an NA.
  EXPECT_EQ(script->missingStatus, (std::vector<std::uint32_t>{0, 0, 1, 1, 0, 0, 0, 0, 0, 0}));

  ASSERT_EQ(script->randomEffects.size(), 1u);
  // Random effects are grouped under their outcome, looked up by the variable object and not by
  // its name.
  const auto& effects = script->randomEffects.at(var("y"));
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_EQ(effects[0].name, "u0");
  const auto* u0 = data::random::convert(var("u0"));
  EXPECT_EQ(u0->outcome_variable, var("y"));
  EXPECT_EQ(u0->cluster_variable, var("class"));

  // Comparing the whole report shows that building the list writes this note and nothing else.
  EXPECT_EQ(report.text(), note_for_g);
}

struct nominal_case {
  const char* what;
  const char* rows;  // columns y g
  const char* nominal;
  std::vector<std::string> dummies;
  std::vector<double> values;
  // Whether the note is expected: true when the script left the choice of reference to the
  // program.
  bool note;
};

TEST_F(VariableListTest, NominalVariablesGetTheirCodesAndTheNoteOnlyWhenChosenAutomatically) {
  // Without a given reference the values are in ascending order and the smallest leads: -2, 1,
  // 1.5. A given one is moved to the front and the rest stay ascending: g(3) gives 3, 1, 2. Whole
  // values appear in the names without decimals.
  const std::vector<nominal_case> cases = {
      {"smallest value is the reference", "1 2\n2 1\n3 3\n4 NA\n", "g", {"g.2", "g.3"},
       {1, 2, 3}, true},
      {"given reference comes first", "1 2\n2 1\n3 3\n4 NA\n", "g(3)", {"g.1", "g.2"},
       {3, 1, 2}, false},
      {"fractional values carry six decimals", "1 1\n2 1.5\n3 -2\n", "g", {"g.1", "g.1.500000"},
       {-2, 1, 1.5}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new capture for each case keeps the note of one case out of the text checked for the next.
    report_capture report;
    load(c.rows, std::string("VARIABLES: y g;\nNOMINAL: ") + c.nominal + ";\n");
    build_variables();
    EXPECT_EQ(var("g")->values, c.values);
    std::vector<std::string> names;
    for (const auto& d : var("g")->dummies) names.push_back(d->name);
    EXPECT_EQ(names, c.dummies);
    // The 3 stands for y, g and the intercept.
    EXPECT_EQ(data.n_cols, 3 + c.dummies.size());
    // A missing category stays missing in every code.
    if (data.n_rows == 4) {
      EXPECT_TRUE(data.row(3).tail(c.dummies.size()).has_nan());
    }
    EXPECT_EQ(report.text().find("NOTE:") != std::string::npos, c.note) << report.text();
  }
}

TEST_F(VariableListTest, LaterListsDecideTheTypeOfAColumnNamedTwice) {
  // The lists match columns without regard to case, so "A" and "a" are one column. Two lists
  // naming it are not an error for these pairs, whereas ORDINAL with NOMINAL is refused below.
  load("1 1 1\n2 2 0\n3 1 1\n",
       "VARIABLES: y a b;\nORDINAL: a;\nCOUNT: A;\nWEIGHTS: b;\nNOMINAL: B;\n");
  build_variables();
  EXPECT_EQ(var("a")->type, data::count);
  EXPECT_EQ(var("b")->type, data::nominal);
}

TEST_F(VariableListTest, FixedMarksAnIncompleteColumnOnlyUnderListwise) {
  // x has a missing value in the second record. The same FIXED request without "listwise" is
  // refused, as the table of refusals below shows.
  load("1 1\n2 NA\n3 2\n", "VARIABLES: y x;\nFIXED: X;\nOPTIONS: listwise;\n");
  build_variables();
  EXPECT_TRUE(var("x")->fixed());
}

TEST_F(VariableListTest, FcsMarksCovariates) {
  // The mark goes to the variable named in the command; y, which is not named, keeps no usage.
  load("1 1\n2 NA\n3 2\n", "VARIABLES: y x;\nFCS: x;\n");
  build_variables();
  EXPECT_EQ(var("x")->usage(), data::usage_covariate);
  EXPECT_EQ(var("y")->usage(), data::usage_none);
}

struct refusal_case {
  const char* what;
  std::string rows;  // columns id y x g c w v
  std::string commands;
  std::string message;
};

// Two clusters of two records. x has the only missing value, and v is constant within each id, so
// it is a cluster-level variable once CLUSTERID is given; cases that need other data bring their
// own rows.
const char* const base_rows =
    "1 1.5 0.2 1 0 1.0 4\n"
    "1 2.5 NA  2 1 1.2 4\n"
    "2 0.5 0.4 3 2 0.8 5\n"
    "2 1.0 0.1 1 0 1.1 5\n";

TEST_F(VariableListTest, RefusesWithTheMessageOfTheFirstFailedCheck) {
  const std::string vars = "VARIABLES: id y x g c w v;\n";
  // Some cases rest on details of the rows. With the weights "w v y", v lies at the cluster level
  // and does not clash, while y and w share the record level and are named in column order, not
  // list order. For "g.2" the categories are 1, 2 and 3, so the first dummy code needs the name
  // the last column already has. "intercepts" has 10 characters, one more than the limit.
  const std::vector<refusal_case> cases = {
      {"cluster-level variable missing on part of a cluster",
       "1 1 1 1 1 1 4\n1 2 2 2 2 2 NA\n2 3 3 3 3 3 5\n2 4 4 4 4 4 5\n",
       vars + "CLUSTERID: id;\n",
       "ERROR: Velto has detected the following level-2 or level-3\n"
       "       variables that are not constant within a cluster.\n"
       "       Some rows have missing values, and others do not.\n"
       "           v\n"},
      {"ordinal and nominal", base_rows, vars + "ORDINAL: g;\nNOMINAL: G;\n",
       "ERROR: Variable 'g' is listed as ORDINAL and NOMINAL."},
      {"fixed with a missing value", base_rows, vars + "FIXED: x;\n",
       "ERROR: Variable 'x' cannot be fixed because it has missing values.\n"
       "       If you would like listwise deletion add 'listwise' to OPTIONS command."},
      {"negative count", "1 1 1 1 -1 1 4\n2 2 2 2 2 2 5\n", vars + "COUNT: c;\n",
       "ERROR: The COUNT variable 'c' has negative values."},
      {"incomplete weight", "1 1 1 1 1 1 4\n2 2 2 2 2 NA 5\n", vars + "WEIGHTS: w;\n",
       "ERROR: Sampling weights must be completely observed.\n       Problem variable: w"},
      {"two weights at one level", base_rows, vars + "CLUSTERID: id;\nWEIGHTS: w v y;\n",
       "ERROR: Multiple sampling weights are give for the same level.\n"
       "       Only one weight per level is supported.\n"
       "       Problem variables: 'y' and 'w'"},
      {"reference not observed", base_rows, vars + "NOMINAL: g(2.5);\n",
       "ERROR: Could not find specified reference group '2.500000'\n"
       "       for nominal variable g."},
      {"dummy name taken", base_rows, "VARIABLES: id y x g c w g.2;\nNOMINAL: g;\n",
       "ERROR: Cannot create dummy variable 'g.2'.\n       The name is already in use."},
      {"nominal never observed", "1 1 1 NA 1 1 4\n2 2 2 NA 2 2 5\n", vars + "NOMINAL: g;\n",
       "ERROR: Variable g has only one observed category.\n"
       "       Ordinal and nominal variables need\n"
       "       a minimum of two observed categories.\n"},
      {"factor key not found", base_rows, vars + "FACTORS: team = f;\n",
       "ERROR: Unable to find clustering variable 'team'\n"
       "       requested in FACTOR command. Make sure the variable\n"
       "       is listed on the CLUSTERID command."},
      {"phantom key not found", base_rows, vars + "PHANTOM: team = p;\n",
       "ERROR: Unable to find clustering variable 'team'\n"
       "       requested in PHANTOM command. Make sure the variable\n"
       "       is listed on the CLUSTERID command."},
      {"random effect without identifier", base_rows,
       vars + "CLUSTERID: id;\nRANDOMEFFECT: u1 = y | x[team];\n",
       "ERROR: Could not find identifier 'team'.\n"
       "       Problem command: u1 = y | x[team]"},
      {"random effect without outcome", base_rows,
       vars + "CLUSTERID: id;\nRANDOMEFFECT: u1 = z | 1[id];\n",
       "ERROR: Unable to find variable 'z' in VARIABLE command."},
      {"random effect name longer than the name limit", base_rows,
       vars + "CLUSTERID: id;\nRANDOMEFFECT: intercepts = y | 1[id];\n",
       "ERROR: The random effect name 'intercepts' is longer than 9 characters.\n"
       "       Use a shorter name in the RANDOMEFFECT command."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    report_capture report;
    // Loading stays outside the guarded call, so an error raised there is not mistaken for one
    // from building the list.
    load(c.rows, c.commands);
    EXPECT_EQ(failure([this] { build_variables(); }), c.message);
  }
}

TEST_F(VariableListTest, RandomEffectStatementErrorsPassThrough) {
  load(base_rows, "VARIABLES: id y x g c w v;\nCLUSTERID: id;\nRANDOMEFFECT: u1 y | x[id];\n");
  // `rfind` with position 0 is a test for a prefix: the first line of the message is fixed here,
  // while the text after it is left open.
  EXPECT_EQ(failure([this] { build_variables(); })
                .rfind("ERROR: RANDOMEFFECT command not correctly specified.\n", 0),
            0u);
}

TEST_F(VariableListTest, IdentifierMissingFromTheNamesIsRefused) {
  // The data acquisition refuses this first; the list checks it on its own.
  load(base_rows, "VARIABLES: id y x g c w v;\n");
  // The identifier is put into the record after loading, because a script naming an unknown one
  // would not get as far as this check.
  script->clusterIds = {"team"};
  EXPECT_EQ(failure([this] { build_variables(); }),
            "ERROR: Identifier variable: \"team\" not in the data.");
}

TEST_F(VariableListTest, TheNameLimitOfRandomEffectsFollowsTheTruncationSetting) {
  // The setting is static and has to be in place before the list is built. With 10 the
  // ten-character name "intercepts" is accepted, though the table above refuses it under a limit
  // of 9.
  VariableList::truncate = 10;
  load(base_rows, "VARIABLES: id y x g c w v;\nCLUSTERID: id;\nRANDOMEFFECT: intercepts = y | 1[id];\n");
  build_variables();
  EXPECT_EQ(var("intercepts")->type, data::ranef);
}

}  // namespace
}  // namespace velto
