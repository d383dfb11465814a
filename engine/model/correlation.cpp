#include "model/correlation.hpp"

#include "model/any_variable.hpp"
#include "model/model.hpp"

namespace velto {
namespace sem {

std::string correlationParse(const std::string& name) {
  std::string out = name;
  const auto replace_all = [&out](const std::string& from, const std::string& to) {
    for (std::size_t at = out.find(from); at != std::string::npos;
         at = out.find(from, at + to.size())) {
      out.replace(at, from.size(), to);
    }
  };
  // Longer runs first, so that "####" is not read as "##" twice.
  replace_all("#cor#", " <-> ");
  replace_all("####", "]");
  replace_all("###", "[");
  replace_all("##", "*");
  replace_all("#", "$");
  return out;
}

std::pair<std::string, std::string> correlationParsePair(const std::string& name,
                                                         const VariableList& variables) {
  static const std::string joint = " <-> ";
  const std::string decoded = correlationParse(name);
  const std::size_t at = decoded.find(joint);
  if (at == std::string::npos) return {decoded, ""};
  const model::anyVariable first =
      model::anyVariable::parse(decoded.substr(0, at), variables, nullptr, true);
  const model::anyVariable second =
      model::anyVariable::parse(decoded.substr(at + joint.size()), variables, nullptr, true);
  return {first.name(), second.name()};
}

std::string correlationParse(const std::string& name, const VariableList& variables) {
  const std::pair<std::string, std::string> names = correlationParsePair(name, variables);
  // A phantom variable of the PHANTOM command goes by its own name.
  if (name.find("#cor#") == std::string::npos) return names.first;
  return names.first + " <-> " + names.second;
}

std::string correlationParse(const Model& model, const VariableList& variables) {
  const std::pair<std::string, std::string> names = correlationParsePair(model.name(), variables);
  // The label, or the value a correlation is fixed at; a start value alone
  // shows nothing.
  if (model.name().find("#cor#") == std::string::npos)
    return names.first + model.residualVariance.name();
  return names.first + " <-> " + names.second + model.residualVariance.name();
}

}  // namespace sem
}  // namespace velto
