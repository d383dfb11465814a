/*
 * Decides which pieces of a cut-up statement are not names by consulting the expression language's
 * tables, the transform test building on the outcome test.
 */
#include "model/token_tests.hpp"

#include "core/error.hpp"
#include "core/number_parse.hpp"
#include "evaluate/operations.hpp"
#include "model/term_text.hpp"

namespace velto {
namespace model {

bool skip_outcome_token(const std::string& token) {
  return token.empty() || evaluate::op.count(token) != 0 || isNumber(token) || token == "var";
}

bool skip_transform_token(const std::string& token) {
  // These are caught first because skip_outcome_token would drop whichever of them evaluate::op
  // lists.
  if (token == "vec" || token == "abs" || !check_eval(token)) return false;
  return skip_outcome_token(token);
}

bool skip_expression_token(const std::string& token) {
  if (!check_eval(token)) {
    throw error("ERROR: '" + token + "' function can only be used in TRANSFORM command.");
  }
  return token.empty() || evaluate::op.count(token) != 0 || evaluate::co.count(token) != 0 ||
         isNumber(token);
}

}  // namespace model
}  // namespace velto
