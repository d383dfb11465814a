// Residual correlations carried by phantom variables, run through the engine:
// two normal outcomes under "OPTIONS: use_phantom;" against the residual
// block of the same data, a correlation fixed at a value, a logit outcome
// correlated with a normal one, which cannot join a block, and a phantom
// variable of the PHANTOM command written into the models by hand.
//
// tests/data/phantom_pair.dat (make_phantom_pair.cpp, seed 5858): 2000
// records y1 y2 x b with x ~ N(0, 1), y1 = 1 + 0.5 x + e1,
// y2 = -0.5 + 0.8 x + 1.5 e2, corr(e1, e2) = 0.5, and b = 1 when
// 0.3 + 0.6 x + 0.4 e1 + sqrt(0.84) e4 > 0.
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/input_file_fixture.hpp"
#include "app/run_draws.hpp"
#include "cli/draws_script.hpp"
#include "cli/engine_run.hpp"

namespace velto {
namespace {

using testing_support::batch_moments;
using testing_support::mc_moments;

class PhantomCliTest : public testing_support::DrawsScriptTest {
 protected:
  /// Runs `body` over a copy of the data, two chains; exit 0 and nothing on
  /// standard error. Returns the report; the draws are read back.
  std::string run(const std::string& body, const int burn, const int iterations,
                  const int seed = 90210) {
    copy_data("phantom_pair.dat");
    return run_script("DATA: phantom_pair.dat;\nVARIABLES: y1 y2 x b;\n" + body, burn,
                      iterations, seed);
  }

  std::string run_script(const std::string& body, const int burn, const int iterations,
                         const int seed = 90210) {
    return run_saving_draws(body + "ORDINAL: b;\nFIXED: x;\nSEED: " + std::to_string(seed) +
                            ";\nCHAINS: 2;\nBURN: " +
                            std::to_string(burn) + ";\nITERATIONS: " + std::to_string(iterations) +
                            ";\nSAVE: iterations = draws.csv; labelfile = labels.dat;\n");
  }

  arma::vec column(const std::string& label) {
    EXPECT_EQ(numbers.count(label), 1u) << label;
    if (numbers.count(label) == 0) return arma::vec(2 * 25 * 2, arma::fill::zeros);
    return draws.col(static_cast<arma::uword>(numbers.at(label) - 1));
  }
};

/// The row of `name` under the report's phantom heading.
std::string phantom_row(const std::string& report, const std::string& name) {
  const std::size_t heading = report.find("Phantom Variable Correlations:");
  if (heading == std::string::npos) return "";
  const std::size_t at = report.find("\n  " + name + " ", heading);
  if (at == std::string::npos) return "";
  return report.substr(at + 1, report.find('\n', at + 1) - at - 1);
}

// The phantom and the block are two parameterisations of one bivariate normal
// whose priors differ at order 1/n: the correlation's posterior must agree.
TEST_F(PhantomCliTest, CorrelationAgreesWithTheResidualBlockOnTheSameData) {
  const std::string model = "MODEL: y1 ~ x; y2 ~ x; y1 <-> y2;\n";
  const std::string report = run(model + "OPTIONS: use_phantom;\n", 1000, 6000);
  const std::string row = phantom_row(report, "y1 <-> y2");
  ASSERT_NE(row, "") << report;
  const mc_moments phantom = batch_moments(column("y1 <-> y2|y1 <-> y2|y1 <-> y2"), 2);
  EXPECT_LT(std::abs(phantom.mean.value - 0.5), 4.0 * phantom.sd.value);

  run(model, 1000, 6000);
  const mc_moments block = batch_moments(column("y1 y2|Correlations|Cor(y1,y2)"), 2);
  const auto combined = [](const testing_support::mc_estimate& a,
                           const testing_support::mc_estimate& b) {
    return std::sqrt(a.mcse * a.mcse + b.mcse * b.mcse);
  };
  const double slack = 0.05 * block.sd.value;
  EXPECT_NEAR(phantom.mean.value, block.mean.value,
              4.0 * combined(phantom.mean, block.mean) + slack);
  EXPECT_NEAR(phantom.sd.value, block.sd.value, 4.0 * combined(phantom.sd, block.sd) + slack);
}

TEST_F(PhantomCliTest, AFixedCorrelationIsReportedAtItsValue) {
  const std::string report =
      run("MODEL: y1 ~ x; y2 ~ x; y1 <-> y2@-0.3;\nOPTIONS: use_phantom;\n", 100, 100);
  const std::string row = phantom_row(report, "y1 <-> y2");
  ASSERT_NE(row, "") << report;
  // Printed as a fixed value, its undefined statistics as "---".
  EXPECT_NE(row.find("  @ -0.300        ---        ---        ---"), std::string::npos) << row;
  const arma::vec values = column("y1 <-> y2|y1 <-> y2|y1 <-> y2");
  EXPECT_TRUE(arma::all(values == -0.3));
}

// A logit outcome has no residual of its own to join a block: its
// correlation with a normal outcome takes a phantom without the option.
// Its proposal scales need more than 500 tuning iterations on about a third
// of the seeds, hence the longer burn-in.
TEST_F(PhantomCliTest, ALogitOutcomeCorrelatesThroughAPhantom) {
  const std::string report = run("MODEL: logit(b) ~ x; y1 ~ x; b <-> y1;\n", 2000, 100);
  const std::string row = phantom_row(report, "b <-> y1");
  ASSERT_NE(row, "") << report;
  EXPECT_EQ(report.find("Covariance Matrix"), std::string::npos);
}

// Outcomes without random effects in clustered data see only their own
// level's phantom list.
TEST_F(PhantomCliTest, ClusteredDataWithoutRandomEffects) {
  std::ifstream in(std::string(VELTO_TEST_DATA_DIR) + "/phantom_pair.dat");
  std::string data;
  int record = 0;
  for (std::string line; std::getline(in, line) && record < 300; ++record)
    data += std::to_string(record / 10 + 1) + " " + line + "\n";
  write(data, "clustered.dat");
  const std::string report = run_script(
      "DATA: clustered.dat;\nVARIABLES: id y1 y2 x b;\nCLUSTERID: id;\n"
      "MODEL: y1 ~ x; y2 ~ x; y1 <-> y2;\nOPTIONS: use_phantom;\n",
      600, 100);
  EXPECT_NE(phantom_row(report, "y1 <-> y2"), "") << report;
}

double combined(const testing_support::mc_estimate& a, const testing_support::mc_estimate& b) {
  return std::sqrt(a.mcse * a.mcse + b.mcse * b.mcse);
}

// "PHANTOM: p" with p a predictor of both outcomes and "p ~ 0" is what
// "y1 <-> y2" writes for itself: under use_phantom both are drawn by the same
// phantom, so with other seeds the posteriors agree within Monte Carlo error.
// The report names the phantom by its own name.
TEST_F(PhantomCliTest, AHandWrittenPhantomIsTheCorrelationOfTheTwoOutcomes) {
  const std::string report =
      run("PHANTOM: p;\nMODEL: y1 ~ x p; y2 ~ x p; p ~ 0;\nOPTIONS: use_phantom;\n", 1000, 4000,
          4417);
  ASSERT_NE(phantom_row(report, "p"), "") << report;
  EXPECT_NE(report.find("\n    [3]  p\n"), std::string::npos) << report;
  const std::map<std::string, arma::vec> hand = {
      {"cor", column("p|p|p")},
      {"var1", column("y1|Variance|Residual Var.")},
      {"var2", column("y2|Variance|Residual Var.")},
      {"slope2", column("y2|Beta|x")}};

  run("MODEL: y1 ~ x; y2 ~ x; y1 <-> y2;\nOPTIONS: use_phantom;\n", 1000, 4000, 90210);
  const std::map<std::string, arma::vec> arrow = {
      {"cor", column("y1 <-> y2|y1 <-> y2|y1 <-> y2")},
      {"var1", column("y1|Variance|Residual Var.")},
      {"var2", column("y2|Variance|Residual Var.")},
      {"slope2", column("y2|Beta|x")}};
  for (const auto& entry : hand) {
    SCOPED_TRACE(entry.first);
    const mc_moments a = batch_moments(entry.second, 2);
    const mc_moments b = batch_moments(arrow.at(entry.first), 2);
    EXPECT_NEAR(a.mean.value, b.mean.value, 4.0 * combined(a.mean, b.mean));
  }
  // Truth of the fixture: corr 0.5, variances 1 and 2.25, slope 0.8.
  EXPECT_LT(std::abs(batch_moments(hand.at("cor"), 2).mean.value - 0.5), 0.05);
}

// Without the option the hand-written pair joins a residual block, as the
// generated one does.
TEST_F(PhantomCliTest, AHandWrittenPhantomJoinsABlockWithoutTheOption) {
  const std::string report = run("PHANTOM: p;\nMODEL: y1 ~ x p; y2 ~ x p; p ~ 0;\n", 200, 200);
  EXPECT_NE(report.find("Covariance Matrix: y1 y2"), std::string::npos) << report;
  EXPECT_EQ(report.find("Phantom Variable Correlations:"), std::string::npos) << report;
}

// A phantom variable carries one correlation of two outcomes: any other use
// ends with a user error naming it, before any chain runs.
TEST_F(PhantomCliTest, AHandWrittenPhantomOutsideTwoModelsIsAUserError) {
  struct misuse {
    const char* model;
    const char* error;
  };
  const std::vector<misuse> rows = {
      {"y1 ~ x p; y2 ~ x; p ~ 0;",
       "ERROR: Phantom variable 'p' is not in two models: it is a\n"
       "       predictor of 1 model (y1).\n"},
      {"y1 ~ x p; y2 ~ x p; b ~ x p; p ~ 0;",
       "ERROR: Phantom variable 'p' is not in two models: it is a\n"
       "       predictor of 3 models (y1, y2, b).\n"},
      {"y1 ~ x; y2 ~ x; p ~ 0;",
       "ERROR: Phantom variable 'p' is not in two models: it is a\n"
       "       predictor of 0 models.\n"},
      {"y1 ~ x p; y2 ~ x p;",
       "ERROR: Phantom variable 'p' has no model of its own.\n"
       "       Add 'p ~ 0;' to the MODEL command.\n"},
      {"y1 ~ x p; y2 ~ x p; p ~ x;",
       "ERROR: Phantom variable 'p' takes no predictors: it is a\n"
       "       standard normal variable. Write its model as 'p ~ 0;'.\n"},
  };
  copy_data("phantom_pair.dat");
  for (const misuse& r : rows) {
    for (const char* option : {"", "OPTIONS: use_phantom;\n"}) {
      SCOPED_TRACE(std::string(r.model) + option);
      write(std::string("DATA: phantom_pair.dat;\nVARIABLES: y1 y2 x b;\nORDINAL: b;\n"
                        "FIXED: x;\nPHANTOM: p;\nMODEL: ") +
                r.model + "\n" + option + "SEED: 1;\nBURN: 10;\nITERATIONS: 10;\n",
            "s.imp");
      const testing_support::engine_outcome o = testing_support::run_engine(folder, {"s.imp"});
      EXPECT_EQ(o.code, 1);
      EXPECT_EQ(o.err, "");
      EXPECT_NE(o.out.find("\n" + std::string(r.error)), std::string::npos) << o.out;
      EXPECT_EQ(o.out.find("DEBUG ERROR"), std::string::npos) << o.out;
      EXPECT_EQ(o.out.find("ITERATION HISTORY"), std::string::npos) << o.out;
    }
  }
}

}  // namespace
}  // namespace velto
