#ifndef VELTO_SEM_SAMPLER_PRIOR_UNITS_HPP
#define VELTO_SEM_SAMPLER_PRIOR_UNITS_HPP

#include "sem/sampler/covariate_factory.hpp"

namespace velto {
namespace sem {

/// The variance prior of OPTIONS xprior2 (kind 2) takes 2 degrees of freedom
/// away: the inverse-gamma draw of a level's residual variance has shape
/// (n - 2) / 2, so every level whose part draws that variance needs at least
/// 3 units; an inverse-Wishart draw of a nominal variable's q x q covariance
/// above its own level has n - (q + 1) degrees of freedom, so those levels
/// need at least 2q + 1. `error` naming the lowest level with fewer; nothing
/// under the other priors.
/// `error_debug` when the cluster counts do not cover the parts.
void checkPriorUnits(const covariate_arguments& args);

}  // namespace sem
}  // namespace velto

#endif
