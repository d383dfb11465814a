// Count outcomes run as a user would: a one-level negative-binomial model
// against an independent reference posterior, a two-level model with a
// random intercept, and counts as predictors.
//
// tests/data/count_one_level.dat (make_count_one_level.cpp): 2,000 records,
// columns y (a count, 201 missing at random, coded -99), x1, x2 (0/1).
// Model: y ~ x1 x2 with dispersion 0.5, x1 and x2 fixed, under the engine's
// priors: flat on the coefficients, p(alpha) proportional to exp(-1/(2 alpha)).
//
// tests/data/count_one_level.txt: posterior mean and SD of each parameter with
// their Monte Carlo errors, from a long random-walk Metropolis run over the
// observed records (count_one_level_reference.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/input_file_fixture.hpp"
#include "app/run_draws.hpp"
#include "cli/engine_run.hpp"
#include "core/random.hpp"

namespace velto {
namespace {

using testing_support::batch_moments;
using testing_support::mc_moments;
using testing_support::run_engine;

struct reference_row {
  double mean = 0.0, sd = 0.0, mcse_mean = 0.0, mcse_sd = 0.0;
};

std::map<std::string, reference_row> reference_posterior() {
  std::ifstream in(std::string(VELTO_TEST_DATA_DIR) + "/count_one_level.txt");
  std::map<std::string, reference_row> rows;
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (header) {  // parameter mean sd mcse_mean mcse_sd
      header = false;
      continue;
    }
    std::istringstream cells(line);
    std::string name;
    reference_row r;
    cells >> name >> r.mean >> r.sd >> r.mcse_mean >> r.mcse_sd;
    rows[name] = r;
  }
  return rows;
}

class CountCliTest : public testing_support::ScriptTest {};

// Two chains of 2,000 sampling draws. The engine's Monte Carlo errors come
// from its own draws by batch means (5 batches of 400 per chain: the
// dispersion's draws are correlated over some sixty iterations); each mean
// and SD must lie within 4 sqrt(mcse_engine^2 + mcse_reference^2) of the
// reference.
TEST_F(CountCliTest, OneLevelPosteriorMatchesTheReferenceWithRateRatios) {
  std::filesystem::copy_file(std::string(VELTO_TEST_DATA_DIR) + "/count_one_level.dat",
                             folder / "count_one_level.dat");
  write(
      "DATA: count_one_level.dat;\nVARIABLES: y x1 x2;\nCOUNT: y;\nMISSING: -99;\n"
      "FIXED: x1 x2;\nMODEL: y ~ x1 x2;\nSEED: 90210;\nCHAINS: 2;\nBURN: 500;\n"
      "ITERATIONS: 4000;\nSAVE: iterations = draws.csv; labelfile = labels.dat;\n",
      "count.imp");
  const auto o = run_engine(folder, {"count.imp"});
  ASSERT_EQ(o.code, 0) << o.out;
  EXPECT_EQ(o.err, "");
  EXPECT_NE(o.out.find("Exponentiated Coefficients:"), std::string::npos) << o.out;
  const std::map<std::string, arma::vec> draws =
      testing_support::draws_by_label(folder / "draws.csv", folder / "labels.dat");

  const std::map<std::string, std::string> label_of = {
      {"intercept", "y|Beta|Intercept"},
      {"x1", "y|Beta|x1"},
      {"x2", "y|Beta|x2"},
      {"dispersion", "y|Variance|Dispersion Parameter"},
      {"rate_ratio_intercept", "y|Exponentiated Coefficients|Intercept"},
      {"rate_ratio_x1", "y|Exponentiated Coefficients|x1"},
      {"rate_ratio_x2", "y|Exponentiated Coefficients|x2"}};
  const std::map<std::string, reference_row> reference = reference_posterior();
  ASSERT_EQ(reference.size(), label_of.size());
  for (const auto& [name, ref] : reference) {
    SCOPED_TRACE(name);
    ASSERT_EQ(label_of.count(name), 1u);
    const auto column = draws.find(label_of.at(name));
    ASSERT_NE(column, draws.end()) << label_of.at(name);
    ASSERT_EQ(column->second.n_elem, 4000u);
    const mc_moments engine = batch_moments(column->second, 2, 5);
    EXPECT_NEAR(engine.mean.value, ref.mean, 4.0 * std::hypot(engine.mean.mcse, ref.mcse_mean));
    EXPECT_NEAR(engine.sd.value, ref.sd, 4.0 * std::hypot(engine.sd.mcse, ref.mcse_sd));
  }
}

// 40 clusters of 6: y ~ NB(size 2, mean exp(0.3 + 0.5 x + u_j)), u_j ~
// N(0, 0.3), two counts missing per cluster in the first ten clusters.
TEST_F(CountCliTest, ATwoLevelCountModelRunsAndReportsItsRateRatios) {
  Random g(77, 1);
  std::ostringstream data;
  for (int j = 1; j <= 40; ++j) {
    const double u = std::sqrt(0.3) * g.rnorm();
    for (int i = 0; i < 6; ++i) {
      const double x = g.rnorm();
      const double mu = std::exp(0.3 + 0.5 * x + u);
      const double y = g.rnbin(2.0, arma::vec{2.0 / (2.0 + mu)})[0];
      data << j << ' ' << (j <= 10 && i < 2 ? -99.0 : y) << ' ' << x << '\n';
    }
  }
  write(data.str(), "d.dat");
  write(
      "DATA: d.dat;\nVARIABLES: id y x;\nCLUSTERID: id;\nCOUNT: y;\nMISSING: -99;\n"
      "FIXED: x;\nMODEL: y ~ x | 1;\nSEED: 5;\nBURN: 200;\nITERATIONS: 400;\n",
      "two.imp");
  const auto o = run_engine(folder, {"two.imp"});
  EXPECT_EQ(o.code, 0) << o.out;
  EXPECT_EQ(o.err, "");
  const std::size_t ratios = o.out.find("Exponentiated Coefficients:");
  ASSERT_NE(ratios, std::string::npos) << o.out;
  EXPECT_NE(o.out.find("  x ", ratios), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Dispersion Parameter"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("ERROR"), std::string::npos) << o.out;
}

// A count predictor has no model of its own: an incomplete one is refused;
// a complete one is fixed even when another predictor's FIXED turns the
// automatic fixing off.
TEST_F(CountCliTest, CountPredictorsAreFixedOrRefused) {
  const std::string base =
      "VARIABLES: y c x;\nCOUNT: c;\nMISSING: -99;\nFIXED: x;\nMODEL: y ~ c x;\n"
      "SEED: 7;\nBURN: 20;\nITERATIONS: 20;\n";
  write("1.2 0 0.3\n0.4 2 -0.2\n2.1 1 0.8\n0.3 3 1.5\n1.9 0 1.1\n0.8 1 -0.7\n", "full.dat");
  write("1.2 0 0.3\n0.4 2 -0.2\n2.1 -99 0.8\n0.3 3 1.5\n1.9 0 1.1\n0.8 1 -0.7\n", "gap.dat");

  write("DATA: full.dat;\n" + base, "full.imp");
  const auto complete = run_engine(folder, {"full.imp"});
  EXPECT_EQ(complete.code, 0) << complete.out;
  EXPECT_EQ(complete.out.find("ERROR"), std::string::npos) << complete.out;

  write("DATA: gap.dat;\n" + base, "gap.imp");
  const auto incomplete = run_engine(folder, {"gap.imp"});
  EXPECT_EQ(incomplete.code, 1);
  EXPECT_NE(incomplete.out.find("\nERROR: Incomplete count variables cannot serve as a predictor.\n"),
            std::string::npos)
      << incomplete.out;
  EXPECT_EQ(incomplete.out.find("internal error"), std::string::npos) << incomplete.out;
}

}  // namespace
}  // namespace velto
