#include "core/digits.hpp"

#include <gtest/gtest.h>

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
