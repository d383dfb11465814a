/*
 * Checks the exact text of each exception and which handlers catch it. The texts are compared
 * through std::exception, while the parts that what() joins or leaves out are read from the fields
 * of the concrete type. The family test relies on the inheritance between the types, since callers
 * may catch a whole group by its base.
 */
#include "evaluate/error.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace velto {
namespace evaluate {
namespace {

// The two-part errors put the message first and the statement after a line break. The debug errors
// have no "ERROR: " prefix.
TEST(EvaluateError, Texts) {
  struct Case {
    std::function<void()> raise;
    std::string expected;
  } cases[] = {
      {[] { throw error_undefined_var("x1", "x1 + 2"); },
       "ERROR: The variable 'x1' is not defined but used.\nx1 + 2"},
      {[] { throw error_non_numeric("2 + a"); }, "ERROR: Non-numeric value was supplied.\n2 + a"},
      {[] { throw error_parse("ERROR: Could not parse statement.", "x +"); },
       "ERROR: Could not parse statement.\nx +"},
      {[] { throw error_debug_var("#VAR(3)"); }, "Variable not set."},
      {[] { throw error_debug_rng(); }, "RNG not set."},
      {[] { throw error_debug_parse(); }, "Evaluator failed to properly parse computation."},
      {[] { throw error_debug("Cannot get a value."); }, "Cannot get a value."},
      {[] { throw error_comma(); }, "ERROR: Function has too many inputs."},
      {[] { throw error_ifelse(); },
       "ERROR: The \"ifelse\" function requires logical statement as first input."},
      {[] { throw error_missing(); },
       "ERROR: The \"missing\" function requires logical statement as first input."},
      {[] { throw error_switch(); },
       "ERROR: Function \"switch\" requires the following form:\n"
       "       switch(logical 1, value 1, logical 2, value 2, ..., default value)"},
      {[] { throw error("ERROR: Cannot exponentiate variables with '^'"); },
       "ERROR: Cannot exponentiate variables with '^'"},
  };
  // An exception that is not derived from std::exception would leave the loop and fail the test.
  for (const auto& c : cases) {
    try {
      c.raise();
      ADD_FAILURE() << "nothing thrown for " << c.expected;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.expected);
    }
  }
}

TEST(EvaluateError, ParseErrorKeepsItsParts) {
  const error_undefined_var e("x1", "x1 + 2");
  EXPECT_EQ(e.message, "ERROR: The variable 'x1' is not defined but used.");
  EXPECT_EQ(e.statement, "x1 + 2");
  // The name is kept in a field only; what() for this type is just "Variable not set."
  const error_debug_var d("#VAR(7)");
  EXPECT_EQ(d.name, "#VAR(7)");
}

// True only if raise throws something that Handler matches. Another exception is swallowed and
// gives false, as does a call that throws nothing, so a false result alone does not show that
// anything was thrown.
template <class Handler>
bool caught_as(const std::function<void()>& raise) {
  try {
    raise();
  } catch (const Handler&) {
    return true;
  } catch (...) {
  }
  return false;
}

TEST(EvaluateError, FamilyCatchesItsMembers) {
  EXPECT_TRUE(caught_as<error_debug>([] { throw error_debug_rng(); }));
  EXPECT_TRUE(caught_as<error_debug>([] { throw error_debug_var("v"); }));
  EXPECT_TRUE(caught_as<error_debug>([] { throw error_debug_parse(); }));
  EXPECT_TRUE(caught_as<error_parse>([] { throw error_non_numeric("s"); }));
  EXPECT_TRUE(caught_as<error_parse>([] { throw error_undefined_var("n", "s"); }));
  // Errors about the inputs of a function are neither parse errors nor debug errors; code that has
  // to catch them too needs the common base, error.
  EXPECT_FALSE(caught_as<error_parse>([] { throw error_comma(); }));
  EXPECT_FALSE(caught_as<error_debug>([] { throw error_switch(); }));
  EXPECT_TRUE(caught_as<error>([] { throw error_missing(); }));
  EXPECT_TRUE(caught_as<error>([] { throw error_debug_parse(); }));
}

}  // namespace
}  // namespace evaluate
}  // namespace velto
