#ifndef VELTO_MODEL_TOKEN_TESTS_HPP
#define VELTO_MODEL_TOKEN_TESTS_HPP

#include <string>

namespace velto {
namespace model {

// The tests that tell names from the other pieces of a statement cut at the
// expression separators. Each answers true for a piece that the caller drops.

/// Empty pieces, operators and functions, numbers and the word "var": what
/// remains of an outcome part are the names of its outcome variables.
bool skip_outcome_token(const std::string& token);

/// As `skip_outcome_token`, except that "vec", "abs" and the functions only
/// TRANSFORM may use are kept, so that an outcome transformation using them
/// shows more than one piece and is refused.
bool skip_transform_token(const std::string& token);

/// Empty pieces, operators and functions, named constants and numbers: what
/// remains of an expression are the names it uses. Throws `error` for a
/// function that only TRANSFORM may use.
bool skip_expression_token(const std::string& token);

}  // namespace model
}  // namespace velto

#endif
