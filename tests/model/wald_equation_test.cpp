/*
 * Checks how equations such as "b1 = b2" become constraints and contrast rows over a list of full
 * models, and how a waldtest is printed. add_constraints takes the two sides apart, finds the
 * parameter row of each label and pairs each item on the left with each on the right. A label that
 * the test does not cover yet brings in the difference of its model with itself, which supplies
 * the row numbers but restricts nothing. Constraints and differences pile up in the waldtest, so
 * later equations build on earlier ones. The listing tests then compare the printed text exactly.
 */
#include "model/waldtest.hpp"

#include "model/fixtures.hpp"
#include "model/model_list_test_support.hpp"
#include "model/model_test_support.hpp"
#include "model/wald_test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velto {
namespace {

using model_test::listOf;
using model_test::thrown;
using wald_test::shown;

/// Rows (see the parameter vector): "x ~ z" 0-5; "y ~ x@b1 z@b2" 6-13 with
/// b1 at 8 and b2 at 9; "z ~ x@c1 fx@c2" 14-21 with c1 at 16 and c2 at 17;
/// then a phantom correlation labelled r and a PARAMETER statement p.
struct Labelled {
  // Must stay declared before full: members are initialised in this order, and full is read using
  // v.
  model_test::variables v = model_test::single_level();
  ModelList full = listOf(v, {"x ~ z", "y ~ x@b1 z@b2", "z ~ x@c1 fx@c2"});

  Labelled() {
    // The two extra models go behind the three that were read, so the rows 0 to 21 keep their
    // numbers.
    full.models.push_back(wald_test::stand_in(v, "y#cor#x", data::phantom, model::phantom));
    full.models.back().residualVariance = model::parameter::labelled("r");
    full.models.push_back(
        wald_test::stand_in(v, "p", data::parameter, model::parameter_statement));
  }
};

/// "text [left index,right index]" of each constraint.
std::vector<std::string> constraintsOf(const model::waldtest& test) {
  std::vector<std::string> out;
  for (const model::constraint& c : test.constraints) {
    // An index of -1 marks a side that is a number and so has no row.
    out.push_back(c.string() + " [" + std::to_string(c.lhsIndex) + "," +
                  std::to_string(c.rhsIndex) + "]");
  }
  return out;
}

// An equation with the constraints and the contrast rows it must give, both in order.
struct Equation {
  std::string text;
  std::vector<std::string> constraints;
  std::vector<std::string> rows;
};

// "b1 = b2" puts weight 1 on row 8 and -1 on row 9, with no value to test against. In "0.5 = b1"
// the number is on the left, yet the contrast is the same as for "b1 = 0.5". Two labels on both
// sides give 2 * 2 = 4 constraints, with the left side changing slowest. An empty right side
// leaves nothing to pair, so no constraint arises.
TEST(WaldEquation, SidesBecomeConstraintsAndContrastRows) {
  const Equation rows[] = {
      {"b1 = 0", {"b1 = 0 [8,-1]"}, {"8:1 = 0"}},
      {"0.5 = b1", {"0.500000 = b1 [-1,8]"}, {"8:1 = 0.5"}},
      {"b1 = b2", {"b1 = b2 [8,9]"}, {"8:1 9:-1 (no value)"}},
      {"B1 b2 = c1 C2",
       {"b1 = c1 [8,16]", "b1 = c2 [8,17]", "b2 = c1 [9,16]", "b2 = c2 [9,17]"},
       {"8:1 16:-1 (no value)", "8:1 17:-1 (no value)", "9:1 16:-1 (no value)",
        "9:1 17:-1 (no value)"}},
      {" b1\t=  1e-1 ", {"b1 = 0.100000 [8,-1]"}, {"8:1 = 0.1"}},
      {"b1 =", {}, {}},
  };
  for (const Equation& row : rows) {
    // add_constraints appends to the test it is called on, so each equation needs a new one.
    Labelled fixture;
    model::waldtest test;
    test.add_constraints(row.text, fixture.full);
    EXPECT_EQ(constraintsOf(test), row.constraints) << row.text;
    // The self-differences the labels pulled in restrict nothing.
    EXPECT_EQ(shown(test.contrasts()), row.rows) << row.text;
  }
}

TEST(WaldEquation, LabelPullsInTheSelfDifferenceOfItsModel) {
  Labelled fixture;
  model::waldtest test;
  test.add_constraints("c2 = 0", fixture.full);
  ASSERT_EQ(test.differences.size(), 1u);
  const model::difference& d = test.differences[0];
  EXPECT_EQ(d.full.command(), "z ~ Intercept x@c1 fx@c2");
  // The position counts from zero in the full list, where "z ~ x@c1 fx@c2" comes third.
  EXPECT_EQ(d.position, 2);
  const std::vector<std::string> vector = wald_test::parameter_vector(fixture.full);
  EXPECT_EQ(vector.at(static_cast<std::size_t>(test.constraints[0].lhsIndex)), "2:    Fixed : fx");
  EXPECT_EQ(vector.at(static_cast<std::size_t>(d.firstEstimate)), "2: Variance : Residual Var.");

  // A later equation finds the label in the difference it holds.
  test.add_constraints("c2 = 1", fixture.full);
  // Still one difference, while the new constraint is added behind the first one.
  EXPECT_EQ(test.differences.size(), 1u);
  EXPECT_EQ(constraintsOf(test), (std::vector<std::string>{"c2 = 0 [17,-1]", "c2 = 1 [17,-1]"}));
}

TEST(WaldEquation, MalformedOrUnknownSidesAreRefused) {
  // The message quotes the equation as typed but the label in lower case, which is why "b1 = ZZ"
  // is reported with 'zz'.
  const auto cannotFind = [](const std::string& equation, const std::string& label) {
    return "ERROR: The WALDTEST command \"" + equation +
           "\" is not correctly specified.\n"
           "       Cannot find a model with parameter name '" +
           label + "'";
  };
  // In "b1 0 = 2" the first pair, b1 = 2, would be fine; the message names the pair that fails, 0
  // = 2. An empty left side is refused although an empty right side is accepted, and even then a
  // label on the left must exist, as "ZZ =" shows. The label r is found, but on a phantom model,
  // which gives a different message from an unknown name.
  const std::pair<std::string, std::string> rows[] = {
      {"1 = 2",
       "ERROR: The WALDTEST command \"1 = 2\" is not correctly specified.\n"
       "       Cannot set two values equal. Problem Specification:\n"
       "           '1 = 2'"},
      {"b1 0 = 2",
       "ERROR: The WALDTEST command \"b1 0 = 2\" is not correctly specified.\n"
       "       Cannot set two values equal. Problem Specification:\n"
       "           '0 = 2'"},
      {"= b1", model::waldtest::error("= b1").what()},
      {"  = b1", model::waldtest::error("= b1").what()},
      {"b1 = b2 = 0", model::waldtest::error("b1 = b2 = 0").what()},
      {"b1 b2", model::waldtest::error("b1 b2").what()},
      {"zz = 0", cannotFind("zz = 0", "zz")},
      {"b1 = ZZ", cannotFind("b1 = ZZ", "zz")},
      {"ZZ =", cannotFind("ZZ =", "zz")},
      // a PARAMETER statement's name is no coefficient label
      {"p = 0", cannotFind("p = 0", "p")},
      {"r = 0", "ERROR: WALDTEST cannot be used for phantom variables."},
  };
  for (const auto& row : rows) {
    Labelled fixture;
    model::waldtest test;
    EXPECT_EQ(thrown([&] { test.add_constraints(row.first, fixture.full); }), row.second)
        << row.first;
  }
}

// The label belongs to the second block, so its index must include all rows of the first; without
// that offset it would name a row of the wrong block.
TEST(WaldEquation, LabelOnTheSecondBlockIndexesThatBlocksRows) {
  auto v = model_test::single_level();
  ModelList full;
  full.models.push_back(wald_test::block_of(v, {"y", "z"}, {{"y#cor#z", ""}}));
  full.models.push_back(wald_test::block_of(v, {"x", "b01"}, {{"x#cor#b01", "r"}}));
  const std::vector<std::string> vector = wald_test::parameter_vector(full);

  model::waldtest test;
  test.add_constraints("r = 0", full);
  test.add_constraints("R = 0.5", full);  // found again after the spans are recomputed
  ASSERT_EQ(test.constraints.size(), 2u);
  for (const model::constraint& c : test.constraints) {
    EXPECT_EQ(vector.at(static_cast<std::size_t>(c.lhsIndex)), "1: Cor(x,b01)");
  }
}

// The label b occurs in the models at positions 1 and 2, so both self-differences are pulled in,
// but the equation still gives a single constraint. Its left index comes from the later model, its
// right index from the earlier one.
TEST(WaldEquation, LabelSharedByTwoModelsLeavesBothSpansSet) {
  auto v = model_test::single_level();
  const ModelList full = listOf(v, {"x ~ z", "y ~ x@b z@c", "z ~ x@b"});
  const std::vector<std::string> vector = wald_test::parameter_vector(full);
  model::waldtest test;
  test.add_constraints("b = c", full);
  ASSERT_EQ(test.differences.size(), 2u);
  ASSERT_EQ(test.constraints.size(), 1u);
  EXPECT_EQ(vector.at(static_cast<std::size_t>(test.constraints[0].lhsIndex)), "2:    Fixed : x");
  // c is found in the first self-difference, which must already know its rows.
  EXPECT_EQ(vector.at(static_cast<std::size_t>(test.constraints[0].rhsIndex)), "1:    Fixed : z");
}

TEST(WaldListing, NumbersCloseInColumnNine) {
  Labelled fixture;
  model::waldtest test;
  // Ten values on the right give ten constraints, enough to reach a two-digit number. "[1]"
  // follows six blanks and "[10]" five, so both brackets close in column nine.
  test.add_constraints("b1 = 0 1 2 3 4 5 6 7 8 9.5", fixture.full);
  EXPECT_EQ(wald_test::printed([&](std::FILE* out) { test.print_constraints(out); }),
            "      [1]  b1 = 0\n"
            "      [2]  b1 = 1\n"
            "      [3]  b1 = 2\n"
            "      [4]  b1 = 3\n"
            "      [5]  b1 = 4\n"
            "      [6]  b1 = 5\n"
            "      [7]  b1 = 6\n"
            "      [8]  b1 = 7\n"
            "      [9]  b1 = 8\n"
            "     [10]  b1 = 9.500000\n"
            "\n");
}

TEST(WaldListing, LongStatementsContinueAfterSeventeenBlanks) {
  auto v = model_test::single_level();
  const std::string labelled =
      "y ~ x@alphalabelnumberone z@betalabelnumbertwo fx@gammalabelnumberthree b01";
  const ModelList full = listOf(v, {labelled, "z ~ x"});
  // The first pair is the same on both sides and tests nothing, but it still appears in both
  // listings, which keeps their numbers in step.
  const model::waldtest test = full - listOf(v, {labelled, "z ~ 1"});
  // The line breaks before a whole term, and the blank after the last term stays at the end of the
  // first line, so the expected text must contain it.
  EXPECT_EQ(wald_test::printed([&](std::FILE* out) { test.print_full(out); }),
            "      [1]  y ~ Intercept x@alphalabelnumberone z@betalabelnumbertwo "
            "fx@gammalabelnumberthree \n"
            "                 b01\n"
            "      [2]  z ~ Intercept x\n"
            "\n");
  EXPECT_EQ(wald_test::printed([&](std::FILE* out) { test.print_restricted(out); }),
            "      [1]  y ~ Intercept x@alphalabelnumberone z@betalabelnumbertwo "
            "fx@gammalabelnumberthree \n"
            "                 b01\n"
            "      [2]  z ~ Intercept\n"
            "\n");
}

TEST(WaldListing, TestWithoutDifferencesPrintsOnlyTheEmptyLine) {
  // A default test has no differences and no constraints, and each printer still writes its
  // closing empty line.
  const model::waldtest test;
  EXPECT_EQ(wald_test::printed([&](std::FILE* out) { test.print_full(out); }), "\n");
  EXPECT_EQ(wald_test::printed([&](std::FILE* out) { test.print_restricted(out); }), "\n");
  EXPECT_EQ(wald_test::printed([&](std::FILE* out) { test.print_constraints(out); }), "\n");
}

}  // namespace
}  // namespace velto
