// Equations with several outcomes run through the engine as a user runs
// them, with DEBUG allow_multivariate: two incomplete continuous outcomes on
// one predictor, and two factors of three indicators each regressed jointly
// on one predictor. The data are tests/data/multi_normal.dat (seed 6161) and
// multi_factor.dat (seed 6262) from tests/data/make_multivariate.cpp, whose
// header gives the generating models; the estimates must lie within four
// posterior standard deviations of those values.
#include <gtest/gtest.h>

#include <armadillo>

#include <filesystem>
#include <map>
#include <string>

#include "app/input_file_fixture.hpp"
#include "app/run_draws.hpp"
#include "cli/engine_run.hpp"

namespace velto {
namespace {

using testing_support::run_engine;

class MultivariateCliTest : public testing_support::ScriptTest {
 protected:
  /// Runs the script on the data file; the draws by label, empty on failure.
  std::map<std::string, arma::vec> run(const std::string& data, const std::string& script,
                                       std::string& report) {
    std::filesystem::copy_file(std::string(VELTO_TEST_DATA_DIR) + "/" + data, folder / data);
    write(script + "DEBUG: allow_multivariate;\nCHAINS: 2;\n"
                   "SAVE: iterations = draws.csv; labelfile = labels.dat;\n",
          "run.imp");
    const testing_support::engine_outcome o = run_engine(folder, {"run.imp"});
    EXPECT_EQ(o.code, 0) << o.out;
    EXPECT_EQ(o.err, "");
    report = o.out;
    if (o.code != 0) return {};
    return testing_support::draws_by_label(folder / "draws.csv", folder / "labels.dat");
  }

  static void expect_near_truth(const std::map<std::string, arma::vec>& draws,
                                const std::map<std::string, double>& truth) {
    for (const auto& [label, value] : truth) {
      SCOPED_TRACE(label);
      ASSERT_EQ(draws.count(label), 1u);
      const arma::vec& d = draws.at(label);
      EXPECT_NEAR(arma::mean(d), value, 4 * arma::stddev(d));
    }
  }
};

TEST_F(MultivariateCliTest, TwoIncompleteOutcomesOnOnePredictor) {
  std::string report;
  const auto draws = run("multi_normal.dat",
                         "DATA: multi_normal.dat;\nVARIABLES: y1 y2 x;\nMISSING: -99;\n"
                         "FIXED: x;\nMODEL: (y1 y2) ~ x;\nSEED: 7171;\nBURN: 1000;\n"
                         "ITERATIONS: 2000;\n",
                         report);
  ASSERT_FALSE(draws.empty());
  for (const char* row : {"Outcome Variable:  (y1 y2)", "Var(y1)", "Var(y2)", "Cov(y1,y2)",
                          "y1 ~ Intercept", "y1 ~ x", "y2 ~ Intercept", "y2 ~ x"})
    EXPECT_NE(report.find(row), std::string::npos) << row;
  // Both outcomes are imputed by Metropolis steps, tuned into their band.
  EXPECT_NE(report.find("METROPOLIS-HASTINGS ACCEPTANCE RATES"), std::string::npos);
  expect_near_truth(draws, {{"(y1 y2)|Variance|Var(y1)", 1.0},
                            {"(y1 y2)|Variance|Var(y2)", 1.2},
                            {"(y1 y2)|Variance|Cov(y1,y2)", 0.6},
                            {"(y1 y2)|Beta|y1 ~ Intercept", 1.0},
                            {"(y1 y2)|Beta|y1 ~ x", 0.5},
                            {"(y1 y2)|Beta|y2 ~ Intercept", -0.5},
                            {"(y1 y2)|Beta|y2 ~ x", 0.8}});
}

TEST_F(MultivariateCliTest, TwoFactorsRegressedJointlyOnOnePredictor) {
  std::string report;
  const auto draws = run("multi_factor.dat",
                         "DATA: multi_factor.dat;\nVARIABLES: y1 y2 y3 y4 y5 y6 x;\nFIXED: x;\n"
                         "FACTORS: f1 f2;\n"
                         "MODEL: f1 -> y1@1 y2 y3; f2 -> y4@1 y5 y6; (f1 f2) ~ x;\n"
                         "SEED: 7272;\nBURN: 2000;\nITERATIONS: 2000;\n",
                         report);
  ASSERT_FALSE(draws.empty());
  EXPECT_NE(report.find("Latent Variable:   (f1 f2)"), std::string::npos) << report;
  expect_near_truth(draws, {{"(f1 f2)|Beta|f1 ~ x", 0.6}, {"(f1 f2)|Beta|f2 ~ x", -0.4}});
}

TEST_F(MultivariateCliTest, RandomEffectsInAnEquationWithSeveralOutcomesAreRefused) {
  // Four clusters of five records; any numbers do.
  std::string text;
  for (int i = 0; i < 20; ++i)
    text += std::to_string(i / 5 + 1) + " " + std::to_string(0.1 * i) + " " +
            std::to_string(1.0 - 0.05 * i * (i % 3)) + " " + std::to_string(0.3 * (i % 7)) + "\n";
  write(text, "clusters.dat");
  write("DATA: clusters.dat;\nVARIABLES: id y1 y2 x;\nCLUSTERID: id;\nFIXED: x;\n"
        "MODEL: (y1 y2) ~ x | 1;\nDEBUG: allow_multivariate;\nSEED: 1;\nBURN: 10;\n"
        "ITERATIONS: 10;\n",
        "random.imp");
  const testing_support::engine_outcome o = run_engine(folder, {"random.imp"});
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.out.find("ERROR: Random effects are not supported in an equation with several "
                       "outcomes.\n       Correlate the dependent variables instead using <->"),
            std::string::npos)
      << o.out;
}

}  // namespace
}  // namespace velto
