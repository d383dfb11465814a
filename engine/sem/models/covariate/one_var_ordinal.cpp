/*
 * Sets up the ordinal covariate model and converts its latent state to the category scale. The
 * constructor builds the components from the own level upwards, each from cluster means of the one
 * below, and sizes the scratch the draws use. link_variance picks the latent variance for a level,
 * link and latentMeanLink turn latent values into expected category values with it, and dev, data
 * and latentMeans centre the result for the outcome models. deviation, params and getLatent stay
 * on the latent scale.
 */
#include "sem/models/covariate/one_var_ordinal.hpp"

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

double OneVarOrdinal::muPrior = 5.0;

using uword = arma::uword;
using namespace covariate_steps;

namespace {

// The kind check comes before any other: it is the refusal of a wiring fault.
unsigned checked_own_level(const int& kind, const std::vector<arma::Col<uword>>& predictors,
                           const unsigned& levels) {
  // This runs while the base class is being initialised, so a wrong kind is reported before
  // check_arguments looks at anything else.
  if (kind != 1) throw error_debug("Only Ordinal variables supported!");
  return own_level_of(predictors, levels);
}

}  // namespace

// The order in the body matters: the arguments are checked before they are indexed, component 0
// must exist before the grand mean and the higher levels can be started from its latent values,
// and the scratch is sized last from the finished components.
OneVarOrdinal::OneVarOrdinal(const arma::Mat<double>& values, const arma::Col<uword>& missing,
                             const arma::Col<uword>& columns,
                             const std::vector<arma::Col<uword>>& predictors,
                             std::shared_ptr<Random> rng,
                             const std::vector<unsigned*>& cluster_counts,
                             const std::vector<arma::Col<uword>*>& parent_index,
                             const std::vector<estimator::cluster::selector*>& selectors,
                             const unsigned& levels, const int& kind,
                             const arma::Col<uword>& data_columns,
                             const std::vector<arma::Col<uword>*>& row_index,
                             const std::vector<bool>& no_variance, const int& prior_code,
                             const std::vector<double>& start_variances)
    : Variable(!missing.is_empty(), no_variance, predictors, columns, data_columns,
               static_cast<unsigned>(predictors.size()) - 1,
               checked_own_level(kind, predictors, levels), false, kind),
      rng(std::move(rng)),
      grand_mean(0.0),
      category_mean(0.0),
      missing_units(missing),
      parent_index(parent_index),
      cluster_counts(cluster_counts),
      selectors(selectors),
      row_index(row_index),
      num_params(1),
      mean_level(0) {
  const std::size_t J =
      check_arguments("An ordinal", this->rng, values, missing, columns, data_columns,
                      predictors, cluster_counts, parent_index, selectors, row_index, no_variance,
                      start_variances);

  // The centring constant from the observed categories only: the entries at
  // the missing units are start fillers.
  {
    arma::Col<double> observed = values.col(0);
    // With values 1, 2, 3, 9 and unit 3 missing, the mean is 2 and the filler 9 has no say.
    observed.shed_rows(arma::sort(missing));
    category_mean = arma::mean(observed);
  }
  // The grand mean sits at the highest level: an own level of 1 with two components gives 2.
  mean_level = own_level + static_cast<unsigned>(J) - 1;
  level_variances = start_level_variances(start_variances, J);

  // The parameter rng was moved into the member by the initialiser list and is null by now, hence
  // this->rng throughout the body.
  auto own_part = std::make_unique<OrdComponent>(
      values, this->rng, static_cast<int>(predictors[0].n_elem), missing);
  // Taken before the move below. Moving the unique_ptr passes on ownership but leaves the object
  // in place, so this pointer stays valid as long as components[0] does.
  own_component = own_part.get();
  const arma::Col<double> latent = own_part->scores.col(0);
  // Starts at the mean of the latent values, displaced by start_shift times its standard error.
  grand_mean = arma::mean(latent) +
               std::sqrt(arma::var(latent) / static_cast<double>(latent.n_elem)) *
                   this->rng->start_shift();
  // Each component adds its coefficients and one variance to the grand mean already counted. Two
  // levels with 2 and 1 predictors and 3 thresholds make 1 + 3 + 2 + 3 = 9, which is the length
  // params() has to fill.
  num_params += static_cast<unsigned>(predictors[0].n_elem) + 1;
  components.push_back(std::move(own_part));

  arma::Mat<double> v = components[0]->scores;
  for (std::size_t j = 1; j < J; ++j) {
    // The index must name a parent for every unit of the level below, as later steps look it up
    // without checking bounds by hand.
    if (parent_index[j - 1]->n_elem != v.n_rows)
      throw error_debug("A covariate model's parent index does not fit its level " +
                        std::to_string(j - 1) + ".");
    v = cluster_means(v, *selectors[j - 1], *cluster_counts[j - 1]);
    const int p = static_cast<int>(predictors[j].n_elem);
    // The start variance is passed relative to the own level's, whose residual variance is fixed
    // at 1 on the latent scale: variances of 4 and 1 give 0.25.
    components.push_back(std::make_unique<Component>(v, this->rng, p, prior_code,
                                                     level_variances[j] / level_variances[0]));
    num_params += static_cast<unsigned>(p) + 1;
    // The next level is averaged from the scores this component holds, not from the means it was
    // given.
    v = components[j]->scores;
  }
  num_params += own_component->threshold_values.n_elem;
  cluster_sizes = cluster_sizes_of(selectors, J);

  tune_records = level_tune_records(levels_above, 1.5, 3.0, 1.5);

  work.resize(J);
  offsets.resize(J);
  for (std::size_t j = 0; j < J; ++j) {
    const uword units = components[j]->scores.n_rows;
    work[j].size(units);
    work[j].linked.zeros(units);
    work[j].current.zeros(units);
    offsets[j].zeros(units, 1);
  }
  own_mean.zeros(components[0]->scores.n_rows, 1);
  missing_values.zeros(missing_units.n_elem, 1);
  missing_latent.zeros(missing_units.n_elem, 1);
  proposed_categories.zeros(components[0]->scores.n_rows);
  saved_thresholds.zeros(own_component->threshold_values.n_elem);
}

OneVarOrdinal::~OneVarOrdinal() = default;

arma::uword OneVarOrdinal::data_rows() const {
  return covariate_steps::data_rows(own_level, components, row_index);
}

const arma::uword* OneVarOrdinal::units_of_rows(const unsigned& j) const {
  return covariate_steps::units_of_rows(own_level, row_index, j);
}

arma::Mat<double> OneVarOrdinal::expanded(const arma::Mat<double>& values,
                                          const unsigned& j) const {
  return covariate_steps::expanded(values, own_level, row_index, j);
}

// Latent variance below level k. Levels 0 and 1 both use the own level's alone; with variances 1,
// 0.5 and 0.3, level 2 uses 1.5.
double OneVarOrdinal::link_variance(const unsigned& k) const {
  if (k == 0) return level_variances[0];
  double v = 0.0;
  for (unsigned i = 0; i < k && i < level_variances.size(); ++i) v += level_variances[i];
  return v;
}

// Writes in place without resizing, so out needs at least v.n_rows entries. The result depends on
// the current thresholds and level variances and goes stale when either changes.
void OneVarOrdinal::link(const arma::Mat<double>& v, const unsigned& k,
                         arma::Col<double>& out) const {
  const double variance = link_variance(k);
  for (uword i = 0; i < v.n_rows; ++i) out[i] = own_component->pnorm(v(i, 0), variance);
}

arma::Mat<double> OneVarOrdinal::latentMeanLink(const arma::Col<double>& v, const int& k) const {
  // Checked before the cast: a negative k would wrap to a huge unsigned value and quietly sum
  // every level's variance.
  if (k < 0) throw error_debug("A latent mean link needs a level of 0 or more.");
  return own_component->pnorm(v, link_variance(static_cast<unsigned>(k)));
}

arma::Mat<double> OneVarOrdinal::deviation(const unsigned& l) const {
  return covariate_steps::deviation(components, l, parent_index, grand_mean);
}

// Component 0 contributes its category values, higher ones their expected category values, and
// each loses its parent's. With two or more levels the parts add up along a unit's parents: a
// value of 3, links 2.4 and 2.2 and a category mean of 2 give 0.6, 0.2 and 0.2, together 3 - 2.
arma::Mat<double> OneVarOrdinal::dev(const unsigned& k) const {
  const unsigned J = static_cast<unsigned>(components.size());
  if (k >= J) throw error_debug("Deviation does not exist");
  const auto L = [this](const unsigned& j) {
    return latentMeanLink(components[j]->scores.col(0), static_cast<int>(j));
  };
  if (k + 1 == J) return L(k) - category_mean;
  const arma::Mat<double> up = L(k + 1);
  arma::Mat<double> out = k == 0 ? own_component->data() : L(k);
  const arma::Col<uword>& parent = *parent_index[k];
  for (uword i = 0; i < out.n_rows; ++i) out(i, 0) -= up(parent[i], 0);
  return out;
}

arma::Mat<double> OneVarOrdinal::data() const {
  switch (centring()) {
    case lm::cgm:
      return expanded(own_component->data() - category_mean, 0);
    case lm::cwc:
      return expanded(dev(0), 0);
    default:
      return expanded(own_component->data(), 0);
  }
}

arma::Mat<double> OneVarOrdinal::uncenteredData() const {
  return expanded(own_component->data(), 0);
}

arma::Col<double> OneVarOrdinal::params() const {
  arma::Col<double> out(num_params);
  // write_level_params returns the next free position, where the thresholds start.
  uword k = write_level_params(out, grand_mean, components);
  for (const double t : own_component->threshold_values) out[k++] = t;
  return out;
}

unsigned OneVarOrdinal::n_estimated() const {
  return covariate_steps::n_estimated(components, 1);
}

unsigned OneVarOrdinal::numThresh() const { return own_component->threshold_values.n_elem; }

void OneVarOrdinal::tune(const bool& with_outcomes) {
  // The threshold move runs without outcome models too.
  own_component->tune();
  if (!with_outcomes) return;
  for (tune_obj& record : tune_records)
    if (record.kind != 1) record.tune();
}

tune_results OneVarOrdinal::tuneResults() const {
  // Works on a copy because the grand-mean step takes tune_records.back() as its own record;
  // appending the threshold record to the member would displace it.
  std::vector<tune_obj> records = tune_records;
  records.push_back(own_component->tuning);
  return tune_results(std::move(records));
}

// The continuous model's latent means, on the category scale: expected
// category values L_j centred at g, or deviations between them.
arma::Mat<double> OneVarOrdinal::latentMeans() const {
  const lm centring_of_means = means_centring();
  check_means_centring(centring_of_means);
  const unsigned J = static_cast<unsigned>(components.size());
  arma::Mat<double> out(data_rows(), J - 1);
  for (unsigned j = 1; j < J; ++j) {
    if (centring_of_means == lm::cwc) {
      out.col(j - 1) = expanded(dev(j), j);
    } else {
      // Without centring g is 0, so the expected category values go out as they are. A model of
      // one component returns a matrix with no columns.
      const double g = centring_of_means == lm::cgm ? category_mean : 0.0;
      out.col(j - 1) =
          expanded(latentMeanLink(components[j]->scores.col(0), static_cast<int>(j)), j) - g;
    }
  }
  return out;
}

arma::Mat<double> OneVarOrdinal::getLatent() const {
  const unsigned J = static_cast<unsigned>(components.size());
  arma::Mat<double> out(data_rows(), J);
  for (unsigned j = 0; j < J; ++j) out.col(j) = expanded(components[j]->scores, j);
  return out;
}

std::vector<const double*> OneVarOrdinal::sdLatentMeans() const {
  return std::vector<const double*>(levels_above, nullptr);
}

double OneVarOrdinal::getMissingPercent() const {
  return missing_percent(missing_units, components);
}

Variable::score_function OneVarOrdinal::setScoreFunction() {
  // From here on the parameterless-level draw of the own latent values returns at once, and the
  // level-1 steps leave out the threshold move.
  score_function_set = true;
  return components[0]->setScoreFunction();
}

Variable::data_function OneVarOrdinal::dataFunction() const {
  // The function captures this and evaluates data() at each call, so it follows the chain, but it
  // must not outlive the model.
  return [this]() { return data(); };
}

void OneVarOrdinal::print_debug(std::ostream& os) const { printVariableDebug(os, *this); }

}  // namespace sem
}  // namespace velto
