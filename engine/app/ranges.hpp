#ifndef VELTO_APP_RANGES_HPP
#define VELTO_APP_RANGES_HPP

#include <string>

namespace velto {

/// Spells out the name ranges of a statement in place (x1:x3 becomes
/// x1 x2 x3, b*x1:x3 becomes b*x1 b*x2 b*x3, x1:+:x3 becomes x1+x2+x3) and
/// joins its blank-separated pieces with single blanks. Throws `error` with a
/// caret under the fault when the parentheses do not balance.
void eval_expand(std::string& statement, char separator);

/// Spells out the range of one blank-free piece in place, repeating the term
/// around it once per name.
void token_expand(std::string& piece, char separator);

}  // namespace velto

#endif
