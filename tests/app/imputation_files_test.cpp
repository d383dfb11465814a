/*
 * Tests how imputations handed to an InputFile reach its SAVE files. saveDataFunction takes one
 * finished imputation at a time: separate files are written at once, while the stacked layouts
 * wait in a store with one slot for each imputation and slot 0 for the observed data. writeData
 * then checks that the slots fit together, writes the stacked files in imputation order and prints
 * the order of the variables. With groups, their stores are first merged into that of the whole
 * script, so the group stores must be filled before the call.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "app/by_group.hpp"
#include "app/input_file.hpp"
#include "core/error.hpp"
#include "core/warning.hpp"
#include "input_file_fixture.hpp"
#include "report_file_fixture.hpp"

namespace velto {
namespace {

class ImputationFilesTest : public testing_support::ReportFileTest {
 protected:
  // A file that was never written reads as an empty text, so a comparison with expected content
  // fails without an exception.
  std::string file(const std::string& name) {
    std::ifstream in(folder / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  /// A record with NIMPS `m`, two variables x and y over `n` records.
  InputFile record(const std::string& save, const std::uint32_t& m, const arma::uword& n = 2) {
    // Only the SAVE command is read from a script; the counts, names and missing code are set by
    // hand, so that no data file is needed.
    InputFile f = read("SAVE: " + save + ";");
    f.nimps = m;
    f.imputations.assign(m + 1, arma::mat());
    f.savedNames = {"x", "y"};
    f.nVariables = 2;
    f.nRecords = static_cast<std::uint32_t>(n);
    f.missingCode = "-99";
    return f;
  }

  // Every cell tells where it came from: x is the record number and y is 10 i plus that number, so
  // imputation 3 holds the rows 0,30 and 1,31.
  static arma::mat imputation(const int& i, const arma::uword& n = 2) {
    arma::mat d(n, 2);
    for (arma::uword r = 0; r < n; ++r) {
      d(r, 0) = static_cast<double>(r);
      d(r, 1) = 10.0 * i + static_cast<double>(r);
    }
    return d;
  }
};

TEST_F(ImputationFilesTest, SeparateFilesAreWrittenAtOnceWithTheNumberForTheStar) {
  InputFile f = record("separate = imp*.csv", 5);
  f.saveVariableNames = true;
  for (const int i : {3, 1}) f.saveDataFunction(imputation(i), i);
  EXPECT_EQ(file("imp3.csv"), "x,y\n0,30\n1,31\n");
  EXPECT_TRUE(std::filesystem::exists(folder / "imp1.csv"));
  EXPECT_FALSE(std::filesystem::exists(folder / "imp2.csv"));
  EXPECT_TRUE(f.imputations[3].is_empty()) << "nothing kept without a stacked layout";
}

TEST_F(ImputationFilesTest, StackedLayoutsRunInImputationOrder) {
  InputFile f = record("stacked = s.csv, stacked0 = s0.csv", 5);
  f.savedNames = {"x", "y", "latent"};
  // The observed data have two columns but three names are saved. The latent column has no
  // observed values, so it is filled up with the missing code, as the missing y is.
  f.imputations[0] = arma::mat{{0, arma::datum::nan}, {1, 7}};
  // Chain 1 hands over 1, 3, 5 and chain 2 hands over 2, 4.
  for (const int i : {1, 3, 5, 2, 4}) {
    arma::mat d = arma::join_rows(imputation(i), arma::vec{0.5, 0.5});
    f.saveDataFunction(d, i);
  }
  f.writeData();
  const auto stacked = rows_of(file("s.csv"));
  ASSERT_EQ(stacked.size(), 10u);
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(stacked[2 * (i - 1)][0], i);
    // Column 0 is the imputation number, so y is column 2. Record 1 of imputation 3 stands in row
    // 5 and holds 31.
    EXPECT_EQ(stacked[2 * (i - 1) + 1][2], 10.0 * i + 1);
  }
  const std::string zero = file("s0.csv");
  EXPECT_EQ(zero.substr(0, zero.find('\n', zero.find('\n') + 1) + 1), "0,0,-99,-99\n0,1,7,-99\n");
  EXPECT_EQ(rows_of(zero.substr(zero.find("1,0,"))).size(), 10u);
}

TEST_F(ImputationFilesTest, MismatchedSlotsAreNeverJoined) {
  InputFile f = record("stacked = s.dat", 3);
  f.saveDataFunction(imputation(1), 1);
  f.saveDataFunction(imputation(3), 3);
  EXPECT_THROW(f.writeData(), error_debug) << "slot 2 never filled";
  // Slot 2 is now filled, but with three rows where the others have two, so the second attempt
  // fails for a different reason than the first.
  f.saveDataFunction(imputation(2, 3), 2);
  EXPECT_THROW(f.writeData(), error_debug) << "slot 2 has another row count";
  EXPECT_FALSE(std::filesystem::exists(folder / "s.dat"));

  InputFile z = record("stacked0 = z.dat", 1);
  z.imputations[0] = arma::mat(3, 2, arma::fill::zeros);
  z.saveDataFunction(imputation(1), 1);
  EXPECT_THROW(z.writeData(), error_debug) << "observed data one row longer";
}

TEST_F(ImputationFilesTest, VariableOrderSectionWrapsTheNames) {
  InputFile f = record("stacked = s.dat, varimp = v.dat", 1);
  f.savedNames.clear();
  for (int i = 0; i < 12; ++i) f.savedNames.push_back("variable" + std::to_string(i));
  f.saveDataFunction(arma::mat(1, 12, arma::fill::ones), 1);
  f.nRecords = 1;
  f.writeData();
  // 4 + 12 * 10 names: the seventh name brings the count to 74 + 10 = 84.
  const std::string names =
      " variable0 variable1 variable2 variable3 variable4 variable5 variable6 variable7\n"
      "     variable8 variable9 variable10 variable11";
  // The stacked file starts with the imputation number and is therefore listed with imp# before
  // the names; the file of variances has no such column.
  EXPECT_EQ(printed(), "\nVARIABLE ORDER IN IMPUTED DATA:\n\n"
                       "   stacked = 's.dat'\n\n"
                       "     imp#" + names + "\n\n"
                       "    varimp = 'v.dat'\n\n"
                       "    " + names + "\n\n");
}

TEST_F(ImputationFilesTest, OnlyAnAverageFileNeedsNoImputations) {
  InputFile f = record("avgimp = a.dat", 0);
  // With NIMPS not given, an average file alone must still get its list of variables, although no
  // imputation was stored.
  f.nimps = InputFile::unset;
  f.writeData();
  const std::string section = printed();
  EXPECT_EQ(section, "\nVARIABLE ORDER IN IMPUTED DATA:\n\n    avgimp = 'a.dat'\n\n     x y\n\n");

  InputFile none = read("");
  none.writeData();
  // printed() returns all text captured so far, so an unchanged result means that the second
  // writeData added nothing.
  EXPECT_EQ(printed(), section) << "nothing to save, nothing printed";
}

TEST_F(ImputationFilesTest, GroupsAreMergedBackInPlaceAndAlignedInEverySlot) {
  // Records 0..4; group a holds 0 and 3, group b holds 1 and 4 but saved a
  // latent column; record 2 belongs to no group.
  InputFile whole = record("stacked0 = m.csv, separate = g*.csv", 2, 5);
  whole.groupVariable = "g";
  whole.savedNames.clear();
  // Two of the three options are on, which is why exactly two warnings are expected below. They
  // are set before the groups are made, as each group starts as a copy of this record.
  whole.saveLatent = true;
  whole.saveResid = true;
  whole.savePred = false;
  std::vector<by_group> groups;
  for (int g = 0; g < 2; ++g) {
    by_group group{arma::mat(), g + 1, g == 0 ? "a" : "b", whole};
    InputFile& in = group.input;
    in.groupRecords = g == 0 ? arma::uvec{0, 3} : arma::uvec{1, 4};
    in.savedNames = g == 0 ? std::vector<std::string>{"x", "y"}
                           : std::vector<std::string>{"x", "y", "eta"};
    in.imputations.assign(3, arma::mat());
    // The observed data of a record may be all missing (kept under no_drop).
    in.imputations[0] = arma::mat{{g + 0.0, arma::datum::nan}, {arma::datum::nan, arma::datum::nan}};
    for (int i = 1; i <= 2; ++i) {
      arma::mat d(2, g == 0 ? 2 : 3);
      // The fill value names group and imputation: group b, imputation 2 gives 202.
      d.fill(100 * (g + 1) + i);
      in.saveDataFunction(d, i);  // kept in the store, no file from the chain threads
    }
    groups.push_back(std::move(group));
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "g1.csv"));
  // Messages left from reading the script would spoil the count below.
  warning::buffer.messages.clear();
  whole.writeData(groups);

  ASSERT_EQ(warning::buffer.messages.size(), 2u);
  EXPECT_EQ(warning::buffer.messages[0].text,
            "WARNING: Ignoring 'saveLatent' option with specific BYGROUP data set.");
  EXPECT_EQ(warning::buffer.messages[1].text,
            "WARNING: Ignoring 'saveResidual' option with specific BYGROUP data set.");
  EXPECT_EQ(whole.savedNames, (std::vector<std::string>{"x", "y"}));
  // The records 0, 1, 3 and 4 remain and move up to rows 0 to 3, so record 3 is found in row 2.
  for (const auto& slot : whole.imputations) EXPECT_EQ(slot.n_rows, 4u) << "record 2 dropped";
  EXPECT_EQ(whole.imputations[2](1, 1), 202.0);  // record 1 from group b
  EXPECT_EQ(whole.imputations[1](2, 0), 101.0);  // record 3 from group a
  EXPECT_EQ(file("g2.csv").substr(0, 8), "102,102\n");
  const auto stacked0 = rows_of(file("m.csv"));
  ASSERT_EQ(stacked0.size(), 12u);  // observed data, then two imputations of four records
  EXPECT_EQ(stacked0[1], (std::vector<double>{0, 1, -99}));
  EXPECT_EQ(stacked0[2], (std::vector<double>{0, -99, -99}));  // all missing, still aligned
  // Four observed rows come first, so row 5 is the second row of imputation 1: record 1, from
  // group b.
  EXPECT_EQ(stacked0[5], (std::vector<double>{1, 201, 201}));
}

TEST_F(ImputationFilesTest, AGroupWithoutImputationsIsAnInternalError) {
  InputFile whole = record("stacked = s.dat", 1, 2);
  std::vector<by_group> groups{by_group{arma::mat(), 1, "1", whole}};
  // The group has lost even its empty slots, so the merge has nothing to read and must stop before
  // it writes.
  groups[0].input.imputations.clear();
  try {
    whole.writeData(groups);
    ADD_FAILURE() << "must fail";
  } catch (const error_debug& e) {
    EXPECT_STREQ(e.what(), "Cannot transfer group imputations. Never Saved.");
  }
}

}  // namespace
}  // namespace velto
