#include "model/autosolver_info.hpp"
#include "model/constraint.hpp"
#include "model/waldtest.hpp"

#include "core/error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace velto {
namespace {

using model::constraint;
using model::parameter;
using pairs = std::vector<std::pair<unsigned, double>>;

constraint make(const parameter& lhs, int lhs_index, const parameter& rhs, int rhs_index) {
  constraint c;
  c.lhs = lhs;
  c.rhs = rhs;
  c.lhsIndex = lhs_index;
  c.rhsIndex = rhs_index;
  return c;
}

TEST(Constraint, ContrastRowsFromLabelsAndValues) {
  const model::contrast both = make(parameter::labelled("a"), 3, parameter::labelled("b"), 7).compare();
  EXPECT_EQ(both.coefficients, (pairs{{3, 1.0}, {7, -1.0}}));
  EXPECT_EQ(both.value, 0.0);
  EXPECT_FALSE(both.hasValue);

  const model::contrast left_value = make(parameter(2.5), -1, parameter::labelled("b"), 7).compare();
  EXPECT_EQ(left_value.coefficients, (pairs{{7, 1.0}}));
  EXPECT_EQ(left_value.value, 2.5);
  EXPECT_TRUE(left_value.hasValue);

  const model::contrast right_value = make(parameter::labelled("a"), 3, parameter(-1.0), -1).compare();
  EXPECT_EQ(right_value.coefficients, (pairs{{3, 1.0}}));
  EXPECT_EQ(right_value.value, -1.0);
  EXPECT_TRUE(right_value.hasValue);

  try {
    make(parameter(1.0), -1, parameter(2.0), -1).compare();
    ADD_FAILURE();
  } catch (const error_debug& e) {
    EXPECT_EQ(std::string(e.what()), "Both Values - No contrast");
  }
}

TEST(Constraint, StringShowsLowerCaseLabelsAndValues) {
  EXPECT_EQ(make(parameter::labelled("A1"), 0, parameter::labelled("b"), 1).string(), "a1 = b");
  EXPECT_EQ(make(parameter::labelled("a"), 0, parameter(2.0), -1).string(), "a = 2");
  EXPECT_EQ(make(parameter(0.5), -1, parameter(3e9), -1).string(), "0.500000 = 3000000000.000000");
}

TEST(Waldtest, ErrorQuotesTheTrimmedStatement) {
  EXPECT_EQ(std::string(model::waldtest::error("  a = b c\t").what()),
            "ERROR: The WALDTEST command \"a = b c\" is not correctly specified.\n"
            "       Each equation must be separated by semicolon and take one of the following forms:\n"
            "           outcome ~ predictor1 predictor2;\n"
            "           parameter1 = parameter2 parameter3;\n"
            "           parameter1 = value;");
}

TEST(AutosolverInfo, VarianceRecordHasNoPositions) {
  const model::autosolver_info v = model::autosolver_info::variance(4);
  EXPECT_EQ(v.modelIndex, 4u);
  EXPECT_TRUE(v.fixedPositions.empty());
  EXPECT_TRUE(v.computationPositions.empty());
  EXPECT_EQ(v.distribution, sem::variance_parameter);
}

}  // namespace
}  // namespace velto
