#include "core/error.hpp"
#include "results/summary.hpp"
#include "sem/sampler/mcmc.hpp"

namespace velto {
namespace sem {

int Mcmc::printOutcomes(FILE*, const VariableList&, const ModelList&, const Summary&,
                        const Summary&) const {
  throw error_debug("Mcmc::printOutcomes is not available yet.");
}

}  // namespace sem
}  // namespace velto
