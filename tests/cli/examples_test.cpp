// Every script of examples/, run by the built engine on a copy with short
// chains: it must end well, print its report, and recover the true value its
// header names ("# Checked: <block> | <row> = <value>") within the posterior
// interval of that row.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/input_file_fixture.hpp"
#include "cli/engine_run.hpp"
#include "cli/example_runs.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using testing_support::file_text;
using testing_support::run_engine;

const fs::path examples = testing_support::examples_folder();

struct claim {
  std::string block, row;
  double value = 0;
};

/// The claims of a script's header; none when it names no parameter.
std::vector<claim> claims_of(const std::string& script) {
  static const std::regex line(R"(# Checked: (.+?) \| (.+?) = (-?[0-9.]+)\s*)");
  std::vector<claim> out;
  std::istringstream in(script);
  for (std::string text; std::getline(in, text);) {
    std::smatch m;
    if (std::regex_match(text, m, line)) out.push_back({m[1], m[2], std::stod(m[3])});
  }
  return out;
}

std::vector<fs::path> example_scripts() {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(examples))
    if (entry.path().extension() == ".imp") out.push_back(entry.path());
  std::sort(out.begin(), out.end());
  return out;
}

class ExamplesTest : public testing_support::ScriptTest {};

TEST_F(ExamplesTest, EveryExampleRunsAndRecoversItsTrueValue) {
  const auto scripts = example_scripts();
  ASSERT_GE(scripts.size(), 12u);
  for (const fs::path& script : scripts) {
    SCOPED_TRACE(script.filename().string());
    testing_support::copy_example_data(folder);
    const std::string text = file_text(script);
    write(testing_support::shortened(text), script.filename().string());

    const auto o = run_engine(folder, {script.filename().string()});
    ASSERT_EQ(o.code, 0) << o.out;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out.find("ERROR"), std::string::npos) << o.out;
    const bool fcs = text.find("\nFCS:") != std::string::npos;
    for (const char* heading :
         {"ALGORITHMIC OPTIONS SPECIFIED:", "DATA INFORMATION:",
          fcs ? "VARIABLES IN IMPUTATION MODEL:" : "MODEL INFORMATION:",
          "BURN-IN POTENTIAL SCALE REDUCTION (PSR) OUTPUT:", "WARNING MESSAGES:",
          fcs ? "PREDICTOR MODEL ESTIMATES:" : "OUTCOME MODEL ESTIMATES:"})
      EXPECT_NE(o.out.find(std::string("\n") + heading + "\n"), std::string::npos) << heading;

    const auto claims = claims_of(text);
    // The fully conditional example's data model fixes no coefficient of its
    // imputation models; its imputations are checked in fcs_example_cli_test.
    if (script.filename() != "fcs.imp") {
      EXPECT_FALSE(claims.empty()) << "no Checked: line";
    }
    for (const claim& c : claims) {
      SCOPED_TRACE(c.block + " | " + c.row);
      const auto rows = testing_support::report_rows(o.out, c.block, c.row);
      ASSERT_FALSE(rows.empty()) << o.out;
      for (const auto& r : rows) {
        EXPECT_LE(r.lower, c.value) << "interval " << r.lower << " to " << r.upper;
        EXPECT_GE(r.upper, c.value) << "interval " << r.lower << " to " << r.upper;
      }
    }
  }
}

// The reader of the claims and rows must find what it is given, or the test
// above could pass on nothing.
TEST(ExamplesReportRows, FindsTheRowOfEveryMatchingBlockAndItsInterval) {
  const std::string report =
      "Outcome Variable:  y          \n\n"
      "Parameters                           Median     StdDev       2.5%      97.5%      ChiSq\n"
      "Coefficients:                   \n"
      "  L2 : Var(x)                         1.114      0.313      0.652      1.870        ---\n"
      "  x                                   1.736      0.168      1.415      2.086    106.112\n"
      "Standardized Coefficients:      \n"
      "  x                                   0.505      0.043      0.419      0.587    140.648\n"
      "Outcome Variable:  y2\n"
      "  x                                   9.000      0.043      8.000     10.000    140.648\n"
      "Outcome Variable:  y\n"
      "  x                                   3.000      0.043      2.500      3.500    140.648\n";
  const auto rows = testing_support::report_rows(report, "Outcome Variable: y", "x");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_DOUBLE_EQ(rows[0].lower, 1.415);
  EXPECT_DOUBLE_EQ(rows[0].upper, 2.086);
  EXPECT_DOUBLE_EQ(rows[1].lower, 2.5);
  const auto spaced = testing_support::report_rows(report, "Outcome Variable: y", "L2 : Var(x)");
  ASSERT_EQ(spaced.size(), 1u);
  EXPECT_DOUBLE_EQ(spaced[0].upper, 1.870);
  EXPECT_TRUE(testing_support::report_rows(report, "Outcome Variable: z", "x").empty());

  EXPECT_EQ(testing_support::shortened("BURN: 50000;\nITERATIONS: 99999;\nNIMPS: 5;\n"),
            "BURN: 5000;\nITERATIONS: 1000;\nNIMPS: 5;\n");
  EXPECT_EQ(testing_support::shortened("# BURN: 5000;\nBURN: 300;"), "# BURN: 5000;\nBURN: 300;");

  const auto claims = claims_of("# Checked: n.2 | x = -1.25\nMODEL: y ~ x;\n");
  ASSERT_EQ(claims.size(), 1u);
  EXPECT_EQ(claims[0].block, "n.2");
  EXPECT_EQ(claims[0].row, "x");
  EXPECT_DOUBLE_EQ(claims[0].value, -1.25);
}

}  // namespace
}  // namespace velto
