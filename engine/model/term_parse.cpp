#include "model/any_variable.hpp"

#include "core/error.hpp"

namespace velto {
namespace model {

anyVariable anyVariable::parse(const std::string&, const VariableList&, evaluate::defines*,
                               bool) {
  throw error_debug("Term parser not ready.");
}

std::string anyVariable::parse_transform(const std::shared_ptr<data::variable>&,
                                         const std::string& text) {
  return text;
}

evaluate::pair anyVariable::pair(const evaluate::defines&) const { return evaluate::pair(); }

void anyVariable::addNode(parameter_map&, const evaluate::defines&) const {
  throw error_debug("Not ready.");
}

}  // namespace model
}  // namespace velto
