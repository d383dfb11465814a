// Construction stages that connect the built models: the generated variance
// quantities that expressions read, and the likelihood lists of the models
// whose drawn values other models use.

#include "sem/sampler/outcomes.hpp"

#include <algorithm>
#include <memory>
#include <string>

#include "core/error.hpp"
#include "core/variable_type.hpp"
#include "sem/framework/likelihood.hpp"

namespace velto {
namespace sem {

void Outcomes::bindVariances(const ModelList& list) {
  for (const model::constraint_info& record : list.varianceInfo()) {
    if (record.modelIndex >= models.size() || !models[record.modelIndex])
      throw error_debug("No outcome model holds \"" + record.name + "\".");
    const auto entry = parameter_map.find(record.name);
    if (entry == parameter_map.end() || !entry->second.node)
      throw error_debug("Could not find parameter name in map.");
    // The record only locates the model's own storage; the node reads it live.
    const estimator::constraint place =
        models[record.modelIndex]->constraint(record.type, record.position, record.qualifier);
    entry->second.node->set(place.ptr());
  }
}

void Outcomes::wireLikelihoods(const ModelList& list) {
  const std::vector<model::scale_info> scale_pairs = list.scale_pairs();
  for (std::size_t k = 0; k < list.models.size(); ++k) {
    const Model& model = list.models[k];
    const int kind = model.kind();
    if (kind == data::phantom || kind == data::multi_marker) continue;
    if (k >= models.size() || !models[k]) throw error_debug("No outcome model at position " +
                                                            std::to_string(k) + ".");
    estimator::Outcome& own = *models[k];

    std::vector<unsigned> dependents;
    for (const model::anyVariable& term : model.outcomes) {
      const std::vector<unsigned> users = list.subset(term, true);
      dependents.insert(dependents.end(), users.begin(), users.end());
      // A probit ordinal outcome also enters models through its latent response.
      if (model.link != model::link_logit && term.variable &&
          term.variable->type == data::ordinal && term.modelType == model::plain) {
        const std::vector<unsigned> latent = list.subset(term.variable, model::latent, false);
        dependents.insert(dependents.end(), latent.begin(), latent.end());
      }
    }
    for (unsigned& d : dependents) {
      for (const model::scale_info& pair : scale_pairs) {
        if (d == pair.scaleModel) d = pair.outcomeModel;
      }
      for (const model::anyVariable& term : list.models[d].outcomes) {
        const int block = list.has_multi(term);
        if (block >= 0) {
          d = static_cast<unsigned>(block);
          break;
        }
      }
    }
    std::sort(dependents.begin(), dependents.end());
    dependents.erase(std::unique(dependents.begin(), dependents.end()), dependents.end());

    auto terms = std::make_unique<estimator::likelihood>();
    for (const unsigned d : dependents) {
      if (d >= models.size() || !models[d])
        throw error_debug("No outcome model at position " + std::to_string(d) + ".");
      const estimator::Outcome* user = models[d].get();
      // A model above this one's level does not see its values row by row.
      if (user->own_level > own.own_level) continue;
      // The model's own term, whose type a drawing model may recognise to
      // evaluate it at just the rows it moves.
      terms->push_back(user->likelihoodFunc(estimator::likelihood_data));
    }
    // Its own term alone adds nothing to what the model weighs already.
    if (terms->size() >= 2) own.addLL(terms.release(), estimator::likelihood_data);
  }
}

}  // namespace sem
}  // namespace velto
