// BYGROUP scripts run by the built engine: every group's sections under its
// heading, the merged imputations, and groups whose values would share a
// two-digit label writing files of their own.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/input_file_fixture.hpp"
#include "cli/engine_run.hpp"
#include "cli/report_checks.hpp"

namespace velto {
namespace {

using testing_support::count;
using testing_support::file_text;
using testing_support::run_engine;

/// Records of y on x in the groups `values`, `per` records each, the slope
/// changing sign from group to group; the third record of each group has
/// no y.
std::string data_of(const std::vector<double>& values, int per) {
  std::ostringstream rows;
  for (std::size_t g = 0; g < values.size(); ++g)
    for (int i = 0; i < per; ++i) {
      const double x = 0.5 * ((i * 7) % 9) - 2.0;
      const double y = 1.0 + (g % 2 ? -1.5 : 1.5) * x + 0.2 * ((i * 5) % 7 - 3);
      rows << values[g] << ' ' << x << ' ';
      if (i == 2)
        rows << "-99";
      else
        rows << y;
      rows << '\n';
    }
  return rows.str();
}

class BygroupCliTest : public testing_support::ScriptTest {};

TEST_F(BygroupCliTest, RunsEveryGroupAndMergesTheirImputations) {
  write(data_of({3, 1}, 10), "d.dat");
  write("DATA: d.dat;\nVARIABLES: g x y;\nMISSING: -99;\nBYGROUP: g;\nMODEL: y ~ x;\n"
        "SEED: 12;\nBURN: 200;\nITERATIONS: 400;\nNIMPS: 4;\n"
        "SAVE: stacked = imps.dat, estimates = est*.csv;\n",
        "s.imp");
  const auto o = run_engine(folder, {"s.imp"});
  EXPECT_EQ(o.code, 0) << o.out;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out.find("ERROR"), std::string::npos) << o.out;

  // Options once, then each group's sections under its heading, then the
  // variable order of the merged data sets and the warnings.
  std::size_t at = 0;
  std::vector<std::string> order = {"ALGORITHMIC OPTIONS SPECIFIED:"};
  for (const char* label : {"1", "3"})
    for (const std::string& heading :
         {std::string("GROUP ") + label + " SAMPLER", std::string("DATA INFORMATION:"),
          std::string("ITERATION HISTORY:"),
          std::string("BURN-IN POTENTIAL SCALE REDUCTION (PSR) OUTPUT:"),
          std::string("MODEL FIT:"), std::string("OUTCOME MODEL ESTIMATES:")})
      order.push_back(heading);
  for (const char* heading :
       {"VARIABLE ORDER IN IMPUTED DATA:", "WARNING MESSAGES:", "  GLOBAL MESSAGES:"})
    order.emplace_back(heading);
  for (const std::string& heading : order) {
    const std::size_t found = o.out.find("\n" + heading + "\n", at);
    EXPECT_NE(found, std::string::npos) << heading << " missing or out of order";
    if (found != std::string::npos) at = found + 1;
  }
  EXPECT_EQ(count(o.out, "WARNING MESSAGES:"), 1u);

  // Four data sets of all 20 records, each record in its input row, the
  // missing outcomes filled in.
  std::istringstream stacked(file_text(folder / "imps.dat"));
  std::vector<std::vector<double>> rows;
  for (double imp, g, x, y; stacked >> imp >> g >> x >> y;) rows.push_back({imp, g, x, y});
  ASSERT_EQ(rows.size(), 4u * 20u);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    EXPECT_EQ(rows[r][0], static_cast<double>(r / 20 + 1));
    EXPECT_EQ(rows[r][1], r % 20 < 10 ? 3.0 : 1.0) << r;
    EXPECT_NE(rows[r][3], -99.0) << r;
  }
  EXPECT_TRUE(std::filesystem::exists(folder / "est1.csv"));
  EXPECT_TRUE(std::filesystem::exists(folder / "est3.csv"));
}

TEST_F(BygroupCliTest, GroupsWhoseTwoDigitLabelsCollideWriteFilesOfTheirOwn) {
  // 100 and 101 both read "1e+02" with two digits.
  write(data_of({100, 101}, 10), "d.dat");
  write("DATA: d.dat;\nVARIABLES: g x y;\nMISSING: -99;\nBYGROUP: g;\nMODEL: y ~ x;\n"
        "SEED: 12;\nBURN: 100;\nITERATIONS: 200;\n"
        "SAVE: estimates = est*.csv, iterations = it*.csv;\n",
        "s.imp");
  const auto o = run_engine(folder, {"s.imp"});
  EXPECT_EQ(o.code, 0) << o.out;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(count(o.out, "\nGROUP 100 SAMPLER\n"), 1u) << o.out;
  EXPECT_EQ(count(o.out, "\nGROUP 101 SAMPLER\n"), 1u) << o.out;

  std::set<std::string> written;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    written.insert(e.path().filename().string());
  const std::set<std::string> expected = {"s.imp",      "d.dat",      "stdout.txt", "stderr.txt",
                                          "est100.csv", "est101.csv", "it100_1.csv",
                                          "it100_2.csv", "it101_1.csv", "it101_2.csv"};
  EXPECT_EQ(written, expected);
  // Slopes of opposite sign: the two files hold the two groups' estimates.
  EXPECT_NE(file_text(folder / "est100.csv"), file_text(folder / "est101.csv"));
  EXPECT_NE(file_text(folder / "it100_1.csv"), file_text(folder / "it101_1.csv"));
}

}  // namespace
}  // namespace velto
