#ifndef VELTO_MODEL_TOKENIZE_HPP
#define VELTO_MODEL_TOKENIZE_HPP

#include <string>
#include <vector>

namespace velto {
namespace model {

/// Joins the blank-split pieces of a parenthesised group into one piece
/// (single blanks between them) and returns -1. With unbalanced parentheses
/// the pieces stay and the result is the column, in the pieces joined by
/// single blanks, of the first unmatched ")", or that text's length when a
/// "(" stays open.
int tokenize(std::vector<std::string>& tokens);

}  // namespace model
}  // namespace velto

#endif
