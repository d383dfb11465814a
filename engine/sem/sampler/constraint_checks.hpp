#ifndef VELTO_SEM_SAMPLER_CONSTRAINT_CHECKS_HPP
#define VELTO_SEM_SAMPLER_CONSTRAINT_CHECKS_HPP

#include <string>

#include "model/model_list.hpp"

namespace velto {
namespace sem {

/// Refuses (`error`) a random-effect variance label that another model also
/// carries: the variances are drawn by each model's own covariance step, so
/// such a label would leave them separate while the user asked to tie them.
/// Names the later of the two models.
void refuseSharedRandomVariance(const ModelList& list);

/// Refuses (`error`) a generated parameter `name` (lower case) that labels a
/// residual correlation: a correlation cannot follow a computed value.
void refuseComputedCorrelation(const ModelList& list, const std::string& name);

}  // namespace sem
}  // namespace velto

#endif
