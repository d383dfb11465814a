/*
 * Checks how parameter labels are used across a model list and throws a user-facing error for two
 * uses that cannot be honoured. One check indexes which models carry each label and then looks up
 * the labels of random parameters in that index; the other asks the list for the uses of a single
 * name. Neither changes the list, and both return silently when nothing conflicts.
 */
#include "sem/sampler/constraint_checks.hpp"

#include <algorithm>
#include <map>
#include <vector>

#include "core/error.hpp"
#include "core/variable_type.hpp"
#include "model/parameter.hpp"

namespace velto {
namespace sem {

namespace {

/// Models whose labels tie outcome models; PARAMETER statements and
/// generated parameters only give priors and values to a label.
bool ties(const Model& m) {
  const int kind = m.kind();
  return kind != data::parameter && kind != data::computation;
}

}  // namespace

void refuseSharedRandomVariance(const ModelList& list) {
  // Per label, the models that carry it, in list order.
  std::map<std::string, std::vector<std::size_t>> carriers;
  for (std::size_t i = 0; i < list.models.size(); ++i) {
    const Model& m = list.models[i];
    if (!ties(m)) continue;
    for (const model::parameter& p : m.constraints()) {
      std::vector<std::size_t>& at = carriers[p.label()];
      // Since i only grows, comparing with the last entry is enough to record a model once,
      // however often it repeats the label: uses in models 0, 0 and 3 give {0, 3}.
      if (at.empty() || at.back() != i) at.push_back(i);
    }
  }
  for (std::size_t i = 0; i < list.models.size(); ++i) {
    const Model& m = list.models[i];
    if (!ties(m)) continue;
    for (std::int32_t level = m.levels - 1; level >= 0; --level) {
      for (const model::parameter& p : m.randomParameters(static_cast<unsigned>(level))) {
        if (!p.isLabelled) continue;
        const auto found = carriers.find(p.label());
        // A label repeated within a single model passes; only a second model makes it a conflict.
        if (found == carriers.end() || found->second.size() < 2) continue;
        // Indices were added in list order, so entry 1 is the second model to carry the label,
        // which need not be model i.
        const std::size_t second = found->second[1];
        throw error("ERROR: The random effect variance label '" + p.label() +
                    "' cannot\n       be assigned to more than one model.\n       Problem model: " +
                    list.models[second].name());
      }
    }
  }
}

void refuseComputedCorrelation(const ModelList& list, const std::string& name) {
  const std::vector<model::constraint_info> uses =
      list.constraintInfo(model::parameter::labelled(name));
  const bool correlation =
      std::any_of(uses.begin(), uses.end(), [](const model::constraint_info& use) {
        // One correlation among the uses is enough to refuse the name; a name with no uses passes.
        return use.type == param_correlation;
      });
  if (correlation) {
    throw error("ERORR: Cannot fix a correlation to a computed value.\n       Problem specification: '" +
                name + "'");
  }
}

}  // namespace sem
}  // namespace velto
