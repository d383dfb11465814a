// Variance links of the outcome set: every variance model joined to the
// model whose residual variance it models.

#include "sem/sampler/outcomes.hpp"

#include <memory>
#include <string>

#include "core/error.hpp"
#include "core/variable_type.hpp"
#include "sem/framework/log_scale.hpp"
#include "sem/models/factor/factor_scale.hpp"
#include "sem/models/normal/normal_scale.hpp"
#include "sem/models/ordinal/ordinal_scale.hpp"

namespace velto {
namespace sem {

namespace {

/// The latent scale of a probit outcome is not identified by its categories:
/// an intercept of its variance model that the model draws itself would move
/// with the coefficients and thresholds without bound. It is held at 0, so
/// that a unit whose variance predictors are 0 has the probit scale's
/// variance 1.
void hold_probit_scale(LogScale& scale, const Model& variance) {
  if (!variance.fixedIntercept || scale.coefficients.is_empty()) return;
  estimator::index_column drawn;
  bool intercept_drawn = false;
  for (const LogScale::record& r : scale.tunes) {
    if (r.first == 0) {
      intercept_drawn = true;
    } else {
      drawn.insert_rows(drawn.n_elem, estimator::index_column{r.first});
    }
  }
  if (!intercept_drawn) return;
  scale.coefficients[0] = 0.0;
  scale.addIndicator(drawn, estimator::indicator_coefficients);
}

}  // namespace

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
      case data::ordinal: {
        OrdinalScale* const ordinal = dynamic_cast<OrdinalScale*>(outcome.get());
        if (ordinal == nullptr) throw error_debug("Incorrect Variable Specification");
        ordinal->addLogScale(scale);
        // The variances are of the latent responses, on the probit scale,
        // not of the values that code the categories: the floor stays there.
        scale->log_outcome_variance = 0.0;
        hold_probit_scale(*scale, list.models[pair.scaleModel]);
        break;
      }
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
