// The shipped fully conditional example, run by the built engine (its speed
// is measured by bench/run_analysis_bench.sh).
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/input_file_fixture.hpp"
#include "cli/engine_run.hpp"

namespace velto {
namespace {

using testing_support::run_engine;

class FcsExampleCliTest : public testing_support::ScriptTest {};

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(FcsExampleCliTest, ImputesEveryKindOfVariable) {
  const std::filesystem::path examples =
      std::filesystem::path(VELTO_TEST_DATA_DIR) / ".." / ".." / "examples";
  std::filesystem::copy_file(examples / "fcs.dat", folder / "fcs.dat");
  // The example as shipped, its burn-in PSR saved besides.
  std::string script = file_text(examples / "fcs.imp");
  const std::string save = "SAVE: stacked = fcs_imps.dat;";
  ASSERT_NE(script.find(save), std::string::npos);
  script.replace(script.find(save), save.size(), "SAVE: stacked = fcs_imps.dat; psr = psr.csv;");
  write(script, "fcs.imp");
  const auto o = run_engine(folder, {"fcs.imp"});
  ASSERT_EQ(o.code, 0) << o.out;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out.find("ERROR"), std::string::npos) << o.out;

  for (const char* part : {"  Incomplete continuous:  math\n", "  Incomplete ordinal:     attitude\n",
                           "  Incomplete nominal:     track\n", "\nPREDICTOR MODEL ESTIMATES:\n"})
    EXPECT_NE(o.out.find(part), std::string::npos) << part << "\n" << o.out;

  // The ordinal variable's parameters (12 to 25: its intercept variance,
  // residual variance, coefficients and thresholds; the first threshold is
  // fixed at 0) have converged by the end of the example's burn-in, and they
  // mix: the thresholds more than 15% effective draws per saved draw (about
  // 5% when they moved apart from the intercept, by a random walk alone),
  // the intercept and the slopes of the school means more than 25% (under
  // 10% when only the intercept traded places with the random intercepts).
  arma::mat psr;
  ASSERT_TRUE(psr.load((folder / "psr.csv").string(), arma::csv_ascii));
  for (arma::uword p = 11; p < 25; ++p) {
    const double r = psr(psr.n_rows - 1, p);
    if (!std::isnan(r)) EXPECT_LT(r, 1.1) << "parameter " << p + 1;
  }
  const std::size_t block = o.out.find("Missing variable: attitude");
  ASSERT_NE(block, std::string::npos);
  const auto nEffOf = [&](const char* label) {
    const std::size_t at = o.out.find(label, block);
    EXPECT_NE(at, std::string::npos) << label;
    if (at == std::string::npos) return 0.0;
    const std::string line = o.out.substr(at, o.out.find('\n', at) - at);
    return std::stod(line.substr(line.find_last_of(' ', line.find_last_not_of(' ')) + 1));
  };
  for (const char* tau : {"  Tau 2 ", "  Tau 3 "}) EXPECT_GT(nEffOf(tau), 0.15 * 2000) << tau;
  for (const char* coefficient :
       {"  Intercept ", "  L2: ses.mean ", "  L2: math.mean ", "  L2: track#2.mean ", "  L2: track#3.mean "})
    EXPECT_GT(nEffOf(coefficient), 0.25 * 2000) << coefficient;

  // 20 data sets of the 600 records, observed cells as read, the missing
  // ones filled with values of their kind.
  arma::mat given, stacked;
  ASSERT_TRUE(given.load((folder / "fcs.dat").string(), arma::raw_ascii));
  ASSERT_TRUE(stacked.load((folder / "fcs_imps.dat").string(), arma::raw_ascii));
  ASSERT_EQ(stacked.n_rows, 20 * given.n_rows);
  ASSERT_EQ(stacked.n_cols, given.n_cols + 1);
  for (arma::uword r = 0; r < stacked.n_rows; ++r) {
    const arma::uword i = r % given.n_rows;
    for (arma::uword c = 0; c < given.n_cols; ++c) {
      const double value = stacked(r, c + 1);
      if (given(i, c) != -999) {
        ASSERT_NEAR(value, given(i, c), 5e-4) << r << "," << c;
      } else if (c == 3) {
        ASSERT_TRUE(value == 1 || value == 2 || value == 3 || value == 4) << value;
      } else if (c == 4) {
        ASSERT_TRUE(value == 1 || value == 2 || value == 3) << value;
      } else {
        ASSERT_TRUE(std::isfinite(value) && value != -999) << value;
      }
    }
  }
}

}  // namespace
}  // namespace velto
