// Conditional effects of one chain: binding the run's list to the chain's
// coefficient columns and standard deviations, and computing them per draw.

#include "sem/sampler/mcmc.hpp"

#include <string>
#include <vector>

#include "core/error.hpp"

namespace velto {
namespace sem {

void Mcmc::addSimpleSlopes(const SimpleList& list) {
  if (list.empty()) return;
  if (!outcomes) throw error_debug("NO OUTCOME HAS BEEN SPECIFIED!");
  if (&list != &simple_list) simple_list = list;

  // Later covariate models of a column overwrite earlier ones.
  std::vector<const double*> sd_table(data.n_cols, nullptr);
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
    }
  }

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
  for (SimpleGroup& group : simple_list) {
    for (SimpleSlopes& effect : group.slopes) effect.compute();
  }
}

arma::Col<double> Mcmc::getSimpleSlopes() const { return simple_list.estimates(); }

}  // namespace sem
}  // namespace velto
