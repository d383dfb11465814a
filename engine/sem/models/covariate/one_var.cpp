/*
 * Builds and reads out the multilevel normal model of one covariate. The constructor works upwards
 * from the own level, starting each higher component from the cluster means of the one below, then
 * sizes the scratch by the units found. The readers take the current scores, centre them where
 * asked and spread them over the data rows. Parent indices, counts, selectors and row indices are
 * borrowed pointers, so what they point to must outlive the object.
 */
#include "sem/models/covariate/one_var.hpp"

#include <cmath>
#include <cstddef>
#include <string>
#include <utility>

#include "core/error.hpp"
#include "sem/framework/starts.hpp"
#include "sem/models/covariate/covariate_steps.hpp"
#include "sem/models/covariate/variable_debug.hpp"

namespace velto {
namespace sem {

using uword = arma::uword;
using namespace covariate_steps;

OneVar::OneVar(const arma::Mat<double>& values, const arma::Col<uword>& missing,
               const arma::Col<uword>& columns, const std::vector<arma::Col<uword>>& predictors,
               std::shared_ptr<Random> rng, const std::vector<unsigned*>& cluster_counts,
               const std::vector<arma::Col<uword>*>& parent_index,
               const std::vector<estimator::cluster::selector*>& selectors,
               const unsigned& levels, const int& kind, const arma::Col<uword>& data_columns,
               const std::vector<arma::Col<uword>*>& row_index,
               const std::vector<bool>& no_variance, const int& prior_code,
               const std::vector<double>& start_variances)
    : Variable(!missing.is_empty(), no_variance, predictors, columns, data_columns,
               static_cast<unsigned>(predictors.size()) - 1, own_level_of(predictors, levels),
               false, kind),
      rng(std::move(rng)),
      grand_mean(0.0),
      missing_units(missing),
      parent_index(parent_index),
      cluster_counts(cluster_counts),
      selectors(selectors),
      row_index(row_index),
      num_params(1),
      mean_level(0) {
  if (kind != 0) throw error_debug("Only Normal variables supported!");
  // The parameter rng has been moved from, so the body goes through this->rng. J, the number of
  // components, can be below predictors.size() when a level has no variability.
  const std::size_t J =
      check_arguments("A continuous", this->rng, values, missing, columns, data_columns,
                      predictors, cluster_counts, parent_index, selectors, row_index, no_variance,
                      start_variances);

  const double n = static_cast<double>(values.n_rows);
  grand_mean = arma::mean(values.col(0));
  // A nonzero shift moves the start by that many standard errors: with variance 4, n = 100 and
  // shift 2 it adds 0.2 * 2 = 0.4.
  if (this->rng->start_shift() != 0.0)
    grand_mean += std::sqrt(arma::var(values.col(0)) / n) * this->rng->start_shift();
  mean_level = own_level + static_cast<unsigned>(J) - 1;

  level_variances = start_level_variances(start_variances, J);

  arma::Mat<double> v = values;
  for (std::size_t j = 0; j < J; ++j) {
    const int p = static_cast<int>(predictors[j].n_elem);
    // A variable at the top level comes with no variance record, so its component is built without
    // a start variance.
    if (levels_above == 0) {
      components.push_back(std::make_unique<Component>(v, this->rng, p, prior_code));
    } else {
      components.push_back(
          std::make_unique<Component>(v, this->rng, p, prior_code, level_variances[j]));
    }
    // One residual variance beside the p coefficients, on top of the 1 for the grand mean: two
    // levels with 2 and 1 predictors give 1 + 3 + 2 = 6.
    num_params += static_cast<unsigned>(p) + 1;
    // The highest component has no parent index, selector or count, so the loop must end before
    // they are read.
    if (j + 1 == J) break;
    if (parent_index[j]->n_elem != v.n_rows)
      throw error_debug("A covariate model's parent index does not fit its level " +
                        std::to_string(j) + ".");
    v = cluster_means(v, *selectors[j], *cluster_counts[j]);
  }
  cluster_sizes = cluster_sizes_of(selectors, J);

  tune_records = level_tune_records(levels_above, 1.5, 3.0, 1.5);
  latent_sd.assign(levels_above, 1.0);

  work.resize(J);
  offsets.resize(J);
  for (std::size_t j = 0; j < J; ++j) {
    const uword units = components[j]->scores.n_rows;
    work[j].size(units);
    offsets[j].zeros(units, 1);
  }
  missing_mean.zeros(missing_units.n_elem, 1);
  missing_values.zeros(missing_units.n_elem, 1);
}

OneVar::~OneVar() = default;

arma::uword OneVar::data_rows() const {
  return covariate_steps::data_rows(own_level, components, row_index);
}

const arma::uword* OneVar::units_of_rows(const unsigned& j) const {
  return covariate_steps::units_of_rows(own_level, row_index, j);
}

arma::Mat<double> OneVar::expanded(const arma::Mat<double>& values, const unsigned& j) const {
  return covariate_steps::expanded(values, own_level, row_index, j);
}

arma::Mat<double> OneVar::deviation(const unsigned& l) const {
  return covariate_steps::deviation(components, l, parent_index, grand_mean);
}

arma::Mat<double> OneVar::data() const {
  // cwc subtracts the value of the enclosing cluster, cgm the grand mean; both are taken afresh at
  // each call, so the result follows the draws.
  switch (centring()) {
    case lm::cgm:
      return expanded(components[0]->scores - grand_mean, 0);
    case lm::cwc:
      return expanded(deviation(0), 0);
    default:
      return expanded(components[0]->scores, 0);
  }
}

arma::Mat<double> OneVar::uncenteredData() const { return expanded(components[0]->scores, 0); }

arma::Col<double> OneVar::params() const {
  arma::Col<double> out(num_params);
  write_level_params(out, grand_mean, components);
  return out;
}

unsigned OneVar::n_estimated() const { return covariate_steps::n_estimated(components, 1); }

void OneVar::tune(const bool& with_outcomes) {
  if (!with_outcomes) return;
  for (tune_obj& record : tune_records) record.tune();
}

tune_results OneVar::tuneResults() const { return tune_results(tune_records); }

arma::Mat<double> OneVar::latentMeans() const {
  const lm centring_of_means = means_centring();
  check_means_centring(centring_of_means);
  const unsigned J = static_cast<unsigned>(components.size());
  // Component 0 is left out, so component j goes to column j - 1, and a variable with one
  // component gives a matrix without columns.
  arma::Mat<double> out(data_rows(), J - 1);
  for (unsigned j = 1; j < J; ++j) {
    if (centring_of_means == lm::cwc) {
      out.col(j - 1) = expanded(deviation(j), j);
    } else {
      const double mu = centring_of_means == lm::cgm ? grand_mean : 0.0;
      out.col(j - 1) = expanded(components[j]->scores, j) - mu;
    }
  }
  return out;
}

arma::Mat<double> OneVar::getLatent() const {
  const unsigned J = static_cast<unsigned>(components.size());
  arma::Mat<double> out(data_rows(), J - 1);
  for (unsigned j = 1; j < J; ++j) out.col(j - 1) = expanded(components[j]->scores, j);
  return out;
}

std::vector<const double*> OneVar::sdLatentMeans() const {
  std::vector<const double*> out;
  // The pointers lead into latent_sd, which must therefore keep its size after construction.
  for (const double& sd : latent_sd) out.push_back(&sd);
  return out;
}

double OneVar::getMissingPercent() const {
  return missing_percent(missing_units, components);
}

Variable::score_function OneVar::setScoreFunction() { return components[0]->setScoreFunction(); }

Variable::data_function OneVar::dataFunction() const {
  // Captures this, not a copy: each call returns the data of the current draw, and the function
  // must not outlive the object.
  return [this]() { return data(); };
}

void OneVar::print_debug(std::ostream& os) const { printVariableDebug(os, *this); }

}  // namespace sem
}  // namespace velto
