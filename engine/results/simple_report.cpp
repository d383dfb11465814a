#include "sem/sampler/mcmc.hpp"

#include "core/error.hpp"
#include "model/model.hpp"

namespace velto {
namespace sem {

int Mcmc::printSimpleSlopes(FILE*, const unsigned&, const Model&, const arma::Mat<double>&,
                            const std::vector<std::string>&) const {
  if (simple_list.empty()) return 0;
  throw error_debug("Mcmc::printSimpleSlopes is not available yet.");
}

}  // namespace sem
}  // namespace velto
