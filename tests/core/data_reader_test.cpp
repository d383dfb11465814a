/*
 * Runs readData on small text files and compares the matrix, the names or the exact error text
 * that comes back. Input comes from stored fixtures or from literals that temp_file writes out;
 * table-driven cases go through read_with, and expect_matrix checks the shape before the cells.
 * The names vector steers a read: passed in empty, it is filled from the first line; passed in
 * filled, the first line is already data. The last tests turn to number parsing, comparing bit
 * patterns with strtod and the accepted text with Boost Spirit Qi.
 */
#include "core/data_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "core/error.hpp"
#include "core/real_parser.hpp"

namespace velto {
namespace {

using names_t = std::vector<std::string>;
using rows_t = std::vector<std::vector<double>>;

// Marks a missing cell in the expected tables. NaN compares unequal to itself, so expect_matrix
// tests such cells with isnan instead of equality.
constexpr double NA = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

std::string fixture(const char* name) { return std::string(VELTO_TEST_DATA_DIR) + "/" + name; }

// A data file written from a literal, removed when the test ends.
class temp_file {
 public:
  // Must be constructed while a test is running: current_test_info() is null outside one, and its
  // name becomes part of the path.
  explicit temp_file(const std::string& content) {
    // Shared by all instances, so that several files made by one test, such as one per table row,
    // get different paths.
    static int counter = 0;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = ::testing::TempDir() + "velto_reader_" + info->name() + "_" +
            std::to_string(counter++) + ".txt";
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before a reader can open it. Binary mode keeps carriage returns and line
    // feeds exactly as the literal has them.
    std::ofstream(path_, std::ios::binary) << content;
  }
  ~temp_file() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The row count is asserted before the loop and the column count before each row's cells, so m(i,
// j) stays in range. A failed ASSERT leaves only this helper; the calling test goes on, which is
// why the message carries a label. Cells are compared exactly, without a tolerance.
void expect_matrix(const rows_t& expected, const arma::Mat<double>& m, const std::string& where) {
  ASSERT_EQ(expected.size(), m.n_rows) << where;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(expected[i].size(), m.n_cols) << where;
    for (std::size_t j = 0; j < expected[i].size(); ++j) {
      const double e = expected[i][j];
      if (std::isnan(e))
        EXPECT_TRUE(std::isnan(m(i, j))) << where << " at " << i << "," << j;
      else
        EXPECT_EQ(e, m(i, j)) << where << " at " << i << "," << j;
    }
  }
}

// Reader kinds: the code-free fast reader, or readData with a missing-value code.
struct call {
  std::string missing;  // empty: readData_fast's rules
  std::string delimiter;
};

// names is both input and output, so a caller passes a copy of whatever it wants to keep. The last
// argument, 1000, is only a hint for the number of records, not a limit.
arma::Mat<double> read_with(const call& c, const std::string& path, names_t& names) {
  return readData(path, names, c.missing, c.delimiter, 1000);
}

TEST(DataReader, FixtureWithQuotedHeader) {
  names_t names;
  const auto m = readData(fixture("reader_header.csv"), names, "", "", 1000);
  EXPECT_EQ((names_t{"id", "score", "age"}), names);
  expect_matrix({{1, 2.5, 30}, {2, -1e3, NA}, {3, 0.5, INF}}, m, "header");
}

TEST(DataReader, FixtureWithByteOrderMarkCrlfAndTabs) {
  // The same bytes are read under both rule sets, without a code and with the code \".\", and must
  // give the same names and numbers.
  for (const std::string code : {"", "."}) {
    names_t names;
    const auto m = readData(fixture("reader_bom_crlf.dat"), names, code, "", 1000);
    EXPECT_EQ((names_t{"x", "y", "z"}), names) << code;
    expect_matrix({{1, 2, 3}, {4, 5, 6}}, m, "bom " + code);
  }
}

TEST(DataReader, FixtureWithLoneCarriageReturns) {
  // Old Mac text: every line ends in a carriage return alone.
  for (const std::string code : {"", "."}) {
    names_t names;
    const auto m = readData(fixture("reader_cr.dat"), names, code, "", 1000);
    EXPECT_EQ((names_t{"id", "score"}), names) << code;
    expect_matrix({{1, 2.5}, {-3, 4e-2}, {7, 0.5}}, m, "cr " + code);
  }
}

TEST(DataReader, MissingValueCodeMatchesTrimmedTextOnly) {
  names_t names = {"a", "b", "c"};
  const auto m = readData(fixture("reader_missing.csv"), names, "-999", "", 1000);
  // The last cell stays -999 although the code is -999: its text differs from the code even though
  // its value is equal. The second read shows that the two cells missing here hold the same number
  // when no code is given.
  expect_matrix({{1, NA, 3}, {NA, 5, -999}}, m, "code -999");
  // Without a code the same fields are numbers.
  const auto plain = readData(fixture("reader_missing.csv"), names, "", "", 1000);
  expect_matrix({{1, -999, 3}, {-999, 5, -999}}, plain, "no code");
  // Names that were passed in come back unchanged after both reads.
  EXPECT_EQ((names_t{"a", "b", "c"}), names);
}

TEST(DataReader, SuccessfulReads) {
  // One successful read. An empty names_in makes the first line the header; otherwise the first
  // line is the first record and names_out must equal names_in.
  struct Case {
    const char* label;
    std::string content;
    names_t names_in;
    call how;
    names_t names_out;
    rows_t rows;
  };
  // In the first case \"1 \\t 2\\t\\t3\" gives three fields, because a run of blanks and tabs
  // counts as one separator. In \"mixed line ends\" a lone carriage return, a line feed and the
  // pair of both each end a line, and the blank lines between are dropped, which leaves the header
  // and four records. Without a code, the texts nan and inf are read as values in any case; with a
  // code, a field that matches it becomes NaN.
  const Case cases[] = {
      {"blank separated, runs of blanks and tabs", "a b\tc\n1 \t 2\t\t3\n", {}, {"", ""},
       {"a", "b", "c"}, {{1, 2, 3}}},
      {"blank separated, coded reader", "a b\n1 NA\n", {}, {"NA", ""}, {"a", "b"}, {{1, NA}}},
      {"names given, blank records", "1 2\n\n3 4", {"p", "q"}, {"", ""}, {"p", "q"},
       {{1, 2}, {3, 4}}},
      {"names given, comma records", "1,2\n3, 4\n", {"p", "q"}, {".", ""}, {"p", "q"},
       {{1, 2}, {3, 4}}},
      {"one column with names given", "1\n2\n", {"x"}, {"", ""}, {"x"}, {{1}, {2}}},
      {"comma and blank header in the fast reader", "x, y\n1,2\n", {}, {"", ""}, {"x", "y"},
       {{1, 2}}},
      {"coded reader keeps header blanks", "x ,y\n1,2\n", {}, {"-9", ","}, {"x ", "y"}, {{1, 2}}},
      {"given delimiter", "a;b\n1;.5\n", {}, {"", ";"}, {"a", "b"}, {{1, 0.5}}},
      {"nan in any case is missing", "a,b\nNaN,-INF\nnan,Infinity\n", {}, {"", ""}, {"a", "b"},
       {{NA, -INF}, {NA, INF}}},
      {"byte-order mark bytes in any order", "\xBF\xEF\xBB\xEFx,y\n1,2\n", {}, {"", ""},
       {"x", "y"}, {{1, 2}}},
      {"missing code as text", "a,b\nna,2\n", {}, {"na", ""}, {"a", "b"}, {{NA, 2}}},
      {"blanks and a field before the delimiter", "a,b\n 1 , 2 \n", {}, {"", ""}, {"a", "b"},
       {{1, 2}}},
      {"no final line break", "a,b\n1,2", {}, {"", ""}, {"a", "b"}, {{1, 2}}},
      // nan(...) may hold a separator: the field still ends at the first one.
      {"nan with a parenthesised text", "a,b\nnan(x),3\n", {}, {"", ""}, {"a", "b"},
       {{NA, 3}}},
      {"coded reader, given delimiter", "a;b\n1 ; .\n", {}, {".", ";"}, {"a", "b"},
       {{1, NA}}},
      {"coded reader accepts a header name with a space", "a b,c\n1,2\n", {}, {".", ","},
       {"a b", "c"}, {{1, 2}}},
      {"carriage returns and trailing blanks", "a,b\r\n1,2 \t\r\n\r\n3,4\r\n", {}, {".", ""},
       {"a", "b"}, {{1, 2}, {3, 4}}},
      {"mixed line ends", "a b\r1 2\n3 4\r\n\r\n\r5 6\n\r7 8\r\r", {}, {"", ""}, {"a", "b"},
       {{1, 2}, {3, 4}, {5, 6}, {7, 8}}},
      {"lone carriage returns, names given", "1;2\r \r3;4", {"p", "q"}, {"", ";"}, {"p", "q"},
       {{1, 2}, {3, 4}}},
  };
  for (const auto& c : cases) {
    const temp_file f(c.content);
    // The table is const and the reader writes to names, so each case works on its own copy.
    names_t names = c.names_in;
    const auto m = read_with(c.how, f.path(), names);
    EXPECT_EQ(c.names_out, names) << c.label;
    expect_matrix(c.rows, m, c.label);
  }
}

TEST(DataReader, CodeComparesTextNotValue) {
  // With a code, "999" matches only the field 999, not 999.0.
  const temp_file f("a,b\n999,999.0\n");
  names_t names;
  expect_matrix({{NA, 999}}, readData(f.path(), names, "999", "", 1000), "999");
}

TEST(DataReader, Failures) {
  // Ends inside an open quotation mark: a case appends the rejected field's text and the closing
  // quote with its full stop, so an empty field leaves just those two characters.
  const std::string non_numeric_tail =
      "       Only numeric data is allowed.\n       Parsed data: \"";
  // Expected whenever the header yields a single name, since a file with one column is accepted
  // only if its name is passed in.
  const std::string one_name =
      "ERROR: Unable to determine delimiter for data file.\n"
      "       Use comma separated or space separated text files.\n"
      "       If there is only one variable, \"VARIABLE\" command must be specified.";
  struct Case {
    const char* label;
    std::string content;
    names_t names_in;
    call how;
    std::string message;  // "@" stands for the file's path
  };
  const Case cases[] = {
      {"empty file", "", {}, {"", ""}, "ERROR: Data file is empty. Specified file path: \"@\""},
      {"empty file, names given", "", {"a"}, {".", ""},
       "ERROR: Data file is empty. Specified file path: \"@\""},
      {"header without records", "x,y\n\n \n", {}, {"", ""},
       "ERROR: Data file is empty. Specified file path: \"@\""},
      {"header without records, coded", "x y", {}, {".", ""},
       "ERROR: Data file is empty. Specified file path: \"@\""},
      {"UTF-16 big-endian", "\xFE\xFF\x00x", {}, {"", ""},
       "ERROR: Data file appears to be UTF-16 encoded. Only UTF-8 is supported."},
      {"UTF-16 after a UTF-8 mark", "\xEF\xBB\xBF\xFF\xFEx", {"a"}, {"", ""},
       "ERROR: Data file appears to be UTF-16 encoded. Only UTF-8 is supported."},
      {"empty first line as header", "\n1,2\n", {}, {"", ""}, one_name},
      {"one column without names", "x\n1\n", {}, {"", ""}, one_name},
      {"one column without names, coded", "x\n1\n", {}, {".", ""}, one_name},
      {"one name with a given delimiter", "x y\n1 2\n", {}, {"", ","}, one_name},
      {"empty first line as record", "\n1\n", {"a"}, {"", ""},
       "ERROR: Line 1, column 1 is non-numeric.\n"
       "       If these are variable names, remove VARIABLES command from input.\n" +
           non_numeric_tail + "\"."},
      {"names given over a header, coded", "a,b\n1,2\n", {"a", "b"}, {".", ""},
       "ERROR: Line 1, column 1 is non-numeric.\n" + non_numeric_tail + "a\"."},
      {"numeric header name, fast", "a,b,1e5\n1,2,3\n", {}, {"", ""},
       "ERROR: The variable name \"1e5\" is numeric.\n"
       "       Variable names cannot be numeric.\n"
       "       Error occured for column 3.\n"},
      {"numeric header name, coded", "nan b\n1 2\n", {}, {".", ""},
       "ERROR: The variable name \"nan\" is numeric.\n"
       "       Variable names cannot be numeric.\n"
       "       Error occured for column 1."},
      {"Infinity as a header name", "a,Infinity\n1,2\n", {}, {"", ""},
       "ERROR: The variable name \"Infinity\" is numeric.\n"
       "       Variable names cannot be numeric.\n"
       "       Error occured for column 2.\n"},
      {"header name with a space", "a,b c,1\n1,2,3\n", {}, {"", ""},
       "ERROR: The variable name \"b c\" has a space.\n"
       "       Variable names must be a single word.\n"
       "       Use underscores (\"_\") instead.\n"
       "       Error occured for column 2.\n"},
      {"blank header over comma records, coded", "x, y\n1,2\n", {}, {".", ""},
       "ERROR: Line 2, column 1 is non-numeric.\n" + non_numeric_tail + "1,2\"."},
      {"blank header over comma records, fast", "x y\n1,2\n", {}, {"", ""},
       "ERROR: Line 2, column 1 is non-numeric.\n" + non_numeric_tail + "1,2\"."},
      {"two commas in a later line", "a,b\n1,2\n1,,2\n", {}, {"", ""},
       "ERROR: Line 3, column 2 is non-numeric.\n" + non_numeric_tail + "\"."},
      {"separator inside nan(...)", "a,b\nnan(1,2),3\n", {}, {"", ""},
       "ERROR: Line 2, column 1 is non-numeric.\n" + non_numeric_tail + "nan(1\"."},
      {"comma at the end of a line", "a,b\n1,2,\n", {}, {".", ""},
       "ERROR: Line 2, column 3 is non-numeric.\n" + non_numeric_tail + "\"."},
      {"empty lines are not counted", "a,b\n\n\r\n1,2\n\n\n3,x y\n", {}, {"", ""},
       "ERROR: Line 3, column 2 is non-numeric.\n" + non_numeric_tail + "x y\"."},
      {"empty lines between lone carriage returns are not counted", "a,b\r\r1,2\r\r3,x\r", {},
       {".", ""}, "ERROR: Line 3, column 2 is non-numeric.\n" + non_numeric_tail + "x\"."},
      {"field text runs to its delimiter", "a,b\n1,2 x ,3\n", {}, {"", ""},
       "ERROR: Line 2, column 2 is non-numeric.\n" + non_numeric_tail + "2 x \"."},
      {"byte above 0x7f is no blank", "a,b\n1,\xA0" "2\n", {}, {"", ""},
       "ERROR: Line 2, column 2 is non-numeric.\n" + non_numeric_tail + "\xA0" "2\"."},
      {"missing code is case-sensitive", "a,b\nNA,2\n", {}, {"na", ""},
       "ERROR: Line 2, column 1 is non-numeric.\n" + non_numeric_tail + "NA\"."},
      {"too few columns", "a,b\n1,2\n\n3\n", {}, {"", ""},
       "ERROR: Line 3 in the data file does not have the appopriate number of columns."},
      {"too many columns", "a b\n1 2 3\n", {}, {".", ""},
       "ERROR: Line 2 in the data file does not have the appopriate number of columns."},
      {"first record fails detection, coded", "1 2 3 4 5,6\n", {"a", "b", "c"}, {".", ""},
       "ERROR: Unable to determine delimiter for data file.\n"
       "       Use comma separated  or space separated text files.\n"
       "       The number of variables names read in was 3\n"
       "       and the number of columns read in was 5"},
      // The count is the file's own, whichever delimiter it uses.
      {"too few names for blank-separated columns, coded", "1 2 3\n4 5 6\n", {"a", "b"},
       {".", ""},
       "ERROR: Unable to determine delimiter for data file.\n"
       "       Use comma separated  or space separated text files.\n"
       "       The number of variables names read in was 2\n"
       "       and the number of columns read in was 3"},
      {"too few names for comma-separated columns, coded", "1,2,3\n4,5,6\n", {"a", "b"},
       {".", ""},
       "ERROR: Unable to determine delimiter for data file.\n"
       "       Use comma separated  or space separated text files.\n"
       "       The number of variables names read in was 2\n"
       "       and the number of columns read in was 3"},
      {"first record fails detection, fast", "1 2 3 4 5,6\n", {"a", "b", "c"}, {"", ""},
       "ERROR: Unable to determine delimiter for data file.\n"
       "       Use comma separated or space separated text files.\n"
       "       The number of variables names read in was 3\n"
       "       and the number of columns read in was 5"},
      {"two commas on the first record compress", "1,,2\n", {"a", "b", "c"}, {"", ""},
       "ERROR: Unable to determine delimiter for data file.\n"
       "       Use comma separated or space separated text files.\n"
       "       The number of variables names read in was 3\n"
       "       and the number of columns read in was 2"},
      {"given delimiter, short first record", "1,,2\n", {"a", "b", "c"}, {"", ","},
       "ERROR: Line 1 in the data file does not have the appopriate number of columns."},
      // Compressed, the line would hold one value per name, each behind the
      // empty field one column to the left of its own.
      {"two commas on a first record that then fits the names", "1,,2\n3,4\n", {"a", "b"},
       {"", ""}, "ERROR: Line 1, column 2 is non-numeric.\n" + non_numeric_tail + "\"."},
      {"two given delimiters on a first record that then fits, coded", "1;2;;3\n", {"a", "b", "c"},
       {".", ";"}, "ERROR: Line 1, column 3 is non-numeric.\n" + non_numeric_tail + "\"."},
      {"delimiter of two characters", "a,b\n1,2\n", {}, {"", ",;"},
       "ERROR: Improper delimiter specified for reading in data."},
  };
  for (const auto& c : cases) {
    const temp_file f(c.content);
    std::string expected = c.message;
    const auto at = expected.find('@');
    // Temporary paths are known only at run time, so the placeholder is filled in here. One
    // replacement is enough, as a message holds at most one.
    if (at != std::string::npos) expected.replace(at, 1, f.path());
    names_t names = c.names_in;
    try {
      read_with(c.how, f.path(), names);
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << "read: " << c.label;
    } catch (const error& e) {
      EXPECT_EQ(expected, e.what()) << c.label;
    }
  }
}

TEST(DataReader, UnreadablePaths) {
  // A folder can be opened for reading on Linux but not read, so a successful open alone does not
  // prove there is a data file. It must give the same message as a path that does not exist.
  const std::string folder = ::testing::TempDir();
  for (const std::string& path : {std::string("/nonexistent/velto/data.csv"), folder}) {
    names_t names;
    try {
      readData(path, names, "", "", 1000);
      ADD_FAILURE() << path;
    } catch (const error& e) {
      EXPECT_EQ("ERROR: Unable to open data file at \"" + path + "\"", e.what());
    }
  }
  // The delimiter is checked before the file is opened.
  names_t names;
  // Both arguments are bad here, the path and the two-character delimiter, so the message that
  // arrives shows which check ran first.
  try {
    readData("/nonexistent/velto/data.csv", names, ".", "ab", 1000);
    ADD_FAILURE();
  } catch (const error& e) {
    EXPECT_STREQ("ERROR: Improper delimiter specified for reading in data.", e.what());
  }
}

TEST(DataReader, Utf16FixtureIsRefused) {
  names_t names;
  try {
    readData(fixture("reader_utf16.csv"), names, "", "", 1000);
    FAIL();
  } catch (const error& e) {
    EXPECT_STREQ("ERROR: Data file appears to be UTF-16 encoded. Only UTF-8 is supported.",
                 e.what());
  }
}

TEST(DataReader, HeaderNamesStayWhenALaterLineFails) {
  const temp_file f("a,b\n1,x\n");
  names_t names;
  EXPECT_THROW(readData(f.path(), names, "", "", 1000), error);
  EXPECT_EQ((names_t{"a", "b"}), names);
}

TEST(DataReader, ReadsAPipe) {
  // The process id keeps test runs that share the temporary folder from colliding.
  const std::string path = ::testing::TempDir() + "velto_reader_fifo_" + std::to_string(::getpid());
  // Asserted before the thread starts, so returning early here cannot leave a running thread
  // behind.
  ASSERT_EQ(0, ::mkfifo(path.c_str(), 0600));
  // Opening a pipe for writing blocks until someone opens it for reading, so the writer needs its
  // own thread. A pipe has no size to ask for and cannot be rewound, so the read must work in a
  // single forward pass.
  std::thread writer([&] { std::ofstream(path, std::ios::binary) << "a b\n1 2\n3 4\n"; });
  names_t names;
  arma::Mat<double> m;
  // An exception that left the test here would destroy a thread not yet joined, which ends the
  // whole process. Catching it turns it into an ordinary failure and lets join run.
  EXPECT_NO_THROW(m = readData(path, names, "", "", 1000));
  writer.join();
  std::remove(path.c_str());
  EXPECT_EQ((names_t{"a", "b"}), names);
  expect_matrix({{1, 2}, {3, 4}}, m, "fifo");
}

TEST(DataReader, ManyRecordsBeyondTheCapacityHint) {
  std::string content = "a,b,c\n";
  // Record i holds i, -i.5 and i/100, so record 1234 must read 1234, -1234.5 and 12.34. Different
  // values in each row and column expose rows that are lost or shifted while storage grows.
  for (int i = 0; i < 2500; ++i)
    content += std::to_string(i) + "," + std::to_string(-i) + ".5," + std::to_string(i) + "e-2\n";
  const temp_file f(content);
  names_t names;
  // The hint of 10 is far below the 2500 records, so the reader has to go beyond it without
  // dropping data.
  const auto m = readData(f.path(), names, "", "", 10);
  ASSERT_EQ(2500u, m.n_rows);
  ASSERT_EQ(3u, m.n_cols);
  EXPECT_EQ(1234.0, m(1234, 0));
  EXPECT_EQ(-1234.5, m(1234, 1));
  EXPECT_DOUBLE_EQ(12.34, m(1234, 2));
}

TEST(DataReader, BlankLinesDoNotSizeTheMatrix) {
  // One record of many columns among a million blank lines: sized by lines,
  // the matrix would ask for a terabyte.
  const int n_cols = 120000;
  // Header and record have 120000 fields each, with 550000 empty lines after each of them. One row
  // per line would need about 1.1 million x 120000 x 8 bytes, roughly 1.06e12.
  std::string content;
  for (int c = 0; c < n_cols; ++c) content += (c ? ",v" : "v") + std::to_string(c);
  // Ends the header and adds a line holding only a blank and a tab, which must count as blank too.
  content += "\n \t\r\n";
  content.append(550000, '\n');
  // Field c is 0. followed by the last digit of c, so a cell's value tells which column it came
  // from.
  for (int c = 0; c < n_cols; ++c) content += (c ? ",0." : "0.") + std::to_string(c % 10);
  content += "\r\n";
  content.append(550000, '\n');
  content += " \r\n\t";
  const temp_file f(content);
  names_t names;
  const auto m = readData(f.path(), names, "", "", 1000);
  ASSERT_EQ(1u, m.n_rows);
  ASSERT_EQ(arma::uword(n_cols), m.n_cols);
  // Column 119997 ends in 7, hence 0.7. Checking near the right edge shows that the fields did not
  // shift along the long line.
  EXPECT_EQ(0.7, m(0, n_cols - 3));
}

// Bits of a double, so that -0 and 0 differ and each value has one form.
std::uint64_t bits(double x) {
  std::uint64_t b;
  // Copying the bytes is the well-defined way to see a double's representation; reading it through
  // a cast pointer would break the aliasing rules.
  std::memcpy(&b, &x, sizeof b);
  return b;
}

TEST(DataReader, DoublesWrittenWithSeventeenDigitsReadBackExactly) {
  // The fixed seed makes a failure repeatable from run to run with the same standard library.
  std::mt19937_64 gen(8);
  std::vector<double> values = {8e-28, 7.9999999999999998e-28, 0.1, -0.0,
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::denorm_min(),
                                1.2345678901234567e-40, 9.8765432109876543e40};
  // Decimals of 16 and 17 significant digits with exponents up to 45 either way.
  std::uniform_int_distribution<int> exponent(-45, 45);
  std::uniform_int_distribution<int> digit(0, 9);
  char text[64];
  while (values.size() < 1200) {
    // digit gives 0 to 9, so the remainder by 9 plus 1 lies in 1 to 9. A leading zero would cost a
    // significant digit.
    std::string d = std::to_string(1 + digit(gen) % 9) + ".";
    // 15 or 16 digits after the point, by turns as values grows, make 16 or 17 with the leading
    // one.
    const int n = 15 + int(values.size() % 2);
    for (int i = 0; i < n; ++i) d += char('0' + digit(gen));
    std::snprintf(text, sizeof text, "%s%se%d", values.size() % 3 ? "" : "-", d.c_str(),
                  exponent(gen));
    // Stores the double that strtod makes of the text; it is printed again below with 17 digits
    // for the reader to parse.
    values.push_back(std::strtod(text, nullptr));
  }
  // Any finite double, subnormals included.
  while (values.size() < 2000) {
    // Random bits spread over all exponents, unlike the decimals above. Patterns that are infinite
    // or NaN are dropped by the check below.
    const std::uint64_t b = gen();
    double x;
    std::memcpy(&x, &b, sizeof x);
    if (std::isfinite(x)) values.push_back(x);
  }

  // The 2000 values fill 500 rows of 4. The number of values must stay a multiple of 4, or the
  // last record would be short and the read would fail.
  const std::size_t n_cols = 4;
  for (const call& how : {call{"", ""}, call{".", ";"}}) {
    // An empty delimiter means the reader has to detect the comma by itself; the second pass names
    // the semicolon.
    const char sep = how.delimiter.empty() ? ',' : how.delimiter[0];
    std::string content;
    for (std::size_t c = 0; c < n_cols; ++c)
      content += (c ? std::string(1, sep) : "") + "x" + std::to_string(c);
    for (std::size_t i = 0; i < values.size(); ++i) {
      std::snprintf(text, sizeof text, "%.17g", values[i]);
      // Every fourth value starts a new line, including value 0, which ends the header. For
      // example, value 4 follows a line break and value 5 a separator.
      content += (i % n_cols ? std::string(1, sep) : "\n") + text;
    }
    const temp_file f(content);
    names_t names;
    const auto m = read_with(how, f.path(), names);
    ASSERT_EQ(values.size() / n_cols, m.n_rows);
    int wrong = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
      const double got = m(i / n_cols, i % n_cols);
      // The counter rises only when the bits differ, because the right side is evaluated only
      // then. The first five mismatches are printed and the rest are just counted for the check
      // after the loop.
      if (bits(got) != bits(values[i]) && ++wrong <= 5) {
        std::snprintf(text, sizeof text, "%.17g", values[i]);
        ADD_FAILURE() << text << " read as " << got << " (delimiter '" << sep << "')";
      }
    }
    EXPECT_EQ(0, wrong) << "of " << values.size();
  }
}

// The reader's number grammar is Spirit Qi's real parser: the same texts are
// accepted and the same characters consumed, while the value is the correctly
// rounded one (glibc's strtod serves as the reference for that).
TEST(DataReader, NumberGrammarIsUnchangedAndValuesCorrectlyRounded) {
  // Edge cases of syntax and of rounding. 9007199254740993 is 2^53 + 1, halfway between two
  // doubles, and rounds to the even one, 9007199254740992. 18446744073709551615 is the largest
  // 64-bit unsigned integer, and the next text is one above it. 2e-324 is less than half the
  // smallest subnormal and rounds to 0, while 3e-324 rounds up to it. The final text, a 1 with 330
  // zeros and e-330, equals 1 although its digits alone exceed the range of a double.
  std::vector<std::string> texts = {
      "8e-28", "5.", ".5", "-.5", "+.5", "+5", "+-5", "-+5", ".", "-", "+", "e5", ".e5", "1e",
      "1e+", "1E-x", "5.e", "1.e5", "0x10", "1e400", "-1e400", "0e400", "1e-400", "-1e-400",
      "2e-324", "3e-324", "4.9e-324", "1.7976931348623157e308", "1.7976931348623159e308",
      "1e-5000000000", "1e5000000000", "0e-99999999999", "inf", "-Infinity", "infin", "nan",
      "-NaN", "nan(x,y)", "nan(", "nan1", "9999999999999999999", "18446744073709551615",
      "18446744073709551616", "99999999999999999999.5e-3", "1234567890123456789012345678901",
      "0.000000000000000000000000000000000000000001e30", "-0", "1.5.5", "1-2", "12 ",
      "1234567890.123456789", "1234567890.1234567890", "-.0000000000000000001",
      "999999999999999", "0.000000000000001", "9007199254740993", "-9007199254740993.",
      std::string(400, '9'), "0." + std::string(400, '0') + "1e330",
      "1" + std::string(330, '0') + "e-330"};
  // 40 of the 61 characters are digits, so many random texts start as numbers, while the signs,
  // points, exponent letters and letters of nan and inf break them in odd places.
  const std::string alphabet = "0123456789012345678901234567890123456789..--++eEeEnaifNIF()x ";
  std::mt19937 gen(104);
  std::uniform_int_distribution<std::size_t> length(1, 14), pick(0, alphabet.size() - 1);
  for (int i = 0; i < 20000; ++i) {
    std::string t(length(gen), ' ');
    for (char& c : t) c = alphabet[pick(gen)];
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    const char* const end = t.data() + t.size();
    const char* qi_p = t.data();
    double qi_v;
    // Qi decides whether the text is accepted and where the number ends. Its value is used only to
    // recognise NaN, since its rounding may differ from the correct one.
    const bool qi_ok = boost::spirit::qi::parse(qi_p, end, boost::spirit::qi::double_, qi_v);
    const char* p = t.data();
    double v;
    // parse_real moves p past what it consumed, so p is compared with Qi's end position below. v
    // is looked at only after success.
    const bool ok = parse_real(p, end, v);
    ASSERT_EQ(qi_ok, ok) << t;
    if (!ok) {
      // A rejected text must leave the position at its start, so that a caller can still see the
      // whole field.
      EXPECT_EQ(t.data(), p) << t;
      continue;
    }
    ASSERT_EQ(qi_p, p) << t;
    // Only being NaN is compared, not the bits, because a NaN has many bit patterns.
    if (std::isnan(qi_v)) {
      EXPECT_TRUE(std::isnan(v)) << t;
    } else {
      // strtod gets just the consumed characters, as its own grammar is wider: from \"0x10\" it
      // would read hexadecimal 16, where Qi stops after the 0. The copy also supplies the
      // terminating null that strtod needs.
      const std::string matched(t.data(), p);
      EXPECT_EQ(bits(std::strtod(matched.c_str(), nullptr)), bits(v)) << t;
    }
  }
}

}  // namespace
}  // namespace velto
