/*
 * Classifies text by plain lookups: is_compute searches for operators anywhere in it and only then
 * for a definition under its lower-case spelling, a step that null defines skips.
 */
#include "model/term_text.hpp"

#include "core/letter_case.hpp"
#include "evaluate/operations.hpp"

namespace velto {
namespace model {

bool is_compute(const std::string& text, const evaluate::defines* defines) {
  for (const std::string& op : evaluate::op_parsing) {
    if (text.find(op) != std::string::npos) return true;
  }
  return defines != nullptr && defines->is_def(to_lower(text));
}

bool check_eval(const std::string& name) {
  return !(name == "ismissing" || name == "missing" || name == "uniform" || name == "normal" ||
           name == "lag1");
}

}  // namespace model
}  // namespace velto
