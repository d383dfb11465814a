/*
 * Checks `expand`, which replaces ranges such as x1:x3 by the names they stand for, in a vector of
 * words or in a single text. It works in place, so the tests build an input, pass ':' as the range
 * sign and compare the changed object. Refused ranges are compared by the whole message of the
 * `error` thrown. Further tests fix the largest range and what a failure leaves behind.
 */
#include "core/name_range.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.hpp"

namespace velto {
namespace {

using words = std::vector<std::string>;

// Takes the words by value, so the const table entries are expanded as copies.
words expanded(words w) {
  expand(w, ':');
  return w;
}

TEST(NameRange, Expansions) {
  // Text between two colons joins the names into one word, and an ending such as @b1 then follows
  // parentheses instead of going to each name. The descending range x5:x1 stays as it is.
  const std::pair<words, words> cases[] = {
      {{"x1:x5"}, {"x1", "x2", "x3", "x4", "x5"}},
      {{"x1:x5@b1"}, {"x1@b1", "x2@b1", "x3@b1", "x4@b1", "x5@b1"}},
      {{"x1:+:x5"}, {"x1+x2+x3+x4+x5"}},
      {{"x1:+:x5@b1"}, {"(x1+x2+x3+x4+x5)@b1"}},
      {{"x1:*(-1)+:x5"}, {"x1*(-1)+x2*(-1)+x3*(-1)+x4*(-1)+x5"}},
      {{"x1::x3"}, {"x1", "x2", "x3"}},
      {{"x9:x11"}, {"x9", "x10", "x11"}},
      {{"x01:x03"}, {"x01", "x02", "x03"}},
      {{"y1_1:y1_4"}, {"y1_1", "y1_2", "y1_3", "y1_4"}},
      {{"y1_a:y3_a"}, {"y1_a", "y2_a", "y3_a"}},
      {{"a1_1:a3_1"}, {"a1_1", "a2_1", "a3_1"}},
      {{"x5:x1"}, {"x5:x1"}},
      {{"a", "x1:x3", "b"}, {"a", "x1", "x2", "x3", "b"}},
      {{"x1:x2", "y3:y4$1"}, {"x1", "x2", "y3$1", "y4$1"}},
      {{"x1:x2[c]", "w1:-:w2%2"}, {"x1[c]", "x2[c]", "(w1-w2)%2"}},
      {{"plain", "1"}, {"plain", "1"}},
      {{"x4294967294:x4294967295"}, {"x4294967294", "x4294967295"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.second, expanded(c.first)) << c.first.front();
}

TEST(NameRange, MalformedRangesThrow) {
  const std::string mismatch = "ERROR: Unable to expand syntax. The prefix/suffix for \n       '";
  // The zero of x01 counts as prefix: x01:x03 expands, but x01:x10 pairs the prefixes x0 and x and
  // is refused. From 0 to 4294967295 there are 4294967296 names, one more than 32 bits can count.
  const std::pair<std::string, std::string> cases[] = {
      {"x1:x1", mismatch + "x1' and 'x1' do not match."},
      {"a:b", mismatch + "a' and 'b' do not match."},
      {"x1:y", mismatch + "x1' and 'y' do not match."},
      {"x1@a:b", mismatch + "x1' and 'x1' do not match."},
      {"x1:x", mismatch + "x1' and 'x' do not match."},
      {"x1:",
       "ERROR: Unable to expand syntax. There is a trailing or leading colon for 'x1:'"},
      {":x5@b",
       "ERROR: Unable to expand syntax. There is a trailing or leading colon for ':x5'"},
      {"x1:a:b:x3", "ERROR: Unable to expand syntax. There are too many ':' in  'x1:a:b:x3'"},
      {"x01:x10",
       "ERROR: Unable to expand syntax. The prefixes for \n       'x01' and 'x10' do not match."},
      {"a1:b3",
       "ERROR: Unable to expand syntax. The prefixes for \n       'a1' and 'b3' do not match."},
      {"x1a:x3b",
       "ERROR: Unable to expand syntax. The suffixes for \n       'x1a' and 'x3b' do not match."},
      // a range must not ask for millions of words
      {"x1:x1000001",
       "ERROR: Unable to expand syntax. The range 'x1:x1000001' stands for 1000001 names, "
       "more than 1000000. Write a shorter range."},
      {"x1:x4000000000@b",
       "ERROR: Unable to expand syntax. The range 'x1:x4000000000' stands for 4000000000 names, "
       "more than 1000000. Write a shorter range."},
      {"x0:+:x4294967295",
       "ERROR: Unable to expand syntax. The range 'x0:+:x4294967295' stands for 4294967296 "
       "names, more than 1000000. Write a shorter range."},
      // a number wider than 32 bits is refused, not wrapped
      {"x4294967296:x4294967297",
       "ERROR: The number 4294967296 in 'x4294967296' is larger than 4294967295. "
       "Use a smaller number in the name."},
  };
  for (const auto& c : cases) {
    words w = {"ok", c.first};
    try {
      expand(w, ':');
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "accepted " << c.first;
    } catch (const error& e) {
      EXPECT_EQ(c.second, e.what()) << c.first;
    }
  }
}

TEST(NameRange, ARangeMayStandForAMillionNames) {
  const words w = expanded({"a", "x1:x1000000", "b"});
  // 1 + 1000000 + 1 words; a wrong size ends the test before w[1000000] is read.
  ASSERT_EQ(1000002u, w.size());
  EXPECT_EQ("x1", w[1]);
  EXPECT_EQ("x1000000", w[1000000]);
  EXPECT_EQ("b", w.back());
}

TEST(NameRange, ErrorLeavesEarlierExpansionsInPlace) {
  words w = {"x1:x2", "bad:"};
  // The first range is already replaced when the second word throws, so the caller keeps a partly
  // expanded vector.
  EXPECT_THROW(expand(w, ':'), error);
  EXPECT_EQ((words{"x1", "x2", "bad:"}), w);
}

TEST(NameRange, TextFormSplitsAtSpacesAndJoinsWithOne) {
  // The two spaces after a come back as one, and a leading space is kept.
  const std::pair<std::string, std::string> cases[] = {
      {"a  x1:x3 b", "a x1 x2 x3 b"},
      {" x1:x2", " x1 x2"},
      {"y x1:+:x3", "y x1+x2+x3"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string s = c.first;
    expand(s, ':');
    EXPECT_EQ(c.second, s) << c.first;
  }
}

}  // namespace
}  // namespace velto
