#ifndef VELTO_CORE_NAMED_CONSTANTS_HPP
#define VELTO_CORE_NAMED_CONSTANTS_HPP

#include <string>
#include <unordered_map>

namespace velto {

/// The named constants of the expression language, matched exactly ("_pi",
/// "_tau"). Kept here so that the number test of names can read them; the
/// expression language reaches them as `evaluate::co`.
extern const std::unordered_map<std::string, double> named_constants;

}  // namespace velto

#endif
