/*
 * Turns a centring code into its lowercase text; a value outside the four enumerators falls
 * through to the throw.
 */
#include "core/centering.hpp"

#include "core/error.hpp"

namespace velto {
namespace convert {

std::string to_string(lm code) {
  switch (code) {
    case lm::none: return "none";
    case lm::noc: return "noc";
    case lm::cgm: return "cgm";
    case lm::cwc: return "cwc";
  }
  throw error_debug("Centering not recognized.");
}

}  // namespace convert
}  // namespace velto
