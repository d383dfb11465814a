/*
 * Supplies covariate models that are split into parts by level with argument checks, start values
 * and the computations for one level. parts_of finds the number of parts J, which sets the length
 * the other lists need. In the list of components, part l is centred on its own design's fit plus
 * an offset: the score of its parent in part l + 1, or the grand mean at the top.
 * level_conditional, draw_coefficients and deviation all follow that rule. The functions keep no
 * state of their own and work on the caller's components and buffers.
 */
#include "sem/models/covariate/covariate_steps.hpp"

#include <cmath>
#include <iterator>

#include "sem/framework/starts.hpp"

namespace velto {
namespace sem {
namespace covariate_steps {

using uword = arma::uword;

namespace {
constexpr double log_two_pi = 1.8378770664093454836;
}  // namespace

// The model's levels are the topmost ones of the run, so a model with 2 predictor sets in a run of
// 3 levels has own level 1. The check keeps the unsigned subtraction from wrapping and the result
// below `levels`.
unsigned own_level_of(const std::vector<arma::Col<uword>>& predictors, const unsigned& levels,
                      const char* model) {
  if (predictors.empty() || predictors.size() > levels)
    throw error_debug(std::string("A ") + model + " spans " + std::to_string(predictors.size()) +
                      " levels of a run with " + std::to_string(levels) + ".");
  return levels - static_cast<unsigned>(predictors.size());
}

// Counts the unbroken series of levels with a variance, starting at the model's own. Flags {false,
// false, true, false} give 2, since a level above a gap gets no part. `spanned` must be at least
// 1, because flag 0 is read.
std::size_t parts_of(const std::vector<bool>& no_variance, const std::size_t& spanned,
                     const char* model) {
  if (no_variance.size() != spanned)
    throw error_debug(std::string("A ") + model + " has " + std::to_string(no_variance.size()) +
                      " level flags for " + std::to_string(spanned) + " levels.");
  if (no_variance[0])
    throw error_debug(std::string("A ") + model + " has no part at its own level.");
  std::size_t J = 1;
  while (J < spanned && !no_variance[J]) ++J;
  return J;
}

std::size_t check_arguments(const char* which, const std::shared_ptr<Random>& rng,
                            const arma::Mat<double>& values, const arma::Col<uword>& missing,
                            const arma::Col<uword>& columns, const arma::Col<uword>& data_columns,
                            const std::vector<arma::Col<uword>>& predictors,
                            const std::vector<unsigned*>& cluster_counts,
                            const std::vector<arma::Col<uword>*>& parent_index,
                            const std::vector<estimator::cluster::selector*>& selectors,
                            const std::vector<arma::Col<uword>*>& row_index,
                            const std::vector<bool>& no_variance,
                            const std::vector<double>& start_variances) {
  if (!rng) throw error_debug("A covariate model has no generator.");
  if (values.n_cols != 1 || values.n_rows == 0)
    throw error_debug(std::string(which) + " covariate model takes one column of values, not " +
                      std::to_string(values.n_rows) + " x " + std::to_string(values.n_cols) + ".");
  // max() cannot be taken of an empty column, so the emptiness test has to come first.
  if (!missing.is_empty() && missing.max() >= values.n_rows)
    throw error_debug("A covariate model's missing unit lies beyond its values.");
  if (columns.n_elem != 1 || data_columns.n_elem != 1)
    throw error_debug(std::string(which) +
                      " covariate model has one own column and one data column.");
  const std::size_t J = parts_of(no_variance, predictors.size());
  // J parts have J - 1 steps between neighbouring levels, but each part has its own row index.
  // Three parts thus need two counts, parent indices and selectors, and three row indices.
  check_links(cluster_counts, J - 1, "cluster counts");
  check_links(parent_index, J - 1, "parent indices");
  check_links(selectors, J - 1, "selectors");
  check_links(row_index, J, "row indices");
  // An empty list is accepted and so is a longer one, as start_level_variances reads only the
  // first J values.
  if (!start_variances.empty() && start_variances.size() < J)
    throw error_debug("A covariate model has " + std::to_string(start_variances.size()) +
                      " start variances for " + std::to_string(J) + " levels.");
  return J;
}

std::vector<double> start_level_variances(const std::vector<double>& start_variances,
                                          const std::size_t& J) {
  if (start_variances.empty()) return std::vector<double>(J, 1.0);
  // Only the levels that get a part start from the record.
  std::vector<double> out(start_variances.begin(),
                          std::next(start_variances.begin(), static_cast<std::ptrdiff_t>(J)));
  sem::make_positive(out);
  return out;
}

// The position in the list tells the records apart: imputation first, then one per level above,
// the mean last. With two levels above, the mean's record is at index 3.
std::vector<tune_obj> level_tune_records(const unsigned& levels_above, const double& imputation,
                                         const double& level, const double& mean) {
  std::vector<tune_obj> out;
  out.emplace_back(imputation, 0, 0, 0.55, 0.45, 0.5, 0);
  for (unsigned j = 1; j <= levels_above; ++j) out.emplace_back(level, 0, 0, 0.55, 0.45, 0.5, 4);
  out.emplace_back(mean, 0, 0, 0.55, 0.45, 0.5, 7);
  return out;
}

void check_means_centring(const lm& means) {
  if (means != lm::noc && means != lm::cgm && means != lm::cwc)
    throw error_debug("Centering option not recognized!");
}

// Averages each column over the units that the selector lists for a cluster. Units with values 1,
// 2 and 6 give 3. A cluster without units would divide zero by zero and give NaN.
arma::Mat<double> cluster_means(const arma::Mat<double>& values,
                                const estimator::cluster::selector& units, const unsigned& count,
                                const char* model) {
  if (units.size() != count)
    throw error_debug(std::string("A ") + model + "'s selector has " +
                      std::to_string(units.size()) + " clusters for " + std::to_string(count) +
                      ".");
  arma::Mat<double> means(count, values.n_cols, arma::fill::zeros);
  for (uword k = 0; k < count; ++k) {
    const auto rows = units[k];
    for (const uword r : rows) {
      if (r >= values.n_rows)
        throw error_debug(std::string("A ") + model + "'s selector lists a unit too many.");
      means.row(k) += values.row(r);
    }
    means.row(k) /= static_cast<double>(rows.n_elem);
  }
  return means;
}

// Entry j holds the sizes of the clusters in part j + 1, counted in units of part j. They are
// stored as doubles because level_conditional multiplies them by a variance. A single part gives
// an empty list.
std::vector<arma::Col<double>> cluster_sizes_of(
    const std::vector<estimator::cluster::selector*>& selectors, const std::size_t& J) {
  std::vector<arma::Col<double>> out;
  for (std::size_t j = 0; j + 1 < J; ++j) {
    const estimator::cluster::selector& units = *selectors[j];
    arma::Col<double> sizes(units.size());
    for (uword k = 0; k < sizes.n_elem; ++k) sizes[k] = static_cast<double>(units.counts[k]);
    out.push_back(std::move(sizes));
  }
  return out;
}

// A null result means that the rows are the units themselves and no lookup is needed, so callers
// must test for it. Otherwise the pointer refers to the caller's index column and lives as long as
// that does.
const uword* units_of_rows(const unsigned& own_level, const std::vector<arma::Col<uword>*>& row_index,
                           const unsigned& j) {
  if (j == 0 && own_level == 0) return nullptr;
  return row_index[j]->memptr();
}

arma::Mat<double> expanded(const arma::Mat<double>& values, const unsigned& own_level,
                           const std::vector<arma::Col<uword>*>& row_index, const unsigned& j) {
  if (j == 0 && own_level == 0) return values;
  return values.rows(*row_index[j]);
}

// The third argument is the variance, not the standard deviation, and must be positive. For x = 1,
// mean 0 and variance 1 the result is about -1.419.
double log_normal(const double& x, const double& mean, const double& variance) {
  const double d = x - mean;
  return -0.5 * (log_two_pi + std::log(variance)) - 0.5 * d * d / variance;
}

void check_design(const arma::Mat<double>& X, const Component& part, const char* which,
                  const char* model) {
  if (X.n_rows != part.scores.n_rows || X.n_cols != part.coefficients.n_rows)
    throw error_debug(std::string("The ") + which + " design of a " + model + " is " +
                      std::to_string(X.n_rows) + " x " + std::to_string(X.n_cols) + " for " +
                      std::to_string(part.scores.n_rows) + " units and " +
                      std::to_string(part.coefficients.n_rows) + " coefficients.");
}

void check_likelihood(const arma::Col<double>& ll, const uword& units) {
  if (ll.n_elem != units)
    throw error_debug("The outcome models gave " + std::to_string(ll.n_elem) +
                      " log-likelihoods for " + std::to_string(units) + " units.");
}

void check_mean_columns(const Variable::index_column& columns, const uword& needed,
                        const char* model, const char* per) {
  if (columns.n_elem < needed)
    throw error_debug(std::string("A ") + model + " has " + std::to_string(columns.n_elem) +
                      " cluster-mean columns for " + std::to_string(needed) + per + ".");
}

void check_imputation_centring(const lm& centred, const std::size_t& parts) {
  // Centring within clusters needs a cluster part to subtract, which a variable with one part does
  // not have.
  if (centred == lm::cwc && parts == 1) throw error_debug("Cannot CWC a single-level variable!");
  if (centred != lm::noc && centred != lm::cgm && centred != lm::cwc)
    throw error_debug("Centering option not recognized!");
}

// Averages the squared fitted values without subtracting their mean, so it equals their variance
// only when they average zero. Fitted values 1 and -1 give 1, while 3 and 1 give 5. The early
// return avoids dividing by zero rows.
double explained_variance(const arma::Mat<double>& X, const arma::Mat<double>& gamma) {
  if (X.n_cols == 0 || X.n_rows == 0) return 0.0;
  double explained = 0.0;
  for (uword i = 0; i < X.n_rows; ++i) {
    const double f = fitted(X, gamma, i);
    explained += f * f;
  }
  return explained / static_cast<double>(X.n_rows);
}

// Combines what the units below say about each cluster's score with what its own design and parent
// predict. Needs l >= 1, and `sums`, `mean` and `variance` must already have one entry per
// cluster, since they are not resized here.
void level_conditional(const components_list& components, const unsigned& l,
                       const estimator::cluster::selector& units, const arma::Col<double>& sizes,
                       const arma::Col<uword>* parent_above, const double& grand_mean,
                       const arma::Mat<double>& Y, const arma::Mat<double>& X,
                       arma::Col<double>& sums, arma::Col<double>& mean,
                       arma::Col<double>& variance) {
  const Component& below = *components[l - 1];
  const Component& here = *components[l];
  check_design(Y, here, "level");
  check_design(X, below, "lower level");

  // Residuals of the level below summed per cluster, one pass over the units.
  const uword* rows = units.rows ? units.rows->memptr() : nullptr;
  for (uword k = 0; k < sums.n_elem; ++k) {
    // The units of cluster k lie side by side in `rows`: start 4 and count 3 mean entries 4, 5 and
    // 6.
    const uword first = static_cast<uword>(units.starts[k]);
    const uword end = first + static_cast<uword>(units.counts[k]);
    double sum = 0.0;
    for (uword r = first; r < end; ++r) {
      const uword i = rows[r];
      // Only the lower design's fit is taken off, so what remains is the cluster's score plus the
      // unit's noise.
      sum += below.scores(i, 0) - fitted(X, below.coefficients, i);
    }
    sums[k] = sum;
  }

  const double tau2 = here.residual_variance;
  const double sigma2 = below.residual_variance;
  const bool top = l + 1 == components.size();
  for (uword k = 0; k < sums.n_elem; ++k) {
    // At the top there is no parent, so parent_above is read only for lower levels.
    const double above = top ? grand_mean : components[l + 1]->scores((*parent_above)[k], 0);
    const double m = fitted(Y, here.coefficients, k) + above;
    // Four units with sum 6, tau2 = 0.5, sigma2 = 1 and m = 0 give a denominator of 3, a mean of 1
    // and a variance of 1/6: the cluster average 1.5 is pulled towards m. A cluster of size 0 gets
    // mean m and variance tau2. Neither variance is divided by on its own, so tau2 = 0 still works
    // while sigma2 is positive.
    const double denominator = sizes[k] * tau2 + sigma2;
    mean[k] = (tau2 * sums[k] + sigma2 * m) / denominator;
    variance[k] = tau2 * sigma2 / denominator;
  }
}

// Fills the offset and hands over to the component's own draw, which is virtual. A level beyond
// the last part is passed over silently. `offset` must come in with one row per unit of level l.
void draw_coefficients(const components_list& components, const unsigned& l,
                       const std::vector<arma::Col<uword>*>& parent_index,
                       const double& grand_mean, arma::Mat<double>& offset,
                       const arma::Mat<double>& X) {
  if (l >= components.size()) return;
  if (l + 1 < components.size()) {
    const arma::Col<uword>& parent = *parent_index[l];
    const arma::Mat<double>& up = components[l + 1]->scores;
    for (uword i = 0; i < offset.n_rows; ++i) offset(i, 0) = up(parent[i], 0);
  } else {
    offset.fill(grand_mean);
  }
  components[l]->draw(X, offset);
}

// Returns a copy of the scores less what the next level up contributes; the part explained by the
// level's own design stays in. A score of 5 under a parent of 3 gives 2. Unlike draw_coefficients,
// a level without a part is an error here, as there would be nothing to return.
arma::Mat<double> deviation(const components_list& components, const unsigned& l,
                            const std::vector<arma::Col<uword>*>& parent_index,
                            const double& grand_mean) {
  if (l >= components.size()) throw error_debug("Deviation does not exist");
  arma::Mat<double> out = components[l]->scores;
  if (l + 1 < components.size()) {
    const arma::Col<uword>& parent = *parent_index[l];
    const arma::Mat<double>& up = components[l + 1]->scores;
    for (uword i = 0; i < out.n_rows; ++i) out(i, 0) -= up(parent[i], 0);
  } else {
    out -= grand_mean;
  }
  return out;
}

}  // namespace covariate_steps
}  // namespace sem
}  // namespace velto
