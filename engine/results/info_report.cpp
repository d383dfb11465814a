#include "sem/sampler/mcmc.hpp"

#include "core/error.hpp"
#include "model/model_list.hpp"

namespace velto {
namespace sem {

void Mcmc::printInfo(FILE*, const VariableList&, const ModelList&) const {
  throw error_debug("Mcmc::printInfo is not available yet.");
}

}  // namespace sem
}  // namespace velto
