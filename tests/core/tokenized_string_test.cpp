/*
 * Checks how a name is cut into digit runs and other runs, and when two names count as the same.
 * Names are compared token by token, text ignoring case and numbers ignoring leading zeros, so x01
 * equals X1.
 */
#include "core/tokenized_string.hpp"

#include <gtest/gtest.h>

#include "core/error.hpp"

namespace velto {
namespace {

TEST(TokenizedString, CutsDigitAndOtherRuns) {
  const tokenized_string t("Item012b");
  ASSERT_EQ(3u, t.tokens.size());
  EXPECT_FALSE(t.tokens[0].is_number);
  EXPECT_EQ("Item", t.tokens[0].text);
  EXPECT_TRUE(t.tokens[1].is_number);
  EXPECT_EQ("12", t.tokens[1].text);
  EXPECT_EQ("b", t.tokens[2].text);
  // The full text keeps its spelling even though the token for 012 holds 12.
  EXPECT_EQ("Item012b", t.text);
  EXPECT_TRUE(tokenized_string("").tokens.empty());
}

TEST(TokenizedString, SameNameTable) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // x10 and x1 differ because digit runs are compared whole; x1a has one token more than x1.
  const Case cases[] = {
      {"x01", "X1", true},   {"x1", "x0001", true}, {"Item012b", "ITEM12B", true},
      {"x1", "x1a", false},  {"x10", "x1", false},  {"x", "y", false},
      {"a b", "A B", true},  {"1", "01", true},     {"", "", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.same, tokenized_string(c.a) == tokenized_string(c.b)) << c.a << " vs " << c.b;
}

TEST(TokenizedString, TextTokensCompareTrimmedIgnoringCase) {
  using token = tokenized_string::token;
  EXPECT_TRUE(token(false, " ab\t") == token(false, "AB"));
  EXPECT_FALSE(token(false, "ab") == token(false, "abc"));
  EXPECT_TRUE(token(true, "7") == token(true, "007"));
  EXPECT_FALSE(token(true, "7") == token(false, "7x"));
}

TEST(TokenizedString, OversizedDigitRunThrowsTheIntegerError) {
  try {
    // 4294967296 is 2^32, one more than a 32-bit unsigned integer can hold. The message names the
    // digit run without the x.
    tokenized_string t("x4294967296");
    FAIL() << "accepted";
  } catch (const error& e) {
    EXPECT_EQ(std::string("Not a positive integer = 4294967296"), e.what());
  }
}

}  // namespace
}  // namespace velto
