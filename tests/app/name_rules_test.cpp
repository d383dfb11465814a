// Variable names that the script and the data may not use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/name_rules.hpp"
#include "core/error.hpp"

namespace velto {
namespace {

using names = std::vector<std::string>;

// Checks which variable names are refused, with what message, and which rule wins when several
// apply. The helper turns the outcome of checkVariableNames into a string: the message of the
// error thrown, or an empty string when the list passes. The tests compare that string whole, so a
// change of wording, punctuation or rule order shows up as a failure.
std::string refusal(const names& list) {
  try {
    checkVariableNames(list);
  } catch (const error& e) {
    return e.what();
  }
  return "";
}

TEST(NameRules, EachRuleRefusesWithItsMessage) {
  struct row {
    names list;
    std::string message;
  };
  // Both signs take three bytes in UTF-8, so the rule has to match byte strings rather than single
  // characters, and the message must repeat the whole sequence.
  const std::string en_dash = "\xE2\x80\x93", minus = "\xE2\x88\x92";
  const row rows[] = {
      {{"a&b"}, "ERROR: Variables cannot contain the character '&'.\n       See variable 'a&b'"},
      {{"x[1]"}, "ERROR: Variables cannot contain the character '['.\n       See variable 'x[1]'"},
      {{"a-b"}, "ERROR: Variables cannot contain the character '-'.\n       See variable 'a-b'"},
      {{"a" + en_dash + "b"}, "ERROR: Variables cannot contain the character '" + en_dash +
                                   "'.\n       See variable 'a" + en_dash + "b'"},
      {{"a" + minus + "b"}, "ERROR: Variables cannot contain the character '" + minus +
                                 "'.\n       See variable 'a" + minus + "b'"},
      // The earlier string of the table is named when a name holds several.
      {{"a$(b"}, "ERROR: Variables cannot contain the character '('.\n       See variable 'a$(b'"},
      {{"1"}, "ERROR: Cannot have variable name '1'. This is reserved for intercept."},
      {{"iNTERCEPT"}, "ERROR: Cannot have variable name 'iNTERCEPT'. This is reserved for intercept."},
      {{"0"}, "ERROR: Cannot have variable name '0'. This is reserved for specifying no intercept."},
      {{"y.mean"}, "ERROR: Variable name 'y.mean' cannot end with '.mean'"},
      {{"Y.mean"}, "ERROR: Variable name 'Y.mean' cannot end with '.mean'"},
      {{"u.latent"}, "ERROR: Variable name 'u.latent' cannot end with '.latent'"},
      {{"r.missing"}, "ERROR: Variable name 'r.missing' cannot end with '.missing'"},
      {{"log"}, "ERROR: Cannot have variable name 'log' This is a velto syntax function."},
      {{"exp"}, "ERROR: Cannot have variable name 'exp' This is a velto syntax function."},
      {{"_pi"}, "ERROR: Cannot have variable name '_pi' This is a velto syntax defined constant."},
      // Each name passes every rule before the next name is looked at.
      {{"ok", "1", "a&b"}, "ERROR: Cannot have variable name '1'. This is reserved for intercept."},
      // Rules of single names come before duplicates.
      {{"x", "X", "log"}, "ERROR: Cannot have variable name 'log' This is a velto syntax function."},
  };
  for (const row& r : rows) EXPECT_EQ(refusal(r.list), r.message) << r.list.front();
}

// A change of case is enough to pass here, unlike 'iNTERCEPT' above, which is refused in mixed
// case. An ending has to match up to the last character, so 'x.means' passes, and '10' passes
// because a reserved number must be the whole name.
TEST(NameRules, EndingsFunctionsAndConstantsCompareExactly) {
  EXPECT_EQ(refusal({"y.MEAN", "EXP", "Log", "_PI", "means", "x.means", "intercepts", "10"}), "");
  EXPECT_EQ(refusal({}), "");
}

// Duplicates are compared without regard to case, but the message quotes the earlier spelling.
TEST(NameRules, TheEarliestRepeatedNameIsReportedAsWritten) {
  EXPECT_EQ(refusal({"x", "y", "X"}), "ERROR: Variable name 'x' is used more than once.");
  // b repeats first, but a is the earlier name with a later twin.
  EXPECT_EQ(refusal({"a", "b", "B", "A"}), "ERROR: Variable name 'a' is used more than once.");
  // Three spellings of one name still give a single message, quoting the first.
  EXPECT_EQ(refusal({"Ab", "ab", "aB"}), "ERROR: Variable name 'Ab' is used more than once.");
}

}  // namespace
}  // namespace velto
