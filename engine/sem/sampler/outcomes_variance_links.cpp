// Variance links of the outcome set: every variance model joined to the
// model whose residual variance it models.

#include "sem/sampler/outcomes.hpp"

#include <memory>
#include <string>

#include "core/error.hpp"
#include "core/variable_type.hpp"
#include "sem/framework/log_scale.hpp"
#include "sem/models/factor_scale.hpp"
#include "sem/models/normal_scale.hpp"

namespace velto {
namespace sem {

void Outcomes::linkVariances(const ModelList& list) {
  for (const model::scale_info& pair : list.scale_pairs()) {
    if (pair.scaleModel >= models.size() || pair.outcomeModel >= models.size()) {
      throw error_debug("The variance model " + std::to_string(pair.scaleModel) +
                        " or its outcome model " + std::to_string(pair.outcomeModel) +
                        " has no entry in the outcome set.");
    }
    LogScale* const scale = dynamic_cast<LogScale*>(models[pair.scaleModel].get());
    if (scale == nullptr) throw error_debug("Incorrect Variable Specification");
    const std::shared_ptr<estimator::Outcome>& outcome = models[pair.outcomeModel];
    switch (pair.outcomeKind) {
      case data::continuous: {
        // Through a Yeo-Johnson wrapper (link 5) to the model it wraps.
        const std::shared_ptr<estimator::Outcome> target =
            pair.outcomeLink == model::link_yjt_scale ? innerModel(outcome) : outcome;
        NormalScale* const normal = dynamic_cast<NormalScale*>(target.get());
        if (normal == nullptr) throw error_debug("Incorrect Variable Specification");
        normal->addLogScale(scale);
        break;
      }
      case data::ordinal:
        throw error_debug("The outcome model sem::OrdinalScale is not available yet.");
      case data::latent: {
        const std::shared_ptr<estimator::Outcome> target =
            pair.outcomeLink == model::link_yjt_scale ? innerModel(outcome) : outcome;
        FactorScale* const factor = dynamic_cast<FactorScale*>(target.get());
        if (factor == nullptr) throw error_debug("Incorrect Variable Specification");
        factor->addLogScale(scale);
        break;
      }
      default:
        throw error_debug("Cannot form variance link.");
    }
  }
}

}  // namespace sem
}  // namespace velto
