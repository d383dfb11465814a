// The shipped example, run by the built engine as the README tells a user to.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/input_file_fixture.hpp"
#include "cli/engine_run.hpp"

namespace velto {
namespace {

using testing_support::file_text;
using testing_support::run_engine;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class ExampleCliTest : public testing_support::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    // A copy, so that the run's files stay out of the source tree.
    const std::filesystem::path examples =
        std::filesystem::path(VELTO_TEST_DATA_DIR) / ".." / ".." / "examples";
    for (const char* name : {"first.imp", "first.dat"})
      std::filesystem::copy_file(examples / name, folder / name);
  }
};

TEST_F(ExampleCliTest, RunsToItsReportAndStackedImputations) {
  const auto o = run_engine(folder, {"first.imp"});
  EXPECT_EQ(o.code, 0) << o.out;
  EXPECT_EQ(o.err, "");
  // The report's sections, in this order.
  std::size_t at = 0;
  for (const char* heading :
       {"ALGORITHMIC OPTIONS SPECIFIED:", "DATA INFORMATION:", "MODEL INFORMATION:",
        "ITERATION HISTORY:", "BURN-IN POTENTIAL SCALE REDUCTION (PSR) OUTPUT:",
        "WARNING MESSAGES:", "MODEL FIT:", "  INFORMATION CRITERIA", "CORRELATIONS AMONG RESIDUALS:",
        "OUTCOME MODEL ESTIMATES:", "VARIABLE ORDER IN IMPUTED DATA:"}) {
    const std::size_t found = o.out.find(std::string("\n") + heading + "\n", at);
    EXPECT_NE(found, std::string::npos) << heading << " missing or out of order";
    if (found != std::string::npos) at = found + 1;
  }
  EXPECT_EQ(o.out.find("ERROR"), std::string::npos);

  // 20 data sets of the 600 records, numbered in the first column, every
  // score filled in.
  const auto stacked = lines_of(file_text(folder / "first_imps.dat"));
  ASSERT_EQ(stacked.size(), 20u * 600u);
  for (std::size_t i = 0; i < stacked.size(); i += 599) {
    std::istringstream cells(stacked[i]);
    double number, school, ses, female, math;
    ASSERT_TRUE(cells >> number >> school >> ses >> female >> math) << stacked[i];
    EXPECT_EQ(number, static_cast<double>(i / 600 + 1));
    EXPECT_GT(math, 0.0) << "no missing code left";
  }
}

TEST_F(ExampleCliTest, TraceplotWritesEveryChainsBurnInAndTheLabels) {
  std::filesystem::create_directory(folder / "trace");
  const auto o = run_engine(folder, {"first.imp", "--traceplot", "trace"});
  EXPECT_EQ(o.code, 0) << o.out;
  EXPECT_EQ(o.err, "");
  // Intercept, two slopes, two variances, two standardized slopes, three
  // shares of variance: 10 parameters after the iteration number.
  const std::size_t parameters = 10;
  for (const char* name : {"burn1.csv", "burn2.csv"}) {
    SCOPED_TRACE(name);
    const auto burn = lines_of(file_text(folder / "trace" / name));
    ASSERT_EQ(burn.size(), 1000u);
    EXPECT_EQ(burn[0].rfind("1.0000000000e+00,", 0), 0u);
    EXPECT_EQ(burn[999].rfind("1.0000000000e+03,", 0), 0u);
    EXPECT_EQ(static_cast<std::size_t>(std::count(burn[0].begin(), burn[0].end(), ',')),
              parameters);
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "trace" / "burn3.csv"));

  // The road line, then every parameter's column number once.
  const auto labels = lines_of(file_text(folder / "trace" / "labels.dat"));
  ASSERT_EQ(labels.size(), parameters + 1);
  EXPECT_EQ(labels[0], "\"latent\" \"latent\" \"latent\" 0");
  std::vector<int> numbers;
  for (std::size_t i = 1; i < labels.size(); ++i)
    numbers.push_back(std::stoi(labels[i].substr(labels[i].rfind(' ') + 1)));
  std::sort(numbers.begin(), numbers.end());
  for (std::size_t n = 1; n <= parameters; ++n) EXPECT_EQ(numbers[n - 1], static_cast<int>(n));
}

}  // namespace
}  // namespace velto
