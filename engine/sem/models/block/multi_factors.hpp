#ifndef VELTO_SEM_MODELS_MULTI_FACTORS_HPP
#define VELTO_SEM_MODELS_MULTI_FACTORS_HPP

// The wiring every residual block shares between the conjugate draws and its
// own factors and between the shared-parameter records and its likelihood:
// which member a solution names, and the callables bound to the block. The
// block supplies `block_rows`, `_dist_self`, `_dist_param`, `_dist_compute`
// and `compute_LL_node`; `name` is the class its messages give.

#include <armadillo>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/normal_1D.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/framework/cluster_sums.hpp"
#include "sem/framework/codes.hpp"
#include "sem/framework/constraint.hpp"
#include "sem/framework/outcome.hpp"

namespace velto {
namespace sem {
namespace multi_factors {

/// The position of the one member whose outcome column is `column`;
/// `error_debug` unless exactly one member has it.
inline arma::uword member_of(const estimator::index_column& outcomes, const unsigned& column) {
  arma::uword found = 0, count = 0;
  for (arma::uword i = 0; i < outcomes.n_elem; ++i) {
    if (outcomes[i] != column) continue;
    found = i;
    ++count;
  }
  if (count != 1) throw error_debug("Column is not an outcome of the block.");
  return found;
}

/// For member i of p the positions of all other members, ascending.
inline std::vector<estimator::index_column> others_of(const std::size_t& p) {
  std::vector<estimator::index_column> others(p);
  for (std::size_t i = 0; i < p; ++i) {
    others[i].set_size(p - 1);
    arma::uword k = 0;
    for (std::size_t j = 0; j < p; ++j)
      if (j != i) others[i][k++] = j;
  }
  return others;
}

/// The members' records a block reads and writes: each member's residual
/// variance record, then the first slot of its total, coefficient,
/// random-slope and random-intercept variances, each kind asked of every
/// member before the next.
inline void take_member_records(const std::vector<std::shared_ptr<estimator::Outcome>>& members,
                                std::vector<estimator::parameterT<double>>& variance,
                                std::vector<double*>& total, std::vector<const double*>& coef,
                                std::vector<const double*>& slope,
                                std::vector<const double*>& icept) {
  for (const auto& member : members)
    variance.push_back(member->constraint(param_residual_variance, 0, 0).param);
  const auto first_slot = [](estimator::Outcome& member, const parameter_type& kind) {
    const estimator::constraint record = member.constraint(kind, 0, 0);
    if (record.param.slots.empty())
      throw error_debug("A member of the residual block keeps no variance summary.");
    return record.param.slots.front();
  };
  for (const auto& m : members) total.push_back(first_slot(*m, param_total_variance));
  for (const auto& m : members) coef.push_back(first_slot(*m, param_coefficient_variance));
  for (const auto& m : members) slope.push_back(first_slot(*m, param_slope_variance));
  for (const auto& m : members) icept.push_back(first_slot(*m, param_intercept_variance));
}

/// A scalar parameter's conditional from the block's sums a = x'Px and
/// b = x'Pe: N(b/a, 1/a) under a flat prior (an infinite or NaN mean or
/// variance), else folded with the prior N(M, V); the truncation is kept.
inline autosolver::normal_1D scalar_conditional(const double& a, const double& b,
                                                const autosolver::normal_1D& prior) {
  const double M = prior.mean;
  const double V = prior.variance;
  if (!std::isfinite(M) || !std::isfinite(V))
    return autosolver::normal_1D(b / a, 1.0 / a, prior.truncation);
  const double d = a * V + 1.0;
  return autosolver::normal_1D((M / V + b) * V / d, V / d, prior.truncation);
}

/// The incoming N(m, v) folded element by element with the block's sums.
inline autosolver::normal element_conditionals(const arma::Col<double>& a,
                                               const arma::Col<double>& b,
                                               const autosolver::normal& in,
                                               const std::string& name) {
  if (a.n_elem != in.mean.n_elem || in.variance.n_elem != in.mean.n_elem)
    throw error_debug("The " + name + " block's factor has " + std::to_string(a.n_elem) +
                      " elements for a conditional of " + std::to_string(in.mean.n_elem) + ".");
  const arma::Col<double> variance = 1.0 / (a + 1.0 / in.variance);
  return autosolver::normal((b + in.mean / in.variance) % variance, variance);
}

/// A variable's conditional from the block's per-row sums a = x'Px and
/// b = x'Pe: at a level above the block's (`level` > `own_level`) each row's
/// sums, times its weight when `row_weights` is given, are summed within the
/// level's clusters; then the incoming N(m, v) is folded with them. `error_debug`
/// for an empty incoming distribution, which a variable's factor continues.
inline autosolver::normal variable_conditionals(const estimator::cluster& cluster,
                                                arma::Col<double> a, arma::Col<double> b,
                                                const arma::Col<double>* row_weights,
                                                const unsigned& own_level, const int& level,
                                                const autosolver::normal& in,
                                                const std::string& name) {
  if (level > static_cast<int>(own_level)) {
    if (row_weights != nullptr) {
      if (row_weights->n_elem != a.n_elem)
        throw error_debug("The " + name + " block has " + std::to_string(row_weights->n_elem) +
                          " weights for " + std::to_string(a.n_elem) + " rows.");
      a %= *row_weights;
      b %= *row_weights;
    }
    a = estimator::sum_by_level(cluster, std::move(a), own_level, level, name.c_str());
    b = estimator::sum_by_level(cluster, std::move(b), own_level, level, name.c_str());
  }
  return element_conditionals(a, b, in, name);
}

/// `error_debug` unless the incoming distribution of a variable's factor is
/// set: the block's sums continue a fold.
inline void require_incoming(const autosolver::normal& in) {
  if (in.mean.n_elem == 0 || in.variance.n_elem == 0)
    throw error_debug("Cannot be called on NULL distribution.");
}

/// Every indicator of the solution (a data column) as the position of the
/// one member with that outcome column; `error_debug` "Cannot find outcome
/// in <name>!" otherwise.
inline estimator::index_column member_positions(const estimator::index_column& outcomes,
                                                const autosolver::solution& solution,
                                                const std::string& name) {
  estimator::index_column positions = solution->indicators();
  for (arma::uword& c : positions) {
    const arma::uvec at = arma::find(outcomes == c);
    if (at.n_elem != 1) throw error_debug("Cannot find outcome in " + name + "!");
    c = at[0];
  }
  return positions;
}

/// The factor of a variable: its own member's values given the others
/// (solution of size 0) or a variable in the members' terms.
template <class Block>
estimator::Outcome::normal_factor variable(const Block* block, const distribution_type& kind,
                                           const autosolver::solution& solution, const int& level,
                                           const std::string& name) {
  const std::string refusal = "Unable to obtain distribution for " + name + ".";
  if (kind != plain_predictor || !solution) throw error_debug(refusal);
  const estimator::index_column& outcomes = block->outcome_columns;
  if (solution->size() != 0) {
    estimator::index_column positions;
    try {
      positions = member_positions(outcomes, solution, name);
    } catch (const error_debug&) {
      throw error_debug(refusal);
    }
    return [block, solution, positions, level](const arma::Mat<double>& data,
                                               const autosolver::normal& in) {
      arma::Mat<double> buffer;
      return block->_dist_compute(block->block_rows(data, buffer), in, solution, positions, level);
    };
  }
  const arma::uvec at = arma::find(outcomes == solution->indicator());
  if (at.n_elem != 1) throw error_debug(refusal);
  const arma::uword k = at[0];
  return [block, k](const arma::Mat<double>& data, const autosolver::normal& in) {
    arma::Mat<double> buffer;
    return block->_dist_self(block->block_rows(data, buffer), in, k);
  };
}

/// The factor of a scalar parameter in the members' terms.
template <class Block>
estimator::Outcome::normal_1D_factor parameter(const Block* block, const distribution_type& kind,
                                               const autosolver::solution& solution,
                                               const std::string& name) {
  if (kind != scalar_parameter || !solution)
    throw error_debug("Unable to obtain distribution for " + name + ".");
  const estimator::index_column positions =
      member_positions(block->outcome_columns, solution, name);
  return [block, solution, positions](const arma::Mat<double>& data,
                                      const autosolver::normal_1D& prior) {
    arma::Mat<double> buffer;
    return block->_dist_param(block->block_rows(data, buffer), prior, solution, positions);
  };
}

/// The records of kinds 0 and 5 (the block's likelihood only) and 3 (one
/// element of `correlation`, not sampled); nothing for any other kind.
template <class Block>
bool shared_record(const Block* block, arma::Mat<double>& correlation, const parameter_type& kind,
                   const unsigned& first, const std::string& name, estimator::constraint& out) {
  switch (kind) {
    case param_coefficient:
    case param_computation:
      out = estimator::constraint();
      out.funcs.emplace_back([block](const double& value, const arma::Mat<double>& data) {
        return block->compute_LL_node(value, data);
      });
      return true;
    case param_correlation: {
      if (first >= correlation.n_elem)
        throw error_debug("Correlation " + std::to_string(first) + " is outside the " + name +
                          " block.");
      double* slot = &correlation[first];
      out = estimator::constraint(block->rng, estimator::parameterT<double>(*slot, 1, {slot}), 0.0);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace multi_factors
}  // namespace sem
}  // namespace velto

#endif
