#ifndef VELTO_MODEL_STATEMENT_TEXT_HPP
#define VELTO_MODEL_STATEMENT_TEXT_HPP

#include <string>
#include <vector>

namespace velto {
namespace model {

/// The pieces of `text` between the bytes of `separators`, empty pieces kept.
std::vector<std::string> split_at_any(const std::string& text, const std::string& separators);

/// True when `text` begins with `prefix`, letters compared ignoring case.
bool starts_with_ignoring_case(const std::string& text, const std::string& prefix);

}  // namespace model
}  // namespace velto

#endif
