/*
 * Checks the filters that decide which pieces of a split statement are dropped and which are kept
 * as candidate variable names. A result of true means the piece is skipped. The expression filter
 * has a third result: it throws a user error for functions that belong elsewhere.
 */
#include "model/token_tests.hpp"

#include "core/error.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velto {
namespace {

struct TokenRow {
  std::string token;
  bool outcome;    // dropped from an outcome part
  bool transform;  // dropped from an outcome transformation
};

// Functions such as abs and lag1 separate the two filters: the outcome filter drops them, the
// transform filter keeps them. Matching heeds letter case, so var is dropped but VAR stays.
TEST(TokenTests, OutcomeAndTransformPiecesKeepOnlyNamesAndRefusedFunctions) {
  const TokenRow rows[] = {
      {"", true, true},          {"log", true, true},      {"logit", true, true},
      {"3.5", true, true},       {"_pi", true, true},      {"var", true, true},
      {"x1", false, false},      {"y", false, false},      {"abs", true, false},
      {"vec", true, false},      {"lag1", true, false},    {"ismissing", true, false},
      {"normal", true, false},   {"VAR", false, false},
  };
  for (const TokenRow& row : rows) {
    EXPECT_EQ(model::skip_outcome_token(row.token), row.outcome) << row.token;
    EXPECT_EQ(model::skip_transform_token(row.token), row.transform) << row.token;
  }
}

TEST(TokenTests, ExpressionPiecesKeepNamesAndRefuseTransformFunctions) {
  for (const std::string token : {"", "log", "_pi", "_tau", "3.5", "*"}) {
    EXPECT_TRUE(model::skip_expression_token(token)) << token;
  }
  for (const std::string token : {"x1", "var", "b"}) {
    EXPECT_FALSE(model::skip_expression_token(token)) << token;
  }
  for (const std::string token : {"lag1", "missing", "ismissing", "uniform", "normal"}) {
    try {
      model::skip_expression_token(token);
      ADD_FAILURE() << token;
    } catch (const error_debug&) {
      // An error_debug fails the row, so only the user-facing error with the exact message passes.
      ADD_FAILURE() << token << " is a user error";
    } catch (const error& e) {
      EXPECT_EQ(std::string(e.what()),
                "ERROR: '" + token + "' function can only be used in TRANSFORM command.");
    }
  }
}

}  // namespace
}  // namespace velto
