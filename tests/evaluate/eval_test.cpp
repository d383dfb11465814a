/*
 * Evaluates expression trees in two ways: eval(d) gives one value per row of a data matrix, eval()
 * a single number from parameters alone. Statements are parsed against a table of names, then
 * variables are bound with register_var and, for draws, a generator with register_rng, before the
 * tree is evaluated. Results are compared with hand-computed values, with the same arithmetic in
 * Armadillo, or with draws repeated from a copy of the generator in the order the tree uses.
 * Missing values are NaN, so column comparisons go through a helper that lets NaN match NaN.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/random.hpp"
#include "evaluate/column_functions.hpp"
#include "evaluate/defines.hpp"
#include "evaluate/error.hpp"
#include "evaluate/node.hpp"
#include "evaluate/parser.hpp"
#include "evaluate/random_draws.hpp"
#include "evaluate/test_trees.hpp"
#include "evaluate/value.hpp"

namespace velto {
namespace evaluate {
namespace {

const double NA = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

// Columns: x, y, id, t; p is variable 0.
struct Evaluate : ::testing::Test {
  // Filled in the constructor, before any statement is parsed, because parsing looks the names up
  // here.
  defines t;
  // Handed to trees by address; as a member of the fixture it outlives the trees made in a test
  // body.
  value p{2.0};
  arma::mat d;

  Evaluate() {
    t.define_data("x", 0);
    t.define_data("y", 1);
    t.define_data("id", 2);
    t.define_data("t", 3);
    t.define_var("p", 0);
    // Each inner brace is a row. Rows 0 and 1 are cluster 1 and rows 2 and 3 cluster 2, with t
    // numbering the rows inside a cluster. y is missing in row 1 and x in row 2, so a result shows
    // which of the two gaps it took over.
    d = arma::mat{{1.0, 10.0, 1.0, 1.0},
                  {-2.0, NA, 1.0, 2.0},
                  {NA, 30.0, 2.0, 1.0},
                  {4.0, 40.0, 2.0, 2.0}};
  }

  std::unique_ptr<node> tree(const std::string& s) {
    std::unique_ptr<node> n(opt_ast(s, t));
    // The return value is ignored, because a statement such as x + y has no variable 0 to bind.
    n->register_var(&p, 0);
    return n;
  }
  arma::vec col(const std::string& s) { return tree(s)->eval(d); }
  double scalar(const std::string& s) { return tree(s)->eval(); }
};

// Equal element by element, NaN matching NaN.
void expect_column(const arma::vec& got, const arma::vec& expected, const std::string& what,
                   double tolerance = 0.0) {
  // A failed ASSERT_EQ leaves this helper and so keeps the loop from reading past a shorter
  // column; the calling test goes on.
  ASSERT_EQ(got.n_elem, expected.n_elem) << what;
  for (arma::uword i = 0; i < got.n_elem; ++i) {
    if (std::isnan(expected[i])) {
      EXPECT_TRUE(std::isnan(got[i])) << what << " row " << i << " got " << got[i];
    } else if (tolerance > 0.0) {
      // The allowed difference is absolute near 0 and relative for large values: with a tolerance
      // of 1e-13, an expected 1000 may be off by about 1e-10.
      EXPECT_NEAR(got[i], expected[i], tolerance * (1.0 + std::fabs(expected[i])))
          << what << " row " << i;
    } else {
      // Accepts a distance of up to four units in the last place, and takes infinities of the same
      // sign as equal.
      EXPECT_DOUBLE_EQ(got[i], expected[i]) << what << " row " << i;
    }
  }
}

// A missing operand makes the result missing even where logic alone would settle it: in row 1 of
// (x > 0) and (y > 20) the left side is 0, yet the missing y gives NaN. Cluster statistics follow
// the same rule, so mean(x, id) is (1 - 2) / 2 = -0.5 in cluster 1 and missing in both rows of
// cluster 2. The one-input max and min skip missing values instead, which gives 4 for x and 10 for
// y.
TEST_F(Evaluate, ColumnWiseOperations) {
  // Some expected values by hand: id has mean 1.5 and SD sqrt(1/3), so row 0 of stand(id) is -0.5
  // / sqrt(1/3) = -sqrt(0.75). missing(x > 1, y) keeps y where the condition is 0 and gives NaN
  // where it is 1 or missing; the conditions are 0, 0, missing and 1, and row 1 is NaN because y
  // itself is. switch takes the first condition that holds, so row 0 of switch(x > 0, 1, x > -5,
  // 2, 3) is 1 although both hold.
  struct Case {
    const char* statement;
    arma::vec expected;
  } cases[] = {
      {"x + y", {11, NA, NA, 44}},
      {"y - x", {9, NA, NA, 36}},
      {"x * 2", {2, -4, NA, 8}},
      {"10 / x", {10, -5, NA, 2.5}},
      {"x - p", {-1, -4, NA, 2}},
      {"p - x", {1, 4, NA, -2}},
      {"p * 3", {6, 6, 6, 6}},
      {"x ^ 2", {1, 4, NA, 16}},
      {"p ^ 2", {4, 4, 4, 4}},
      {"(x + 1) * (x - 1) / 3", {0, 1, NA, 5}},
      {"x / 0", {INF, -INF, NA, INF}},
      // A missing value stays missing: x - x and x / x are not cancelled.
      {"x - x", {0, 0, NA, 0}},
      {"x / x", {1, 1, NA, 1}},
      {"0 * x / 0", {NA, NA, NA, NA}},
      {"x > 0", {1, 0, NA, 1}},
      {"x >= 1", {1, 0, NA, 1}},
      {"x < y", {1, NA, NA, 1}},
      {"x <= -2", {0, 1, NA, 0}},
      {"x == 4", {0, 0, NA, 1}},
      {"x != 4", {1, 1, NA, 0}},
      {"p > x", {1, 1, NA, 0}},
      {"x > 0 / 0", {NA, NA, NA, NA}},
      {"(x > 0) and (y > 20)", {0, NA, NA, 1}},
      {"(x > 0) or (y > 20)", {1, NA, NA, 1}},
      {"(x > 0) and (p > 1)", {1, 0, NA, 1}},
      {"(p > 1) or (x > 0)", {1, 1, NA, 1}},
      {"abs(x)", {1, 2, NA, 4}},
      {"sqrt(x)", {1, NA, NA, 2}},
      {"log(x)", {0, NA, NA, std::log(4.0)}},
      {"exp(x)", {std::exp(1.0), std::exp(-2.0), NA, std::exp(4.0)}},
      {"log1p(x)", {std::log1p(1.0), NA, NA, std::log1p(4.0)}},
      {"expm1(x)", {std::expm1(1.0), std::expm1(-2.0), NA, std::expm1(4.0)}},
      {"sin(x) + cos(x)", {std::sin(1.0) + std::cos(1.0), std::sin(-2.0) + std::cos(-2.0), NA,
                           std::sin(4.0) + std::cos(4.0)}},
      {"tan(x) - atan(x)", {std::tan(1.0) - std::atan(1.0), std::tan(-2.0) - std::atan(-2.0), NA,
                            std::tan(4.0) - std::atan(4.0)}},
      {"asin(x / 4) + acos(x / 4)", {std::asin(0.25) + std::acos(0.25),
                                     std::asin(-0.5) + std::acos(-0.5), NA,
                                     std::asin(1.0) + std::acos(1.0)}},
      {"ismissing(x) + ismissing(y)", {0, 1, 1, 0}},
      {"logit(x / 8) - sigm(x)", {logit(0.125) - sigm(1.0), logit(-0.25) - sigm(-2.0), NA,
                                  logit(0.5) - sigm(4.0)}},
      {"iphi(phi(x))", {1.0, -2.0, NA, 4.0}},
      {"log(p)", {std::log(2.0), std::log(2.0), std::log(2.0), std::log(2.0)}},
      {"vec(p)", {2, 2, 2, 2}},
      {"7", {7, 7, 7, 7}},
      {"mean(y)", {NA, NA, NA, NA}},
      {"mean(x, id)", {-0.5, -0.5, NA, NA}},
      {"mean(id)", {1.5, 1.5, 1.5, 1.5}},
      {"clmn(t, id)", {1.5, 1.5, 1.5, 1.5}},
      {"clsd(id, t)", {std::sqrt(0.5), std::sqrt(0.5), std::sqrt(0.5), std::sqrt(0.5)}},
      {"sd(t)", arma::vec(4).fill(std::sqrt(1.0 / 3.0))},
      {"center(t)", {-0.5, 0.5, -0.5, 0.5}},
      {"center(x, id)", {1.5, -1.5, NA, NA}},
      {"stand(id)", {-std::sqrt(0.75), -std::sqrt(0.75), std::sqrt(0.75), std::sqrt(0.75)}},
      {"max(x)", {4, 4, 4, 4}},
      {"min(y)", {10, 10, 10, 10}},
      {"max(x, y)", {10, NA, 30, 40}},
      {"min(y, x)", {1, -2, NA, 4}},
      {"missing(x > 0, y)", {NA, NA, NA, NA}},
      {"missing(x > 1, y)", {10, NA, NA, NA}},
      {"missing(t > 1, x)", {1, NA, NA, NA}},
      {"ifelse(x > 0, y, x)", {10, -2, NA, 40}},
      {"ifelse(x > 0, 1, x)", {1, -2, NA, 1}},
      {"ifelse(x > 0, y, 0)", {10, 0, NA, 40}},
      {"ifelse(x > 0, 1, 0)", {1, 0, NA, 1}},
      {"switch(x > 0, 1, x < 0, -1, 0)", {1, -1, NA, 1}},
      {"switch(x > 0, 1, x > -5, 2, 3)", {1, 2, NA, 1}},
      {"switch(x > 9, 1, x > 99, 2, y)", {10, NA, NA, 40}},
      {"lag1(y, t, id)", {NA, 10, NA, 30}},
      {"lag1(y, t * 10 + id)", {NA, 10, NA, 30}},
      {"yjt(t, 1)", {1, 2, 1, 2}},
      {"iyjt(yjt(x, 0.5), 0.5)", {1, -2, NA, 4}},
  };
  // The two-input max and min depend on the order of their inputs. max(x, y) gives 30 in row 2,
  // where x is missing, but NaN in row 1, where y is; min(y, x) has the roles reversed and gives
  // -2 in row 1 and NaN in row 2.
  for (const auto& c : cases) expect_column(col(c.statement), c.expected, c.statement);
}

TEST_F(Evaluate, LagNeedsDistinctTimes) {
  try {
    // Without a cluster input the times must differ over the whole data, and id holds 1 and 2
    // twice each.
    col("lag1(x, id)");
    FAIL();
  } catch (const error& e) {
    EXPECT_EQ(std::string(e.what()), "ERROR: Non unique time elements in lag1 function.");
  }
}

TEST_F(Evaluate, EvaluationLeavesTheDataUnchanged) {
  // A full copy, taken before the first evaluation. Tests evaluate many statements on the same d,
  // so an operation that wrote its result into an input column would change what later statements
  // see.
  const arma::mat before = d;
  for (const char* s : {"x + 1", "1 - x", "x * y", "log(x)", "ismissing(x)", "x ^ 2", "-x",
                        "sigm(x)", "iphi(phi(x))", "x > 1"}) {
    col(s);
  }
  // Compared through the helper because the data hold NaN, which is unequal to itself under a
  // plain matrix comparison.
  for (arma::uword j = 0; j < d.n_cols; ++j) expect_column(d.col(j), before.col(j), "data");
}

TEST_F(Evaluate, ExtremesOfAnAllMissingColumnAreInfinite) {
  // With the missing values skipped nothing is left, so the results are the extremes of an empty
  // set: -infinity for the maximum and +infinity for the minimum.
  d.col(0).fill(NA);
  expect_column(col("max(x)"), arma::vec(4).fill(-INF), "max");
  expect_column(col("min(x)"), arma::vec(4).fill(INF), "min");
}

TEST_F(Evaluate, EmptyDataGivesEmptyColumns) {
  // No rows but still four columns, so the column indexes 0 to 3 stay in range and only the row
  // count is tested. Statements without data, such as 7, must give no rows either.
  const arma::mat none(0, 4);
  for (const char* s : {"x + y", "p * 2", "x > 1", "log(x)", "7", "ifelse(x > 0, 1, 0)"}) {
    EXPECT_EQ(tree(s)->eval(none).n_elem, 0u) << s;
  }
}

// Conditions that are missing act differently here than row by row: ifelse(p > 0 / 0, 10, 20)
// takes the last value, 20, and switch moves on to its next condition, whereas the column-wise
// forms give NaN. "and" and "or" still pass a missing side on. In the last case p = 2 makes the
// four relations 1, 0, 1 and 0, and the weights 1, 10, 100 and 1000 turn them into 101, so a wrong
// relation shows in its own digit.
TEST_F(Evaluate, ScalarEvaluation) {
  struct Case {
    const char* statement;
    double expected;
  } cases[] = {
      {"p * 3 - 1", 5},
      {"p ^ 3", 8},
      {"2 ^ p", 4},
      {"p / 0", INF},
      {"p > 1", 1},
      {"p <= 1", 0},
      {"(p > 1) and (0 / 0 > 1)", NA},
      {"(p > 1) or (0 / 0 > 1)", NA},
      {"(p > 3) and (p > 1)", 0},
      {"ifelse(p > 1, 10, 20)", 10},
      {"ifelse(p > 5, 10, 20)", 20},
      {"ifelse(p > 0 / 0, 10, 20)", 20},
      {"switch(p > 5, 1, p > 1, 2, 3)", 2},
      {"switch(p > 0, 1, p > 1, 2, 3)", 1},
      {"switch(p > 0 / 0, 1, p > 5, 2, 3)", 3},
      {"yjt(p, 1)", 2},
      {"iyjt(yjt(p, 0.3), 0.3)", 2},
      {"sigm(p - 2)", 0.5},
      {"logit(p / 4)", 0},
      {"phi(p - 2)", 0.5},
      {"iphi(p / 4)", 0},
      {"log(p) + exp(p) + sqrt(p) + abs(-p)",
       std::log(2.0) + std::exp(2.0) + std::sqrt(2.0) + 2.0},
      {"sin(p) + cos(p) + tan(p) + atan(p) + log1p(p) + expm1(p)",
       std::sin(2.0) + std::cos(2.0) + std::tan(2.0) + std::atan(2.0) + std::log1p(2.0) +
           std::expm1(2.0)},
      {"asin(p / 4) - acos(p / 4)", std::asin(0.5) - std::acos(0.5)},
      {"(p == 2) + (p != 2) * 10 + (p < 3) * 100 + (p >= 3) * 1000", 101},
  };
  for (const auto& c : cases) {
    const double got = scalar(c.statement);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(got)) << c.statement;
    } else if (std::isinf(c.expected)) {
      // EXPECT_NEAR takes a difference, and infinity minus infinity is NaN, so infinities are
      // compared exactly.
      EXPECT_EQ(got, c.expected) << c.statement;
    } else {
      EXPECT_NEAR(got, c.expected, 1e-12) << c.statement;
    }
    // Column-wise evaluation of a record-independent tree broadcasts the same
    // value; "ifelse", "switch" and the Yeo-Johnson pair need a data input there.
    const std::string text = c.statement;
    // rfind with position 0 can match only at the start, which makes these prefix tests; "yjt"
    // does not cover "iyjt", so both are listed.
    const bool needs_data = text.rfind("ifelse", 0) == 0 || text.rfind("switch", 0) == 0 ||
                            text.rfind("yjt", 0) == 0 || text.rfind("iyjt", 0) == 0;
    // The expected column repeats the scalar result rather than the table value, so the two ways
    // of evaluating are held against each other.
    if (!needs_data) expect_column(col(text), arma::vec(4).fill(got), text);
  }
}

// Returns the text of the exception if it is an E. Another standard exception gets the prefix
// "other: " and a call that returns gives "no error", so comparing the text checks the type at the
// same time.
template <class E>
std::string failure(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("other: ") + e.what();
  }
  return "no error";
}

// Covers wrong input counts, inputs of the wrong sort, values outside a function's range and bad
// column indexes. d has columns 0 to 3, so #DATA(4) is the first index past the end; a negative
// and a NaN index must be refused with the same text. x + 1 fails without data because x has no
// value there.
TEST_F(Evaluate, EvaluationErrors) {
  const std::string parse_failure = "Evaluator failed to properly parse computation.";
  const std::string commas = "ERROR: Function has too many inputs.";
  struct Case {
    const char* statement;
    bool column_wise;
    std::string expected;
  } cases[] = {
      {"mean(x, id, t)", true, commas},
      {"max(x, y, t)", true, commas},
      {"missing(x > 5, 3)", true, parse_failure},
      {"missing(x, y)", true,
       "ERROR: The \"missing\" function requires logical statement as first input."},
      {"ifelse(id, 1, 0)", true,
       "ERROR: The \"ifelse\" function requires logical statement as first input."},
      {"ifelse(p, 1, 0)", false,
       "ERROR: The \"ifelse\" function requires logical statement as first input."},
      {"switch(x > 0, 1, id, 2, 0)", true,
       "ERROR: Function \"switch\" requires the following form:\n"
       "       switch(logical 1, value 1, logical 2, value 2, ..., default value)"},
      {"yjt(x, t)", true, parse_failure},
      {"mean(p)", true, parse_failure},
      {"ifelse(p > 1, 10, 20)", true, parse_failure},
      {"switch(p > 1, 10, 20)", true, parse_failure},
      {"x + 1", false, parse_failure},
      {"iphi(x + 1)", true, "ERROR: 'iphi' inputs must be between 0 and 1."},
      {"#DATA(4) + 1", true, "Data column index out of range."},
      {"#DATA(-1)", true, "Data column index out of range."},
      {"#DATA(0/0)", true, "Data column index out of range."},
  };
  for (const auto& c : cases) {
    std::unique_ptr<node> n(tree(c.statement));
    // The flag selects the overload: with the data matrix for a column, without it for a single
    // number.
    const std::string got = c.column_wise ? failure<evaluate::error>([&] { n->eval(d); })
                                          : failure<evaluate::error>([&] { n->eval(); });
    EXPECT_EQ(got, c.expected) << c.statement;
  }
}

TEST_F(Evaluate, InternalFailuresAreDebugErrors) {
  // Parsed directly instead of through tree(), which binds just variable 0; variable 5 has no
  // value when the tree is evaluated.
  std::unique_ptr<node> unbound(opt_ast("#VAR(5) * x", t));
  EXPECT_THROW(unbound->eval(d), error_debug_var);
  EXPECT_THROW(tree("#DATA(9)")->eval(d), error_debug);
  EXPECT_THROW(tree("missing(x > 5, 3)")->eval(d), error_debug_parse);
}

TEST_F(Evaluate, SwitchWithoutDefaultIsRefusedByTheEvaluator) {
  // switch(x > 0, 1, x < 0, 2): four inputs, built without the parser.
  auto* list = new node(",", tree("x > 0").release(),
                        new node(",", new node(1.0),
                                 new node(",", tree("x < 0").release(), new node(2.0))));
  // Each release() hands a subtree to the node built around it, and s then owns the whole tree
  // through its root. A valid switch has an odd number of inputs: pairs of condition and value,
  // then the default.
  std::unique_ptr<node> s(new node("switch", list));
  EXPECT_THROW(s->eval(d), error_switch);
}

TEST_F(Evaluate, DrawsNeedAGenerator) {
  // Refused before the inputs are looked at (the comma would fail otherwise).
  EXPECT_THROW(tree("uniform(0, 1)")->eval(d), error_debug_rng);
  // normal(x, 1, 2), which the parser refuses, built by hand.
  std::unique_ptr<node> n(
      new node("normal", new node(",", tree("x").release(),
                                  new node(",", new node(1.0), new node(2.0)))));
  EXPECT_THROW(n->eval(d), error_debug_rng);
  // With a generator in place the same tree gets as far as its inputs and fails on the extra one,
  // which shows that the generator is checked first.
  n->register_rng(std::make_shared<Random>(3, 1));
  EXPECT_THROW(n->eval(d), error_comma);
}

// Draws consume the generator in a fixed order: the right operand of an
// arithmetic node before the left one, later inputs before earlier ones.
TEST_F(Evaluate, FixedDrawOrderUnderAFixedSeed) {
  auto generator = std::make_shared<Random>(20261217, 1);
  // A copy of the state, taken before the tree draws; taken later it would start further along the
  // stream and no draw would match.
  Random reference = *generator;

  std::unique_ptr<node> n(tree("normal(y, uniform(1, 2)) * 2 + uniform(x, 5)"));
  n->register_rng(generator);
  const arma::vec got = n->eval(d);

  const std::uint32_t rows = 4;
  const arma::vec lower = d.col(0);
  const arma::vec mean = d.col(1);
  // The calls from here on must follow the tree's order, because each one advances the reference.
  // uniform(x, 5) is the right operand of the sum and comes first, then the second input of
  // normal, and last the normal draws, which need that input.
  const arma::vec u = uniform(&reference, rows, lower, 5.0);
  const arma::vec variance = uniform(&reference, rows, 1.0, 2.0);
  const arma::vec z = normal(&reference, rows, mean, variance);
  expect_column(got, z * 2 + u, "draw order");

  // The same seed repeats the same column; the next call continues the stream.
  auto again = std::make_shared<Random>(20261217, 1);
  // Registering on the copy replaces its generator by a new one with the same seed, while n keeps
  // the generator it has already advanced.
  std::unique_ptr<node> m(n->copy());
  m->register_rng(again);
  expect_column(m->eval(d), got, "repeat");
  const arma::vec next = m->eval(d);
  // x and y are both present in row 0, so neither side is NaN; with a NaN the inequality would
  // hold whatever was drawn.
  EXPECT_NE(next[0], got[0]);
}

TEST_F(Evaluate, ChainCopiesEvaluateIndependently) {
  std::unique_ptr<node> original(tree("p * x + normal(0, 1)"));
  std::unique_ptr<node> chain(original->copy());
  // Binding this value to the copy must leave the original bound to p, which is 2.
  value own(10.0);
  chain->register_var(&own, 0);
  chain->register_rng(std::make_shared<Random>(1, 2));
  original->register_rng(std::make_shared<Random>(1, 2));
  const arma::vec a = original->eval(d);
  const arma::vec b = chain->eval(d);
  // Both trees draw the same normals from separate generators with equal seeds, so the draws
  // cancel and (10 - 2) * x remains, which is 8 in row 0.
  EXPECT_DOUBLE_EQ(b[0] - a[0], 8.0 * d(0, 0));
}


// Data of several blocks of rows: uniform values on [-1, 3] drawn with
// `seed`, and every `every`-th row of column `missing` missing.
arma::mat several_blocks(arma::uword n, arma::uword columns, int seed, arma::uword missing,
                         arma::uword every) {
  Random generator(seed, 1);
  arma::mat d(n, columns);
  // A single index runs down the columns one after another, so the draws fill column 0 first.
  for (arma::uword i = 0; i < d.n_elem; ++i) d[i] = 4.0 * generator.runif() - 1.0;
  // The gaps are written after the drawing, so they do not shift the other values. With n = 5003
  // and every = 97 the rows 0, 97, ..., 4947 are missing, 52 in all.
  for (arma::uword i = 0; i < n; i += every) d(i, missing) = NA;
  return d;
}

// Element-wise operations run over blocks of rows; a data set of several
// blocks with missing values checks them against whole-column arithmetic.
TEST(EvaluateLarge, BlocksAgreeWithWholeColumns) {
  // 5003 is prime, so blocks of more than one row cannot divide it evenly and a shorter last block
  // is exercised as well.
  const arma::uword n = 5003;
  const arma::mat d = several_blocks(n, 3, 11, 1, 97);
  const defines t = test::table_of({{"x", 0}, {"y", 1}, {"z", 2}}, {{"p", 0}});
  value p(0.5);
  const arma::vec x = d.col(0), y = d.col(1), z = d.col(2);

  struct Case {
    const char* statement;
    arma::vec expected;
  } cases[] = {
      {"(x + y) * 2 - log(z) / x", (x + y) * 2 - arma::log(z) / x},
      {"p * x - y / p + z ^ 2", 0.5 * x - y / 0.5 + arma::square(z)},
      {"exp(-x) * (1 - p) + sqrt(abs(y - z))",
       arma::exp(-x) * 0.5 + arma::sqrt(arma::abs(y - z))},
      {"x - (y - (z - (x - (y - (z - x)))))", x - (y - (z - (x - (y - (z - x)))))},
      {"mean(x) + x * ismissing(y)",
       arma::mean(x) + x % arma::conv_to<arma::vec>::from(y != y)},
  };
  // Where z is negative, log(z) is NaN on both sides, and the helper accepts that as a match just
  // like the gaps in y.
  for (const auto& c : cases) {
    std::unique_ptr<node> tree(opt_ast(c.statement, t));
    tree->register_var(&p, 0);
    // Armadillo may group or contract the arithmetic differently.
    expect_column(tree->eval(d), c.expected, c.statement, 1e-13);
  }

  // Relations: missing where either side is missing.
  std::unique_ptr<node> rel(opt_ast("(x > y) + (z <= p)", t));
  rel->register_var(&p, 0);
  const arma::vec got = rel->eval(d);
  for (arma::uword i = 0; i < n; ++i) {
    // Only y has gaps, so testing it alone covers "either side". The sum of two relations is 0, 1
    // or 2 without rounding, which allows the exact comparison below.
    const double expected =
        std::isnan(y[i]) ? NA : double(x[i] > y[i]) + double(z[i] <= 0.5);
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(got[i])) << i;
    } else {
      EXPECT_EQ(got[i], expected) << i;
    }
  }
}

// Long generated expressions, as name ranges produce them, flattened into
// steps over shared block registers: nested to the left, to the right and
// evenly (which needs the most registers), with mixed operations and
// missing values, against the same arithmetic written with Armadillo.
TEST(EvaluateLarge, LongGeneratedExpressionsAgreeWithArmadillo) {
  const arma::uword n = 5003;
  const arma::mat d = several_blocks(n, 4, 17, 2, 89);
  const defines t = test::table_of({{"x", 0}, {"y", 1}, {"z", 2}, {"w", 3}}, {{"p", 0}});
  value p(0.75);
  const arma::vec x = d.col(0), y = d.col(1), z = d.col(2), w = d.col(3);
  // A comparison is missing where either side is.
  const arma::vec greater = arma::conv_to<arma::vec>::from(x > z) + 0.0 * z;

  // The two members must describe the same arithmetic, since the loops below extend the text and
  // the expected values in step.
  struct term {
    const char* text;
    arma::vec values;
  };
  // Terms that are a sum, a difference or a relation carry their own parentheses, because they are
  // placed behind "+" or "-" without further ones; "p - w" after a minus would otherwise change
  // sign in w. The value of p, 0.75, is written into the expected columns and must follow a change
  // of p.
  const std::vector<term> terms = {
      {"x", x},
      {"y * 0.5", y * 0.5},
      {"(x - y) * (z + w)", (x - y) % (z + w)},
      {"exp(-w) / p", arma::exp(-w) / 0.75},
      {"(x > z)", greater},
      {"(y - (z - (w - x)))", y - (z - (w - x))},
      {"sqrt(abs(x)) ^ 3", arma::pow(arma::sqrt(arma::abs(x)), 3.0)},
      {"(p - w)", 0.75 - w},
  };
  auto check = [&](const std::string& text, const arma::vec& expected, const char* what) {
    std::unique_ptr<node> tree(opt_ast(text, t));
    tree->register_var(&p, 0);
    expect_column(tree->eval(d), expected, what, 1e-12);
  };

  // Nested to the left: 8,000 terms joined by "+" and "-".
  std::string left_text = terms[0].text;
  arma::vec left_values = terms[0].values;
  // Every third term is subtracted. There are 8 terms, and 3 and 8 have no common factor, so each
  // term is both added and subtracted along the sum.
  for (std::size_t k = 1; k < 8000; ++k) {
    const term& next = terms[k % terms.size()];
    const bool minus = k % 3 == 0;
    left_text += std::string(minus ? " - " : " + ") + next.text;
    // The sum and the difference are different Armadillo expression types, so both branches are
    // turned into a vector to give the conditional one type.
    left_values = minus ? arma::vec(left_values - next.values)
                        : arma::vec(left_values + next.values);
  }
  check(left_text, left_values, "nested to the left");

  // Nested to the right: a - (b - (c - ...)).
  const std::size_t depth = 1500;
  std::string right_text;
  // Writes depth - 1 terms, each opening a parenthesis; the last term follows after the loop with
  // depth - 1 closing ones.
  for (std::size_t k = 0; k + 1 < depth; ++k) {
    right_text += std::string(terms[k % terms.size()].text) + " - (";
  }
  right_text += terms[(depth - 1) % terms.size()].text + std::string(depth - 1, ')');
  arma::vec right_values = terms[(depth - 1) % terms.size()].values;
  // The values are built from the innermost term outwards. k is unsigned, so it is compared before
  // it is decremented: the first pass uses depth - 2, the last one 0, and the loop ends without
  // needing a negative index.
  for (std::size_t k = depth - 1; k-- > 0;) {
    right_values = terms[k % terms.size()].values - right_values;
  }
  check(right_text, right_values, "nested to the right");

  // Evenly nested: pairs of pairs, alternately added and multiplied.
  std::vector<std::string> texts;
  std::vector<arma::vec> values;
  // 256 is a power of two, so each round finds complete pairs and k + 1 stays in range; eight
  // rounds leave one expression.
  for (std::size_t k = 0; k < 256; ++k) {
    texts.push_back(terms[k % terms.size()].text);
    values.push_back(terms[k % terms.size()].values);
  }
  // The first round has to add: it joins the bare terms, and later rounds join texts that are
  // already in parentheses. Rounds then alternate, so the eighth and last one multiplies.
  for (bool add = true; texts.size() > 1; add = !add) {
    std::vector<std::string> joined_texts;
    std::vector<arma::vec> joined_values;
    for (std::size_t k = 0; k < texts.size(); k += 2) {
      joined_texts.push_back("(" + texts[k] + (add ? " + " : " * ") + texts[k + 1] + ")");
      joined_values.push_back(add ? arma::vec(values[k] + values[k + 1])
                                  : arma::vec(values[k] % values[k + 1]));
    }
    texts.swap(joined_texts);
    values.swap(joined_values);
  }
  check(texts[0], values[0], "evenly nested");
}

// A generated sum nests as deep as it is long. Evaluation walks chains of
// operators without recursion, so 10,000 terms fit the stack also in the
// sanitizer build, whether the terms are parameters or data columns.
TEST(EvaluateLarge, SumsOfTenThousandTermsNestedToTheLeft) {
  // The trees are built node by node because the parser's depth limit is already reached by a sum
  // of 9,999 references.
  const int terms = 10000;
  value p(0.5);
  std::unique_ptr<node> parameters(test::var_ref(0));
  std::unique_ptr<node> columns(test::data_ref(0));
  for (int k = 1; k < terms; ++k) {
    // The old root is released to become the left operand before reset runs, so nothing is freed
    // and the tree grows by one level at its root.
    parameters.reset(new node(k % 2 ? "+" : "-", parameters.release(), test::var_ref(0).release()));
    columns.reset(new node(k % 2 ? "+" : "-", columns.release(), test::data_ref(k % 2).release()));
  }
  parameters->register_var(&p, 0);
  // p + p - p + p ... = 2p; x + y - x + y ... = 5000 y - 4998 x.
  const arma::mat d = {{1.0, 1.0}, {0.5, 1.0}, {NA, 1.0}};
  EXPECT_DOUBLE_EQ(parameters->eval(), 1.0);
  expect_column(parameters->eval(d), {1.0, 1.0, 1.0}, "sum of parameters");
  // In row 1, with x = 0.5 and y = 1, the sum is 5000 - 2499 = 2501; the missing x of row 2 makes
  // its whole sum missing.
  expect_column(columns->eval(d), {2.0, 2501.0, NA}, "sum of columns");
}

// Draws inside an element-wise tree keep their order: right operand first.
TEST(EvaluateLarge, DrawsInsideBlockedTreesKeepTheirOrder) {
  const arma::uword n = 4500;
  arma::mat d(n, 1);
  d.col(0) = arma::linspace(-1.0, 1.0, n);
  auto generator = std::make_shared<Random>(5, 3);
  Random reference = *generator;
  std::unique_ptr<node> tree(opt_ast("(normal(0, 1) + #DATA(0)) * uniform(0, 2) - uniform(1, 2)"));
  tree->register_rng(generator);
  const arma::vec got = tree->eval(d);
  // The root is the difference, so uniform(1, 2) is drawn first for all rows, then uniform(0, 2)
  // as the right operand of the product, and the normals last. Drawing row by row or block by
  // block across the three would give other numbers.
  const arma::vec last = uniform(&reference, n, 1.0, 2.0);
  const arma::vec factor = uniform(&reference, n, 0.0, 2.0);
  const arma::vec z = normal(&reference, n, 0.0, 1.0);
  expect_column(got, (z + d.col(0)) % factor - last, "draw order");
}


// Chains evaluate their own copies in parallel threads: each copy, with its
// own generator and bindings, gives what it gives when evaluated alone.
TEST(EvaluateThreads, CopiesInParallelMatchSequentialResults) {
  const arma::uword n = 6000;
  arma::mat d(n, 2);
  d.col(0) = arma::linspace(0.1, 3.0, n);
  d.col(1) = arma::linspace(-2.0, 2.0, n);
  const defines t = test::table_of({{"x", 0}, {"y", 1}}, {{"p", 0}});
  std::unique_ptr<node> tree(
      opt_ast("log(x) * p + normal(y, 2) - ifelse(y > 0, uniform(0, 1), mean(x))", t));

  const int chains = 4;
  std::vector<std::unique_ptr<node>> copies;
  // Trees are given the address of a value, and unique_ptr keeps that address fixed while the
  // vector grows.
  std::vector<std::unique_ptr<value>> values;
  // Both vectors have their full size before the threads start, so each thread assigns its own
  // element and none of them resizes shared storage.
  std::vector<arma::vec> expected(chains), got(chains);
  for (int k = 0; k < chains; ++k) {
    values.emplace_back(new value(0.5 * (k + 1)));
    std::unique_ptr<node> alone(tree->copy());
    alone->register_var(values.back().get(), 0);
    // The lone tree and the parallel copy get separate generators with the same two arguments, so
    // their first evaluations draw the same numbers.
    alone->register_rng(std::make_shared<Random>(99, k + 1));
    expected[k] = alone->eval(d);
    copies.emplace_back(tree->copy());
    copies.back()->register_var(values.back().get(), 0);
    copies.back()->register_rng(std::make_shared<Random>(99, k + 1));
  }
  std::vector<std::thread> threads;
  for (int k = 0; k < chains; ++k) {
    // k is captured by value because the loop changes it while threads are running; the rest is
    // captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, k] {
      for (int repeat = 0; repeat < 3; ++repeat) {
        const arma::vec v = copies[k]->eval(d);
        // Only the first evaluation is kept: later ones continue the generator's stream and differ
        // from the expected column, but they keep the threads working side by side for longer.
        if (repeat == 0) got[k] = v;
      }
    });
  }
  // Every thread must be finished before got is read, and the checks then run in the main thread.
  for (auto& th : threads) th.join();
  for (int k = 0; k < chains; ++k) expect_column(got[k], expected[k], "chain");
}

}  // namespace
}  // namespace evaluate
}  // namespace velto
