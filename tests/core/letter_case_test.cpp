/*
 * Checks that case mapping changes ASCII letters only, by copy and in place, and that list lookup
 * ignores case but matches whole strings.
 */
#include "core/letter_case.hpp"

#include <gtest/gtest.h>

namespace velto {
namespace {

TEST(LetterCase, MapsAsciiLettersOnly) {
  // The byte 0xC4 lies outside ASCII and must come back unchanged.
  EXPECT_EQ("abc_1\xC4", to_lower("AbC_1\xC4"));
  EXPECT_EQ("ABC_1\xE4", to_upper("aBc_1\xE4"));
  std::string s = "MiXeD";
  to_lower_nocopy(s);
  EXPECT_EQ("mixed", s);
  to_upper_nocopy(s);
  EXPECT_EQ("MIXED", s);
}

TEST(LetterCase, InIgnoresCase) {
  const std::vector<std::string> list = {"Alpha", "beta"};
  EXPECT_TRUE(in(list, "ALPHA"));
  EXPECT_TRUE(in(list, "Beta"));
  EXPECT_FALSE(in(list, "alph"));
  EXPECT_FALSE(in(list, "beta "));
  EXPECT_FALSE(in({}, ""));
}

}  // namespace
}  // namespace velto
