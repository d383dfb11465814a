#ifndef VELTO_SEM_MODELS_MULTI_FACTORS_HPP
#define VELTO_SEM_MODELS_MULTI_FACTORS_HPP

// The wiring every residual block shares between the conjugate draws and its
// own factors and between the shared-parameter records and its likelihood:
// which member a solution names, and the callables bound to the block. The
// block supplies `block_rows`, `_dist_self`, `_dist_param`, `_dist_compute`
// and `compute_LL_node`; `name` is the class its messages give.

#include <armadillo>

#include <string>

#include "core/error.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/normal_1D.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/framework/codes.hpp"
#include "sem/framework/constraint.hpp"
#include "sem/framework/outcome.hpp"

namespace velto {
namespace sem {
namespace multi_factors {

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
