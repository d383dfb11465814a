/*
 * Builds the qualifier of a variable reference from text or from a descriptor, and turns it back
 * into text for concatenation. A stored text takes precedence over the descriptor's name.
 */
#include "core/modifier.hpp"

#include "core/error.hpp"
#include "core/variable.hpp"

namespace velto {
namespace data {

modifier::modifier(const std::string& text) : text(text) {
  if (text.empty()) throw error_debug("Null modifier.");
}

modifier::modifier(const std::shared_ptr<data::variable>& var) : variable(var) {
  if (!var) throw error_debug("Null modifier.");
  text = "[" + var->given_name + "]";
}

// Unlike the constructors this accepts a null descriptor, which yields an empty modifier. With
// one, string() gives the name without brackets.
modifier modifier::phantom(const std::shared_ptr<data::variable>& var) {
  modifier m;
  m.variable = var;
  return m;
}

std::string modifier::string() const {
  if (!text.empty()) return text;
  if (variable) return variable->given_name;
  return std::string();
}

std::string operator+(const modifier& m, const std::string& s) { return m.string() + s; }

std::string operator+(const std::string& s, const modifier& m) { return s + m.string(); }

}  // namespace data
}  // namespace velto
