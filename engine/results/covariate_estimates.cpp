#include "core/error.hpp"
#include "results/summary.hpp"
#include "sem/sampler/mcmc.hpp"

namespace velto {
namespace sem {

void Mcmc::printCovariates(FILE*, const VariableList&, const Summary&) const {
  throw error_debug("Mcmc::printCovariates is not available yet.");
}

}  // namespace sem
}  // namespace velto
