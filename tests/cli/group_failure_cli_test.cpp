// A BYGROUP run in which one group's analysis fails: the other groups finish
// and their files are written, the failed group is named in the report and
// in the closing message, and the run ends with exit code 1.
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

/// Groups 1, 2 and 3 of six records each; only groups 1 and 3 have missing
/// values of y, so the imputation model of group 2 has nothing to impute.
std::string data() {
  std::ostringstream rows;
  for (int g = 1; g <= 3; ++g)
    for (int i = 0; i < 6; ++i) {
      const double x = 0.5 * i - 1.0;
      rows << g << ' ' << x << ' ';
      if (g != 2 && i == 1)
        rows << "-99";
      else
        rows << 1.0 + g * x + 0.1 * (i % 3);
      rows << '\n';
    }
  return rows.str();
}

class GroupFailureCliTest : public testing_support::ScriptTest {};

TEST_F(GroupFailureCliTest, OtherGroupsFinishAndTheFailedOneIsNamed) {
  write(data(), "d.dat");
  write("DATA: d.dat;\nVARIABLES: g x y;\nMISSING: -99;\nBYGROUP: g;\nFCS: y x;\nOPTIONS: manifest;\n"
        "SEED: 3;\nBURN: 50;\nITERATIONS: 100;\nNIMPS: 2;\n"
        "SAVE: stacked = imps.dat, separate = imp*.dat;\n",
        "s.imp");
  const auto o = run_engine(folder, {"s.imp", "--output", "report.txt"});
  EXPECT_EQ(o.code, 1) << o.out;
  EXPECT_EQ(o.err, "");
  const std::string report = file_text(folder / "report.txt");

  const std::string failure = "ERROR: No missing variables in MODEL command.\n";
  const std::string closing = "ERROR: The analysis of group 2 failed;";
  for (const std::string* text : {&o.out, &report}) {
    // The group's own error under its heading, before the next group; the
    // closing message last, naming the group.
    const std::size_t heading = text->find("\nGROUP 2 SAMPLER\n");
    const std::size_t error = text->find(failure);
    const std::size_t next = text->find("\nGROUP 3 SAMPLER\n");
    ASSERT_NE(heading, std::string::npos) << *text;
    EXPECT_LT(heading, error) << *text;
    EXPECT_LT(error, next) << *text;
    EXPECT_EQ(count(*text, failure), 1u) << *text;
    const std::size_t last = text->rfind(closing);
    ASSERT_NE(last, std::string::npos) << *text;
    EXPECT_EQ(text->find("ERROR", last + closing.size()), std::string::npos) << *text;
  }
  // Warnings once, before the closing message, in the grouped form.
  EXPECT_EQ(count(report, "WARNING MESSAGES:"), 1u) << report;
  EXPECT_LT(report.find("  GLOBAL MESSAGES:"), report.rfind(closing));

  // Both imputations of the twelve records of groups 1 and 3, each in its
  // input order, the missing values filled in; nothing of group 2.
  for (const std::string& name : {std::string("imps.dat"), std::string("imp1.dat"),
                                  std::string("imp2.dat")}) {
    SCOPED_TRACE(name);
    std::istringstream in(file_text(folder / name));
    const bool stacked = name == "imps.dat";
    std::vector<std::vector<double>> rows;
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      std::vector<double> row;
      for (double v; fields >> v;) row.push_back(v);
      rows.push_back(row);
    }
    ASSERT_EQ(rows.size(), stacked ? 24u : 12u);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const std::vector<double>& row = rows[r];
      ASSERT_EQ(row.size(), stacked ? 4u : 3u) << r;
      const std::size_t k = stacked ? 1 : 0;
      if (stacked) {
        EXPECT_EQ(row[0], static_cast<double>(r / 12 + 1)) << r;
      }
      EXPECT_EQ(row[k], r % 12 < 6 ? 1.0 : 3.0) << r;
      EXPECT_EQ(row[k + 1], 0.5 * static_cast<double>(r % 6) - 1.0) << r;
      EXPECT_NE(row[k + 2], -99.0) << r;
    }
  }
}

TEST_F(GroupFailureCliTest, EveryGroupFailingWritesNoFile) {
  std::ostringstream rows;
  for (int g = 1; g <= 2; ++g)
    for (int i = 0; i < 5; ++i) rows << g << ' ' << i << ' ' << 2 * i + g << '\n';
  write(rows.str(), "d.dat");
  write("DATA: d.dat;\nVARIABLES: g x y;\nMISSING: -99;\nBYGROUP: g;\nFCS: y x;\nOPTIONS: manifest;\n"
        "SEED: 3;\nBURN: 50;\nITERATIONS: 100;\nNIMPS: 2;\nSAVE: stacked = imps.dat;\n",
        "s.imp");
  const auto o = run_engine(folder, {"s.imp"});
  EXPECT_EQ(o.code, 1) << o.out;
  EXPECT_EQ(count(o.out, "ERROR: No missing variables in MODEL command.\n"), 2u) << o.out;
  EXPECT_NE(o.out.find("ERROR: The analysis of groups 1, 2 failed;"), std::string::npos) << o.out;
  std::set<std::string> written;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    written.insert(e.path().filename().string());
  EXPECT_EQ(written, (std::set<std::string>{"s.imp", "d.dat", "stdout.txt", "stderr.txt"}));
}

}  // namespace
}  // namespace velto
