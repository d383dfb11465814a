/*
 * Checks the helpers that take the text of a model term apart: joining split tokens, telling
 * computations from plain names, refusing some function names, naming links and reading numbers.
 * The tests run lists of inputs through one helper at a time and share no state. The number tests
 * go from the strict reader to the two callers that handle its refusals differently.
 */
#include "model/codes.hpp"
#include "model/term_number.hpp"
#include "model/term_text.hpp"
#include "model/tokenize.hpp"

#include "core/error.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace velto {
namespace {

using strings = std::vector<std::string>;

// A result of -1 means the parentheses balance. Otherwise it is a zero-based offset into the
// tokens joined by single blanks: in "ab c)d" the stray parenthesis is at 4. A group left open
// gives the length of that text, so "f(a b" gives 5. On failure the tokens stay as they were.
TEST(Tokenize, JoinsParenthesisedGroupsOrPointsAtTheUnbalancedParenthesis) {
  struct Case {
    strings tokens;
    int result;
    strings after;
  };
  const std::vector<Case> cases = {
      {{"y", "~", "f(a", "b)"}, -1, {"y", "~", "f(a b)"}},
      {{"a", "(b", "(c", "d))", "e"}, -1, {"a", "(b (c d))", "e"}},
      {{"x", "", "z"}, -1, {"x", "", "z"}},
      {{"a)", "b"}, 1, {"a)", "b"}},
      {{"ab", "c)d"}, 4, {"ab", "c)d"}},
      {{"(a)", ")"}, 4, {"(a)", ")"}},
      {{"f(a", "b"}, 5, {"f(a", "b"}},
      {{"("}, 1, {"("}},
      {{}, -1, {}},
  };
  for (const Case& c : cases) {
    // tokenize edits its argument in place, so it gets a copy and the original is kept for the
    // failure text.
    strings tokens = c.tokens;
    EXPECT_EQ(model::tokenize(tokens), c.result) << ::testing::PrintToString(c.tokens);
    EXPECT_EQ(tokens, c.after);
  }
}

TEST(IsCompute, OperatorsAndDefinesMakeAComputation) {
  // The literals with escapes end before "b" because b is a hex digit and would be read as part of
  // the last escape.
  for (const char* text : {"x*z", "x^2", "x**2", "a/b", "a+b", "a-b", "a\xE2\x80\x93" "b",
                           "a\xE2\x88\x92" "b", "f(a,b)", "(x)", "a==b", "a<b", "{x}"}) {
    EXPECT_TRUE(model::is_compute(text, nullptr)) << text;
  }
  EXPECT_FALSE(model::is_compute("x", nullptr));
  EXPECT_FALSE(model::is_compute("x.mean[ID]", nullptr));

  // A plain define and a define with a value both count as computations, a data column does not.
  // Lookup ignores case, as DECLARED finds Declared.
  evaluate::defines table;
  table.define("Declared");
  table.define_data("column", 3);
  ASSERT_TRUE(table.define("twice", "2*3"));
  EXPECT_TRUE(model::is_compute("DECLARED", &table));
  EXPECT_TRUE(model::is_compute("twice", &table));
  EXPECT_FALSE(model::is_compute("column", &table));
  EXPECT_FALSE(model::is_compute("other", &table));
}

TEST(CheckEval, RefusesTheTransformOnlyFunctionsByExactName) {
  for (const char* name : {"ismissing", "missing", "uniform", "normal", "lag1"}) {
    EXPECT_FALSE(model::check_eval(name)) << name;
  }
  // Case and the full name matter here: "Normal" and "lag" pass although "normal" and "lag1" are
  // refused.
  for (const char* name : {"Normal", "log", "x", "lag", ""}) EXPECT_TRUE(model::check_eval(name));
}

TEST(LinkStr, NamesEveryLink) {
  const strings words = {"identity", "weighted", "probit", "logit", "yjt",
                         "yjt",      "var",      "var",    "hev",   ""};
  // The position in the list is the link code; code 9 and the negative code both give empty text.
  for (int code = 0; code < static_cast<int>(words.size()); ++code) {
    EXPECT_EQ(model::link_str(code), words[code]) << code;
  }
  EXPECT_EQ(model::link_str(-1), "");
}

TEST(TermNumber, OnlyWholeTextsAreNumbers) {
  struct Case {
    const char* text;
    bool number;
    double value;
  };
  const Case cases[] = {
      {"1", true, 1.0},       {" -2.5e1 ", true, -25.0}, {"0x1p4", true, 16.0},
      {".5", true, 0.5},      {"1b", false, 0},          {"nanny", false, 0},
      {"info", false, 0},     {"", false, 0},            {"  ", false, 0},
      {"1 2", false, 0},      {"b1", false, 0},
  };
  for (const Case& c : cases) {
    double v = -99.0;
    EXPECT_EQ(model::read_number(c.text, v), c.number) << c.text;
    // Exact comparison works because every accepted value in the table has an exact binary form.
    if (c.number) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  double v = 0.0;
  // The reader itself accepts NaN, and 1e999, which overflows to infinity; rejecting values that
  // are not finite is left to callers such as fixed_value below.
  EXPECT_TRUE(model::read_number("NaN", v));
  EXPECT_TRUE(std::isnan(v));
  EXPECT_TRUE(model::read_number("1e999", v));
  EXPECT_TRUE(std::isinf(v));

  EXPECT_EQ(model::start_value(" 0.5", "x%0.5"), 0.5);
  EXPECT_THROW(model::start_value("0.5x", "x%0.5x"), error);
  // Text that is no number makes fixed_value return false, where start_value throws.
  EXPECT_FALSE(model::fixed_value("0b", "x*z@0b", v));
  EXPECT_TRUE(model::fixed_value("0", "x*z@0", v));
  EXPECT_EQ(v, 0.0);
  try {
    model::fixed_value("inf", "x*z@inf", v);
    ADD_FAILURE();
  } catch (const error& e) {
    EXPECT_EQ(std::string(e.what()),
              "ERROR: Cannot fix a parameter to a value that is not a finite number.\n"
              "       Problem specification: 'x*z@inf'");
  }
}

}  // namespace
}  // namespace velto
