// Conditional effects of a real analysis against their closed form: in a
// regression of y on x, z and x*z the effect of x at the moderator value m is
// intercept b0 + b_z m and slope b_x + b_xz m for every draw.
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "app/report_run.hpp"
#include "app/run_draws.hpp"
#include "app/settings_guard.hpp"

namespace velto {
namespace {

/// y = 1 + 0.5 x + 0.3 z + 0.4 x z + e with x, z ~ N(0, 1), e ~ N(0, 0.5^2);
/// six decimals, as the data file holds them.
std::string moderation_rows(int n, unsigned seed) {
  std::mt19937 engine(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::ostringstream out;
  char cell[64];
  for (int i = 0; i < n; ++i) {
    const double x = normal(engine), z = normal(engine);
    const double y = 1.0 + 0.5 * x + 0.3 * z + 0.4 * x * z + 0.5 * normal(engine);
    std::snprintf(cell, sizeof cell, "%.6f %.6f %.6f\n", y, x, z);
    out << cell;
  }
  return out.str();
}

/// The numbers of the report's line that starts with `label` (after blanks).
std::vector<double> report_row(const std::string& report, const std::string& block,
                               const std::string& label) {
  const std::size_t at = report.find(block);
  if (at == std::string::npos) return {};
  std::istringstream lines(report.substr(at + block.size()));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream cells(line);
    std::string first;
    cells >> first;
    if (first != label) continue;
    std::vector<double> numbers;
    for (double v; cells >> v;) numbers.push_back(v);
    return numbers;
  }
  return {};
}

class SimpleRunTest : public testing_support::SettingsTest {
 protected:
  int analyse(const std::string& rows, const std::string& script) {
    write(rows, "d.dat");
    const std::string path = write(script, "a.imp");
    const int code = testing_support::run_with_report(folder, path, progress);
    std::ifstream in(folder / "report.txt");
    std::stringstream text;
    text << in.rdbuf();
    report = text.str();
    return code;
  }

  std::string progress;
  std::string report;
};

TEST_F(SimpleRunTest, ConditionalEffectsFollowTheCoefficientDrawsOfEveryIteration) {
  ASSERT_EQ(analyse(moderation_rows(80, 31337),
                    "DATA: d.dat;\nVARIABLES: y x z;\nFIXED: x z;\nCENTERING: CGM = x z;\n"
                    "MODEL: y ~ x z x*z;\nSIMPLE: x | z @ 1.5; x | z @ -0.5;\n"
                    "OPTIONS: scientific;\nSEED: 7781;\nCHAINS: 2;\nBURN: 200;\n"
                    "ITERATIONS: 2000;\n"
                    "SAVE: iterations = draws.csv; labelfile = labels.dat; simple = simple.csv;\n"),
            0)
      << progress << report;

  const arma::mat draws = testing_support::read_csv_numbers(folder / "draws.csv");
  const arma::mat effects = testing_support::read_csv_numbers(folder / "simple.csv");
  ASSERT_EQ(draws.n_rows, 2000u);
  ASSERT_EQ(effects.n_rows, 2000u);
  ASSERT_EQ(effects.n_cols, 4u);  // intercept and slope of each effect
  const std::map<std::string, int> numbers =
      testing_support::read_label_numbers(folder / "labels.dat");
  const auto column = [&](const std::string& label) -> arma::vec {
    EXPECT_EQ(numbers.count(label), 1u) << label;
    return numbers.count(label) ? draws.col(numbers.at(label) - 1) : arma::vec(draws.n_rows);
  };
  const arma::vec b0 = column("y|Beta|Intercept"), bx = column("y|Beta|x"),
                  bz = column("y|Beta|z"), bxz = column("y|Beta|x*z");

  struct expected_effect {
    const char* label;
    arma::vec intercept, slope;
  };
  const std::vector<expected_effect> expected = {
      {"x | z @ 1.5", b0 + 1.5 * bz, bx + 1.5 * bxz},
      {"x | z @ -0.5", b0 - 0.5 * bz, bx - 0.5 * bxz},
  };
  for (std::size_t r = 0; r < expected.size(); ++r) {
    SCOPED_TRACE(expected[r].label);
    // Draw by draw, to the files' eleven significant digits.
    EXPECT_LT(arma::abs(effects.col(2 * r) - expected[r].intercept).max(), 1e-8);
    EXPECT_LT(arma::abs(effects.col(2 * r + 1) - expected[r].slope).max(), 1e-8);
    // The report's first two statistics are the median and the standard
    // deviation over all chains' draws, printed to three decimals.
    const std::string block = "  " + std::string(expected[r].label);
    const std::vector<double> intercept = report_row(report, block, "Intercept");
    const std::vector<double> slope = report_row(report, block, "Slope");
    ASSERT_GE(intercept.size(), 2u) << report;
    ASSERT_GE(slope.size(), 2u) << report;
    EXPECT_NEAR(intercept[0], arma::median(expected[r].intercept), 5.1e-4);
    EXPECT_NEAR(intercept[1], arma::stddev(expected[r].intercept), 5.1e-4);
    EXPECT_NEAR(slope[0], arma::median(expected[r].slope), 5.1e-4);
    EXPECT_NEAR(slope[1], arma::stddev(expected[r].slope), 5.1e-4);
  }
  // The draws vary, so the check above is not met by constants.
  EXPECT_GT(arma::stddev(bxz), 0.0);
}

}  // namespace
}  // namespace velto
