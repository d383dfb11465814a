#include "core/digits.hpp"

#include "core/error.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velto {
namespace {

TEST(Digits, ParseUintReadsTheLastRun) {
  const std::pair<std::string, int> cases[] = {
      {"x12y", 12}, {"x-5", 5}, {"abc", -1}, {"a12b34", 34}, {"", -1}, {"x007", 7}, {"0", 0}};
  for (const auto& c : cases) EXPECT_EQ(c.second, parseUint(c.first)) << c.first;
}

TEST(Digits, ParseUintsListsRunsLastFirst) {
  EXPECT_EQ((std::vector<unsigned>{34, 12}), parseUints("a12b34"));
  EXPECT_EQ((std::vector<unsigned>{7}), parseUints("x007"));
  EXPECT_EQ((std::vector<unsigned>{3, 2, 1}), parseUints("1a2b3c"));
  EXPECT_TRUE(parseUints("abc").empty());
}

// Runs wider than the result type are refused with a user error, never
// wrapped into a number that is not in the text; the run as text has any width.
TEST(Digits, WideRunsAreRefusedOrKeptWhole) {
  struct Case {
    std::string text;
    std::optional<int> last;                      // parseUint; empty: refused
    std::optional<std::vector<unsigned>> runs;    // parseUints; empty: refused
    std::string last_run;                         // lastDigitRun
  };
  using runs = std::vector<unsigned>;
  const std::optional<int> refused;
  const std::optional<runs> refused_runs;
  const Case cases[] = {
      {"x2147483647", 2147483647, runs{2147483647u}, "2147483647"},
      {"x2147483648", refused, runs{2147483648u}, "2147483648"},
      {"x3000000000", refused, runs{3000000000u}, "3000000000"},
      {"x4294967295", refused, runs{4294967295u}, "4294967295"},
      {"x4294967296", refused, refused_runs, "4294967296"},
      {"abcdefghij4294967297", refused, refused_runs, "4294967297"},
      {"a4294967296b1", 1, refused_runs, "1"},
      {"x00000000004294967295", refused, runs{4294967295u}, "4294967295"},
      {"x0000000000000000000007", 7, runs{7}, "7"},
      {"v123456789012345678901234567890w", refused, refused_runs,
       "123456789012345678901234567890"},
      {"x000", 0, runs{0}, "0"},
      {"abc", -1, runs{}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.last) {
      EXPECT_EQ(*c.last, parseUint(c.text));
    } else {
      EXPECT_THROW(parseUint(c.text), error);
    }
    if (c.runs) {
      EXPECT_EQ(*c.runs, parseUints(c.text));
    } else {
      EXPECT_THROW(parseUints(c.text), error);
    }
    EXPECT_EQ(c.last_run, lastDigitRun(c.text));
  }
}

TEST(Digits, RefusalNamesTheRunAndTheText) {
  try {
    parseUints("item4294967296_2");
    ADD_FAILURE() << "accepted";
  } catch (const error& e) {
    EXPECT_STREQ("ERROR: The number 4294967296 in 'item4294967296_2' is larger than 4294967295. "
                 "Use a smaller number in the name.",
                 e.what());
  }
}

TEST(Digits, RfindVecLocatesARunFromTheEnd) {
  const auto npos = std::string::npos;
  // a1_1: run 0 is the last "1", run 1 the first.
  EXPECT_EQ(3u, rfind_vec("a1_1", {1, 1}, 0));
  EXPECT_EQ(1u, rfind_vec("a1_1", {1, 1}, 1));
  // x01: the decimal form "1" stands after the leading zero.
  EXPECT_EQ(2u, rfind_vec("x01", {1}, 0));
  EXPECT_EQ(npos, rfind_vec("x2", {3}, 0));
  // Nothing precedes a match at position 0.
  EXPECT_EQ(npos, rfind_vec("1a", {1, 1}, 1));
  // Asking for more runs than listed finds nothing.
  EXPECT_EQ(npos, rfind_vec("a1", {1}, 1));
}

TEST(Digits, NumberOfDigits) {
  const std::pair<int, unsigned> cases[] = {{0, 1}, {9, 1}, {10, 2}, {99, 2}, {100, 3},
                                            {2147483647, 10}, {-1, 0}, {-100, 0}};
  for (const auto& c : cases) EXPECT_EQ(c.second, numberOfDigits(c.first)) << c.first;
}

}  // namespace
}  // namespace velto
