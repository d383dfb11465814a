#ifndef VELTO_APP_EXPRESSION_TEXT_HPP
#define VELTO_APP_EXPRESSION_TEXT_HPP

#include <string>
#include <vector>

namespace velto {

/// `text` with every "==" written "= =" and then every "!=" written "! =", so
/// that a split at "=" leaves comparisons whole; the expression language joins
/// them again when it re-tokenises the text.
std::string space_comparisons(std::string text);

/// The column, within `expression`, of its first unbalanced parenthesis (just
/// past the end for one left open); -1 when they balance.
int unbalanced_parenthesis(const std::string& expression);

/// The refusal of an unbalanced expression of the command `command` (for
/// example "SIMULATE"): the expression quoted, a caret under the column.
std::string mismatched_parentheses(const std::string& name, const std::string& command,
                                   const std::string& expression, int column);

/// The names that `expression` reads, in order and with repetitions: its
/// pieces between the separators of the expression language, less operators,
/// functions, numbers and named constants.
std::vector<std::string> expression_names(const std::string& expression);

}  // namespace velto

#endif
