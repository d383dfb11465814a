/*
 * Checks the table of missing data patterns: how records are grouped by which columns are missing,
 * and the exact text printed from those groups. A `patterns` object is built from a matrix, then
 * either its counts are read directly or `printed` captures its output under chosen print
 * settings. Those settings are static members shared by the whole run, so `printed` puts them back
 * on success and on failure. The expected texts are assembled from padded pieces, which makes the
 * column widths part of what is tested.
 */
#include "core/patterns.hpp"

#include "core/error.hpp"

#include <gtest/gtest.h>

#include <armadillo>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace velto {
namespace {

// NaN and both infinities count as missing, so the test data mix them.
const double NA = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

std::string sp(std::size_t n) { return std::string(n, ' '); }

// Prints the table into a string; restores the run-wide settings afterwards.
std::string printed(const patterns& p, const std::vector<std::string>& names,
                    std::uint32_t max_rows, bool all,
                    const std::unordered_map<std::string, double>& overrides = {}) {
  // Saved before the change because later tests in the same process read the same static members.
  const std::uint32_t old_max = patterns::max_row_print;
  const bool old_all = patterns::print_all;
  patterns::max_row_print = max_rows;
  patterns::print_all = all;
  char* buf = nullptr;
  std::size_t len = 0;
  // The stream allocates and grows the buffer itself; `buf` and `len` can be relied on only after
  // a flush or close, and the caller must free the buffer.
  FILE* f = open_memstream(&buf, &len);
  try {
    p.print(f, names, overrides);
  } catch (...) {
    // Close before free, since the stream still uses the buffer. The exception is passed on so
    // that a test can check its type and text.
    std::fclose(f);
    std::free(buf);
    patterns::max_row_print = old_max;
    patterns::print_all = old_all;
    throw;
  }
  // Closing sets the final `buf` and `len`, so it has to come before the string is built.
  std::fclose(f);
  std::string s(buf, len);
  std::free(buf);
  patterns::max_row_print = old_max;
  patterns::print_all = old_all;
  return s;
}

// Three patterns over columns a and b: complete (3 records), a missing (2),
// b missing (1, an infinite value).
arma::Mat<double> three_patterns() {
  return {{1, 2}, {NA, 2}, {3, 4}, {NA, 5}, {6, INF}, {7, 8}};
}

TEST(Patterns, CountsPatternsAndMissingShares) {
  const patterns p(three_patterns());
  EXPECT_EQ(p.n_vars, 2u);
  EXPECT_EQ(p.n_rows, 6u);
  // A pattern's key has one character per column, M for missing and - for present, so M- means
  // that only the first column is missing.
  ASSERT_EQ(p.table.size(), 3u);
  EXPECT_EQ(p.table.at("--").count, 3u);
  EXPECT_EQ(p.table.at("M-").count, 2u);
  EXPECT_EQ(p.table.at("-M").count, 1u);
  EXPECT_EQ(p.table.at("M-").flags(0), 1u);
  EXPECT_EQ(p.table.at("M-").flags(1), 0u);
  EXPECT_DOUBLE_EQ(p.percent_missing[0], 100.0 * 2 / 6);
  EXPECT_DOUBLE_EQ(p.percent_missing[1], 100.0 * 1 / 6);

  // Sorted by falling count, which also decides the numbers the patterns get in print.
  const std::vector<patterns::pattern> sorted = p.sorted_vec();
  ASSERT_EQ(sorted.size(), 3u);
  EXPECT_EQ(sorted[0].count, 3u);
  EXPECT_EQ(sorted[1].count, 2u);
  EXPECT_EQ(sorted[2].count, 1u);
  EXPECT_EQ(sorted[2].flags(1), 1u);

  const patterns::pattern na = patterns::pattern::is_na({1, NA, -INF, 0});
  EXPECT_EQ(std::vector<unsigned long long>(na.flags.begin(), na.flags.end()),
            (std::vector<unsigned long long>{0, 1, 1, 0}));
}

TEST(Patterns, CompleteDataPrintsOnePattern) {
  const patterns p(arma::Mat<double>{{1, 2}, {3, 4}, {5, 6}});
  // Names are right-aligned so that the equals signs line up. The row label and missing percentage
  // fill 34 characters, and each pattern adds six more.
  const std::string expected =
      sp(7) + sp(19) + "miss %  " + "     1" + "\n" +
      sp(7) + sp(26) + "-" + "------" + "-\n" +
      sp(7) + sp(17) + "x =" + "  0.0  " + "     -" + "  \n" +
      sp(7) + sp(7) + "longer_name =" + "  0.0  " + "     -" + "  \n" +
      sp(7) + sp(26) + "-" + "------" + "-\n" +
      sp(7) + sp(18) + "  " + sp(6) + "%" + " 100.0" + "\n";
  EXPECT_EQ(printed(p, {"x", "longer_name"}, 10, false), expected);
  // One pattern fits within the limit of 10, so printing all changes nothing and no note appears.
  EXPECT_EQ(printed(p, {"x", "longer_name"}, 10, true), expected);
}

// The block of the two most frequent of `three_patterns`, with the missing
// percentage printed for column b.
std::string first_two_patterns(const std::string& b_percent) {
  return sp(26) + "miss %  " + "     1" + "     2" + "\n" +
         sp(33) + "-" + "------------" + "-\n" +
         sp(24) + "a =" + " 33.3  " + "     -" + "     M" + "  \n" +
         sp(24) + "b =" + b_percent + "     -" + "     -" + "  \n" +
         sp(33) + "-" + "------------" + "-\n" +
         sp(25) + "  " + sp(6) + "%" + "  50.0" + "  33.3" + "\n";
}

TEST(Patterns, MorePatternsThanShownPrintsANote) {
  const patterns p(three_patterns());
  const std::string expected =
      first_two_patterns(" 99.5  ") +
      "\n"
      "  NOTE: Suppressing printing of 1 missing data patterns.\n"
      "        These patterns consist of 16.7% of the data.\n"
      "        Use keyword 'allpatterns' in options to print all patterns.\n";
  // The override replaces the computed 16.7 of column b by 99.5. The entry for c matches no column
  // and leaves the output unchanged. The hidden pattern holds 1 of 6 records, hence 16.7% in the
  // note.
  EXPECT_EQ(printed(p, {"a", "b"}, 2, false, {{"b", 99.5}, {"c", 1.0}}), expected);
}

TEST(Patterns, PrintAllPrintsEveryPatternInBlocks) {
  const patterns p(three_patterns());
  // With all patterns printed, the row limit becomes the block width: patterns 1 and 2 fill the
  // first block, and the numbering goes on with 3 in the second.
  const std::string expected =
      first_two_patterns(" 16.7  ") +
      "\n\n" +
      sp(26) + "miss %  " + "     3" + "\n" +
      sp(33) + "-" + "------" + "-\n" +
      sp(24) + "a =" + " 33.3  " + "     -" + "  \n" +
      sp(24) + "b =" + " 16.7  " + "     M" + "  \n" +
      sp(33) + "-" + "------" + "-\n" +
      sp(25) + "  " + sp(6) + "%" + "  16.7" + "\n";
  EXPECT_EQ(printed(p, {"a", "b"}, 2, true), expected);
  // A block width of 0 puts every pattern into one block.
  const std::string one_block = printed(p, {"a", "b"}, 0, true);
  EXPECT_EQ(one_block, printed(p, {"a", "b"}, 3, true));
  EXPECT_NE(one_block.find("     1     2     3\n"), std::string::npos);
}

// Twelve patterns with counts 12, 11, ..., 1 over four columns.
TEST(Patterns, DefaultsShowTheTenMostFrequent) {
  // 12 + 11 + ... + 1 = 78 records, so the loops below fill the matrix exactly.
  arma::Mat<double> d(78, 4, arma::fill::ones);
  arma::uword row = 0;
  for (unsigned k = 0; k < 12; ++k) {
    const unsigned mask = k + 1;  // 1..12: never the complete pattern twice
    for (unsigned n = 0; n < 12 - k; ++n, ++row) {
      for (unsigned c = 0; c < 4; ++c) {
        // Bit c of the mask makes column c missing: mask 5 is binary 0101 and gives the pattern
        // M-M-. The masks differ, so there are twelve patterns.
        if (mask & (1u << c)) d(row, c) = NA;
      }
    }
  }
  const patterns p(d);
  EXPECT_EQ(p.table.size(), 12u);
  const std::vector<std::string> names = {"v1", "v2", "v3", "v4"};
  const std::string text = printed(p, names, 10, false);
  EXPECT_NE(text.find("miss %       1     2     3     4     5     6     7     8     9    10\n"),
            std::string::npos);
  // The two least frequent patterns, 2 and 1 of 78 records, are left out.
  const std::string note =
      "\n"
      "  NOTE: Suppressing printing of 2 missing data patterns.\n"
      "        These patterns consist of 3.8% of the data.\n"
      "        Use keyword 'allpatterns' in options to print all patterns.\n";
  // Without this stop, a shorter text would make the unsigned subtraction below wrap around.
  ASSERT_GE(text.size(), note.size());
  EXPECT_EQ(text.substr(text.size() - note.size()), note);

  const std::string all = printed(p, names, 10, true);
  EXPECT_EQ(all.find("NOTE"), std::string::npos);
  // The second block ends with the shares 2/78 = 2.6% and 1/78 = 1.3%.
  EXPECT_NE(all.find("-\n" + sp(25) + "  " + sp(6) + "%" + "   2.6   1.3\n"), std::string::npos);
  EXPECT_NE(all.find("\n\n\n" + sp(26) + "miss %      11    12\n"), std::string::npos);
}

TEST(Patterns, EmptyDataAndWrongNames) {
  const patterns none(arma::Mat<double>(0, 0));
  // Without patterns, printing all writes no block, while the limited form still writes one frame
  // with no pattern columns.
  EXPECT_EQ(printed(none, {}, 10, true), "");
  EXPECT_EQ(printed(none, {}, 10, false),
            sp(26) + "miss %  " + "\n" + sp(33) + "-" + "-\n" + sp(33) + "-" + "-\n" + sp(25) +
                "  " + sp(6) + "%" + "\n");

  const patterns p(three_patterns());
  try {
    // One name for two columns is refused.
    printed(p, {"a"}, 10, false);
    FAIL() << "printed with a wrong number of names";
  } catch (const error_debug& e) {
    EXPECT_STREQ(e.what(), "Incorrect names to variables.");
  }
}

TEST(Patterns, DebugPrinterOfIndexLists) {
  const std::vector<arma::Col<unsigned long long>> list = {{}, {4, 7}};
  std::ostringstream os;
  os << list;
  std::ostringstream element;
  // The library prints the expected element itself, so the test does not depend on its number
  // format. The empty vector shows only its size.
  element << list[1];
  EXPECT_EQ(os.str(), "  [0] = [matrix size: 0x1]\n  [1] = [matrix size: 2x1]\n\n" +
                          element.str() + "\n");
}

}  // namespace
}  // namespace velto
