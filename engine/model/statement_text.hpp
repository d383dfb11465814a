#ifndef VELTO_MODEL_STATEMENT_TEXT_HPP
#define VELTO_MODEL_STATEMENT_TEXT_HPP

#include <string>
#include <vector>

#include "core/error.hpp"

namespace velto {
namespace model {

/// The pieces of `text` between the bytes of `separators`, empty pieces kept.
std::vector<std::string> split_at_any(const std::string& text, const std::string& separators);

/// True when `text` begins with `prefix`, letters compared ignoring case.
bool starts_with_ignoring_case(const std::string& text, const std::string& prefix);

/// The tokens of one side of an equation, parenthesised groups joined, empty
/// pieces of repeated blanks kept; `where` and `prefix` place the caret of the
/// mismatched-parentheses message under the text as written.
std::vector<std::string> split_side(const std::string& text, const std::string& where,
                                    const std::string& prefix);

/// The refusal of an outcome transformation that names no single variable.
error misspecified_transformation(const std::string& statement);

}  // namespace model
}  // namespace velto

#endif
