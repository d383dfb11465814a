#ifndef VELTO_SEM_MODELS_COVARIATE_STEPS_HPP
#define VELTO_SEM_MODELS_COVARIATE_STEPS_HPP

#include <armadillo>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/centering.hpp"
#include "core/error.hpp"
#include "core/random.hpp"
#include "sem/framework/cluster.hpp"
#include "sem/framework/estimator.hpp"
#include "sem/framework/tune.hpp"
#include "sem/framework/variable.hpp"
#include "sem/models/covariate/component.hpp"

namespace velto {
namespace sem {

/// The pieces the covariate models share: argument checks of their
/// construction (all three), and the steps of the continuous and ordinal
/// models that work on the latent scale of their components alike. Notation
/// of `OneVar`. `model` names the model in the texts of the checks.
namespace covariate_steps {

using components_list = std::vector<std::unique_ptr<Component>>;

constexpr const char* covariate_model = "covariate model";
constexpr const char* nominal_model = "nominal covariate model";

/// The own level: the levels of the run less the levels the variable spans.
unsigned own_level_of(const std::vector<arma::Col<arma::uword>>& predictors,
                      const unsigned& levels, const char* model = covariate_model);
/// Components from the own level up to the first level without variability.
std::size_t parts_of(const std::vector<bool>& no_variance, const std::size_t& spanned,
                     const char* model = covariate_model);

template <class T>
void check_links(const std::vector<T*>& links, const std::size_t& needed, const char* what,
                 const char* model = covariate_model) {
  if (links.size() < needed)
    throw error_debug(std::string("A ") + model + " has " + std::to_string(links.size()) + " " +
                      what + " for " + std::to_string(needed) + " levels.");
  for (std::size_t j = 0; j < needed; ++j)
    if (links[j] == nullptr)
      throw error_debug(std::string("A ") + model + "'s " + what + " entry " +
                        std::to_string(j) + " is null.");
}

/// The checks a continuous or ordinal model (`which`: "A continuous", "An
/// ordinal") makes of its construction arguments beyond its kind; the number
/// of its components J.
std::size_t check_arguments(const char* which, const std::shared_ptr<Random>& rng,
                            const arma::Mat<double>& values,
                            const arma::Col<arma::uword>& missing,
                            const arma::Col<arma::uword>& columns,
                            const arma::Col<arma::uword>& data_columns,
                            const std::vector<arma::Col<arma::uword>>& predictors,
                            const std::vector<unsigned*>& cluster_counts,
                            const std::vector<arma::Col<arma::uword>*>& parent_index,
                            const std::vector<estimator::cluster::selector*>& selectors,
                            const std::vector<arma::Col<arma::uword>*>& row_index,
                            const std::vector<bool>& no_variance,
                            const std::vector<double>& start_variances);
/// The start variance of each of the J components: 1 without a record,
/// otherwise the record's first J entries made usable by `make_positive`.
std::vector<double> start_level_variances(const std::vector<double>& start_variances,
                                          const std::size_t& J);
/// The tuning records of the Metropolis steps with their start multipliers:
/// [0] imputation, [1 .. levels_above] level values, last the grand mean.
std::vector<tune_obj> level_tune_records(const unsigned& levels_above, const double& imputation,
                                         const double& level, const double& mean);

/// Rows of the data: the units of component 0 at level 0, otherwise the rows
/// it is expanded to.
inline arma::uword data_rows(const unsigned& own_level, const components_list& components,
                             const std::vector<arma::Col<arma::uword>*>& row_index) {
  return own_level == 0 ? components[0]->scores.n_rows : row_index[0]->n_elem;
}
/// The percentage of the own level's units that are imputed.
inline double missing_percent(const arma::Col<arma::uword>& missing_units,
                              const components_list& components) {
  return 100.0 * static_cast<double>(missing_units.n_elem) /
         static_cast<double>(components[0]->scores.n_rows);
}
/// `first` (the grand mean's share) plus every component's estimated count.
inline unsigned n_estimated(const components_list& components, const unsigned& first) {
  unsigned n = first;
  for (const auto& c : components) n += c->n_estimated();
  return n;
}
/// The grand mean, then per component its coefficients and residual
/// variance, from the start of `out`; the entries written.
inline arma::uword write_level_params(arma::Col<double>& out, const double& grand_mean,
                                      const components_list& components) {
  arma::uword k = 0;
  out[k++] = grand_mean;
  for (const auto& c : components) {
    for (arma::uword a = 0; a < c->coefficients.n_elem; ++a) out[k++] = c->coefficients[a];
    out[k++] = c->residual_variance;
  }
  return k;
}
/// The centrings of the latent means the models write.
void check_means_centring(const lm& means);

/// Per cluster, the column means of its units' rows.
arma::Mat<double> cluster_means(const arma::Mat<double>& values,
                                const estimator::cluster::selector& units, const unsigned& count,
                                const char* model = covariate_model);
/// Entry j: the number of units of component j in every cluster one up.
std::vector<arma::Col<double>> cluster_sizes_of(
    const std::vector<estimator::cluster::selector*>& selectors, const std::size_t& J);

/// The unit of component j of every data row; null when the units are the
/// data rows (component 0 at level 0).
const arma::uword* units_of_rows(const unsigned& own_level,
                                 const std::vector<arma::Col<arma::uword>*>& row_index,
                                 const unsigned& j);
/// Values per unit of component j, one row per data row.
arma::Mat<double> expanded(const arma::Mat<double>& values, const unsigned& own_level,
                           const std::vector<arma::Col<arma::uword>*>& row_index,
                           const unsigned& j);

double log_normal(const double& x, const double& mean, const double& variance);

/// Row i of X times the coefficient column.
inline double fitted(const arma::Mat<double>& X, const arma::Mat<double>& gamma,
                     const arma::uword& i) {
  double s = 0.0;
  for (arma::uword a = 0; a < X.n_cols; ++a) s += X(i, a) * gamma(a, 0);
  return s;
}

void check_design(const arma::Mat<double>& X, const Component& part, const char* which,
                  const char* model = covariate_model);
void check_likelihood(const arma::Col<double>& ll, const arma::uword& units);
/// `needed` counts levels (`per` " levels") or, for the nominal model, columns
/// (`per` empty).
void check_mean_columns(const Variable::index_column& columns, const arma::uword& needed,
                        const char* model = covariate_model, const char* per = " levels");
/// The centrings the imputation step with the outcome models can write.
void check_imputation_centring(const lm& centred, const std::size_t& parts);

/// gamma' (X'X / n) gamma: the variance the level's predictors explain.
double explained_variance(const arma::Mat<double>& X, const arma::Mat<double>& gamma);

/// The conditional normal of every cluster value of component l (l >= 1)
/// given the level below and the value above: per cluster the summed
/// residuals of the units below into `sums`, the mean and variance into
/// `mean` and `variance`.
void level_conditional(const components_list& components, const unsigned& l,
                       const estimator::cluster::selector& units, const arma::Col<double>& sizes,
                       const arma::Col<arma::uword>* parent_above, const double& grand_mean,
                       const arma::Mat<double>& Y, const arma::Mat<double>& X,
                       arma::Col<double>& sums, arma::Col<double>& mean,
                       arma::Col<double>& variance);

/// The coefficient step of component l: its offset is the value of each
/// unit's cluster one level up, or the grand mean for the highest.
void draw_coefficients(const components_list& components, const unsigned& l,
                       const std::vector<arma::Col<arma::uword>*>& parent_index,
                       const double& grand_mean, arma::Mat<double>& offset,
                       const arma::Mat<double>& X);

/// Scores of component l less the value of each unit's cluster one up, or
/// less the grand mean for the highest. `error_debug` "Deviation does not
/// exist" beyond the components.
arma::Mat<double> deviation(const components_list& components, const unsigned& l,
                            const std::vector<arma::Col<arma::uword>*>& parent_index,
                            const double& grand_mean);

/// Scratch of one level step, one per component, sized at construction.
struct level_scratch {
  arma::Col<double> sums;      ///< per unit: residuals of the level below
  arma::Col<double> mean;      ///< per unit: conditional mean
  arma::Col<double> variance;  ///< per unit: conditional variance
  arma::Mat<double> proposal;  ///< per unit: the new values

  void size(const arma::uword& units) {
    sums.zeros(units);
    mean.zeros(units);
    variance.zeros(units);
    proposal.zeros(units, 1);
  }
};

/// `level_conditional` of component l (l >= 1) from the model's links, into
/// the level's scratch.
inline void level_conditional(const components_list& components, const unsigned& l,
                              const std::vector<estimator::cluster::selector*>& selectors,
                              const std::vector<arma::Col<double>>& cluster_sizes,
                              const std::vector<arma::Col<arma::uword>*>& parent_index,
                              const double& grand_mean, const arma::Mat<double>& Y,
                              const arma::Mat<double>& X, level_scratch& w) {
  level_conditional(components, l, *selectors[l - 1], cluster_sizes[l - 1],
                    l + 1 < components.size() ? parent_index[l] : nullptr, grand_mean, Y, X,
                    w.sums, w.mean, w.variance);
}

/// The Gibbs draw of every cluster value from its conditional, into
/// `w.proposal`.
inline void draw_conditional(level_scratch& w, Random& rng) {
  for (arma::uword k = 0; k < w.proposal.n_rows; ++k)
    w.proposal(k, 0) = w.mean[k] + std::sqrt(w.variance[k]) * rng.rnorm();
}

/// The random-walk proposal of every cluster value, its step the conditional
/// standard deviation times `c`, into `w.proposal`.
inline void walk_proposal(const arma::Mat<double>& current, const double& c, Random& rng,
                          level_scratch& w) {
  for (arma::uword k = 0; k < current.n_rows; ++k)
    w.proposal(k, 0) = current(k, 0) + rng.rnorm() * std::sqrt(w.variance[k]) * c;
}

/// Accepts or rejects the proposal of every cluster value by the outcome
/// models' likelihoods and the conditional normal; a rejected value returns
/// to `current` in `w.proposal`. Counts into `record`.
inline void accept_level(const arma::Col<double>& ll_proposal, const arma::Col<double>& ll_current,
                         const arma::Mat<double>& current, Random& rng, tune_obj& record,
                         level_scratch& w) {
  const arma::uword n = current.n_rows;
  std::uint64_t accepted = 0;
  for (arma::uword k = 0; k < n; ++k) {
    const double log_ratio =
        (ll_proposal[k] + log_normal(w.proposal(k, 0), w.mean[k], w.variance[k])) -
        (ll_current[k] + log_normal(current(k, 0), w.mean[k], w.variance[k]));
    // A ratio that is not a number fails the comparison: the value stays.
    if (std::log(rng.runif()) <= log_ratio) {
      ++accepted;
    } else {
      w.proposal(k, 0) = current(k, 0);
    }
  }
  record.accepted += accepted;
  record.total += n;
}

/// Whether component l takes a level step: not above the components.
/// `error_debug` for l = 0, which has no level step.
inline bool takes_level_step(const unsigned& l, const std::size_t& J) {
  if (l == 0) throw error_debug("l is less than 1");
  return l < J;
}

/// Whether the level step with the outcome models writes a cluster-mean
/// column (every centring of the means the models know), with the check that
/// the columns of levels 1 .. l are there.
inline bool level_writes_means(const lm& means, const Variable::index_column& mean_columns,
                               const unsigned& l) {
  const bool writes = means == lm::noc || means == lm::cgm || means == lm::cwc;
  if (writes) check_mean_columns(mean_columns, l);
  return writes;
}

/// Whether the grand-mean step with the outcome models writes cluster-mean
/// columns (under grand-mean or within-cluster centring of the means, with
/// a level above the own), with the check that the columns are there.
inline bool grand_mean_writes_means(const lm& means, const Variable::index_column& mean_columns,
                                    const unsigned& J) {
  const bool writes = (means == lm::cgm || means == lm::cwc) && J > 1;
  if (writes) check_mean_columns(mean_columns, J - 1);
  return writes;
}

/// The Gibbs form of the level step of component l (l >= 1): its cluster
/// values drawn from their conditional. The caller then refreshes the
/// level's variance.
inline void gibbs_level(const components_list& components, const unsigned& l,
                        const std::vector<estimator::cluster::selector*>& selectors,
                        const std::vector<arma::Col<double>>& cluster_sizes,
                        const std::vector<arma::Col<arma::uword>*>& parent_index,
                        const double& grand_mean, const arma::Mat<double>& Y,
                        const arma::Mat<double>& X, Random& rng, level_scratch& w) {
  level_conditional(components, l, selectors, cluster_sizes, parent_index, grand_mean, Y, X, w);
  draw_conditional(w, rng);
  components[l]->setScore(w.proposal);
}

/// The Metropolis form of the level step of component l (l >= 1) with the
/// outcome models: a random walk from the current cluster values, weighed by
/// the outcome models' likelihoods at level `level` of `data` and of
/// `proposal_data` (a copy of `data` into which `write(w)` writes the
/// proposal) and by the conditional normal. The caller then refreshes the
/// level's variance.
template <class Write>
void metropolis_level(const Estimator& outcomes, const arma::Mat<double>& data, const int& level,
                      const components_list& components, const unsigned& l,
                      const std::vector<estimator::cluster::selector*>& selectors,
                      const std::vector<arma::Col<double>>& cluster_sizes,
                      const std::vector<arma::Col<arma::uword>*>& parent_index,
                      const double& grand_mean, const arma::Mat<double>& Y,
                      const arma::Mat<double>& X, Random& rng, tune_obj& record,
                      level_scratch& w, arma::Mat<double>& proposal_data, Write write) {
  level_conditional(components, l, selectors, cluster_sizes, parent_index, grand_mean, Y, X, w);
  const arma::Mat<double>& current = components[l]->scores;
  const arma::uword n = current.n_rows;
  walk_proposal(current, record.multiplier, rng, w);

  const arma::Col<double> ll_current = outcomes.computeLL(data, level);
  check_likelihood(ll_current, n);
  proposal_data = data;
  write(w);
  const arma::Col<double> ll_proposal = outcomes.computeLL(proposal_data, level);
  check_likelihood(ll_proposal, n);

  accept_level(ll_proposal, ll_current, current, rng, record, w);
  components[l]->setScore(w.proposal);
}

/// Writes a level-l proposal (`proposed`, per unit of component l) into
/// `out` where the outcome models read it: under within-cluster centring at
/// l = 1 the own values `own` (per unit of component 0) less it in the own
/// column; with `writes_means` its cluster-mean column, less `centre` (the
/// constant of grand-mean centring) under plain or grand-mean centring of
/// the means, less the value above under within-cluster centring, where the
/// highest one is centred at `centre` and the one below at it.
/// `values_of(j)` gives component j's values on the scale of `proposed`; it
/// is called only where needed.
template <class Values>
void write_level_proposal(arma::Mat<double>& out, const unsigned& l, const unsigned& J,
                          const bool& own_within, const lm& means, const bool& writes_means,
                          const Variable::index_column& mean_columns,
                          const arma::uword& own_column, const unsigned& own_level,
                          const std::vector<arma::Col<arma::uword>*>& row_index,
                          const double* own, const double* proposed, const double& centre,
                          Values values_of) {
  const arma::uword rows = out.n_rows;
  const arma::uword* R_l = units_of_rows(own_level, row_index, l);
  if (own_within && l == 1) {
    const arma::uword* R_0 = units_of_rows(own_level, row_index, 0);
    for (arma::uword i = 0; i < rows; ++i)
      out(i, own_column) = own[R_0 ? R_0[i] : i] - proposed[R_l[i]];
  }
  if (!writes_means) return;
  const arma::uword column = mean_columns[l - 1];
  if (means == lm::noc || means == lm::cgm) {
    const double mu = means == lm::cgm ? centre : 0.0;
    for (arma::uword i = 0; i < rows; ++i) out(i, column) = proposed[R_l[i]] - mu;
  } else if (l == J - 1) {
    if (l >= 2) {
      const arma::uword below = mean_columns[l - 2];
      const arma::uword* R_below = units_of_rows(own_level, row_index, l - 1);
      const double* s_below = values_of(l - 1);
      for (arma::uword i = 0; i < rows; ++i)
        out(i, below) = s_below[R_below[i]] - proposed[R_l[i]];
    }
    for (arma::uword i = 0; i < rows; ++i) out(i, column) = proposed[R_l[i]] - centre;
  } else {
    const arma::uword* R_up = units_of_rows(own_level, row_index, l + 1);
    const double* s_up = values_of(l + 1);
    for (arma::uword i = 0; i < rows; ++i) out(i, column) = proposed[R_l[i]] - s_up[R_up[i]];
  }
}

/// Writes the own values `own` (per unit of component 0) into the own column
/// of `out`, centred as the variable is: less `centre` under grand-mean
/// centring, less the value above (`up`, per unit of component 1) under
/// within-cluster centring.
inline void write_own_values(arma::Mat<double>& out, const arma::uword& own_column,
                             const arma::uword* R_0, const lm& centred, const double* own,
                             const double& centre, const arma::Col<arma::uword>* parent,
                             const double* up) {
  const arma::uword rows = out.n_rows;
  for (arma::uword i = 0; i < rows; ++i) {
    const arma::uword unit = R_0 ? R_0[i] : i;
    double v = own[unit];
    if (centred == lm::cgm) v -= centre;
    if (centred == lm::cwc) v -= up[(*parent)[unit]];
    out(i, own_column) = v;
  }
}

/// The mean residual of the highest component about its fitted values.
inline double mean_residual(const Component& top, const arma::Mat<double>& X) {
  const arma::uword n = top.scores.n_rows;
  double sum = 0.0;
  for (arma::uword i = 0; i < n; ++i) sum += top.scores(i, 0) - fitted(X, top.coefficients, i);
  return sum / static_cast<double>(n);
}

/// The random-walk proposal of the grand mean `mu`, its step the standard
/// error of the highest component's mean times `c`.
inline double grand_mean_proposal(const Component& top, const double& mu, const double& c,
                                  Random& rng) {
  const double n = static_cast<double>(top.scores.n_rows);
  return mu + std::sqrt(top.residual_variance / n) * c * rng.rnorm();
}

/// Writes, for the grand-mean step, the cluster-mean columns centred at the
/// proposed grand mean (`centre`, on the scale of the written values): every
/// level's under grand-mean centring, the highest one's under within-cluster
/// centring. `values_of(u)` gives component u's values on that scale.
template <class Values>
void write_grand_mean_means(arma::Mat<double>& out, const unsigned& J, const lm& means,
                            const Variable::index_column& mean_columns,
                            const unsigned& own_level,
                            const std::vector<arma::Col<arma::uword>*>& row_index,
                            const double& centre, Values values_of) {
  const arma::uword rows = out.n_rows;
  for (unsigned u = 1; u < J; ++u) {
    if (means != lm::cgm && u != J - 1) continue;
    const arma::uword column = mean_columns[u - 1];
    const arma::uword* R_u = units_of_rows(own_level, row_index, u);
    const double* s_u = values_of(u);
    for (arma::uword i = 0; i < rows; ++i) out(i, column) = s_u[R_u[i]] - centre;
  }
}

/// The Metropolis decision of the grand-mean step: `prior_proposal` and
/// `prior_current` (what the caller's prior gives) plus the highest
/// component's residual densities about each mean, plus the outcome models'
/// likelihoods of each data set. Counts into `record`; true when accepted.
inline bool accept_grand_mean(const Estimator& outcomes, const arma::Mat<double>& proposal_data,
                              const arma::Mat<double>& data, const Component& top,
                              const arma::Mat<double>& X, const double& proposal,
                              const double& current, double prior_proposal, double prior_current,
                              Random& rng, tune_obj& record) {
  const double sigma2 = top.residual_variance;
  for (arma::uword i = 0; i < top.scores.n_rows; ++i) {
    const double r = top.scores(i, 0) - fitted(X, top.coefficients, i);
    prior_proposal += log_normal(r, proposal, sigma2);
    prior_current += log_normal(r, current, sigma2);
  }
  const double log_ratio = (outcomes.computeLL(proposal_data) + prior_proposal) -
                           (outcomes.computeLL(data) + prior_current);
  const double u = rng.runif();
  ++record.total;
  if (std::log(u) <= log_ratio) {
    ++record.accepted;
    return true;
  }
  return false;
}

/// Accepts or rejects the imputation proposal `values` (per missing unit) by
/// the outcome models' likelihoods and the own level's normal of variance
/// `sigma2`; a rejected value returns to the current one. `current(i, unit)`
/// and `mean(i, unit)` give missing unit i's current value and mean. Counts
/// into `record`.
template <class Current, class Mean>
void accept_missing(const arma::Col<arma::uword>& missing, const arma::Col<double>& ll_proposal,
                    const arma::Col<double>& ll_current, const double& sigma2, Current current,
                    Mean mean, Random& rng, tune_obj& record, arma::Mat<double>& values) {
  const arma::uword q = missing.n_elem;
  std::uint64_t accepted = 0;
  for (arma::uword i = 0; i < q; ++i) {
    const arma::uword unit = missing[i];
    const double now = current(i, unit);
    const double m = mean(i, unit);
    const double log_ratio = (ll_proposal[unit] + log_normal(values(i, 0) - m, 0.0, sigma2)) -
                             (ll_current[unit] + log_normal(now - m, 0.0, sigma2));
    if (std::log(rng.runif()) <= log_ratio) {
      ++accepted;
    } else {
      values(i, 0) = now;
    }
  }
  record.accepted += accepted;
  record.total += q;
}

}  // namespace covariate_steps
}  // namespace sem
}  // namespace velto

#endif
