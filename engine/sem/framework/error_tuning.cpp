/*
 * Builds the text `what()` returns from the failing records; call it again after changing
 * `records` or `names`.
 */
#include "sem/framework/error_tuning.hpp"

namespace velto {
namespace sem {

void error_tuning::updateMessage() {
  message.clear();
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string named = i < names.size() && !names[i].empty() ? names[i] + ": " : "";
    message += "  [" + std::to_string(i + 1) + "] = " + named + records[i].str() + "\n";
  }
}

}  // namespace sem
}  // namespace velto
