// The conditional effects that SIMPLE statements ask for: the moderator
// settings each statement gives, the models that get them, the refusals with
// their texts, and the warning on a focal predictor that is not centred.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/analysis_fixture.hpp"
#include "sem/sampler/simple_list.hpp"

namespace velto {
namespace {

using testing_support::AnalysisTest;

// Two clusters of six; g nominal with three categories, o ordinal with three,
// w fixed, z group-mean centred, s grand-mean centred, x grand-mean centred
// (the list spells X and Z in capitals), u and v not centred.
const std::string vars =
    "VARIABLES: id y x z s g o w u v;\nCLUSTERID: id;\nNOMINAL: g(1);\nORDINAL: o;\n"
    "FIXED: w;\nCENTERING: CWC = Z; CGM = X s;\n";

// Writes ten columns in the order of the VARIABLES line, computed from the row number alone so
// that every run sees the same data. Row i = 7, for example, gives 2 0 0.1 0.2 1 2 3 1.2 3.5 4.5.
// The two categorical columns, g and o, take all of 1, 2 and 3 within each cluster.
std::string rows() {
  std::ostringstream out;
  for (int i = 0; i < 12; ++i) {
    out << i / 6 + 1 << ' ' << 0.3 * ((i * 5) % 7) << ' ' << 0.1 * ((i * 3) % 5) << ' '
        << 0.2 * ((i * 7) % 4) << ' ' << 0.5 * (i % 5) << ' ' << i % 3 + 1 << ' ' << (i * 2) % 3 + 1
        << ' ' << 0.4 * (i % 4) << ' ' << 0.7 * ((i * 3) % 8) << ' ' << 0.9 * ((i * 5) % 6) << '\n';
  }
  return out.str();
}

// Leaves out v, so that the cases can name a variable that exists in the data but is no predictor.
const char* const base_model = "MODEL: y ~ x z s g o w u;\n";

// Turns a SIMPLE statement into one comparable string: effects runs the script and asks for the
// conditional effects, render writes them as text, and outcome puts a failure's message in the
// same place. The render step looks up names in the variables, models and data of the latest run,
// so the list it gets must come from that run.
class SimpleSetupTest : public AnalysisTest {
 protected:
  /// The conditional effects of `simple` (the SIMPLE statement's content)
  /// on the models of `model`.
  sem::SimpleList effects(const std::string& simple, const std::string& model = base_model) {
    run_all(rows(), vars + model + "SIMPLE: " + simple + "\n");
    return script->simpleSlopes(variables, models);
  }

  /// The list as text: per group "outcome:" and per effect
  /// "focal|moderator=value" (settings in standard deviations end in "sd",
  /// several moderator columns separated by commas); groups by ";".
  std::string render(const sem::SimpleList& list) const {
    // Maps a data column to its label. A nominal variable spans several columns, such as g.2 and
    // g.3, so each column is paired with the name at the same position; emplace keeps the first
    // name if a column turns up twice.
    std::map<unsigned, std::string> names;
    for (const auto& v : variables.variables) {
      const std::vector<unsigned> columns = v->getIndex();
      const std::vector<std::string> labels = v->names();
      for (std::size_t i = 0; i < columns.size() && i < labels.size(); ++i)
        names.emplace(columns[i], labels[i]);
    }
    std::ostringstream out;
    for (std::size_t g = 0; g < list.size(); ++g) {
      if (g > 0) {
        // Strictly ascending also means that no model has two groups.
        EXPECT_LT(list[g - 1].model, list[g].model) << "groups ascend by model";
        out << "; ";
      }
      out << models.models.at(list[g].model).name() << ":";
      for (const sem::SimpleSlopes& effect : list[g].slopes) {
        out << ' ' << names[effect.focal] << '|';
        const char* comma = "";
        // The index c is a data column, so an effect's moderators are printed in column order and
        // the columns that take no part are skipped.
        for (std::size_t c = 0; c < effect.types.size(); ++c) {
          if (effect.types[c] == sem::sstype::none) continue;
          out << comma << names[c] << '=' << effect.values(c)
              << (effect.types[c] == sem::sstype::sd ? "sd" : "");
          comma = ",";
        }
        // The types hold one entry per data column, and the focal column itself is never marked as
        // a moderator.
        EXPECT_EQ(effect.types.size(), data.n_cols);
        EXPECT_EQ(effect.types[effect.focal], sem::sstype::none);
      }
    }
    return out.str();
  }

  /// What `simple` gives: the rendered list, or the failure's text.
  std::string outcome(const std::string& simple, const std::string& model = base_model) {
    // An empty message from failure counts as success. On a failure the text may never have been
    // assigned, so the message is returned instead.
    std::string text;
    const std::string failed = failure([&] { text = render(effects(simple, model)); });
    return failed.empty() ? text : failed;
  }
};

// The message quotes the whole statement without its outer blanks: " x z" is reported as "x z".
std::string syntax(const std::string& effect) {
  return "ERROR: The SIMPLE command \"" + effect +
         "\" is not correctly specified.\n"
         "       Conditional effects must be separated by commas and take on the following form:\n"
         "           focal | moderator @ value1, focal | moderator @ value2";
}

// The explanatory lines are passed in with their indentation, because the comparison is on the
// exact text.
std::string mispecified(const std::string& effect, const std::string& lines) {
  return "ERROR: SIMPLE command \"" + effect + "\" is mispecified.\n" + lines;
}

// The trailing blanks belong to the message; the variable name is appended directly after them.
const std::string only_continuous =
    "ERROR: Only continuous moderators can be evaluated at\n"
    "       standard deviation units. Offending variable:       ";

std::string not_centred(const std::string& name) {
  return "ERROR: The moderator must be centered to evaulate at\n"
         "       standard deviation units. Offending variable:\n"
         "       " + name;
}

// Cases that use the base model leave out the third member and get its default.
struct effect_case {
  const char* simple;
  std::string expected;  // the rendered list, or the failure's text
  std::string model = base_model;
};

// Every case runs the analysis afresh on the same fixture and checks either the settings or the
// refusal.
TEST_F(SimpleSetupTest, EachStatementGivesItsSettingsOrItsFailure) {
  const std::string focal_not_predictor =
      "         The focal variable \"v\" must be a predictor\n"
      "         in the MODEL statement.";
  // Shared by two models that lack the main effect of z: one has it only in the product x*z, the
  // other only after the bar.
  const std::string no_main_effect =
      "         The moderator variable \"z\" must have\n"
      "         its main effect in the model.";
  // Without "@", a centred continuous moderator gets five settings from 2 down to -2 standard
  // deviations, an ordinal one each category, and a nominal one each pattern of its indicator
  // columns: three categories give 0,0 then 1,0 then 0,1. With "@", the one value goes to all
  // indicator columns. Blanks and case in "sd" do not matter, and 0.5e1 reads as 5, while 1e999,
  // too large for a double, is refused as a syntax error.
  const std::vector<effect_case> cases = {
      // continuous, centred moderators
      {" x | z", "y: x|z=2sd x|z=1sd x|z=0sd x|z=-1sd x|z=-2sd"},
      {"x|s", "y: x|s=2sd x|s=1sd x|s=0sd x|s=-1sd x|s=-2sd"},
      {" x | z @ 1", "y: x|z=1"},
      {" x | z @ -2.5", "y: x|z=-2.5"},
      {" x | z @ -1 SD", "y: x|z=-1sd"},
      {" x | z @-1sd", "y: x|z=-1sd"},
      {" x | z @ -1 s d", "y: x|z=-1sd"},
      {" x | z @ 0.5e1 Sd ", "y: x|z=5sd"},
      // nominal and ordinal moderators
      {" x | g", "y: x|g.2=0,g.3=0 x|g.2=1,g.3=0 x|g.2=0,g.3=1"},
      {" x | g @ 1", "y: x|g.2=1,g.3=1"},
      {" x | g @ 1 sd", only_continuous + "g"},
      {" x | o", "y: x|o=1 x|o=2 x|o=3"},
      {" x | o @ 2", "y: x|o=2"},
      {" x | o @ 1 sd", only_continuous + "o"},
      // a fixed moderator has no standard deviation
      {" x | w",
       "ERROR: Cannot specify the moderator evaluated at standard deviation\n"
       "       units for a fixed variable. Offending variable: \"w\""},
      {" x | w @ 1 sd",
       "ERROR: Cannot specify the moderator evaluated at standard deviation\n"
       "       units for a fixed variable. Offending variable:       w"},
      {" x | w @ 1", "y: x|w=1"},
      // a moderator that is not centred
      {" x | u", not_centred("u")},
      {" x | u @ 1 sd", not_centred("u")},
      {" x | u @ 1", "y: x|u=1"},
      // focal predictors
      {" x | x", "ERROR: The focal predictor and moderator cannot be the same variable."},
      {" g | z", "ERROR: Nominal variables (\"g) cannot be focal variables."},
      {" x.mean | z", "ERROR: Variable \"x.mean\" cannot be a focal variable.",
       "MODEL: y ~ x x.mean z;\n"},
      {" q | z", "ERROR: Cannot find variable \"q\" in VARIABLE command."},
      // models
      {" v | z ", mispecified("v | z", focal_not_predictor)},
      {" x | v", mispecified("x | v",
                             "         The moderator variable \"v\" must have\n"
                             "         its main effect in the model.")},
      {" x | z", mispecified("x | z", no_main_effect), "MODEL: y ~ x x*z;\n"},
      {" x | z", mispecified("x | z", no_main_effect), "MODEL: y ~ x | z;\n"},
      {" x | z", mispecified("x | z",
                             "         The focal variable \"x\" and\n"
                             "         moderator variable \"z\"\n"
                             "         are not in the same model."),
       "MODEL: y ~ x; v ~ z;\n"},
      {" x | z @ 1", "v: x|z=1; y: x|z=1", "MODEL: y ~ x z; v ~ x z;\n"},
      {" x | z @ 1", "y: x|z=1", "MODEL: y ~ x z x*z; v ~ x u;\n"},
      // syntax
      {" x z", syntax("x z")},
      {" x | z @ 1 sd2", syntax("x | z @ 1 sd2")},
      {" x | z @ 1, x | z @ 2", syntax("x | z @ 1, x | z @ 2")},
      {" x | z @ mean", syntax("x | z @ mean")},
      {" x | z @ 1e999", syntax("x | z @ 1e999")},
      {" x | z @ nan", syntax("x | z @ nan")},
      {" x | z @", syntax("x | z @")},
  };
  for (const effect_case& c : cases) {
    SCOPED_TRACE(std::string(c.simple) + " with " + c.model);
    // A mismatch does not stop the loop, so one run reports all failing cases.
    EXPECT_EQ(outcome(c.simple, c.model), c.expected);
  }
}

// An effect goes to each model that has both its variables as predictors. Here x | z reaches both
// models, x | u only v and s | z only y. The two x | z statements stay separate entries, at 1 and
// at 4, on either side of the effect written between them.
TEST_F(SimpleSetupTest, StatementsOfOneModelAreMergedInScriptOrder) {
  EXPECT_EQ(render(effects(" x | z @ 1; x | u @ 2; s | z @ 3; x | z @ 4",
                           "MODEL: y ~ x z s; v ~ x z u;\n")),
            "v: x|z=1 x|u=2 x|z=4; y: x|z=1 s|z=3 x|z=4");
}

// Leaving out SIMPLE gives an empty list rather than a failure.
TEST_F(SimpleSetupTest, NoStatementGivesNoEffect) {
  run_all(rows(), vars + base_model);
  EXPECT_TRUE(script->simpleSlopes(variables, models).empty());
}

// The count follows statements, not settings: " u | z" expands to several settings but warns once,
// and two statements on u warn twice. The focal predictors x and s are both centred and give no
// warning.
TEST_F(SimpleSetupTest, AFocalPredictorThatIsNotCentredIsWarnedAboutOncePerStatement) {
  const std::string warning_u =
      "WARNING: The focal predictor \"u\" is not centered.\n"
      "         Simple intercepts in the conditional effects table are\n"
      "         evaluated at a score of zero on the focal predictor.\n";
  struct warning_case {
    const char* simple;
    std::vector<std::string> warnings;
  };
  const std::vector<warning_case> cases = {
      {" u | z", {warning_u}},
      {" u | z; u | z @ 1; x | z", {warning_u, warning_u}},
      {" x | z; s | z @ 1 sd", {}},
  };
  for (const warning_case& c : cases) {
    SCOPED_TRACE(c.simple);
    run_all(rows(), vars + base_model + "SIMPLE: " + c.simple + "\n");
    // Cleared after the run and before simpleSlopes, so that only warnings raised by that call are
    // compared.
    warning::buffer.messages.clear();
    const sem::SimpleList list = script->simpleSlopes(variables, models);
    EXPECT_FALSE(list.empty());
    EXPECT_EQ(warnings(), c.warnings);
  }
}

}  // namespace
}  // namespace velto
