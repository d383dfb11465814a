#ifndef VELTO_SEM_SAMPLER_OUTCOME_ROLES_HPP
#define VELTO_SEM_SAMPLER_OUTCOME_ROLES_HPP

#include "core/variable_type.hpp"
#include "sem/framework/outcome.hpp"

namespace velto {
namespace sem {

/// PARAMETER objects, generated parameters and variance models carry no
/// likelihood of the data.
inline bool has_data_likelihood(const estimator::Outcome& model) {
  const int t = model.data_type;
  return t != data::parameter && t != data::computation && t != data::scale;
}

/// Models with residual columns of their own: phantoms and the markers of
/// residual blocks have none either.
inline bool has_residual_columns(const estimator::Outcome& model) {
  const int t = model.data_type;
  return has_data_likelihood(model) && t != data::phantom && t != data::multi_marker;
}

}  // namespace sem
}  // namespace velto

#endif
