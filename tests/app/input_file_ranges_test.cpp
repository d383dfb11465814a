// Name ranges inside script statements.
#include <gtest/gtest.h>

#include <string>

#include "app/ranges.hpp"
#include "core/error.hpp"

namespace velto {
namespace {

std::string expanded(std::string statement) {
  eval_expand(statement, ':');
  return statement;
}

std::string failure(std::string statement) {
  try {
    eval_expand(statement, ':');
  } catch (const error& e) {
    return e.what();
  }
  return "";
}

TEST(NameRanges, StatementsSpellOutTheirRanges) {
  const std::pair<const char*, const char*> rows[] = {
      {"x1:x5", "x1  x2  x3  x4  x5 "},
      {"y ~ x1:x3 w", "y ~ x1  x2  x3  w"},
      {"(x1:x3)", "(x1 x2 x3)"},
      {"{x1:x3}", "{x1 x2 x3}"},
      {"x1:+:x3", "x1+x2+x3"},
      {"y ~ b*x1:x3", "y ~ b*x1 b*x2 b*x3"},
      {"y ~ x1:x3*w", "y ~ x1*w x2*w x3*w"},
      {"item8:item10", "item8  item9  item10 "},
      {"x5:x1", "x5:x1 "},  // descending: as written
      {"y  ~   x", "y ~ x"},  // no range: blank runs become one blank
      {" z = x", " z = x"},
      {"y ~ (a + b1:b2)", "y ~ (a+b1) (a+b2)"},  // a group is one piece and one term
  };
  for (const auto& r : rows) EXPECT_EQ(expanded(r.first), r.second) << r.first;
}

TEST(NameRanges, UnbalancedParenthesesPointAtTheFault) {
  EXPECT_EQ(failure("y ~ x) + w"),
            "ERROR: There are mismatched parentheses in the following command:\n"
            "       \"y ~ x) + w\"\n"
            "             ^");
  // An unclosed parenthesis is reported one place after the statement.
  EXPECT_EQ(failure("y ~ (x"),
            "ERROR: There are mismatched parentheses in the following command:\n"
            "       \"y ~ (x\"\n"
            "              ^");
}

TEST(NameRanges, AColonWithoutPartnerIsRefused) {
  for (const char* piece : {":", "x1:", "y ~ x1:+"}) {
    const std::string last = std::string(piece).substr(std::string(piece).rfind(' ') + 1);
    EXPECT_EQ(failure(piece),
              "ERROR: Unable to expand syntax. There is a trailing\n       or leading colon for '" +
                  last + "'")
        << piece;
  }
  // The expander's own messages pass through.
  EXPECT_EQ(failure("a1:b:c:d"),
            "ERROR: Unable to expand syntax. There are too many ':' in  'a1:b:c:d'");
}

}  // namespace
}  // namespace velto
