/*
 * Tests how a script with BYGROUP is split into one by_group for each distinct value of the
 * grouping variable, and how the groups' results come back together. Most tests write a small data
 * file and a script into the scratch folder and call groups(), which labels the groups, hands each
 * its own records and compares the files that their labels lead to. That call leaves the script's
 * own store empty, and from then on the imputations live in the groups. writeData(groups) uses the
 * record numbers kept in each group to restore the input order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "app/by_group.hpp"
#include "app/double_to_string.hpp"
#include "app/input_file.hpp"
#include "core/error.hpp"
#include "input_file_fixture.hpp"
#include "report_file_fixture.hpp"

namespace velto {
namespace {

using strings = std::vector<std::string>;

// Two significant digits turn both 100 and 101 into 1e+02, so files named by such labels would
// collide. group_labels keeps the short form only while it tells the groups apart.
TEST(GroupLabels, TwoSignificantDigitsUnlessTwoGroupsWouldShareALabel) {
  EXPECT_EQ(double_to_string(1), "1");
  EXPECT_EQ(double_to_string(12.3), "12");
  EXPECT_EQ(double_to_string(-99), "-99");
  EXPECT_EQ(double_to_string(1234), "1.2e+03");
  EXPECT_EQ(double_to_string(100), double_to_string(101)) << "the reason for group_labels";

  // The next double above 1 differs from it by about 2.2e-16, so 17 significant digits are needed
  // before the two labels part. The label of 1 itself stays "1", as trailing zeros are not
  // written.
  const double one_up = std::nextafter(1.0, 2.0);
  const struct {
    std::vector<double> values;
    strings labels;
  } cases[] = {
      {{}, {}},
      {{7}, {"7"}},
      {{-1, 0.5, 2}, {"-1", "0.5", "2"}},
      {{1, 12.3, 1234}, {"1", "12", "1.2e+03"}},
      // One collision relabels every group, with the digits of the closest pair.
      {{100, 101}, {"100", "101"}},
      {{1, 100, 101, 1234}, {"1", "100", "101", "1.23e+03"}},
      {{1.0001, 1.0002}, {"1.0001", "1.0002"}},
      {{-101, -100}, {"-101", "-100"}},
      {{1, one_up}, {"1", "1.0000000000000002"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(group_labels(c.values), c.labels) << c.values.size() << " values";
  }

  // The values must be strictly ascending. Equal values could never get labels of their own, and a
  // NaN has no place in any order, so both are refused like a descending pair.
  for (const std::vector<double>& bad :
       {std::vector<double>{2, 1}, {1, 1}, {1, std::numeric_limits<double>::quiet_NaN()}}) {
    EXPECT_THROW(group_labels(bad), error_debug);
  }
}

class GroupsTest : public testing_support::ReportFileTest {
 protected:
  /// The script `statements` over the data `rows` (columns id, g, x).
  InputFile script(const std::string& rows, const std::string& statements) {
    // The data must be stored as d.dat because the script text built in the next statement names
    // that file.
    write(rows, "d.dat");
    return read("DATA: d.dat; VARIABLES: id g x; " + statements);
  }

  /// The message of the `error` that forming the groups throws; "" when none.
  static std::string fails(InputFile& f) {
    // The parameter is not const because groups() changes the record it is called on. An exception
    // that is not an `error` passes through and fails the test.
    try {
      f.groups();
    } catch (const error& e) {
      return e.what();
    }
    return "";
  }

  std::vector<std::vector<double>> csv(const std::string& name) {
    std::ifstream in(folder / name);
    std::stringstream text;
    text << in.rdbuf();
    return rows_of(text.str());
  }
};

TEST_F(GroupsTest, GroupsRunInAscendingValueWithTheirRecordsInInputOrder) {
  // The name is found whatever its letter case.
  InputFile f = script("1 2 10\n2 -1 20\n3 0.5 30\n4 2 40\n5 -1 50\n",
                       "BYGROUP: G; NIMPS: 2; SAVE: stacked0 = s0.csv;");
  // NIMPS: 2 gives three slots: slot 0 for the observed data and slots 1 and 2 for the
  // imputations.
  ASSERT_EQ(f.imputations.size(), 3u);
  const std::vector<by_group> groups = f.groups();

  EXPECT_TRUE(f.imputations.empty()) << "the script's own store is emptied";
  ASSERT_EQ(groups.size(), 3u);
  const strings labels{"-1", "0.5", "2"};
  // Record numbers count from 0. Column g reads 2, -1, 0.5, 2, -1, so the lowest value, -1, owns
  // records 1 and 4, and the value 2 owns records 0 and 3.
  const std::vector<arma::uvec> records{{1, 4}, {2}, {0, 3}};
  for (std::size_t g = 0; g < 3; ++g) {
    SCOPED_TRACE(labels[g]);
    const by_group& group = groups[g];
    EXPECT_EQ(group.number, static_cast<std::int32_t>(g + 1));
    EXPECT_EQ(group.label, labels[g]);
    ASSERT_TRUE(arma::all(group.input.groupRecords == records[g]));
    // Record r has id r + 1: the group's data are its own records, in order.
    EXPECT_TRUE(arma::all(group.data.col(0) == arma::conv_to<arma::vec>::from(records[g] + 1)));
    EXPECT_EQ(group.data.n_cols, 3u);
    ASSERT_EQ(group.input.imputations.size(), 3u);
    // A tolerance of 0 asks for exact equality: slot 0 is filled with the group's observed data,
    // here because stacked0 is saved.
    EXPECT_TRUE(arma::approx_equal(group.input.imputations[0], group.data, "absdiff", 0));
    EXPECT_TRUE(group.input.imputations[1].is_empty());
    // The copy keeps the name as the script spelled it, "G", and the record count of the whole
    // script, 5, not the size of the group.
    EXPECT_TRUE(group.input.groupVariable == "G" && group.input.nRecords == 5u)
        << "otherwise a copy of the script record";
  }

  InputFile plain = script("1 101 1\n2 100 2\n3 101 3\n", "BYGROUP: g; NIMPS: 1;");
  const std::vector<by_group> two = plain.groups();
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].label, "100");
  EXPECT_EQ(two[1].label, "101");
  EXPECT_TRUE(two[1].input.imputations[0].is_empty()) << "observed data kept only for stacked0";
}

TEST_F(GroupsTest, MissingGroupValuesJoinTheGroupOfTheMissingCodeOrStopTheRun) {
  const std::string missing =
      "ERROR: BYGROUP variable: \"g\" has missing data.\n"
      "       BYGROUP variable must be completely observed.";
  for (const std::string code : {"", "MISSING: NA;"}) {
    SCOPED_TRACE(code);
    InputFile f = script("1 4 1\n2 3 2\n3 NA 3\n", "BYGROUP: g; " + code);
    EXPECT_EQ(fails(f), missing);
  }

  // The code's cells are read as missing, then form the group of the code.
  InputFile coded = script("1 -99 1\n2 3 2\n3 -99 3\n4 3 4\n", "MISSING: -99; BYGROUP: g;");
  const std::vector<by_group> groups = coded.groups();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].label, "-99");
  EXPECT_TRUE(arma::all(groups[0].input.groupRecords == arma::uvec{0, 2}));
  // Row 1 of this group is record 2 and column 1 is g. The cell was read as missing and stays so,
  // although the group is labelled and sorted by the code -99.
  EXPECT_TRUE(std::isnan(groups[0].data(1, 1))) << "the data keep the missing value";
  EXPECT_EQ(groups[1].label, "3");
}

TEST_F(GroupsTest, FilesNamedByGroupLabelAreComparedBeforeAnyGroupRuns) {
  struct row {
    std::string statements;
    std::string report;  ///< --output in the scratch folder; "" for none
    std::string message;
  };
  const std::string same = "ERROR: The SAVE commands (";
  // The data have the groups 1 and 2, so r*.dat stands for r1.dat and r2.dat, and the second meets
  // the stacked file. With 1*.dat the imputations go to 11.dat and 12.dat, while *1.dat gives the
  // groups 11.dat and 21.dat, so 11.dat is named twice. The last row stops just short of a clash:
  // imputations reach i2.dat and groups e2.dat, next to i3.dat and e3.dat.
  const std::vector<row> rows = {
      {"SAVE: stacked = r2.dat, estimates = r*.dat;", "",
       same + "estimates) and (stacked) name the same file."},
      // Per-chain draws: label, "_" and the chain number.
      {"SAVE: iterations = it*.dat, psr = it*_2.dat;", "",
       same + "psr) and (iterations) name the same file."},
      // Merged separate files carry the imputation number instead.
      {"NIMPS: 2; SAVE: separate = 1*.dat, avgimp = *1.dat;", "",
       same + "avgimp) and (separate) name the same file."},
      {"SAVE: estimates = d*.dat;", "", "ERROR: The SAVE command (estimates) matches the DATA command."},
      {"SAVE: starts = s*.imp;", "", "ERROR: The SAVE command (starts) matches the input script."},
      {"SAVE: estimates = e*.txt;", "e2.txt",
       "ERROR: The --output file matches the SAVE command (estimates)."},
      {"NIMPS: 2; SAVE: separate = i*.dat, stacked = i3.dat, estimates = e*.dat, psr = e3.dat;", "",
       ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.statements);
    write("1 1 1\n2 2 2\n3 1 3\n4 2 4\n", "d2.dat");
    InputFile f = testing_support::unchecked_script(
        write("DATA: d2.dat; VARIABLES: id g x; BYGROUP: g; " + r.statements, "s2.imp"));
    // reportPath is shared by all InputFile objects, so each row sets it, to empty as well, or the
    // path of an earlier row would still be compared.
    InputFile::reportPath = r.report.empty() ? "" : (folder / r.report).string();
    EXPECT_EQ(fails(f), r.message);
  }
}

TEST_F(GroupsTest, RefusalsWhileFormingTheGroups) {
  InputFile unknown = script("1 1 1\n2 2 2\n", "BYGROUP: grp;");
  EXPECT_EQ(fails(unknown), "ERROR: BYGROUP variable: \"grp\" not in the data.");

  // Calling groups() without BYGROUP is a mistake of the caller, not of the script, and so is
  // expected as error_debug.
  InputFile none = script("1 1 1\n2 2 2\n", "");
  try {
    none.groups();
    ADD_FAILURE() << "must fail";
  } catch (const error_debug& e) {
    EXPECT_STREQ(e.what(), "By group not set but being called in input!");
  }
}

TEST_F(GroupsTest, MergedFilesPutEveryRecordBackInItsRow) {
  // Groups interleave; record 4's group drops it (as the data preparation
  // does), so it leaves every slot alike.
  InputFile f = script("1 2 10\n2 1 NA\n3 2 30\n4 1 40\n5 2 NA\n6 1 60\n",
                       "BYGROUP: g; NIMPS: 2; SAVE: stacked = s.csv, stacked0 = s0.csv;");
  std::vector<by_group> groups = f.groups();
  ASSERT_EQ(groups.size(), 2u);
  {
    by_group& two = groups[1];  // value 2: records 0, 2, 4
    // The record numbers, the data and slot 0 must shrink together, since the merge finds the row
    // of each record through groupRecords.
    two.input.groupRecords = arma::uvec{0, 2};
    two.data = two.data.rows(0, 1);
    two.input.imputations[0] = two.data;
  }
  for (by_group& group : groups) {
    InputFile& in = group.input;
    in.savedNames = {"id", "g", "x"};
    for (int i = 1; i <= 2; ++i) {
      // Imputation i fills x with 100 i + id, so every row tells its record.
      arma::mat d = group.data;
      d.col(2) = 100.0 * i + d.col(0);
      in.saveDataFunction(d, i);
    }
  }
  f.writeData(groups);

  // Record 4, with id 5, is gone, and the other ids keep their input order although they come from
  // two groups.
  const std::vector<double> ids{1, 2, 3, 4, 6};
  const std::vector<double> g{2, 1, 2, 1, 1};
  const auto stacked = csv("s.csv");
  ASSERT_EQ(stacked.size(), 10u);
  for (std::size_t i = 1; i <= 2; ++i) {
    for (std::size_t r = 0; r < ids.size(); ++r) {
      // Each imputation is a block of five rows: i = 2 and r = 0 give row 5, the first row of the
      // second block.
      const std::size_t row = (i - 1) * ids.size() + r;
      EXPECT_EQ(stacked[row], (std::vector<double>{double(i), ids[r], g[r], 100.0 * i + ids[r]}))
          << "row " << row;
    }
  }

  std::ifstream in(folder / "s0.csv");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Three slots of five records each, with the observed data first as imputation 0. The missing x
  // of id 2 is written as NA, since its group kept that record.
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(strings(lines.begin(), lines.begin() + 5),
            (strings{"0,1,2,10", "0,2,1,NA", "0,3,2,30", "0,4,1,40", "0,6,1,60"}));
  EXPECT_EQ(lines[5], "1,1,2,101");
  EXPECT_EQ(lines[14], "2,6,1,206");
}

}  // namespace
}  // namespace velto
