/*
 * Numbers a chain's parameters from 1 and hands each to a hook that a derived class renders. One
 * counter runs through the outcome models and then the covariate models, so the order of the loops
 * must match the order of the parameter vector. Phantom correlations take their number where they
 * stand in the list but reach their hook later, from a queue emptied when a block ends. Parameter
 * statements and computed terms are collected first and numbered after the other outcome models.
 * Inputs found not to fit together end the walk with error_debug.
 */
#include "results/parameter_label_walk.hpp"

#include <algorithm>
#include <cstddef>

#include "core/error.hpp"
#include "core/variable_type.hpp"
#include "model/block.hpp"
#include "model/codes.hpp"
#include "model/correlation.hpp"

namespace velto {
namespace sem {

namespace {

constexpr std::size_t prefix_length = 11;

// Kinds of model the walk treats apart from the rest.
constexpr int kind_count = data::count;
constexpr int kind_nominal = data::nominal;
constexpr int kind_phantom = data::phantom;
constexpr int kind_block = data::multi_marker;
constexpr int kind_parameter = data::parameter;
constexpr int kind_computation = data::computation;

// The first label of a model that owns exactly one parameter.
const std::string& single_label(const std::vector<std::string>& labels, const Model& model) {
  if (labels.empty()) throw error_debug("Model " + model.name() + " has no parameter label.");
  return labels.front();
}

// Blocks whose start does not end the phantom correlations of the block before.
bool keeps_queue(const std::string& block_name) {
  // Correlations queued before one of these blocks wait for the next ordinary block or the end of
  // the list.
  return block_name == block::predef::none || block_name == block::predef::parameter ||
         block_name == block::predef::computation;
}

}  // namespace

parameter_label_walk::section parameter_label_walk::prefix_section(const std::string& label) {
  const std::string prefix = label.substr(0, prefix_length);
  if (prefix == "Variance : ") return section::variances;
  if (prefix == "   Fixed : ") return section::coefficients;
  if (prefix == "Threshold: ") return section::thresholds;
  if (prefix == "Transform: ") return section::transformation;
  return section::none;
}

std::string parameter_label_walk::without_prefix(const std::string& label) {
  // The size test keeps substr from throwing on a start position past the end.
  return label.size() < prefix_length ? std::string() : label.substr(prefix_length);
}

parameter_label_walk::standardized_kind parameter_label_walk::standardized_of(const Model& model) {
  const int kind = model.kind();
  // Tested before kind and link, so a count outcome in a model of several outcomes still gives
  // correlations.
  if (model.outcomes.size() != 1 || kind == kind_block) return standardized_kind::correlations;
  if (kind == kind_count) return standardized_kind::exponentiated;
  if (model.link == model::link_logit) return standardized_kind::odds_ratio;
  return standardized_kind::standardized;
}

std::vector<std::string> parameter_label_walk::column_names(const VariableList& variables) {
  std::vector<std::string> names;
  const auto place = [&names](unsigned column, const std::string& name) {
    if (column == data::variable::no_index) return;
    // Grows the list only as far as the highest column placed; gaps hold empty strings.
    if (names.size() <= column) names.resize(column + 1);
    names[column] = name;
  };
  for (const auto& v : variables.variables) place(v->index, v->name);
  // Dummy codes carry their names before shortening.
  for (const auto& v : variables.subset(data::nominal)) {
    if (v->usage() == data::usage_none) continue;
    const std::vector<unsigned> columns = v->getIndex();
    const std::vector<std::string> codes = v->names();
    // Runs after the loop over all variables, so a dummy name replaces one already stored for its
    // column. The shorter of the two lists ends the loop.
    for (std::size_t i = 0; i < columns.size() && i < codes.size(); ++i) place(columns[i], codes[i]);
  }
  return names;
}

unsigned parameter_label_walk::walk(const Mcmc& mcmc, const VariableList& variables,
                                    const ModelList& models, bool with_outcomes) {
  // The next number to hand out, hence the m - 1 returned as the count.
  unsigned m = 1;
  if (with_outcomes) outcome_part(variables, models, m);
  covariate_part(mcmc, variables, m);
  return m - 1;
}

// Hands over the queued correlations with the numbers they took when queued. An empty queue calls
// no hook, and clearing it keeps a later flush from repeating a batch.
void parameter_label_walk::flush(std::vector<queued>& queue, const VariableList& variables) {
  for (std::size_t i = 0; i < queue.size(); ++i) {
    correlation(correlationParse(queue[i].label, variables), queue[i].number, i == 0);
  }
  queue.clear();
}

void parameter_label_walk::outcome_part(const VariableList& variables, const ModelList& models,
                                        unsigned& m) {
  std::string current = block::predef::model;
  std::vector<queued> queue;
  std::vector<std::string> additional;
  std::vector<std::string> generated;

  for (const Model& model : models.models) {
    // The flush comes before the new block's first model is handled. With blocks A, parameter, B,
    // the correlations of A stay queued at the change to parameter and come out at the change to
    // B.
    if (model.blockName != current) {
      current = model.blockName;
      if (!keeps_queue(current)) flush(queue, variables);
    }
    const int kind = model.kind();
    if (kind == kind_phantom) {
      // The number is taken now, although the hook runs later, so the models that follow keep
      // their positions in the vector.
      queue.push_back({single_label(model.parameters(), model), m});
      ++m;
    } else if (kind == kind_parameter) {
      additional.push_back(single_label(model.parameters(), model));
    } else if (kind == kind_computation) {
      generated.push_back(single_label(model.parameters(), model));
    } else {
      one_model(model, models, m);
    }
  }
  flush(queue, variables);
  // Numbered only here, whatever their place in the list: after 40 earlier elements, two
  // additional parameters get 41 and 42 and the first generated one 43.
  for (std::size_t i = 0; i < additional.size(); ++i) extra(additional[i], m++, false, i == 0);
  for (std::size_t i = 0; i < generated.size(); ++i) extra(generated[i], m++, true, i == 0);
}

void parameter_label_walk::one_model(const Model& model, const ModelList& models, unsigned& m) {
  model_begin(model, models);
  const std::vector<std::string> parameters = model.parameters();
  const std::vector<std::string> standardized_labels = model.standardized();
  const std::vector<std::string> rsquares = model.rsquare();
  const standardized_kind heading = standardized_of(model);

  std::vector<std::string> names;
  const bool nominal = model.kind() == kind_nominal;
  if (nominal) names = model.outcomes.front().variable->names();
  const std::size_t n_categories = nominal ? names.size() : 1;

  // The whole label set repeats for each category. With 3 dummy names, 4 parameters, 2
  // standardized estimates and 1 R-square, the model takes 3 * 7 = 21 numbers.
  for (std::size_t k = 0; k < n_categories; ++k) {
    category(model, nominal ? &names[k] : nullptr);
    for (const std::string& p : parameters) parameter(p, m++);
    for (std::size_t i = 0; i < standardized_labels.size(); ++i) {
      standardized(standardized_labels[i], m++, heading, i == 0);
    }
    for (std::size_t i = 0; i < rsquares.size(); ++i) rsquare(rsquares[i], m++, i == 0);
  }
  model_end();
}

void parameter_label_walk::covariate_part(const Mcmc& mcmc, const VariableList& variables,
                                          unsigned& m) {
  const std::vector<std::string> names = column_names(variables);
  std::vector<VariableList::var_ptr> side = variables.covarAndOutMeans();
  // Fixed variables have no covariate model, so they must go before the two lists are compared in
  // size and paired by position.
  side.erase(std::remove_if(side.begin(), side.end(),
                            [](const VariableList::var_ptr& v) { return v->fixed(); }),
             side.end());
  if (side.size() != mcmc.covariate_models.size()) {
    throw error_debug("The covariate models (" + std::to_string(mcmc.covariate_models.size()) +
                      ") do not match the modelled variables of the covariate side (" +
                      std::to_string(side.size()) + ").");
  }
  unsigned nominal_index = 0;
  for (std::size_t k = 0; k < side.size(); ++k) {
    // Copies nominal_index before it is raised, so the first nominal model sees 0. The variable
    // and model are held by reference and only need to last for this pass.
    const covariate c{*side[k], *mcmc.covariate_models[k], nominal_index};
    one_covariate(mcmc, c, names, m);
    if (c.model.nominal) ++nominal_index;
  }
}

void parameter_label_walk::one_covariate(const Mcmc& mcmc, const covariate& c,
                                         const std::vector<std::string>& names, unsigned& m) {
  const Variable& model = c.model;
  covariate_begin(c, mcmc.outcomes != nullptr);
  const unsigned n_categories = model.nominal ? categories(c) : 1;
  for (unsigned k = 0; k < n_categories; ++k) grand_mean(c, k, m++);

  const int highest = static_cast<int>(model.levels_above);  // -1: no level
  for (int j = 0; j <= highest; ++j) {
    const auto relative = static_cast<std::size_t>(j);
    // Checked before either list is indexed by this level.
    if (relative >= model.level_skipped.size() || relative >= model.level_predictors.size()) {
      throw error_debug("Covariate model of " + c.variable.name + " has no level " +
                        std::to_string(j) + " above its own.");
    }
    // A skipped level takes no numbers and opens no heading.
    if (model.level_skipped[relative]) continue;
    const unsigned level = model.own_level + 1 + static_cast<unsigned>(j);
    level_begin(c, level);

    std::vector<std::string> predictors;
    for (const arma::uword x : model.level_predictors[relative]) {
      // x is a position in covariate_columns, not a data column. An x past its end becomes
      // no_index, so the size check below reports that case too.
      const unsigned column = x < mcmc.covariate_columns.size() ? mcmc.covariate_columns[x]
                                                                : data::variable::no_index;
      if (column >= names.size()) {
        throw error_debug("Predictor " + std::to_string(x) + " of the covariate model of " +
                          c.variable.name + " has no named data column.");
      }
      predictors.push_back(names[column]);
    }
    for (unsigned k = 0; k < n_categories; ++k) {
      // All predictors of one category come before the next category: 2 categories with 3
      // predictors give 6 slopes, the first three for category 0.
      for (const std::string& p : predictors) slope(c, level, k, p, m++);
    }
    if (model.nominal) {
      for (unsigned r = 0; r < n_categories; ++r) {
        // Upper triangle, row by row. Three categories take six numbers: (0,0), (0,1), (0,2),
        // (1,1), (1,2), (2,2).
        for (unsigned k = r; k < n_categories; ++k) category_variance(c, level, r, k, m++);
      }
    } else {
      residual_variance(c, level, m++);
    }
  }
  // Thresholds follow the last level and belong only to models that are not nominal.
  if (model.nominal) return;
  const unsigned thresholds = model.numThresh();
  for (unsigned t = 1; t <= thresholds; ++t) threshold(c, t, m++, t == 1);
}

}  // namespace sem
}  // namespace velto
