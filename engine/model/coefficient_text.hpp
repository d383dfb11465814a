#ifndef VELTO_MODEL_COEFFICIENT_TEXT_HPP
#define VELTO_MODEL_COEFFICIENT_TEXT_HPP

#include "model/parameter.hpp"

#include <string>

namespace velto {
namespace model {

/// What the term printers write after a name: "@" and the fixed value with
/// "%f", "@" and the lower-case label of an estimated labelled coefficient,
/// else nothing.
std::string coefficient_text(const parameter& p);

}  // namespace model
}  // namespace velto

#endif
