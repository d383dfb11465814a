#include "sem/sampler/mcmc.hpp"

#include "core/error.hpp"

namespace velto {
namespace sem {

void Mcmc::printTuningInfo(FILE*, const VariableList&, const ModelList&, const bool&) const {
  throw error_debug("Mcmc::printTuningInfo is not available yet.");
}

}  // namespace sem
}  // namespace velto
