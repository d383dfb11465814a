#ifndef VELTO_SEM_SAMPLER_UNBUILT_MODELS_HPP
#define VELTO_SEM_SAMPLER_UNBUILT_MODELS_HPP

#include "model/model_list.hpp"

namespace velto {
namespace sem {

/// Refuses, with a user error naming the kind, the first model of `list`
/// whose outcome kind this build has no model for: nominal outcomes not under
/// the logit link. Called once the model list is read, before any data is
/// prepared or any chain is built.
void refuseUnbuiltModels(const ModelList& list);

}  // namespace sem
}  // namespace velto

#endif
