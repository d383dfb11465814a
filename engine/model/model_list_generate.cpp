// The named quantities of a model list and the records of where each labelled
// parameter, phantom variable and variance quantity enters a model.

#include "core/error.hpp"
#include "core/letter_case.hpp"
#include "core/variable_type.hpp"
#include "evaluate/value.hpp"
#include "model/model_list.hpp"

#include <algorithm>
#include <array>

namespace velto {
namespace {

/// `Model::kind` of a missingness model; no variable type has this code.
constexpr int missingness_kind = 6;

/// A model whose variance quantities exist: one outcome, of a kind whose
/// variance decomposes into coefficient, random-effect and residual parts.
bool hasVarianceQuantities(const Model& m) {
  // The default branch takes in every kind not listed, missingness_kind among them.
  if (m.outcomes.size() > 1) return false;
  switch (m.kind()) {
    case data::count:
    case data::nominal:
    case data::phantom:
    case data::multi_marker:
    case data::parameter:
    case data::computation:
    case data::scale:
      return false;
    default:
      return true;
  }
}

/// Whether the model's residual variance is a quantity of its own: not for
/// a missingness, logit ordinal or heterogeneous-variance model, nor when a
/// variance model is merged into it.
bool hasResidualQuantity(const Model& m) {
  const int k = m.kind();
  if (k == missingness_kind) return false;
  // The link is tested together with the kind: logit matters here for ordinal models alone, and
  // link_hev for continuous ones alone.
  if (k == data::ordinal && m.link == model::link_logit) return false;
  if (k == data::continuous && m.link == model::link_hev) return false;
  return m.link != model::link_yjt_scale && m.link != model::link_with_scale;
}

/// Inserts `name` unless present, as a new value leaf holding `start`.
model::parameter_info& enter(model::parameter_map& map, const std::string& name, double start) {
  // A name that is already present is returned as it stands and start is ignored. A new one takes
  // the current map size as its index, so indices run 0, 1, 2 in order of entry without gaps.
  const auto found = map.find(name);
  if (found != map.end()) return found->second;
  model::parameter_info info;
  info.node = std::make_shared<evaluate::value>(start);
  info.index = static_cast<std::uint32_t>(map.size());
  info.uses = 1;
  info.generated = false;
  return map.emplace(name, std::move(info)).first->second;
}

}  // namespace

std::vector<model::parameter> ModelList::constraints() const {
  std::vector<model::parameter> labelled;
  for (const Model& m : models) {
    // Computation models are left out here; generate_map handles them separately through addNode.
    if (m.kind() == data::computation) continue;
    const std::vector<model::parameter> own = m.constraints();
    labelled.insert(labelled.end(), own.begin(), own.end());
  }
  // Stable, so that of one label the start value given first survives.
  std::stable_sort(labelled.begin(), labelled.end());
  std::vector<model::parameter> distinct;
  for (const model::parameter& p : labelled) {
    // After the sort equal labels are neighbours, so comparing with the last one kept is enough.
    if (distinct.empty() || !(distinct.back() == p)) distinct.push_back(p);
  }
  return distinct;
}

// The order of entry fixes the indices. A lone continuous model with a residual quantity takes 0
// to 4 for its five variances, and the first new label gets 5. Computations come last, so addNode
// receives a map that already holds the variance quantities and labels.
model::parameter_map ModelList::generate_map() const {
  static const std::array<const char*, 4> suffixes = {".coefvar", ".totalvar", ".slopevar",
                                                      ".iceptvar"};
  model::parameter_map map;
  for (const Model& m : models) {
    if (!hasVarianceQuantities(m)) continue;
    const std::string base = to_lower(m.var_param_name());
    // All four names are entered even for a model without random effects; varianceInfo gives such
    // a model no intercept or slope record, and the entry starts at zero.
    for (const char* suffix : suffixes) enter(map, base + suffix, 0.0).generated = true;
    if (hasResidualQuantity(m)) enter(map, base + ".residvar", 0.0).generated = true;
  }

  for (const model::parameter& p : constraints()) {
    model::parameter_info& info = enter(map, p.label(), p.startValue);
    // This call also enforces the rules on repeated labels, so generate_map throws for a label
    // that constraintInfo refuses. A new label found in three places starts with one use and gains
    // two, ending at three.
    const std::size_t places = constraintInfo(p).size();
    if (places > 1) info.uses += static_cast<std::uint32_t>(places - 1);
  }

  // An empty table serves when defines is null. It is a named local because the reference must
  // stay valid through the loop below.
  const evaluate::defines none;
  const evaluate::defines& table = defines ? *defines : none;
  for (const Model& m : models) {
    if (m.kind() == data::computation) m.outcomes.front().addNode(map, table);
  }
  return map;
}

// Uses the same two tests and the same lower-case base as generate_map, so each name recorded here
// has an entry in that map. A change to the conditions has to be made in both.
std::vector<model::constraint_info> ModelList::varianceInfo() const {
  std::vector<model::constraint_info> records;
  for (std::size_t i = 0; i < models.size(); ++i) {
    const Model& m = models[i];
    if (!hasVarianceQuantities(m)) continue;
    const auto index = static_cast<unsigned>(i);
    const std::string base = to_lower(m.var_param_name());
    records.emplace_back(base + ".coefvar", index, 0, 0, sem::param_coefficient_variance);
    records.emplace_back(base + ".totalvar", index, 0, 0, sem::param_total_variance);
    const std::vector<unsigned> intercepts = m.hasRandomIntercept();
    if (std::any_of(intercepts.begin(), intercepts.end(), [](unsigned f) { return f != 0; })) {
      records.emplace_back(base + ".iceptvar", index, 0, 0, sem::param_intercept_variance);
    }
    // A random term without a variable counts as a slope; one whose variable is of intercept type
    // does not. Random terms of both sorts therefore lead to both records, provided
    // hasRandomIntercept reports a nonzero flag.
    const bool slopes =
        std::any_of(m.random.begin(), m.random.end(), [](const model::anyVariable& term) {
          return !term.variable || term.variable->type != data::intercept;
        });
    if (slopes) records.emplace_back(base + ".slopevar", index, 0, 0, sem::param_slope_variance);
    if (hasResidualQuantity(m)) {
      records.emplace_back(base + ".residvar", index, 0, 0, sem::param_residual_variance);
    }
  }
  return records;
}

// Visits the models in list order and adds one record for each place the parameter enters. Blocks,
// parameter models and regressions are searched in different ways, and the first two leave the
// loop early because the remaining searches do not apply to them.
std::vector<model::constraint_info> ModelList::constraintInfo(const model::parameter& p) const {
  const std::string label = p.label();
  std::vector<model::constraint_info> records;
  bool randomVariance = false;
  bool correlation = false;

  for (std::size_t i = 0; i < models.size(); ++i) {
    const Model& m = models[i];
    const auto index = static_cast<unsigned>(i);
    const int k = m.kind();
    if (k == data::computation) continue;
    if (k == data::multi_marker) {
      const int position = m.find_correlation(p);
      if (position >= 0) {
        records.emplace_back(label, index, static_cast<unsigned>(position), 0,
                             sem::param_correlation);
        correlation = true;
      }
      continue;
    }
    if (k == data::parameter) {
      if (iequals(m.name(), label)) records.emplace_back(m.name(), index, 0, 0, sem::param_value);
      continue;
    }

    if (m.residualVariance == p) {
      // The residual variance slot of a phantom model holds a correlation, so a match there falls
      // under the stricter rule at the end.
      const bool phantom = k == data::phantom;
      records.emplace_back(m.residualVariance.label(), index, 0, 0,
                           phantom ? sem::param_correlation : sem::param_residual_variance);
      correlation = correlation || phantom;
    }
    // A block member's likelihood goes to the block, and a repeat within one
    // model must not count the model's likelihood twice. The block search
    // waits for the first coefficient or computation that carries the label.
    int qualifier = -1;
    const auto nextQualifier = [&] {
      // In a model outside any block, a label on two coefficients gets the qualifiers 0 and 1; in
      // a block member it gets 1 and 1. The state starts anew for each model.
      const unsigned q = qualifier == -1 ? (has_multi(index) != -1 ? 1u : 0u)
                                         : static_cast<unsigned>(qualifier);
      qualifier = 1;
      return q;
    };
    const std::vector<model::parameter> coefficients = m.fixedParameters();
    for (std::size_t position = 0; position < coefficients.size(); ++position) {
      if (coefficients[position] == p) {
        records.emplace_back(label, index, static_cast<unsigned>(position), nextQualifier(),
                             sem::param_coefficient);
      }
    }
    // Levels run from the highest down and are numbered from zero in that order: with three
    // levels, level 2 gives 0, level 1 gives 1 and level 0 gives 2. The counter has to be signed
    // for the loop to end.
    for (std::int32_t level = m.levels - 1; level >= 0; --level) {
      const std::vector<model::parameter> effects =
          m.randomParameters(static_cast<unsigned>(level));
      for (std::size_t position = 0; position < effects.size(); ++position) {
        if (effects[position] == p) {
          records.emplace_back(label, index, static_cast<unsigned>(position),
                               static_cast<unsigned>(m.levels - 1 - level),
                               sem::param_random_variance);
          randomVariance = true;
        }
      }
    }
    // Computations are matched by name alone, so an unlabelled parameter has nothing to look for.
    if (!label.empty()) {
      const auto inside = [&](const std::vector<model::combinationOfAnyVariable>& computations) {
        for (const model::combinationOfAnyVariable& computation : computations) {
          if (!computation.defines) continue;
          for (const std::string& name : computation.defines->get_var(computation.text)) {
            if (!iequals(name, label)) continue;
            records.emplace_back(label, index, 0, nextQualifier(), sem::param_computation);
          }
        }
      };
      inside(m.fixedCompute);
      inside(m.randomCompute);
    }
    if (m.link == model::link_yjt || m.link == model::link_yjt_scale) {
      if (m.outcomes.size() != 1) throw error_debug("Doesn't work for other than 1 outcome.");
      if (m.outcomes.front().param == p) records.emplace_back(label, index, 0, 0, sem::param_yjt);
    }
  }

  const auto refuse = [&](const std::string& what) {
    throw error("ERROR: Cannot specify " + what + " constraints.\n       the parameter labeled '" +
                label + "' was used\n       more than once.");
  };
  // The count covers records of every sort. A label on a random variance and on a coefficient
  // gives two and is refused, while a label shared by two coefficients is accepted.
  if (randomVariance && records.size() != 1) refuse("random effect variance");
  if (correlation && records.size() != 1) refuse("correlation");
  return records;
}

std::vector<model::constraint_info> ModelList::constraintInfo(
    const std::shared_ptr<data::variable>& var) const {
  std::vector<model::constraint_info> records;
  // A null pointer or a variable that is not phantom gives an empty result, not an error.
  if (!var || var->type != data::phantom) return records;
  for (std::size_t i = 0; i < models.size(); ++i) {
    const Model& m = models[i];
    if (!m.has(var, false)) continue;
    // The record is named after the model's first outcome, and its position is the one lambdaInd
    // reports for the variable in that model.
    records.emplace_back(m.outcomes.front().name(), static_cast<unsigned>(i),
                         static_cast<unsigned>(m.lambdaInd(var)), 0, sem::param_loading);
  }
  return records;
}

}  // namespace velto
