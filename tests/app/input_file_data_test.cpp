// The run's data matrix: reading the data file with its missing-value codes,
// identifier columns, the saved data set, the observed-data slot and the
// checks of every variable name.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "app/input_file.hpp"
#include "app/input_file_fixture.hpp"
#include "app/simulated_summary.hpp"
#include "core/error.hpp"

namespace velto {
namespace {

using names = std::vector<std::string>;
// Runs scripts through InputFile::data() and compares the matrix it returns, the members it leaves
// behind, the files it writes or the message it throws. Scripts are mostly assembled by on(),
// parsed by read() and then executed by data(), so member checks follow that call. Written files
// are read back from the fixture's folder. The last two tests use no script and capture the output
// of printSimulatedSummary.
const double nan = arma::datum::nan;

std::string fixture(const std::string& name) {
  return std::string(VELTO_TEST_DATA_DIR) + "/" + name;
}

/// Equal sizes, and every element equal or NaN in both.
::testing::AssertionResult same_cells(const arma::mat& expected, const arma::mat& actual) {
  // The shape is settled first, and `same` in the loop condition then keeps a size mismatch from
  // indexing past the end of `actual`.
  bool same = expected.n_rows == actual.n_rows && expected.n_cols == actual.n_cols;
  // NaN is unequal even to itself, so missing cells need the isnan pair to match. Other cells are
  // compared exactly, without a tolerance.
  for (arma::uword i = 0; same && i < expected.n_elem; ++i)
    same = expected(i) == actual(i) || (std::isnan(expected(i)) && std::isnan(actual(i)));
  if (same) return ::testing::AssertionSuccess();
  std::ostringstream text;
  expected.raw_print(text, "expected:");
  actual.raw_print(text, "actual:");
  return ::testing::AssertionFailure() << text.str();
}

class DataTest : public testing_support::ScriptTest {
 protected:
  /// A script whose DATA command names a fixture of tests/data.
  static std::string on(const std::string& file, const std::string& rest) {
    // The semicolon closes the DATA command, so `rest` may be empty or hold further commands.
    return "DATA: " + fixture(file) + ";\n" + rest;
  }

  std::string file_text(const std::string& name) const {
    // Binary mode keeps line endings as they were written. A file that cannot be opened gives an
    // empty string here, not an error.
    std::ifstream in(folder / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  /// The message of the `error` that `data()` throws; "" when none.
  std::string data_fails(const std::string& script) {
    // Parsing stays outside the try block, so an error thrown by read() fails the test as an
    // unexpected exception and is not mistaken for one from data().
    InputFile f = read(script);
    try {
      f.data();
    } catch (const error& e) {
      return e.what();
    }
    return "";
  }
};

// One script and the state expected after data(), with NaN in `matrix` standing for a missing
// cell.
struct source_case {
  const char* what;
  std::string script;
  names variables;
  arma::mat matrix;
  bool saveVariableNames;
  std::string missingCode;
};

// The second and third cases read the same file. With CLUSTERID the last cell of row 3 stays -99,
// without it that cell becomes NaN, while -99 in the other columns is missing both times.
// CLUSTERID says id and VARIABLES says ID, so the match ignores case. saveVariableNames is true
// only in the cases that take their names from the header line.
TEST_F(DataTest, ReadsTheDataFileWithItsMissingCodes) {
  const std::vector<source_case> cases = {
      {"comma-separated, names from the header line, NA missing by default",
       on("acquire_header.csv", ""),
       {"y", "x", "id"},
       {{1, 2, 1}, {nan, 3, 1}, {3, 4, 2}, {4, 5, 2}},
       true,
       "NA"},
      {"blank-separated under VARIABLES: -99 is missing except in the identifier",
       on("acquire_numeric_code.dat", "VARIABLES: y x ID; MISSING: -99; CLUSTERID: id;"),
       {"y", "x", "ID"},
       {{1, 2, 1}, {nan, 3, 1}, {3, nan, -99}, {4, 5, 2}},
       false,
       ""},
      {"without CLUSTERID the numeric code is missing in every column",
       on("acquire_numeric_code.dat", "VARIABLES: y x id; MISSING: -99;"),
       {"y", "x", "id"},
       {{1, 2, 1}, {nan, 3, 1}, {3, nan, nan}, {4, 5, 2}},
       false,
       ""},
      {"a text code",
       on("acquire_text_code.csv", "MISSING: .;"),
       {"y", "x", "id"},
       {{1, 2, 1}, {nan, 3, 1}, {3, 4, nan}, {4, 5, 2}},
       true,
       "."},
  };
  for (const source_case& c : cases) {
    SCOPED_TRACE(c.what);
    InputFile f = read(c.script);
    const arma::mat m = f.data();
    EXPECT_TRUE(same_cells(c.matrix, m));
    EXPECT_EQ(f.variableNames, c.variables);
    EXPECT_EQ(f.saveVariableNames, c.saveVariableNames);
    EXPECT_EQ(f.missingCode, c.missingCode);
    EXPECT_EQ(f.nVariables, 3u);
    EXPECT_EQ(f.nRecords, 4u);
  }
}

// An identifier missing under the default or a text code is refused, unlike the numeric code in
// the test above, which stays in the identifier column as an ordinary value.
TEST_F(DataTest, RefusesDataSetsThatCannotBeUsed) {
  const struct {
    const char* what;
    std::string script;
    std::string message;
  } cases[] = {
      {"names of a header line read as data under VARIABLES",
       on("acquire_header.csv", "VARIABLES: y x id;"),
       "ERROR: Line 1, column 1 is non-numeric.\n"
       "       Only numeric data is allowed.\n"
       "       Parsed data: \"y\"."},
      // The reader finds no delimiter that gives one column per name.
      {"more columns than VARIABLES names", on("acquire_numeric_code.dat", "VARIABLES: y x;"),
       "ERROR: Unable to determine delimiter for data file.\n"
       "       Use comma separated  or space separated text files.\n"
       "       The number of variables names read in was 2\n"
       "       and the number of columns read in was 3"},
      {"one record", on("acquire_one_record.dat", "VARIABLES: y x id;"),
       "ERROR: The data set was read in with only one row. This indicates the data\n"
       "       set has not been read in properly and potentially has\n"
       "       blank rows between data records."},
      {"an infinite cell", on("acquire_infinite.csv", "VARIABLES: y x id;"),
       "ERROR: Line 2, column 2 of the data file holds the value inf.\n"
       "       Data values must be finite and no larger than 1e+100 in size;\n"
       "       correct the value, or rescale the variable before the analysis."},
      {"a missing identifier under the default code",
       on("acquire_missing_id.csv", "CLUSTERID: ID;"),
       "ERROR: The clustering identifier variable 'id' has missing data."},
      {"a missing identifier under a text code",
       on("acquire_text_code.csv", "MISSING: .; CLUSTERID: id;"),
       "ERROR: The clustering identifier variable 'id' has missing data."},
      {"an identifier that is no column", on("acquire_header.csv", "CLUSTERID: school;"),
       "ERROR: Identifier variable: \"school\" not in the data."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(data_fails(c.script), c.message);
  }
}

// The file extension selects the layout: names and commas for .csv, and for .dat no names and
// fields 12 wide with four decimals. The transformed column is saved too, and a missing operand
// carries over: row 2 has y missing and x = 3, so s is NA.
TEST_F(DataTest, SavesTheDataSetWithNamesAsCsvAndWithoutAsDat) {
  for (const char* file : {"out.csv", "out.dat"}) {
    SCOPED_TRACE(file);
    InputFile f = read(on("acquire_header.csv",
                          std::string("TRANSFORM: s = y + x; SAVE: dataset = ") + file + ";"));
    f.data();
    const std::string expected =
        std::string(file) == "out.csv"
            ? "y,x,id,s\n1,2,1,3\nNA,3,1,NA\n3,4,2,7\n4,5,2,9\n"
            : "      1.0000       2.0000       1.0000       3.0000\n"
              "          NA       3.0000       1.0000           NA\n"
              "      3.0000       4.0000       2.0000       7.0000\n"
              "      4.0000       5.0000       2.0000       9.0000\n";
    // `f` is still alive here, so data() itself must have finished writing the file, not the
    // destructor.
    EXPECT_EQ(file_text(file), expected);
  }
}

TEST_F(DataTest, KeepsTheObservedDataInSlotZeroOnlyForStacked0) {
  const std::string nimps = "NIMPS: 2; TRANSFORM: s = y + x;";
  InputFile with = read(on("acquire_header.csv", nimps + " SAVE: stacked0 = imp.dat;"));
  const arma::mat m = with.data();
  // Two imputations plus slot 0 make three. ASSERT stops the test before slot 0 is indexed in a
  // vector that is too short.
  ASSERT_EQ(with.imputations.size(), 3u);
  EXPECT_TRUE(same_cells(m, with.imputations[0]));
  // Three columns from the file plus the transformed s.
  EXPECT_EQ(with.nVariables, 4u);
  EXPECT_EQ(with.nRecords, 4u);

  InputFile without = read(on("acquire_header.csv", nimps + " SAVE: stacked = imp.dat;"));
  without.data();
  ASSERT_EQ(without.imputations.size(), 3u);
  // Slot 0 still exists without stacked0 but holds no data, so the size stays 3 in both runs.
  EXPECT_TRUE(without.imputations[0].is_empty());
}

// An empty message means that data() must finish without an error. Names match whatever their
// case, as F finds the factor f, and a FACTORS name counts as known to FIXED. The order of checks
// is fixed by the code, not the script: with ORDINAL written first, the FIXED name is still the
// one reported. Naming a reference category, as in x(2), is refused only under manifest.
TEST_F(DataTest, ChecksEveryNameThatTheCommandsUse) {
  const struct {
    const char* what;
    std::string commands;
    std::string message;
  } cases[] = {
      {"a FACTORS name under FIXED", "FACTORS: f; FIXED: F x; ORDINAL: Y;", ""},
      {"a FIXED name found nowhere", "FIXED: x z;",
       "ERROR: Variable 'z' in the FIXED command is not in the data."},
      {"an ORDINAL name", "ORDINAL: z;",
       "ERROR: Variable 'z' in the ORDINAL command is not in the data."},
      {"a WEIGHTS name", "WEIGHTS: z;",
       "ERROR: Variable 'z' in the WEIGHT command is not in the data."},
      {"a COUNT name", "COUNT: z;",
       "ERROR: Variable 'z' in the COUNT command is not in the data."},
      {"a NOMINAL name", "NOMINAL: z;",
       "ERROR: Variable 'z' in the NOMINAL command is not in the data."},
      {"FIXED is checked before ORDINAL", "ORDINAL: a; FIXED: b;",
       "ERROR: Variable 'b' in the FIXED command is not in the data."},
      {"a reference category under manifest", "OPTIONS: manifest; NOMINAL: x(2);",
       "ERROR: Cannot change nominal reference category with manifest.\n"
       "       Problem variable: 'x'"},
      {"a nominal variable without reference under manifest", "OPTIONS: manifest; NOMINAL: x;",
       ""},
      {"a reference category under latent means", "NOMINAL: x(2);", ""},
      {"a TRANSFORM name that exists", "TRANSFORM: X = y * 2;",
       "ERROR: Variable name 'x' is used more than once."},
      {"a FACTORS name that is a data column", "FACTORS: y;",
       "ERROR: Variable name 'y' is used more than once."},
      {"a TRANSFORM name that is a function", "TRANSFORM: log = y * 2;",
       "ERROR: Cannot have variable name 'log' This is a velto syntax function."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(data_fails(on("acquire_header.csv", c.commands)), c.message);
  }
}

TEST_F(DataTest, RefusesAHeaderNameAfterTheDataSetWasSaved) {
  // The temporary stream is destroyed at the end of this statement, which closes the file before
  // the script reads it.
  std::ofstream(folder / "named.csv") << "y,_pi\n1,2\n3,4\n";
  EXPECT_EQ(data_fails("DATA: named.csv; SAVE: dataset = out.csv;"),
            "ERROR: Cannot have variable name '_pi' This is a velto syntax defined constant.");
  // The data set is saved before the header names are checked, so the complete file exists even
  // though data() threw. Checking the names first would leave nothing to read here.
  EXPECT_EQ(file_text("out.csv"), "y,_pi\n1,2\n3,4\n");
}

/// The report text that `printSimulatedSummary` writes.
std::string summary_text(const arma::mat& data, const names& variables) {
  std::FILE* out = std::tmpfile();
  printSimulatedSummary(out, data, variables);
  // A stream opened for update must be repositioned between writing and reading, and reading has
  // to start at the beginning.
  std::rewind(out);
  std::string text;
  // `c` is an int so that EOF stays distinct from every byte value.
  for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
  std::fclose(out);
  return text;
}

// The variance divides by n - 1: for 10, 20, 60 the mean is 30 and the squares 400 + 100 + 900
// over 2 give 700. Names are cut to 30 characters.
TEST(SimulatedSummary, PrintsMeanVarianceAndStandardDeviation) {
  // The 32 blanks cover the indent of two and the 30-character name; the 34 dashes span three
  // columns of 11 and the trailing blank.
  const std::string rule = std::string(32, ' ') + "-" + std::string(33, '-') + "\n";
  EXPECT_EQ(summary_text({{1, 10}, {2, 20}, {3, 60}}, {"n", "a_rather_long_name_of_thirty_five"}),
            "\nSIMULATED DATA SUMMARIES:\n\n"
            "Variables                              Mean        VAR     StdDev \n" + rule +
            "  n                                   2.000      1.000      1.000 \n"
            "  a_rather_long_name_of_thirty_f     30.000    700.000     26.458 \n" + rule);
}

// Each variable uses its own observed values, not only rows complete in both. x keeps 1 and 3,
// giving mean 2, variance 2 and 50 percent missing. y keeps all four values, so its mean is 7 and
// its variance 20 / 3 = 6.667; dropping the rows where x is missing would make the mean 6.
TEST(SimulatedSummary, SummarisesObservedValuesAndTheShareMissing) {
  // The rule is 11 dashes longer than in the test above, the width of the added % Missing column.
  const std::string rule = std::string(32, ' ') + "-" + std::string(44, '-') + "\n";
  EXPECT_EQ(summary_text({{1, 4}, {nan, 6}, {3, 8}, {nan, 10}}, {"x", "y"}),
            "\nSIMULATED DATA SUMMARIES:\n\n"
            "  NOTE: The summaries are based on complete data only.\n\n"
            "Variables                              Mean        VAR     StdDev  % Missing \n" +
                rule +
                "  x                                   2.000      2.000      1.414     50.000 \n"
                "  y                                   7.000      6.667      2.582      0.000 \n" +
                rule);
}

}  // namespace
}  // namespace velto
