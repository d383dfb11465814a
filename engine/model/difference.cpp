#include "model/difference.hpp"

#include "core/letter_case.hpp"

namespace velto {
namespace model {

int difference::find(const model::parameter& p) const {
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const std::string label = parameters[i].label();
    if (!label.empty() && iequals(label, p.label())) {
      return firstEstimate + static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace model
}  // namespace velto
