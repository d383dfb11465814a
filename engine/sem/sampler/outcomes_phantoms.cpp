// Phantom correlations: every phantom variable's correlation is merged from
// the loadings of the models that hold it, and handed to its phantom with the
// likelihood terms of those models.

#include "sem/sampler/outcomes.hpp"

#include <memory>
#include <string>

#include "core/error.hpp"
#include "sem/framework/likelihood.hpp"
#include "sem/models/latent/phantom.hpp"
#include "sem/sampler/own_level.hpp"

namespace velto {
namespace sem {

void Outcomes::bindPhantoms(const ModelList& list, const arma::Mat<double>& data) {
  for (const std::shared_ptr<data::variable>& v : list.variables(model::phantom, false)) {
    const Model& own = list[v];
    const unsigned level = ownLevel(static_cast<unsigned>(L), static_cast<unsigned>(own.levels));
    estimator::constraint merged(v->name);
    auto terms = std::make_unique<estimator::likelihood>();

    for (const model::constraint_info& place : list.constraintInfo(v)) {
      if (place.modelIndex >= models.size() || !models[place.modelIndex])
        throw error_debug("No outcome model at position " + std::to_string(place.modelIndex) +
                          ".");
      estimator::Outcome& loading = *models[place.modelIndex];
      merged += loading.constraint(place.type, place.position, level);
      if (loading.own_level == level) {
        if (list.has_multi(place.modelIndex) != -1)
          throw error_debug("Multi Models not allowed with Phantom Variables at level-1");
        terms->push_back(loading.likelihoodFunc(estimator::likelihood_data));
      } else {
        terms->push_back(loading.likelihoodFunc(estimator::likelihood_random));
      }
    }

    const auto position = static_cast<std::size_t>(&own - list.models.data());
    auto* phantom = position < models.size() ? dynamic_cast<Phantom*>(models[position].get())
                                             : nullptr;
    if (phantom == nullptr) throw error_debug("The phantom variable has no phantom model.");
    if (!estimator::Outcome::ess_sampler)
      terms->push_back(phantom->likelihoodFunc(estimator::likelihood_data));
    phantom->addRho(merged);
    phantom->addLL(terms.release(), estimator::likelihood_data);

    // A correlation the script fixed is held there, never drawn.
    const model::parameter& fixed = own.residualVariance;
    if (!fixed.isEmpty && !fixed.isEstimated) phantom->fix(fixed.value(), data);
  }
}

}  // namespace sem
}  // namespace velto
