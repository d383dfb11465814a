#ifndef VELTO_SEM_MODELS_VARIABLE_DEBUG_HPP
#define VELTO_SEM_MODELS_VARIABLE_DEBUG_HPP

#include <ostream>

#include "sem/framework/variable.hpp"

namespace velto {
namespace sem {

/// The debug print every covariate model gives of its `Variable` fields:
/// columns, flags, level counts, kind, predictor sets, data columns and the
/// two centrings. `error_debug` "Centering not recognized." for a centring
/// code outside none, noc, cgm and cwc.
void printVariableDebug(std::ostream& os, const Variable& variable);

}  // namespace sem
}  // namespace velto

#endif
