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

/// A variable of the PHANTOM command among the model's terms. The phantom
/// variables that "<->" makes carry "#cor#" in their names; both kinds are
/// joined into the same multivariate blocks.
bool declares_phantom(const Model& model) {
  for (const auto* terms : {&model.outcomes, &model.fixed, &model.random, &model.phantom})
    for (const model::anyVariable& term : *terms)
      if (term.variable && term.variable->type == data::phantom &&
          term.variable->name.find("#cor#") == std::string::npos)
        return true;
  return false;
}

}  // namespace

void refuseUnbuiltModels(const ModelList& list) {
  for (const Model& model : list.models) {
    const char* what = declares_phantom(model) ? "phantom variable" : unbuilt_kind(model);
    if (what != nullptr)
      throw error(std::string("ERROR: The ") + what + " model is not available in this build.");
  }
}

}  // namespace sem
}  // namespace velto
