#include "sem/sampler/mcmc.hpp"

#include "core/error.hpp"

namespace velto {
namespace sem {

std::vector<std::string> Mcmc::dataNames(const VariableList&, const ModelList&, const bool&,
                                         const bool&, const bool&) const {
  throw error_debug("Mcmc::dataNames is not available yet.");
}

}  // namespace sem
}  // namespace velto
