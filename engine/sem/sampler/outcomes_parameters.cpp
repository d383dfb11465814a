// PARAMETER statements become named parameters with a prior, generated
// parameters become computations of other parameters; both after the models
// of the list, so entry i of `models` stays on model i.

#include "sem/sampler/outcomes.hpp"

#include <memory>
#include <vector>

#include "core/error.hpp"
#include "core/variable_type.hpp"
#include "model/distribution.hpp"
#include "sem/framework/computation.hpp"
#include "sem/framework/parameter.hpp"
#include "sem/sampler/constraint_checks.hpp"
#include "sem/sampler/mcmc.hpp"

namespace velto {
namespace sem {

// Appends to models in list order and must find the other models already there. For a generated
// parameter, parameter_map must hold the lower-case name with its node set before this runs.
// Statements of any other kind are passed over.
void Outcomes::buildParameters(const ModelList& list) {
  for (const Model& model : list.models) {
    const int kind = model.kind();
    if (kind == data::parameter) {
      const std::vector<model::parameter> inputs = model.fixedParameters();
      // Tested before front() and the two inputs are read, since both are undefined on a vector
      // that is too short. Inputs beyond the second are ignored.
      if (inputs.size() < 2 || model.outcomes.empty())
        throw error_debug("A PARAMETER statement without its two distribution inputs.");
      const model::anyVariable& term = model.outcomes.front();
      const distribution prior = parse_distribution(term.modifier.string());
      const double first = inputs[0].value();
      const double second = inputs[1].value();
      auto object = std::make_shared<Parameter>(this, mcmc->clusters(model.levels), prior,
                                                first, second);
      // Without a start value in the script, no addStarts call is made; with one, it is passed as
      // a column of a single element.
      if (term.param.hasStart) object->addStarts(arma::Col<double>{term.param.startValue});
      models.push_back(object);
    } else if (kind == data::computation) {
      if (model.outcomes.empty()) throw error_debug("A generated parameter without a name.");
      const std::string name = model.outcomes.front().fullname_lower();
      const auto entry = parameter_map.find(name);
      if (entry == parameter_map.end() || !entry->second.node)
        throw error_debug("Could not find parameter name in map.");
      refuseComputedCorrelation(list, name);
      // The computation is given a copy of the expression, while the map's entry keeps its own
      // node.
      models.push_back(std::make_shared<Computation>(this, entry->second.node->copy()));
    }
  }
}

}  // namespace sem
}  // namespace velto
