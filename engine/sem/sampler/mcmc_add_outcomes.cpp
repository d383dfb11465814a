/*
 * Prepares the data matrix and the covariate models, then builds the outcome set from them. Fixed
 * variables are centred in place, while each modelled variable is paired with its covariate model,
 * which supplies centred values and cluster means for its data columns. These writes must precede
 * the construction of Outcomes, which is handed the same matrix. Variables that are also outcomes
 * get a link between both models, passed on once the set exists. The member outcomes is assigned
 * last, so a failure keeps the former set, although data may already have changed.
 */
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "model/model_list.hpp"
#include "sem/framework/covariate_link.hpp"
#include "sem/models/covariate/one_var_ordinal.hpp"
#include "sem/sampler/mcmc.hpp"
#include "sem/sampler/outcomes.hpp"
#include "sem/sampler/own_level.hpp"

namespace velto {
namespace sem {

namespace {

using uword = arma::uword;

// Data types that have a covariate model class.
bool has_model_class(const data::type& type) {
  return type == data::continuous || type == data::latent || type == data::ordinal ||
         type == data::nominal;
}

arma::Col<uword> as_columns(const std::vector<unsigned>& columns) {
  return arma::conv_to<arma::Col<uword>>::from(columns);
}

void write_columns(arma::Mat<double>& data, const arma::Col<uword>& columns,
                   const arma::Mat<double>& values, const std::string& what) {
  if (values.n_rows != data.n_rows || values.n_cols != columns.n_elem)
    throw error_debug("The " + what + " do not match their data columns.");
  data.cols(columns) = values;
}

// Position of the first model that has the variable as a plain or phantom
// outcome term; the list size when none has.
std::size_t first_model_of(const ModelList& models, const data::variable* var) {
  // Variables are matched by address, so another object with the same name does not count.
  for (std::size_t i = 0; i < models.models.size(); ++i) {
    for (const auto& term : models.models[i].outcomes) {
      if (term.variable.get() == var &&
          (term.modelType == model::plain || term.modelType == model::phantom))
        return i;
    }
  }
  return models.models.size();
}

}  // namespace

void Mcmc::centerFixed(const data::variable& var) {
  const arma::Col<uword> columns = as_columns(var.getIndex());
  if (var.centered() == data::center_grand) {
    for (const uword c : columns) data.col(c) -= arma::mean(data.col(c));
  } else if (var.centered() == data::center_group) {
    if (var.level == 0) throw error_cwc(var.name);
    const unsigned t = ownLevel(levels, var.level);
    // The two tables are offset by one: row_cluster starts with an empty entry for the data rows,
    // row_selectors does not. With t = 0, entries 0 and 1 both describe the first identifier
    // column.
    const estimator::cluster::selector& rows = (*row_selectors)[t];
    const arma::Col<uword>& cluster_of = (*row_cluster)[t + 1];
    arma::Col<double> means(rows.size());
    for (const uword c : columns) {
      auto column = data.col(c);
      // All cluster means are finished before a row changes. Values 2, 4, 9 in clusters 0, 0, 1
      // give means 3 and 9 and become -1, 1, 0.
      for (uword k = 0; k < rows.size(); ++k) {
        const auto members = rows[k];
        double sum = 0.0;
        for (const uword r : members) sum += column[r];
        means[k] = sum / static_cast<double>(members.n_elem);
      }
      for (uword r = 0; r < column.n_elem; ++r) column[r] -= means[cluster_of[r]];
    }
  }
}

void Mcmc::addOutcomes(const VariableList& list, const ModelList& models, int* prior) {
  // Without models nothing is touched, so fixed variables are not centred either.
  if (models.models.empty()) return;

  // Links wait here until the outcome models own them.
  std::vector<std::pair<unsigned, std::unique_ptr<estimator::covariate_link>>> links;
  latent_mean_columns.clear();
  std::size_t m = 0;
  for (const auto& var : list.covarAndOutMeans()) {
    if (var->fixed()) {
      centerFixed(*var);
      continue;
    }
    if (!has_model_class(var->type)) continue;
    if (m >= covariate_models.size())
      throw error_debug("A covariate model is missing for \"" + var->name + "\".");
    // The counter moves once per variable that is not fixed and has a model class.
    // covariate_models must therefore follow the order of covarAndOutMeans(); dataNames() relies
    // on the same pairing.
    Variable& model = *covariate_models[m++];

    const data::center centering = var->centered();
    if (centering == data::center_grand || centering == data::center_group) {
      if (centering == data::center_group && var->level == 0) throw error_cwc(var->name);
      // Stored before data() and latentMeans() are called, so that both run with the new setting
      // in place.
      model.centering_kind = centering == data::center_grand ? 2 : 3;
      write_columns(data, model.data_columns, model.data(), "centred values of \"" + var->name + "\"");
    }

    const std::vector<unsigned> mean_columns = var->getMeans(data::modifier());
    const data::center means_centering = var->centeredMeans();
    if (means_centering == data::center_group) {
      // Centring cluster means within groups needs a second level above the variable, whose
      // clusters contain those being averaged.
      if (static_cast<int>(model.levels_above) < 2) throw error_cwc_mean(var->name);
      model.means_kind = 3;
    } else if (means_centering == data::center_none) {
      model.means_kind = mean_columns.empty() ? 0 : 1;
    } else if (means_centering == data::center_grand) {
      model.means_kind = 2;
    }
    // Uncentred means without columns were given kind 0 above, so this catches centring requested
    // for means that have no column.
    if (mean_columns.empty() && model.means_kind != 0) throw error_no_mean(var->name);
    // Pushed even when empty, which keeps entry i in step with covariate model i.
    latent_mean_columns.push_back(as_columns(mean_columns));
    if (!mean_columns.empty()) {
      const arma::Mat<double> means = model.latentMeans();
      if (means.is_empty())
        throw error("ERROR: Variable '" + var->name + "' cannot estimate a cluster mean.");
      write_columns(data, latent_mean_columns.back(), means,
                    "cluster means of \"" + var->name + "\"");
    }

    if (var->usage() == data::usage_outcome) {
      const std::size_t index = first_model_of(models, var.get());
      if (index == models.models.size()) continue;
      auto link = std::make_unique<estimator::covariate_link>();
      link->score = model.setScoreFunction();
      link->data_getter = model.dataFunction();
      // The ordinal outcome's accepted thresholds reach the own-level part.
      if (auto* ordinal = dynamic_cast<OneVarOrdinal*>(&model)) {
        // The callback keeps a plain pointer into the covariate model, so that model must outlive
        // the link.
        OrdComponent* own = &ordinal->own();
        link->thresholds = [own](const arma::Mat<double>& t) { own->setThresholds(t); };
      }
      link->column = var->index;
      if (centering != data::center_none) {
        link->centered_column = static_cast<std::int32_t>(var->getIndex().front());
        link->write_back = true;
      }
      links.emplace_back(static_cast<unsigned>(index), std::move(link));
    }
  }

  // Covariates modelled by a missing-data indicator model are seen with the
  // missing values of the data file while the outcome set is built.
  std::vector<unsigned> indicator_columns;
  for (const auto& model : models.models) {
    if (model.kind() != 6) continue;
    for (const auto& term : model.outcomes) {
      if (term.variable && term.variable->usage() == data::usage_covariate) {
        for (const unsigned c : term.variable->getIndex()) indicator_columns.push_back(c);
      }
    }
  }
  const arma::Col<uword> swapped = as_columns(indicator_columns);
  // Checked before the swap below, so a bad column throws while data still holds its current
  // values.
  for (const uword c : swapped) {
    if (c >= observed.n_cols)
      throw error_debug("Indicator column " + std::to_string(c) + " has no observed values.");
  }
  // A column listed twice is harmless: both saved copies are taken before the overwrite and hold
  // the same values.
  const arma::Mat<double> saved = data.cols(swapped);
  data.cols(swapped) = observed.cols(swapped);
  std::unique_ptr<Outcomes> set;
  try {
    set = std::make_unique<Outcomes>(this, models, data, rng, prior);
  } catch (...) {
    // The constructor may throw, and data must not be left holding the observed values with their
    // gaps.
    data.cols(swapped) = saved;
    throw;
  }
  data.cols(swapped) = saved;

  // One link at a time: a model that refuses its link leaves it here, while
  // those handed over before belong to their models.
  for (auto& [index, link] : links) {
    set->linkVariables({{index, link.get()}});
    link.release();
  }
  outcomes = std::move(set);
}

}  // namespace sem
}  // namespace velto
