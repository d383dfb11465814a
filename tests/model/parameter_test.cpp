/*
 * Checks the coefficient attached to a model term, which is empty, labelled or fixed to a number,
 * and may carry a starting value. The tests cover its text forms, its equality and order, and the
 * subtraction that compares a full with a restricted model. Several of these operations treat
 * their two operands differently, so the order of operands in the checks matters.
 */
#include "model/parameter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace velto {
namespace {

using model::parameter;

// Takes the parameter by value, so a temporary can be given a start inside an expression and the
// caller's object is untouched.
parameter with_start(parameter p, double start) {
  p.setStart(start);
  return p;
}

// The table holds both ends of the 32-bit range: 2147483647 prints as an integer, while
// 2147483648, one more, prints with six decimals.
TEST(Parameter, FixedValuesShowAsIntegersWhenTheyAreWithin32Bits) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {2.0, "2"},          {-3.0, "-3"},          {0.0, "0"},
      {0.5, "0.500000"},   {2147483647.0, "2147483647"}, {-2147483648.0, "-2147483648"},
      // Beyond 32 bits the value is never converted to an integer.
      {3e9, "3000000000.000000"}, {-3e9, "-3000000000.000000"}, {2147483648.0, "2147483648.000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parameter(c.value).valueStr(), c.text) << c.value;
    EXPECT_EQ(parameter(c.value).name(), std::string("@") + c.text) << c.value;
  }
}

TEST(Parameter, EstimatedParametersHaveNoValue) {
  // A label alone does not supply a value, so the labelled parameter throws just as the empty one
  // does.
  for (const parameter& p : {parameter(), parameter::labelled("b")}) {
    try {
      p.value();
      ADD_FAILURE();
    } catch (const error& e) {
      EXPECT_EQ(std::string(e.what()), "Value was never fixed.");
    }
    EXPECT_THROW(p.valueStr(), error);
  }
  EXPECT_EQ(parameter(1.5).value(), 1.5);
}

TEST(Parameter, NameShowsWhatFollowsATerm) {
  EXPECT_EQ(parameter().name(), "");
  // name() writes the label in lower case; the printer tested below keeps Beta as it was given.
  EXPECT_EQ(parameter::labelled("Beta").name(), "@beta");
  EXPECT_EQ(with_start(parameter(), 1.0).name(), "");  // estimated, no label
  EXPECT_EQ(parameter(-3.0).name(), "@-3");
}

TEST(Parameter, PrinterWritesStateWithoutFinalLineBreak) {
  auto printed = [](const parameter& p) {
    std::ostringstream out;
    out << p;
    return out.str();
  };
  EXPECT_EQ(printed(parameter()), "  [0] Empty");
  EXPECT_EQ(printed(parameter::labelled("Beta")), "  [0] Estimated = \"Beta\"");
  EXPECT_EQ(printed(with_start(parameter::labelled("b"), 0.5)),
            "  [0] Estimated = \"b\"\n  [1] Starts    = 0.5");
  // A start alone ends the empty state: the parameter prints as estimated with no label.
  EXPECT_EQ(printed(with_start(parameter(), 2.0)), "  [0] Estimated =\n  [1] Starts    = 2");
  EXPECT_EQ(printed(parameter(0.25)), "  [0] Fixed = 0.25");
  // A fixed parameter prints its value only, even when a start of 1 has been set on it.
  EXPECT_EQ(printed(with_start(parameter(3.0), 1.0)), "  [0] Fixed = 3");
}

TEST(Parameter, EqualityByFixedValueOrByTheLeftLabel) {
  EXPECT_TRUE(parameter(1.0) == parameter(1.0));
  EXPECT_FALSE(parameter(1.0) == parameter(2.0));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN differs from itself, so two parameters fixed to NaN are unequal as well.
  EXPECT_FALSE(parameter(nan) == parameter(nan));
  EXPECT_TRUE(parameter::labelled("B") == parameter::labelled("b"));
  EXPECT_FALSE(parameter::labelled("b") == parameter::labelled("c"));
  // Only the left operand's label flag counts.
  parameter unflagged;
  // Writing rawLabel directly leaves isLabelled unset, which makes the comparison depend on which
  // operand stands on the left.
  unflagged.rawLabel = "b";
  EXPECT_TRUE(parameter::labelled("b") == unflagged);
  EXPECT_FALSE(unflagged == parameter::labelled("b"));
  // Two empty parameters have neither a fixed value nor a label to match, so == cannot be used to
  // test for emptiness.
  EXPECT_FALSE(parameter() == parameter());
}

TEST(Parameter, LabelsSortNaturally) {
  EXPECT_TRUE(parameter::labelled("b2") < parameter::labelled("b10"));
  EXPECT_TRUE(parameter::labelled("b") < parameter::labelled("b1"));
  // Labels that differ in letter case alone sort neither way, in line with their equality above.
  EXPECT_FALSE(parameter::labelled("B1") < parameter::labelled("b1"));
  EXPECT_FALSE(parameter::labelled("b1") < parameter::labelled("B1"));
}

// Subtraction tells what the restriction adds or keeps: equal fixed values cancel to an empty
// parameter, a shared label survives, and a free parameter minus one fixed to 4 gives fixed 4. A
// restricted side that contradicts the full one throws.
TEST(Parameter, FullMinusRestricted) {
  enum Outcome { none, label, fixed, err_fixed, err_constraint, err_constraint_fixed };
  struct Case {
    parameter full;
    parameter restricted;
    Outcome outcome;
  };
  const Case cases[] = {
      {parameter(1.0), parameter(1.0), none},
      {parameter(1.0), parameter(2.0), err_fixed},
      {parameter::labelled("b"), parameter::labelled("B"), label},
      {parameter::labelled("b"), parameter::labelled("c"), err_constraint},
      {parameter::labelled("b"), parameter(0.0), err_constraint_fixed},
      {parameter(), parameter::labelled("b"), err_constraint},
      {parameter(), parameter(), none},
      {parameter(), parameter(4.0), fixed},
  };
  for (const Case& c : cases) {
    // The row number comes from the distance between c and the start of the array, which works
    // only while c is a reference into it.
    SCOPED_TRACE(static_cast<int>(&c - cases));
    try {
      const parameter d = c.full - c.restricted;
      switch (c.outcome) {
        case none:
          EXPECT_TRUE(d.isEmpty && d.isEstimated && !d.isLabelled);
          break;
        case label:
          EXPECT_TRUE(d.isEstimated && d.isLabelled && !d.isEmpty);
          // The pair is b and B; the result carries the spelling of the full side.
          EXPECT_EQ(d.rawLabel, "b");
          break;
        case fixed:
          EXPECT_FALSE(d.isEstimated);
          EXPECT_EQ(d.fixedValue, 4.0);
          break;
        default:
          ADD_FAILURE() << "no exception";
      }
    } catch (const parameter::error_fixed&) {
      // Each handler compares its own error kind with the expected outcome, so a row that throws
      // the wrong kind, or throws when it should not, fails here.
      EXPECT_EQ(c.outcome, err_fixed);
    } catch (const parameter::error_constraint_fixed&) {
      EXPECT_EQ(c.outcome, err_constraint_fixed);
    } catch (const parameter::error_constraint&) {
      EXPECT_EQ(c.outcome, err_constraint);
    }
  }
}

}  // namespace
}  // namespace velto
