#include "sem/sampler/unbuilt_models.hpp"

#include <string>

#include "core/error.hpp"
#include "core/variable_type.hpp"

namespace velto {
namespace sem {

namespace {

/// The words of the refusal for an outcome kind without a model in this
/// build, or null when the kind is built. Each kind's row goes when its model
/// is built.
const char* unbuilt_kind(const Model& model) {
  switch (model.kind()) {
    // Binary and nominal outcomes under the logit link have their models;
    // ordinal outcomes all theirs.
    case data::nominal: return model.link == model::link_logit ? nullptr : "nominal outcome";
    default: return nullptr;
  }
}

}  // namespace

void refuseUnbuiltModels(const ModelList& list) {
  for (const Model& model : list.models) {
    const char* what = unbuilt_kind(model);
    if (what != nullptr)
      throw error(std::string("ERROR: The ") + what + " model is not available in this build.");
  }
}

}  // namespace sem
}  // namespace velto
