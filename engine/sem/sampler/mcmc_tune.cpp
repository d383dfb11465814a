#include "sem/sampler/mcmc.hpp"

#include "core/error.hpp"

namespace velto {
namespace sem {

void Mcmc::tune() const { throw error_debug("Mcmc::tune is not available yet."); }
void Mcmc::tune_check() const { throw error_debug("Mcmc::tune_check is not available yet."); }
bool Mcmc::tune_warning() const {
  throw error_debug("Mcmc::tune_warning is not available yet.");
}
bool Mcmc::hasTuningInfo() const {
  throw error_debug("Mcmc::hasTuningInfo is not available yet.");
}

}  // namespace sem
}  // namespace velto
