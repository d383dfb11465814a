// A two-level binary ordinal outcome under the logit link, run as a user
// would: the engine's posterior against an independent reference, and the
// same outcome used as a predictor of a normal outcome.
//
// tests/data/logit_two_level.dat (make_logit_two_level.cpp): 50 clusters x 12
// records, columns cluster, y (0/1, 54 of 600 missing at random, coded -99),
// x1, x2 (0/1), z (a normal outcome that depends on y). Model: logit(y) ~ x1
// x2 with a random intercept, x1 and x2 fixed, under the engine's priors:
// coefficients N(0, 5 I), flat on the intercept variance.
//
// tests/data/logit_two_level.txt: posterior mean and SD of each parameter with
// their Monte Carlo errors, by Gauss-Hermite quadrature of each cluster's
// intercept and importance sampling of the rest
// (logit_two_level_reference.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/input_file_fixture.hpp"
#include "app/run_draws.hpp"
#include "cli/engine_run.hpp"

namespace velto {
namespace {

using testing_support::batch_moments;
using testing_support::mc_moments;
using testing_support::reference_row;
using testing_support::run_engine;

const std::string data_statements =
    "DATA: logit_two_level.dat;\n"
    "VARIABLES: cluster y x1 x2 z;\n"
    "CLUSTERID: cluster;\n"
    "ORDINAL: y;\n"
    "MISSING: -99;\n"
    "FIXED: x1 x2;\n";

class LogitTwoLevelTest : public testing_support::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    std::filesystem::copy_file(std::string(VELTO_TEST_DATA_DIR) + "/logit_two_level.dat",
                               folder / "logit_two_level.dat");
  }

  /// Runs the data statements, then `statements`, in two chains; a run that
  /// succeeds with odds ratios in its report gives its saved draws by label.
  std::map<std::string, arma::vec> run(const std::string& statements) {
    write(data_statements + statements +
              "SEED: 90210;\n"
              "CHAINS: 2;\n"
              "SAVE: iterations = draws.csv; labelfile = labels.dat;\n",
          "logit.imp");
    const auto o = run_engine(folder, {"logit.imp"});
    EXPECT_EQ(o.err, "");
    if (o.code != 0 || o.out.find("Odds Ratio:") == std::string::npos) {
      ADD_FAILURE() << "exit code " << o.code << "\n" << o.out;
      return {};
    }
    return testing_support::draws_by_label(folder / "draws.csv", folder / "labels.dat");
  }
};

// Two chains of 10,000 sampling draws. The engine's Monte Carlo errors come
// from its own draws by batch means (25 batches per chain); each mean and SD
// must lie within 4 sqrt(mcse_engine^2 + mcse_reference^2) of the reference,
// a 4-sigma band for the difference of two independent estimates.
TEST_F(LogitTwoLevelTest, PosteriorMatchesTheReferenceAndOddsRatiosAreReported) {
  const std::map<std::string, arma::vec> draws = run(
      "MODEL: logit(y) ~ x1 x2 | 1;\n"
      "BURN: 1000;\n"
      "ITERATIONS: 20000;\n"
      "OPTIONS: scientific;\n");
  const std::map<std::string, std::string> label_of = {
      {"intercept", "logit(y)|Beta|Intercept"},
      {"x1", "logit(y)|Beta|x1"},
      {"x2", "logit(y)|Beta|x2"},
      {"intercept_variance", "logit(y)|Variance|L2 Intercept (i)"},
      {"odds_ratio_intercept", "logit(y)|Odds Ratio|Intercept"},
      {"odds_ratio_x1", "logit(y)|Odds Ratio|x1"},
      {"odds_ratio_x2", "logit(y)|Odds Ratio|x2"}};
  const std::map<std::string, reference_row> reference = testing_support::read_reference_table(
      std::string(VELTO_TEST_DATA_DIR) + "/logit_two_level.txt");
  ASSERT_EQ(reference.size(), label_of.size());
  for (const auto& [name, ref] : reference) {
    SCOPED_TRACE(name);
    ASSERT_EQ(label_of.count(name), 1u);
    const auto column = draws.find(label_of.at(name));
    ASSERT_NE(column, draws.end()) << label_of.at(name);
    ASSERT_EQ(column->second.n_elem, 20000u);
    const mc_moments engine = batch_moments(column->second, 2);
    EXPECT_NEAR(engine.mean.value, ref.mean, 4.0 * std::hypot(engine.mean.mcse, ref.mcse_mean));
    EXPECT_NEAR(engine.sd.value, ref.sd, 4.0 * std::hypot(engine.sd.mcse, ref.mcse_sd));
  }
}

// z ~ y x1 reads y, so y's missing values are drawn by the Metropolis step
// against both models; the run completes and reports both.
TEST_F(LogitTwoLevelTest, TheOutcomeAlsoPredictsANormalOutcome) {
  const std::map<std::string, arma::vec> draws = run(
      "MODEL: logit(y) ~ x1 x2 | 1; z ~ y x1 | 1;\n"
      "BURN: 500;\n"
      "ITERATIONS: 2000;\n");
  for (const char* label : {"logit(y)|Beta|x1", "logit(y)|Odds Ratio|x1", "z|Beta|y"}) {
    SCOPED_TRACE(label);
    const auto column = draws.find(label);
    ASSERT_NE(column, draws.end());
    EXPECT_TRUE(column->second.is_finite());
  }
  // z was generated with 0.7 y: the draws of its coefficient centre near it.
  EXPECT_NEAR(arma::mean(draws.at("z|Beta|y")), 0.7, 0.35);
}

}  // namespace
}  // namespace velto
