/*
 * Cuts statement text into pieces and builds messages that quote it. The splitters keep empty
 * pieces, which in split_side lets a column reported by tokenize be mapped back onto the text as
 * written. split_side throws its own error, while the transformation refusal is returned for the
 * caller to throw.
 */
#include "model/statement_text.hpp"

#include "core/blank.hpp"
#include "core/letter_case.hpp"
#include "model/tokenize.hpp"

namespace velto {
namespace model {

std::vector<std::string> split_at_any(const std::string& text, const std::string& separators) {
  // Starting with one empty piece makes n separators give n + 1 pieces: "a,,b" cut at "," gives
  // "a", "" and "b".
  std::vector<std::string> pieces(1);
  for (const char c : text) {
    if (separators.find(c) != std::string::npos) {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  return pieces;
}

bool starts_with_ignoring_case(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

std::vector<std::string> split_side(const std::string& text, const std::string& where,
                                    const std::string& prefix) {
  const std::string trimmed = trim_blanks(text);
  std::vector<std::string> tokens(1);
  for (const char c : trimmed) {
    if (is_blank(c)) {
      tokens.emplace_back();
    } else {
      tokens.back() += c;
    }
  }
  const int column = model::tokenize(tokens);
  if (column != -1) {
    // Eight blanks cover the indent and the opening quote. With a four-byte prefix and "a)"
    // (column 1) the caret follows 13 blanks and stands under the ")".
    throw error("ERROR: There are mismatched parentheses in the '" + where + "' model:\n       \"" +
                prefix + trimmed + "\"\n        " +
                std::string(static_cast<std::size_t>(column) + prefix.size(), ' ') + "^");
  }
  return tokens;
}

error misspecified_transformation(const std::string& statement) {
  return error(
      "ERROR: Misspecified outcome transformation.\n"
      "       - There must be only one variable.\n"
      "       - Cannot contain 'vec' function.\n"
      "       - Cannot contain 'abs' function.\n"
      "       - Cannot contain 'ismissing' function.\n"
      "       - Cannot contain 'lag1' function.\n"
      "       - Cannot contain parameters.\n"
      "       Problem Specificaiton:\n         " +
      statement);
}

}  // namespace model
}  // namespace velto
