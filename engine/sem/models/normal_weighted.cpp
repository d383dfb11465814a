// The weighted normal model: construction, attachments, likelihoods and
// shared-parameter records.
#include "sem/models/normal_weighted.hpp"

#include <boost/math/special_functions/gamma.hpp>

#include <cmath>
#include <limits>
#include <string>

#include "core/error.hpp"

namespace velto {
namespace sem {

namespace {

const char* const no_named_random_effects =
    "ERROR: Cannot use named random effects with probability weights.";

}  // namespace

NormalWeighted::NormalWeighted(const Estimator* owner,
                               const arma::Col<unsigned long long>& missing_rows,
                               const unsigned& outcome_column,
                               const estimator::index_column& predictor_columns,
                               const std::vector<estimator::compute>& predictor_computes,
                               const std::vector<estimator::index_column>& level_columns,
                               const std::vector<std::vector<estimator::compute>>& level_computes,
                               const std::vector<estimator::index_column>& phantom_columns,
                               const unsigned& n_levels, const unsigned& own_level,
                               const estimator::cluster& clusters, const int* priors,
                               const bool& draw_resid, const bool& has_intercept,
                               const std::vector<unsigned>& random_intercepts,
                               const estimator::weight& weights)
    : estimator::Outcome(owner, 0, estimator::index_column{outcome_column}, predictor_columns,
                         predictor_computes, level_columns, level_computes, phantom_columns,
                         n_levels, own_level, !missing_rows.is_empty()),
      WeightedCore(missing_rows, clusters, priors, draw_resid, has_intercept, random_intercepts),
      sampling_weights(weights) {
  // Random effects are always drawn directly: no per-level Metropolis records.
  level_tunes.clear();
  // Runs in the body, once the cluster view and the weights are both in place. A missing or
  // wrongly sized combined vector therefore stops construction, and the likelihoods can read
  // through the pointer without testing it for null.
  check_weights();
}

// The virtual base is built by the most-derived class; this one is ignored.
NormalWeighted::NormalWeighted(const arma::Col<unsigned long long>& missing_rows,
                               const estimator::cluster& clusters, const int* priors,
                               const bool& draw_resid, const bool& has_intercept,
                               const std::vector<unsigned>& random_intercepts)
    : estimator::Outcome(nullptr, 0, estimator::index_column(), estimator::index_column(),
                         std::vector<estimator::index_column>(), 0, 0, false),
      WeightedCore(missing_rows, clusters, priors, draw_resid, has_intercept, random_intercepts) {
  // No weights are among the arguments of this constructor, so the length check is not run here.
  level_tunes.clear();
}

// Covers the combined weights only. Level columns are tested for presence by level_weight, and
// their lengths by the methods that use them.
void NormalWeighted::check_weights() const {
  if (sampling_weights.combined == nullptr ||
      sampling_weights.combined->n_elem != static_cast<arma::uword>(this->clusters.n_units)) {
    throw error_debug("The sampling weights do not give one weight per unit of the model (" +
                      std::to_string(this->clusters.n_units) + ").");
  }
}

// Column 0 holds the row weights and column l + 1 the weights of the clusters of random-effect
// level l. The result refers to the attached vector and is not a copy.
const arma::Col<double>& NormalWeighted::level_weight(const std::size_t& k) const {
  if (k >= sampling_weights.level_weights.size() || sampling_weights.level_weights[k] == nullptr) {
    throw error_debug("The sampling weights have no column for level " + std::to_string(k) + ".");
  }
  return *sampling_weights.level_weights[k];
}

void NormalWeighted::addIndicator(const estimator::index_column& list,
                                  const estimator::indicator_type& kind) {
  if (kind == estimator::indicator_random) throw error(no_named_random_effects);
  RegressionCore::addIndicator(list, kind);
}

void NormalWeighted::addLL(estimator::likelihood* list, const estimator::likelihood_type& type) {
  if (type == estimator::likelihood_random) throw error(no_named_random_effects);
  // Whatever other type was requested, the list is attached as the data likelihood.
  // impute_weighted later uses the presence of that list to choose between a direct and a
  // Metropolis draw.
  RegressionCore::addLL(list, estimator::likelihood_data);
}

// ---- likelihoods --------------------------------------------------------------

arma::Col<double> NormalWeighted::logLiklihood(const arma::Mat<double>& data,
                                               const int& level) const {
  const int own = static_cast<int>(own_level);
  if (multi) {
    // The block answers for the joint likelihood of its members.
    if (level > own) {
      // Level own_level + 1 is the first entry of counts. The zeros have one element per cluster
      // there, so that sums over block members keep their shape.
      const std::size_t m = static_cast<std::size_t>(level - own - 1);
      if (m >= clusters.counts.size()) {
        throw error_debug("Level " + std::to_string(level) + " lies above the levels of the model.");
      }
      return arma::Col<double>(*clusters.counts[m], arma::fill::zeros);
    }
    return arma::Col<double>(static_cast<arma::uword>(clusters.n_units), arma::fill::zeros);
  }
  arma::Mat<double> buffer;
  const arma::Mat<double>& rows = model_rows(data, buffer);
  const arma::Col<double> ll = compute_logLiklihood(rows, own);
  // Values at the model's own level go back unweighted; weighted_LL_node applies the combined
  // weights itself, and weighting here as well would count them twice.
  if (level <= own) return ll;

  const std::size_t m = static_cast<std::size_t>(level - own - 1);
  // Each row needs a parent at this level, since the loop below uses the parent's index as the
  // position in the sums.
  if (m >= clusters.parents.size() || m >= clusters.counts.size() ||
      clusters.parents[m]->n_elem != ll.n_elem) {
    throw error_debug("Level " + std::to_string(level) + " lies above the levels of the model.");
  }
  // Sums within a cluster use the row weights and not the combined ones.
  const arma::Col<double>& w = level_weight(0);
  if (w.n_elem != ll.n_elem) {
    throw error_debug("The row weights have " + std::to_string(w.n_elem) + " values for " +
                      std::to_string(ll.n_elem) + " rows.");
  }
  const arma::Col<arma::uword>& cluster_of = *clusters.parents[m];
  arma::Col<double> sums(*clusters.counts[m], arma::fill::zeros);
  // Rows with weights 2 and 0.5 and log-likelihoods -1 and -4 add -2 and -2, so their cluster gets
  // -4. A cluster without rows stays at 0. The index is tested on each pass because operator[]
  // does no bounds check.
  for (arma::uword i = 0; i < ll.n_elem; ++i) {
    if (cluster_of[i] >= sums.n_elem) {
      throw error_debug("Row " + std::to_string(i) + " belongs to a cluster beyond the level's count.");
    }
    sums[cluster_of[i]] += w[i] * ll[i];
  }
  return sums;
}

double NormalWeighted::logLiklihood(const arma::Mat<double>& data) const {
  return weighted_LL_node(0.0, data);
}

// The first argument is ignored: the density is that of the model's current state, so a candidate
// value counts only if it has been put into the model before the call. For a block member the
// vector is all zeros and the result is 0.
double NormalWeighted::weighted_LL_node(const double&, const arma::Mat<double>& data) const {
  const arma::Col<double> ll = logLiklihood(data, static_cast<int>(own_level));
  if (ll.n_elem != sampling_weights.combined->n_elem) {
    throw error_debug("The weights have " + std::to_string(sampling_weights.combined->n_elem) +
                      " values for " + std::to_string(ll.n_elem) + " rows.");
  }
  return arma::dot(*sampling_weights.combined, ll);
}

arma::Col<double> NormalWeighted::marginal_logLiklihood(const arma::Mat<double>&) const {
  const arma::uword n = clusters.counts.empty() ? static_cast<arma::uword>(clusters.n_units)
                                                : static_cast<arma::uword>(*clusters.counts.back());
  // NaN carries through sums, so a fit measure built on these values comes out undefined instead
  // of looking like a real number. The length still follows the top level, or the units when there
  // is none.
  return arma::Col<double>(n, arma::fill::value(std::numeric_limits<double>::quiet_NaN()));
}

// Log density of the weighted residuals at the current resid_var, the value argument being unused.
// A negative variance returns minus infinity, which no acceptance step can take.
double NormalWeighted::residVarAR(const double&, const arma::Mat<double>& data) const {
  if (resid_var < 0.0) return -std::numeric_limits<double>::infinity();
  arma::Mat<double> buffer;
  const arma::Mat<double>& rows = model_rows(data, buffer);
  arma::Col<double> e = compute_residual(rows);
  if (!phantom_columns.empty() && !phantom_columns[0].empty()) {
    // The residual comes without the phantom part, but resid_var covers both, so the part is put
    // back first, as draw does before drawing the variance.
    e += rows.cols(phantom_columns[0]) * phantom_loadings;
  }
  const arma::Col<double>& w = *sampling_weights.combined;
  if (w.n_elem != e.n_elem) {
    throw error_debug("The weights have " + std::to_string(w.n_elem) + " values for " +
                      std::to_string(e.n_elem) + " rows.");
  }
  // Weighted residuals with the record count, as the conjugate factor has them;
  // the prior of a shared variance enters once, with the label.
  const double n = static_cast<double>(e.n_elem);
  const double ss = arma::dot(w, e % e);
  // Weights enter the sum of squares but not the count. With w = 2 and 1 and e = 1 and 2, ss is 6
  // while n stays 2, not the weight total of 3.
  return -0.5 * (n * std::log(2.0 * arma::datum::pi * resid_var) + ss / resid_var);
}

double NormalWeighted::weighted_LL_correlation(const double& value, const arma::Mat<double>& data) {
  // The core refreshes the loadings and the unique variance; value 0 stops it there.
  RegressionCore::compute_LL_correlation(0.0, data);
  // The refresh above has already happened, so a call with 0 serves to update the loadings and
  // unique variance without paying for a likelihood.
  if (value == 0.0) return 0.0;
  // Tested after the refresh, because it is the new unique variance that shows whether the
  // proposal is possible.
  if (unique_var < 0.0) return -std::numeric_limits<double>::infinity();
  return weighted_LL_node(value, data);
}

double NormalWeighted::weighted_LL_correlation_L(const double& value,
                                                 const arma::Mat<double>& data, const int& level) {
  // The core goes first, and its answer stands for a value of 0 or a proposal it finds impossible.
  // In other cases its finite result is dropped and the cluster densities are summed again with
  // weights.
  const double plain = RegressionCore::compute_LL_correlation_L(value, data, level);
  if (value == 0.0 || !std::isfinite(plain)) return plain;
  const std::size_t l = static_cast<std::size_t>(level) - own_level - 1;
  const arma::Col<double> ll = compute_Us_LL(data, level);
  // With own_level 0, level 1 gives l = 0 and so weight column 1; column 0 belongs to the rows.
  const arma::Col<double>& w = level_weight(l + 1);
  if (w.n_elem != ll.n_elem) {
    throw error_debug("The cluster weights of level " + std::to_string(level) + " have " +
                      std::to_string(w.n_elem) + " values for " + std::to_string(ll.n_elem) +
                      " clusters.");
  }
  return arma::dot(w, ll);
}

// ---- shared parameters ------------------------------------------------------------

double NormalWeighted::betaCovB(const arma::Mat<double>& data, const unsigned& index) const {
  return coefficient_proposal(data, index, residVar());
}

estimator::constraint NormalWeighted::constraint(const parameter_type& kind, const unsigned& index,
                                                 const unsigned& second) {
  return weighted_constraint(kind, index, second, "Unrecognized constraint for Normal model.");
}

// Starts from the core's record and exchanges only the first likelihood function, so everything
// else in the record stays as shared_constraint built it.
estimator::constraint NormalWeighted::weighted_constraint(const parameter_type& kind,
                                                          const unsigned& index,
                                                          const unsigned& second,
                                                          const char* unrecognized) {
  estimator::constraint out = shared_constraint(kind, index, second, unrecognized);
  // The likelihood functions of the weighted forms in place of the core's.
  if (out.funcs.empty()) return out;
  switch (kind) {
    case param_coefficient:
    case param_computation:
      // The closure keeps a pointer to this model, which must stay alive and in place as long as
      // the record is used.
      out.funcs.front() = [this](const double& value, const arma::Mat<double>& data) {
        return weighted_LL_node(value, data);
      };
      break;
    case param_loading:
      // For a loading, second is the level: up to own_level it concerns the residual, above that
      // the random effects of a higher level.
      if (second <= own_level) {
        out.funcs.front() = [this](const double& value, const arma::Mat<double>& data) {
          return weighted_LL_correlation(value, data);
        };
      } else {
        // Copied to a local so the closure holds the number itself; second is a reference and may
        // be gone when the function is called.
        const int level = static_cast<int>(second);
        out.funcs.front() = [this, level](const double& value, const arma::Mat<double>& data) {
          return weighted_LL_correlation_L(value, data, level);
        };
      }
      break;
    default:  // the residual variance's density is this class's through the virtual call
      break;
  }
  return out;
}

}  // namespace sem
}  // namespace velto
