/*
 * Pins the lookup tables behind statement parsing: tokens with their properties, named constants,
 * display names, code classes and the texts used for padding and splitting. Expected values are
 * written out literally and compared with the shared tables. No test changes those tables, so the
 * tests do not depend on their order. Operation codes appear here partly as names and partly as
 * bare numbers, so renumbering the enumeration breaks several tests together.
 */
#include "evaluate/operations.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velto {
namespace evaluate {
namespace {

// UTF-8 sequences spelled as escapes, so the expected bytes do not depend on the encoding of the
// source file.
const std::string en_dash = "\xE2\x80\x93";
const std::string minus_sign = "\xE2\x88\x92";

// Reads through at, which throws for an absent key instead of inserting one, so a lookup cannot
// change the size counted below.
int code_of(const std::string& token) { return op.at(token).operation; }

// An alias is compared with its main token rather than with a number, so this test survives
// renumbering. The two dashes are checked for their code here and for the other properties in the
// full listing.
TEST(Operations, SynonymsShareOneOperation) {
  struct Case {
    const char* alias;
    const char* token;
  } cases[] = {{"**", "^"}, {"ln", "log"}, {"probit", "iphi"}, {"scale", "stand"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alias);
    EXPECT_EQ(code_of(c.alias), code_of(c.token));
    EXPECT_EQ(op.at(c.alias).precedence, op.at(c.token).precedence);
    EXPECT_EQ(op.at(c.alias).associativity, op.at(c.token).associativity);
  }
  EXPECT_EQ(code_of(en_dash), OP_MINUS);
  EXPECT_EQ(code_of(minus_sign), OP_MINUS);
}

// Aliases count as keys of their own: 17 operator spellings, 39 function and reference names and 2
// parentheses make 58.
TEST(Operations, TableHoldsFiftyEightDistinctKeys) { EXPECT_EQ(op.size(), 58u); }

// Keys must match exactly. Column and variable names behave differently: the parser tests accept
// "X + Y" for "x + y" but refuse "LOG(x)".
TEST(Operations, LookupIsCaseSensitive) {
  for (const char* t : {"LOG", "And", "Exp"}) EXPECT_EQ(op.count(t), 0u) << t;
  EXPECT_EQ(co.count("_PI"), 0u);
  EXPECT_DOUBLE_EQ(co.at("_pi"), 3.141592653589793);
  EXPECT_DOUBLE_EQ(co.at("_tau"), 6.283185307179586);
}

// A higher precedence binds tighter, from 6 for powers down to 1 for the comma; functions carry -1
// and parentheses -2 and -3. Associativity 2 groups to the right, as in 2^(3^2), and 1 to the
// left. The inputs field is not an argument count: mean has 1 yet accepts three inputs, and ifelse
// has 2 yet needs three.
TEST(Operations, EveryTokenWithItsParsingProperties) {
  struct Case {
    std::string token;
    op_info info;
  };
  const Case cases[] = {
      {"^", {6, OP_POWER, 2, 0}},          {"**", {6, OP_POWER, 2, 0}},
      {"*", {5, OP_MULTIPLY, 1, 0}},       {"/", {5, OP_DIVIDE, 1, 0}},
      {"+", {4, OP_PLUS, 1, 0}},           {"-", {4, OP_MINUS, 1, 0}},
      {en_dash, {4, OP_MINUS, 1, 0}},      {minus_sign, {4, OP_MINUS, 1, 0}},
      {"==", {3, OP_EQUAL, 1, 0}},         {"!=", {3, OP_NOT_EQUAL, 1, 0}},
      {"<", {3, OP_LESS, 1, 0}},           {">", {3, OP_GREATER, 1, 0}},
      {"<=", {3, OP_LESS_EQUAL, 1, 0}},    {">=", {3, OP_GREATER_EQUAL, 1, 0}},
      {"and", {2, OP_AND, 1, 0}},          {"or", {2, OP_OR, 1, 0}},
      {",", {1, OP_COMMA, 0, 0}},
      {"abs", {-1, 26, 0, 0}},             {"sqrt", {-1, 27, 0, 0}},
      {"exp", {-1, 17, 0, 0}},             {"logit", {-1, 15, 0, 0}},
      {"sigm", {-1, 16, 0, 0}},            {"log", {-1, 14, 0, 0}},
      {"log1p", {-1, 18, 0, 0}},           {"expm1", {-1, 19, 0, 0}},
      {"ln", {-1, 14, 0, 0}},              {"sin", {-1, 20, 0, 0}},
      {"cos", {-1, 21, 0, 0}},             {"tan", {-1, 22, 0, 0}},
      {"asin", {-1, 23, 0, 0}},            {"acos", {-1, 24, 0, 0}},
      {"atan", {-1, 25, 0, 0}},            {"phi", {-1, 28, 0, 0}},
      {"iphi", {-1, 29, 0, 0}},            {"probit", {-1, 29, 0, 0}},
      {"ismissing", {-1, 38, 0, 0}},       {"vec", {-1, 50, 0, 0}},
      {"#DATA", {-1, 49, 0, 0}},           {"#VAR", {-1, 48, 0, 0}},
      {"missing", {-1, 39, 0, 1}},         {"uniform", {-1, 40, 0, 1}},
      {"normal", {-1, 41, 0, 1}},          {"yjt", {-1, 43, 0, 1}},
      {"iyjt", {-1, 44, 0, 1}},            {"mean", {-1, 30, 0, 1}},
      {"sd", {-1, 31, 0, 1}},              {"scale", {-1, 32, 0, 1}},
      {"stand", {-1, 32, 0, 1}},           {"center", {-1, 33, 0, 1}},
      {"clmn", {-1, 34, 0, 1}},            {"clsd", {-1, 35, 0, 1}},
      {"max", {-1, 36, 0, 1}},             {"min", {-1, 37, 0, 1}},
      {"lag1", {-1, 42, 0, 2}},            {"ifelse", {-1, 45, 0, 2}},
      {"switch", {-1, 46, 0, 2}},
      {"(", {-2, OP_UNDEFINED, 0, 0}},     {")", {-3, OP_UNDEFINED, 0, 0}},
  };
  // Every key of the table is listed once above.
  EXPECT_EQ(sizeof(cases) / sizeof(cases[0]), op.size());
  // Together with the size check above, finding each listed token shows that the table holds no
  // further key, provided the list repeats none.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    // Must stop the test on failure, because at in the next line throws for an absent token.
    ASSERT_EQ(op.count(c.token), 1u);
    const op_info& got = op.at(c.token);
    EXPECT_EQ(got.precedence, c.info.precedence);
    EXPECT_EQ(got.operation, c.info.operation);
    EXPECT_EQ(got.associativity, c.info.associativity);
    EXPECT_EQ(got.inputs, c.info.inputs);
  }
}

// The position in the list is the operation code, so "log" at position 14 is the name of code 14.
// An alias has no entry: "ln" shares code 14 and is shown as "log".
TEST(Operations, DisplayNames) {
  const char* const names[] = {
      "+",      "-",      "*",      "/",         "^",       ",",      "==",    "!=",
      "<",      ">",      ">=",     "<=",        "and",     "or",     "log",   "logit",
      "sigm",   "exp",    "log1p",  "expm1",     "sin",     "cos",    "tan",   "asin",
      "acos",   "atan",   "abs",    "sqrt",      "phi",     "iphi",   "mean",  "sd",
      "stand",  "center", "clmn",   "clsd",      "max",     "min",    "ismissing",
      "missing", "uniform", "normal", "lag1",    "yjt",     "iyjt",   "ifelse", "switch",
      "scalar", "#VAR",   "#DATA",  "vec",       "undefined"};
  // Ties the list length to the loop bound below, so a name added or dropped fails at compile time
  // instead of shifting the comparison.
  static_assert(sizeof(names) / sizeof(names[0]) == 52, "one name per code");
  for (int c = 0; c < 52; ++c)
    EXPECT_EQ(CMD::get_name(static_cast<operations>(c)), names[c]) << c;
  // Just past the end, far past it and below zero: codes outside the list fall back to the same
  // text as code 51.
  for (int c : {52, 99, -1})
    EXPECT_EQ(CMD::get_name(static_cast<operations>(c)), "undefined") << c;
}

// The classes are ranges of codes, so a new operation inserted in the middle moves their borders.
// Codes 6 to 13 run from "==" to "or", and 14 to 29 from "log" to "iphi". The vector results are
// "uniform", "normal", "#DATA" and "vec"; "#VAR", code 48, is not among them.
TEST(Operations, ClassificationRules) {
  for (int c = 0; c <= 51; ++c) {
    const auto code = static_cast<operations>(c);
    EXPECT_EQ(isLogic(code), c >= 6 && c <= 13) << c;
    EXPECT_EQ(isOneValueFunction(code), c >= 14 && c <= 29) << c;
    EXPECT_EQ(isReturnVector(code), c == 40 || c == 41 || c == 49 || c == 50) << c;
  }
}

TEST(Operations, ParsingAndSplitTexts) {
  // Padding order matters: "**" before "*", ">=" and "<=" before ">" and "<".
  const std::vector<std::string> padded = {"^",  "**", "*",  "/",  "+",  "-",  en_dash,
                                           en_dash, minus_sign, ",", "(", ")", "==", "!=",
                                           ">=", "<=", "<",  ">",  "{",  "}"};
  EXPECT_EQ(op_parsing, padded);
  // Both comparisons are sensitive to order and repeats, so the en dash listed twice has to stay
  // twice in both. Braces are padded but do not appear in this text.
  EXPECT_EQ(split_string, " ^*/+-" + en_dash + en_dash + minus_sign + ",()=!><");
}

}  // namespace
}  // namespace evaluate
}  // namespace velto
