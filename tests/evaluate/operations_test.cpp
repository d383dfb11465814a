#include "evaluate/operations.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velto {
namespace evaluate {
namespace {

const std::string en_dash = "\xE2\x80\x93";
const std::string minus_sign = "\xE2\x88\x92";

int code_of(const std::string& token) { return op.at(token).operation; }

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

TEST(Operations, TableHoldsFiftyEightDistinctKeys) { EXPECT_EQ(op.size(), 58u); }

TEST(Operations, LookupIsCaseSensitive) {
  for (const char* t : {"LOG", "And", "Exp"}) EXPECT_EQ(op.count(t), 0u) << t;
  EXPECT_EQ(co.count("_PI"), 0u);
  EXPECT_DOUBLE_EQ(co.at("_pi"), 3.141592653589793);
  EXPECT_DOUBLE_EQ(co.at("_tau"), 6.283185307179586);
}

TEST(Operations, ParsingPropertiesOfOperators) {
  struct Case {
    const char* token;
    op_info info;
  } cases[] = {
      {"^", {6, OP_POWER, 2, 0}},     {"*", {5, OP_MULTIPLY, 1, 0}}, {"-", {4, OP_MINUS, 1, 0}},
      {">=", {3, OP_GREATER_EQUAL, 1, 0}}, {"<=", {3, OP_LESS_EQUAL, 1, 0}},
      {"or", {2, OP_OR, 1, 0}},       {",", {1, OP_COMMA, 0, 0}},    {"#DATA", {-1, OP_DATA, 0, 0}},
      {"#VAR", {-1, OP_VAR, 0, 0}},   {"missing", {-1, OP_MISSING, 0, 1}},
      {"switch", {-1, OP_SWITCH, 0, 2}}, {"exp", {-1, OP_EXP, 0, 0}},
      {"(", {-2, OP_UNDEFINED, 0, 0}}, {")", {-3, OP_UNDEFINED, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    const op_info& got = op.at(c.token);
    EXPECT_EQ(got.precedence, c.info.precedence);
    EXPECT_EQ(got.operation, c.info.operation);
    EXPECT_EQ(got.associativity, c.info.associativity);
    EXPECT_EQ(got.inputs, c.info.inputs);
  }
}

TEST(Operations, DisplayNames) {
  struct Case {
    int code;
    const char* name;
  } cases[] = {{0, "+"},          {5, ","},       {12, "and"},     {14, "log"},
               {29, "iphi"},      {32, "stand"},  {38, "ismissing"}, {46, "switch"},
               {47, "scalar"},    {48, "#VAR"},   {49, "#DATA"},   {50, "vec"},
               {51, "undefined"}, {99, "undefined"}, {-1, "undefined"}};
  for (const auto& c : cases) {
    EXPECT_EQ(CMD::get_name(static_cast<operations>(c.code)), c.name) << c.code;
  }
}

TEST(Operations, ClassificationRules) {
  for (int c = 0; c <= 51; ++c) {
    const auto code = static_cast<operations>(c);
    EXPECT_EQ(isLogic(code), c >= 6 && c <= 13) << c;
    EXPECT_EQ(isReturnVector(code), c == 40 || c == 41 || c == 49 || c == 50) << c;
  }
}

TEST(Operations, ParsingAndSplitTexts) {
  ASSERT_EQ(op_parsing.size(), 20u);
  EXPECT_EQ(op_parsing[0], "^");
  EXPECT_EQ(op_parsing[1], "**");
  EXPECT_EQ(op_parsing[2], "*");
  EXPECT_EQ(op_parsing[14], ">=");
  EXPECT_EQ(op_parsing[16], "<");
  EXPECT_EQ(op_parsing[19], "}");
  EXPECT_EQ(split_string, " ^*/+-" + en_dash + en_dash + minus_sign + ",()=!><");
}

}  // namespace
}  // namespace evaluate
}  // namespace velto
