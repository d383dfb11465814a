#include "sem/sampler/mcmc.hpp"

#include "core/error.hpp"
#include "model/model_list.hpp"
#include "results/summary.hpp"

namespace velto {
namespace sem {

void Mcmc::printParameterLabels(FILE*, const VariableList&, const ModelList&,
                                const Summary&) const {
  throw error_debug("Mcmc::printParameterLabels is not available yet.");
}

}  // namespace sem
}  // namespace velto
