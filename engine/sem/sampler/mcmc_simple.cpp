// Conditional effects of one chain: binding the run's list to the chain's
// coefficient columns and standard deviations, and computing them per draw.

#include "sem/sampler/mcmc.hpp"

#include <string>
#include <vector>

#include "core/error.hpp"

namespace velto {
namespace sem {

using arma::uword;

void Mcmc::addSimpleSlopes(const SimpleList& list) {
  if (list.empty()) return;
  if (!outcomes) throw error_debug("NO OUTCOME HAS BEEN SPECIFIED!");
  if (&list != &simple_list) simple_list = list;

  // Later covariate models of a column overwrite earlier ones.
  std::vector<const double*> sd_table(data.n_cols, nullptr);
  std::vector<bool> modelled(data.n_cols, false);
  for (const std::unique_ptr<Variable>& model : covariate_models) {
    const std::vector<const double*> sd = model->sd();
    if (sd.size() != model->data_columns.n_elem)
      throw error_debug("Covariate model gives " + std::to_string(sd.size()) +
                        " standard deviations for " +
                        std::to_string(model->data_columns.n_elem) + " data columns.");
    for (std::size_t i = 0; i < sd.size(); ++i) {
      const auto column = model->data_columns[i];
      if (column >= sd_table.size())
        throw error_debug("Covariate model column " + std::to_string(column) +
                          " outside the data.");
      sd_table[column] = sd[i];
      modelled[column] = true;
    }
  }

  // Every column some record counts in standard deviations needs a source:
  // its covariate model's, or the spread of its values at its level. None
  // would silently put every such setting at the moderator's mean.
  std::vector<bool> in_sd(data.n_cols, false);
  for (const SimpleGroup& group : simple_list) {
    for (const SimpleSlopes& effect : group.slopes) {
      for (std::size_t c = 0; c < effect.types.size(); ++c) {
        if (effect.types[c] != sstype::sd) continue;
        if (c >= in_sd.size())
          throw error_debug("Conditional effect: moderator column " + std::to_string(c) +
                            " outside the data.");
        in_sd[c] = true;
      }
    }
  }
  simple_sds.clear();
  for (uword c = 0; c < in_sd.size(); ++c) {
    if (!in_sd[c]) continue;
    if (modelled[c]) {
      if (sd_table[c] == nullptr)
        throw error_debug("Conditional effect: the covariate model of data column " +
                          std::to_string(c) + " gives no standard deviation.");
      continue;
    }
    const int level = c < data_column_levels.size() ? data_column_levels[c] : -1;
    if (level < 0 || static_cast<unsigned>(level) >= levels)
      throw error_debug("Conditional effect: data column " + std::to_string(c) +
                        " has no standard deviation.");
    column_sd entry;
    entry.column = c;
    if (level > 0) {
      if (!cluster_first_row) throw error_debug("The level table cluster_first_row has not been built.");
      entry.rows = &cluster_first_row->at(static_cast<std::size_t>(level));
    }
    entry.update(data);
    simple_sds.push_back(entry);
  }
  // The table points into `simple_sds` only once it no longer grows.
  for (const column_sd& entry : simple_sds) sd_table[entry.column] = &entry.value;

  for (SimpleGroup& group : simple_list) {
    const arma::Mat<double>* coefficients = outcomes->betas(group.model);
    if (coefficients == nullptr)
      throw error_debug("No coefficients for the conditional effects of model " +
                        std::to_string(group.model) + ".");
    for (SimpleSlopes& effect : group.slopes) {
      if (coefficients->n_elem != effect.slopeConvert.n_elem)
        throw error_debug("Conditional effect of model " + std::to_string(group.model) +
                          ": " + std::to_string(coefficients->n_elem) + " coefficients for " +
                          std::to_string(effect.slopeConvert.n_elem) + " terms.");
      effect.betas = coefficients;
      effect.sdPointers = sd_table;
    }
  }
}

void Mcmc::computeSimpleSlopes() {
  for (column_sd& entry : simple_sds) entry.update(data);
  for (SimpleGroup& group : simple_list) {
    for (SimpleSlopes& effect : group.slopes) effect.compute();
  }
}

arma::Col<double> Mcmc::getSimpleSlopes() const { return simple_list.estimates(); }

}  // namespace sem
}  // namespace velto
