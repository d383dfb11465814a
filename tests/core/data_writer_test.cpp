/*
 * Checks how matrices are written as text. delimeter maps a file name to the style \"csv\" or
 * \"dat\", and save_matrix writes in that style, with or without a line of names. Most tests write
 * to a fresh path from temp_path, read the bytes back with slurp and compare them with a fixture
 * or a literal. The last ones make the write fail and check the error text.
 */
#include "core/data_writer.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace velto {
namespace {

constexpr double NA = std::numeric_limits<double>::quiet_NaN();

// Only builds a name that is unique within the run; the file appears when a test writes to it, and
// that test removes it.
std::string temp_path(const std::string& ext) {
  static int counter = 0;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return ::testing::TempDir() + "velto_writer_" + info->name() + "_" +
         std::to_string(counter++) + ext;
}

// Reads raw bytes, so line ends are compared as written. A file that cannot be opened gives an
// empty string too.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string fixture(const char* name) {
  return slurp(std::string(VELTO_TEST_DATA_DIR) + "/" + name);
}

TEST(DataWriter, StyleFollowsTheExtension) {
  // Only the last extension counts, with case and surrounding blanks ignored: \"a.b/out. csv\\t\"
  // is csv, \"data.csv.bak\" is dat. Everything else, even an empty name, falls back to dat.
  const std::pair<std::string, std::string> cases[] = {
      {"out.CSV", "csv"},       {"out.Csv", "csv"},   {"out.csv ", "csv"}, {"a.b/out. csv\t", "csv"},
      {"data.txt", "dat"},      {"data.dat", "dat"},  {"data", "dat"},     {"dir.v2/data", "dat"},
      {"data.csv.bak", "dat"},  {"", "dat"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.second, delimeter(c.first)) << c.first;
}

TEST(DataWriter, Cells) {
  // Column 0: plain numbers; column 1: largest value above 1e7, so all exponent
  // form; column 2: large negatives only, so not flagged; column 3: NaN only.
  const arma::Mat<double> m = {{3, 20000000, -1e9, NA},
                               {-2, 1.5, -3e9, NA},
                               {2.5, NA, 7, NA},
                               {1e6, 0, 0.125, NA}};
  // An empty names list selects the save_matrix overload that writes no header line.
  struct Case {
    const char* label;
    std::string style;
    std::vector<std::string> names;
    std::string missing_text;
    double missing_value;
    bool scientific;
    const char* fixture;
  };
  const Case cases[] = {
      {"csv with names and a point", "csv", {"a", "b", "c", "d"}, ".", -999, false,
       "writer_cells_point.csv"},
      {"csv with a missing value", "csv", {}, "", -999, false, "writer_cells_value.csv"},
      {"fixed width with names and a point", "dat", {"a", "long_name_13c", "c", "d"}, ".", -999,
       false, "writer_cells_point.dat"},
      {"fixed width with a missing value", "dat", {}, "", -999, false, "writer_cells_value.dat"},
      {"csv all scientific", "csv", {}, "NA", 0, true, "writer_cells_sci.csv"},
  };
  for (const auto& c : cases) {
    const std::string path = temp_path(".out");
    if (c.names.empty())
      save_matrix(m, path, c.style, c.missing_text, c.missing_value, c.scientific);
    else
      save_matrix(m, path, c.style, c.names, c.missing_text, c.missing_value, c.scientific);
    EXPECT_EQ(fixture(c.fixture), slurp(path)) << c.label;
    std::remove(path.c_str());
  }
}

TEST(DataWriter, ShapesWithoutCells) {
  const std::string path = temp_path(".csv");
  save_matrix(arma::Mat<double>(0, 2), path, "csv", {"x", "y"}, "", NA, false);
  EXPECT_EQ("x,y\n", slurp(path));
  // The path still holds \"x,y\" from the call before, so an empty result also shows that old
  // content is replaced.
  save_matrix(arma::Mat<double>(0, 2), path, "dat", "", NA, false);
  EXPECT_EQ("", slurp(path));
  // Within one column, the whole number 1 is written without decimals and 2.5 with four.
  save_matrix(arma::Mat<double>(arma::colvec{1, 2.5}), path, "csv", "", NA, false);
  EXPECT_EQ("1\n2.5000\n", slurp(path));
  std::remove(path.c_str());
}

TEST(DataWriter, InfiniteValuesAreNumbersNotMissing) {
  // +inf flags its column (it exceeds 1e7); -inf does not and is no integer.
  const double inf = std::numeric_limits<double>::infinity();
  const arma::Mat<double> m = {{1, -inf}, {inf, 2}};
  const std::string path = temp_path(".csv");
  // The missing value is -999, so neither infinity matches it and \".\" must not appear.
  save_matrix(m, path, "csv", ".", -999, false);
  EXPECT_EQ("1.0000000000e+00,-inf\ninf,2\n", slurp(path));
  save_matrix(m, path, "dat", ".", -999, false);
  EXPECT_EQ("1.0000000000e+00         -inf\n         inf       2.0000\n", slurp(path));
  std::remove(path.c_str());
}

TEST(DataWriter, NameCountMismatchLeavesAnExistingFileAlone) {
  const std::string path = temp_path(".csv");
  { std::ofstream(path) << "earlier results\n"; }
  try {
    // Three names for two columns: the counts must be compared before the file is opened, since
    // opening it for writing would already empty it.
    save_matrix(arma::Mat<double>(1, 2, arma::fill::zeros), path, "csv", {"a", "b", "c"}, "", 0,
                false);
    FAIL();
  } catch (const error_debug& e) {
    EXPECT_STREQ("Variable names do not match output matrix size!", e.what());
  }
  EXPECT_EQ("earlier results\n", slurp(path));
  std::remove(path.c_str());
}

TEST(DataWriter, UncreatableFileIsAnError) {
  const std::string path = "/nonexistent/velto/out.csv";
  try {
    save_matrix(arma::Mat<double>(1, 1, arma::fill::ones), path, "csv", "", 0, false);
    FAIL();
  } catch (const error& e) {
    const std::string text = e.what();
    // Position 0 means the message starts with this text; what follows on the next line is left
    // open.
    EXPECT_EQ(0u, text.find("ERROR: Unable to create the output file \"" + path + "\".\n       "))
        << text;
  }
}

TEST(DataWriter, FullDiskIsAnError) {
  // /dev/full can be opened, but writing to it fails as on a full disk. The probe skips the test
  // on systems without it.
  std::FILE* probe = std::fopen("/dev/full", "w");
  if (!probe) GTEST_SKIP() << "no /dev/full";
  std::fclose(probe);
  try {
    // Thirty short cells can sit in an output buffer, so the failure may show up only when the
    // buffer is flushed; it has to be reported even then.
    save_matrix(arma::Mat<double>(10, 3, arma::fill::ones), "/dev/full", "csv", "", 0, false);
    FAIL();
  } catch (const error& e) {
    const std::string text = e.what();
    EXPECT_EQ(0u, text.find("ERROR: Unable to write the output file \"/dev/full\".\n       "))
        << text;
  }
}

}  // namespace
}  // namespace velto
