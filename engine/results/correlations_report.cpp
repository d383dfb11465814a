#include "sem/sampler/mcmc.hpp"

#include "core/error.hpp"

namespace velto {
namespace sem {

void Mcmc::printCorrelations(FILE*, const ModelList&, const Summary&) const {
  throw error_debug("Mcmc::printCorrelations is not available yet.");
}

}  // namespace sem
}  // namespace velto
