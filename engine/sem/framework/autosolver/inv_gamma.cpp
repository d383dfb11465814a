/*
 * Starts a fold from the prior pair, ignoring the data and discarding anything accumulated before
 * it.
 */
#include "sem/framework/autosolver/inv_gamma.hpp"

namespace velto {
namespace sem {
namespace autosolver {

inv_gamma inv_gamma::_prior(const arma::Mat<double>&, const inv_gamma&, const double& shape,
                            const double& scale) {
  return inv_gamma(shape, scale);
}

}  // namespace autosolver
}  // namespace sem
}  // namespace velto
