#ifndef VELTO_MODEL_CORRELATION_HPP
#define VELTO_MODEL_CORRELATION_HPP

#include "core/variable_list.hpp"

#include <string>
#include <utility>

// A residual correlation between two outcomes is carried by a phantom
// variable whose name joins the two outcome names with "#cor#", with "$",
// "*", "[" and "]" escaped as "#", "##", "###" and "####". These functions
// turn such names back into the "a <-> b" form the report prints.

namespace velto {

class Model;

namespace sem {

/// The name with every escape undone: "#cor#" reads " <-> ", then "####" "]",
/// "###" "[", "##" "*" and "#" "$". Never fails.
std::string correlationParse(const std::string& name);

/// The two names of the decoded text, each re-read as an outcome term and
/// given by its printed name; (decoded text, "") when it joins no pair.
/// Errors of reading the terms pass through.
std::pair<std::string, std::string> correlationParsePair(const std::string& name,
                                                         const VariableList& variables);

/// The two printed names of `correlationParsePair` joined by " <-> ".
std::string correlationParse(const std::string& name, const VariableList& variables);

/// A phantom correlation model as its two printed names joined by " <-> ",
/// then "@" and the label or the fixed value of its correlation when it has one.
std::string correlationParse(const Model& model, const VariableList& variables);

}  // namespace sem
}  // namespace velto

#endif
