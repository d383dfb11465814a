/*
 * Text helpers for expressions in script commands: they space out comparisons, locate and report
 * an unbalanced parenthesis, and list the names an expression uses.
 */
#include "app/expression_text.hpp"

#include "core/blank.hpp"
#include "core/number_parse.hpp"
#include "evaluate/operations.hpp"
#include "model/statement_text.hpp"
#include "model/tokenize.hpp"

namespace velto {

namespace {

// The search resumes behind the inserted text, so a replacement is not scanned again and the loop
// ends even if `to` contains `from`.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

std::string space_comparisons(std::string text) {
  replace_all(text, "==", "= =");
  replace_all(text, "!=", "! =");
  return text;
}

int unbalanced_parenthesis(const std::string& expression) {
  std::vector<std::string> pieces = model::split_at_any(expression, " ");
  for (std::string& piece : pieces) piece = trim_blanks(piece);
  return model::tokenize(pieces);
}

// Call this with a column of 0 or more: the -1 that means balanced would turn into a huge string
// length in the cast.
std::string mismatched_parentheses(const std::string& name, const std::string& command,
                                   const std::string& expression, int column) {
  // Seven blanks and the opening quote precede the expression, so the caret line starts with eight
  // blanks and column 0 falls under its first character.
  return "ERROR: There are mismatched parentheses in the '" + name + "' " + command +
         " command:\n       \"" + expression + "\"\n        " +
         std::string(static_cast<std::size_t>(column), ' ') + "^";
}

std::vector<std::string> expression_names(const std::string& expression) {
  std::vector<std::string> names;
  for (const std::string& raw : model::split_at_any(expression, evaluate::split_string)) {
    std::string piece = trim_blanks(raw);
    if (piece.empty() || evaluate::op.count(piece) != 0 || isNumber(piece)) continue;
    names.push_back(std::move(piece));
  }
  return names;
}

}  // namespace velto
