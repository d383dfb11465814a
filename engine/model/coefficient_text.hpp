#ifndef VELTO_MODEL_COEFFICIENT_TEXT_HPP
#define VELTO_MODEL_COEFFICIENT_TEXT_HPP

#include "model/parameter.hpp"

#include <exception>
#include <string>

namespace velto {
namespace model {

/// What the term printers write after a name: "@" and the fixed value with
/// "%f", "@" and the lower-case label of an estimated labelled coefficient,
/// else nothing.
std::string coefficient_text(const parameter& p);

/// `coefficient_text` of the first of a term's coefficients; nothing when the
/// coefficients cannot be read (a selection that names no cluster mean).
template <typename Term>
std::string coefficient_of(const Term& term) {
  try {
    return coefficient_text(term.parameter().front());
  } catch (const std::exception&) {
    return std::string();
  }
}

}  // namespace model
}  // namespace velto

#endif
