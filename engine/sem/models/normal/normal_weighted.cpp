// The weighted normal model: construction, attachments, likelihoods and
// shared-parameter records.
#include "sem/models/normal/normal_weighted.hpp"

#include <boost/math/special_functions/gamma.hpp>

#include <cmath>
#include <limits>
#include <string>

#include "core/error.hpp"

namespace velto {
namespace sem {

namespace {

// Builds the weighted normal model and supplies its log-likelihoods, both for reporting and for
// the steps that draw shared parameters. Densities are first computed per row or per cluster
// without weights, and the weights enter once, when those values are summed. Requests that involve
// named random effects are refused as they are attached. The shared-parameter records come from
// the core and have their likelihood functions swapped for weighted ones, which call back into
// this object when they are evaluated.
const char* const no_named_random_effects =
    "ERROR: Cannot use named random effects with probability weights.";

}  // namespace

// Every normal model takes these arguments and builds the virtual Outcome
// base from them itself, as the most-derived class must.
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
  // Checked last, once the base classes and the weight view are in place, so a column that does
  // not fit stops construction instead of a later sweep.
  check_weights(sampling_weights);
}

// The virtual base is built by the most-derived class; this one is ignored.
NormalWeighted::NormalWeighted(const arma::Col<unsigned long long>& missing_rows,
                               const estimator::cluster& clusters, const int* priors,
                               const bool& draw_resid, const bool& has_intercept,
                               const std::vector<unsigned>& random_intercepts)
    : estimator::Outcome(nullptr, 0, estimator::index_column(), estimator::index_column(),
                         std::vector<estimator::index_column>(), 0, 0, false),
      WeightedCore(missing_rows, clusters, priors, draw_resid, has_intercept, random_intercepts) {
  // The weights are not checked here because the view is still unset; the deriving class has to
  // fill it first.
  level_tunes.clear();
}

// Entry k holds row weights for the design of level k, while entry k + 1 holds the weights of that
// level's clusters, so callers must pick the index by what they are summing over.
const arma::Col<double>& NormalWeighted::level_weight(const std::size_t& k) const {
  return weight_column(sampling_weights, k);
}

void NormalWeighted::addIndicator(const estimator::index_column& list,
                                  const estimator::indicator_type& kind) {
  if (kind == estimator::indicator_random) throw error(no_named_random_effects);
  RegressionCore::addIndicator(list, kind);
}

void NormalWeighted::addLL(estimator::likelihood* list, const estimator::likelihood_type& type) {
  if (type == estimator::likelihood_random) throw error(no_named_random_effects);
  // The core is always given the data kind, whatever other value `type` had.
  RegressionCore::addLL(list, estimator::likelihood_data);
}

// ---- likelihoods --------------------------------------------------------------

arma::Col<double> NormalWeighted::logLiklihood(const arma::Mat<double>& data,
                                               const int& level) const {
  // Kept signed, so that comparing with `level` and subtracting from it cannot wrap around.
  const int own = static_cast<int>(own_level);
  if (multi) {
    // The block answers for the joint likelihood of its members.
    if (level > own) {
      const std::size_t m = static_cast<std::size_t>(level - own - 1);
      if (m >= clusters.counts.size()) {
        throw error_debug("Level " + std::to_string(level) + " lies above the levels of the model.");
      }
      // Zeros of the expected length let a caller add up the likelihoods of all models without
      // counting a block member twice.
      return arma::Col<double>(*clusters.counts[m], arma::fill::zeros);
    }
    // One zero per unit, so the total formed in weighted_LL_node is 0 for a block member.
    return arma::Col<double>(static_cast<arma::uword>(clusters.n_units), arma::fill::zeros);
  }
  arma::Mat<double> buffer;
  // The core is asked for the model's own level whatever `level` is, because the weights must
  // multiply single rows before these are added up per cluster.
  return weighted_cluster_sums(compute_logLiklihood(model_rows(data, buffer), own), level,
                               sampling_weights);
}

double NormalWeighted::logLiklihood(const arma::Mat<double>& data) const {
  return weighted_LL_node(0.0, data);
}

double NormalWeighted::weighted_LL_node(const double&, const arma::Mat<double>& data) const {
  // At the own level the values come back unweighted. Were they weighted there as well, the
  // product below would apply each weight twice.
  const arma::Col<double> ll = logLiklihood(data, static_cast<int>(own_level));
  if (ll.n_elem != sampling_weights.combined->n_elem) {
    throw error_debug("The weights have " + std::to_string(sampling_weights.combined->n_elem) +
                      " values for " + std::to_string(ll.n_elem) + " rows.");
  }
  // Example: row values -1 and -2 with weights 2 and 0.5 total -2 - 1 = -3.
  return arma::dot(*sampling_weights.combined, ll);
}

arma::Col<double> NormalWeighted::marginal_logLiklihood(const arma::Mat<double>&) const {
  return no_marginal();
}

double NormalWeighted::residVarAR(const double&, const arma::Mat<double>& data) const {
  return weighted_residual_density(data, sampling_weights);
}

double NormalWeighted::weighted_LL_correlation(const double& value, const arma::Mat<double>& data) {
  // The core refreshes the loadings and the unique variance; value 0 stops it there.
  RegressionCore::compute_LL_correlation(0.0, data);
  // A call with value 0 serves only to refresh the state; the 0 it returns is not a likelihood.
  if (value == 0.0) return 0.0;
  // Loadings that leave a negative unique variance have no density, so the call ends here before
  // any row is evaluated.
  if (unique_var < 0.0) return -std::numeric_limits<double>::infinity();
  return weighted_LL_node(value, data);
}

double NormalWeighted::weighted_LL_correlation_L(const double& value,
                                                 const arma::Mat<double>& data, const int& level) {
  // The core's result is a gate: for value 0, or when it is not finite, it is returned as it
  // stands. Otherwise it is dropped and the sum is built again from the per-cluster densities, now
  // with weights.
  const double plain = RegressionCore::compute_LL_correlation_L(value, data, level);
  if (value == 0.0 || !std::isfinite(plain)) return plain;
  const std::size_t l = static_cast<std::size_t>(level) - own_level - 1;
  const arma::Col<double> ll = compute_Us_LL(data, level);
  // Cluster weights sit one entry after the level's row weights: with own_level 0, level 1 gives l
  // = 0 and reads entry 1.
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

estimator::constraint NormalWeighted::weighted_constraint(const parameter_type& kind,
                                                          const unsigned& index,
                                                          const unsigned& second,
                                                          const char* unrecognized) {
  // The core fills in the whole record, and only its first function is replaced below, so
  // everything else in it stays as the core set it.
  estimator::constraint out = shared_constraint(kind, index, second, unrecognized);
  // The likelihood functions of the weighted forms in place of the core's.
  if (out.funcs.empty()) return out;
  switch (kind) {
    case param_coefficient:
    case param_computation:
      // The function holds a plain pointer to this model, so the record must not be called after
      // the model is gone.
      out.funcs.front() = [this](const double& value, const arma::Mat<double>& data) {
        return weighted_LL_node(value, data);
      };
      break;
    case param_loading:
      // For a loading, `second` is the level: up to the model's own level the row weights apply,
      // above it the cluster weights.
      if (second <= own_level) {
        out.funcs.front() = [this](const double& value, const arma::Mat<double>& data) {
          return weighted_LL_correlation(value, data);
        };
      } else {
        // Copied because `second` is a reference that may no longer be valid when the stored
        // function runs.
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
