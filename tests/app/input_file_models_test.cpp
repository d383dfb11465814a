// The run's model list: automatic fixing of complete covariates, the run-wide
// switches applied after parsing, the duplicate-predictor warning, the
// refusals of a script with nothing to estimate, and the registered names.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/analysis_fixture.hpp"

namespace velto {
namespace {

using testing_support::AnalysisTest;
using testing_support::report_capture;

// Two clusters; s varies by cluster, g is nominal, o ordinal.
const std::string vars = "VARIABLES: id y x z g o s w;\nCLUSTERID: id;\nNOMINAL: g(1);\nORDINAL: o;\n";

// Six records in the column order of VARIABLES. x2 replaces x and g2 replaces g in the second
// record, so rows("NA") leaves a gap in x alone and rows("0.1", "NA") a gap in g alone.
std::string rows(const std::string& x2 = "0.1", const std::string& g2 = "2") {
  return "1 1.0 0.5 2.0 1 1 3 1\n"
         "1 2.0 " + x2 + " 1.0 " + g2 + " 2 3 1\n"
         "1 1.5 0.9 0.5 3 1 3 1\n"
         "2 0.5 0.3 1.5 1 2 4 2\n"
         "2 2.5 0.7 2.5 2 1 4 2\n"
         "2 3.0 0.2 0.2 3 2 4 2\n";
}

using ModelListTest = AnalysisTest;

// The flag is the expectation for x, g and g.2 alike, because in these scripts the covariates are
// either fixed together or left unfixed together.
struct fixing_case {
  const char* what;
  std::string rows;
  std::string commands;
  bool fixed;
};

TEST_F(ModelListTest, CompleteCovariatesAreFixedOnlyWhenNothingAsksOtherwise) {
  const std::string model = "MODEL: y ~ x g;\n";
  // The first row is the baseline and the later ones each change one thing in it. z is not in the
  // model, yet naming it under CENTERING or FCS is enough to leave x and g unfixed.
  const std::vector<fixing_case> cases = {
      {"every covariate complete", rows(), model, true},
      {"one missing value in a covariate", rows("NA"), model, false},
      {"one missing value behind a dummy code", rows("0.1", "NA"), model, false},
      {"a SIMPLE statement", rows(), model + "SIMPLE: x | g;\n", false},
      {"a CENTERING list", rows(), model + "CENTERING: CGM = z;\n", false},
      {"an FCS list", rows(), model + "FCS: z;\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    load(c.rows, vars + c.commands);
    build_variables();
    build_models();
    EXPECT_EQ(var("x")->fixed(), c.fixed);
    // With a gap in x alone, g is complete and still has to come out unfixed; with a gap in g
    // alone the same holds for x. The dummy code g.2 follows its parent.
    EXPECT_EQ(var("g")->fixed(), c.fixed);
    EXPECT_EQ(var("g.2")->fixed(), c.fixed);
    // y is complete in all six records as well, but it is an outcome and stays unfixed.
    EXPECT_FALSE(var("y")->fixed());
  }
}

// Both x and g are complete and would be fixed automatically, as in the baseline case above.
// Because FIXED names g alone, the automatic step has to stand back and leave x unfixed.
TEST_F(ModelListTest, AFixedStatementKeepsItsOwnChoice) {
  load(rows(), vars + "FIXED: g;\nMODEL: y ~ x g;\n");
  build_variables();
  build_models();
  EXPECT_TRUE(var("g")->fixed());
  EXPECT_FALSE(var("x")->fixed());
}

TEST_F(ModelListTest, HeterogeneousVariancesOnlyForContinuousMultilevelModelsWithoutANamedLink) {
  for (const bool hev : {true, false}) {
    SCOPED_TRACE(hev);
    // Of the four models y alone qualifies: s has no random part, o is ordinal, and z has a named
    // link as well as no random part.
    load(rows(), vars + "MODEL: y ~ x | 1; s ~ 1; o ~ x | 1; yjt(z) ~ x;\n");
    // Set on the loaded script instead of through OPTIONS. It has to be in place before the models
    // are built, since the links are read from the finished models.
    script->hev = hev;
    build_variables();
    build_models();
    for (const Model& m : models.models) {
      SCOPED_TRACE(m.name());
      if (hev && m.name() == "y")
        EXPECT_EQ(m.link, model::link_hev);
      else
        EXPECT_NE(m.link, model::link_hev);
    }
  }
}

TEST_F(ModelListTest, SamplingWeightsSwitchEveryModelOrRefuseIt) {
  load(rows(), vars + "WEIGHTS: w;\nMODEL: y ~ x; z ~ x;\n");
  build_variables();
  build_models();
  // Stops on a wrong count, because the loop below would pass on an empty list without checking
  // anything.
  ASSERT_EQ(models.models.size(), 2u);
  for (const Model& m : models.models) EXPECT_EQ(m.link, model::link_weighted);

  load(rows(), vars + "WEIGHTS: w;\nMODEL: g ~ x;\n");
  build_variables();
  // rfind with start position 0 returns 0 only when the message begins with this text, so whatever
  // follows the prefix is left open. The nominal outcome g replaces the continuous ones accepted
  // above.
  EXPECT_EQ(failure([this] { build_models(); })
                .rfind("ERROR: Sampling weights are not supported for the following model:\n       ", 0),
            0u);
}

TEST_F(ModelListTest, DuplicatePredictorsAreWarnedAboutOncePerRecurrence) {
  const std::string head =
      "WARNING: The outcome model for 'y'' has duplicate predictors.\n"
      "         This will most likely cause computational errors.\n"
      "         Problem predictor(s):\n";
  struct dup_case {
    const char* model;
    std::vector<std::string> warnings;
  };
  // A copy written character for character is merged into the first and
  // named once; copies that differ in their coefficient stay apart.
  const std::string merged =
      "WARNING: The outcome model for 'y' names the same predictor more than once.\n"
      "         Each is estimated once. Repeated predictor(s):\n";
  // Differing labels give one line for each copy after the first, so three copies of x list it
  // twice. Identical copies are collapsed, so x x x z x z lists x and z once each.
  const std::vector<dup_case> cases = {
      {"y ~ x@a x@b;", {head + "           x\n"}},
      {"y ~ x@a x@b x@c;", {head + "           x\n           x\n"}},
      {"y ~ x x x z x z;", {merged + "           x\n           z\n"}},
      {"y ~ x z;", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    // The buffer outlives a case. Without clearing it, the comparison with the full list below
    // would also see the warnings of the previous script.
    warning::buffer.messages.clear();
    load(rows(), vars + "MODEL: " + c.model + "\n");
    build_variables();
    build_models();
    EXPECT_EQ(warnings(), c.warnings);
  }
}

TEST_F(ModelListTest, NothingToEstimateIsRefused) {
  struct empty_case {
    const char* what;
    std::string commands;
    std::string message;
  };
  const std::vector<empty_case> cases = {
      {"no statement at all", "",
       "ERROR: No Models were parsed and no FCS command.\n"
       "       Recheck your MODEL command:"},
      {"only defines", "MODEL:  a = x ;\n b = z;\n",
       "ERROR: No Models were parsed and no FCS command.\n"
       "       Recheck your MODEL command:\n"
       "       [1] = \"a = x\"\n"
       "       [2] = \"b = z\""},
      {"every FCS variable fixed", "FCS: x z;\nFIXED: x z;\n",
       "ERROR: All variables in FCS command are fixed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    load(rows(), vars + c.commands);
    // Runs outside failure(), so the refusal has to come from build_models and not from setting up
    // the variables.
    build_variables();
    EXPECT_EQ(failure([this] { build_models(); }), c.message);
  }
}

TEST_F(ModelListTest, FcsWithoutModelsGivesAnEmptyList) {
  load(rows("NA"), vars + "FCS: x z;\n");
  build_variables();
  build_models();
  // An FCS list alone is a valid run, so the empty model list that is refused without FCS is
  // accepted here.
  EXPECT_TRUE(models.models.empty());
  EXPECT_FALSE(var("z")->fixed());
}

TEST_F(ModelListTest, ParameterStatementsGoToTheRegistrationsTheirSignsName) {
  load(rows(), vars + "MODEL: y ~ x@b1;\nPARAMETER: p ~ normal(0, 1); q = b1*2; b1 & nothing;\n");
  build_variables();
  build_models();
  std::vector<std::string> outcomes;
  for (const Model& m : models.models) outcomes.push_back(m.name());
  EXPECT_NE(std::find(outcomes.begin(), outcomes.end(), "p"), outcomes.end());
  EXPECT_NE(std::find(outcomes.begin(), outcomes.end(), "q"), outcomes.end());
  // The three are y, p and q, so the last PARAMETER statement, which has neither ~ nor =, adds no
  // model and raises no error.
  EXPECT_EQ(models.models.size(), 3u);
}

TEST_F(ModelListTest, DefinesAreRegisteredAfterTheGeneratedNames) {
  load(rows(), vars + "MODEL: y ~ x@b1; d = x*2;\n");
  build_variables();
  build_models();
  const auto* label = models.defines->find("b1");
  const auto* residual = models.defines->find("y.residvar");
  const auto* define = models.defines->find("d");
  // A name that is not found has to stop the test here, before the lines below dereference the
  // pointers.
  ASSERT_TRUE(label && residual && define);
  EXPECT_EQ(label->second.kind, 3);
  EXPECT_EQ(residual->second.kind, 3);
  EXPECT_EQ(define->second.kind, 4);
  // d is the one entry counted; the label b1 and the generated y.residvar are registered in
  // defines without being model defines.
  EXPECT_EQ(models.model_defines.size(), 1u);

  // A define that takes a generated name is the user's error, not an internal one.
  load(rows(), vars + "MODEL: y ~ x@b1; b1 = x*2;\n");
  build_variables();
  // The label b1 is registered before the defines are, so b1 = x*2 meets a name that is already
  // taken.
  const std::string message = failure([this] { build_models(); });
  EXPECT_EQ(message.rfind("ERROR: ", 0), 0u) << message;
}

}  // namespace
}  // namespace velto
