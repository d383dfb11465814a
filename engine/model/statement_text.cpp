#include "model/statement_text.hpp"

#include "core/letter_case.hpp"

namespace velto {
namespace model {

std::vector<std::string> split_at_any(const std::string& text, const std::string& separators) {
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

}  // namespace model
}  // namespace velto
