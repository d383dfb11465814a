#ifndef VELTO_SEM_MODELS_MULTI_MEMBERS_HPP
#define VELTO_SEM_MODELS_MULTI_MEMBERS_HPP

// What every residual block does with its members alike, whatever it takes
// their covariance to be: the checks of its construction, the rows it works
// on, and the members' residuals and predictions side by side.

#include <armadillo>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/framework/cluster.hpp"
#include "sem/framework/outcome.hpp"

namespace velto {
namespace sem {
namespace multi_members {

/// `error_debug` for a member that is null, has several outcome columns or
/// lies at another level than `level`, and for fixed variances whose
/// positions and values differ in number or name no member.
inline void check_members(const std::vector<std::shared_ptr<estimator::Outcome>>& members,
                          const std::uint32_t& level,
                          const estimator::index_column& fixed_positions,
                          const arma::uword& n_fixed_values) {
  for (const auto& member : members) {
    if (!member || member->outcome_columns.n_elem != 1)
      throw error_debug("Variable not univariate.");
    if (member->own_level != level) throw error_debug("Variable not all at same level.");
  }
  if (fixed_positions.n_elem != n_fixed_values) throw error_debug("Fixed values not set properly.");
  for (const arma::uword k : fixed_positions) {
    if (k >= members.size()) throw error_debug("Fixed values not set properly.");
  }
}

/// The rows a block of level `level` works on: `data` itself at the
/// observation level, else a copy of each unit's row in `buffer`, resized
/// only when its size differs. `name` is the block its refusal names.
inline const arma::Mat<double>& block_rows(const estimator::cluster& cluster,
                                           const std::uint32_t& level,
                                           const arma::Mat<double>& data,
                                           arma::Mat<double>& buffer, const char* name) {
  if (level == 0 || cluster.rows == nullptr || cluster.rows->is_empty()) return data;
  const arma::Col<arma::uword>& rows = *cluster.rows;
  if (rows.max() >= data.n_rows)
    throw error_debug(std::string("The ") + name + " block's units reach beyond the data rows.");
  if (buffer.n_rows != rows.n_elem || buffer.n_cols != data.n_cols)
    buffer.set_size(rows.n_elem, data.n_cols);
  for (arma::uword c = 0; c < data.n_cols; ++c) {
    const double* from = data.colptr(c);
    double* to = buffer.colptr(c);
    for (arma::uword r = 0; r < rows.n_elem; ++r) to[r] = from[rows[r]];
  }
  return buffer;
}

/// Member i's `compute_residual` of `rows` as column i of `E`, which is
/// resized only when its size differs: each member writes its own column in
/// place.
inline void fill_residuals(const std::vector<std::shared_ptr<estimator::Outcome>>& members,
                           const arma::Mat<double>& rows, arma::Mat<double>& E) {
  const arma::uword p = members.size();
  if (E.n_rows != rows.n_rows || E.n_cols != p) E.set_size(rows.n_rows, p);
  for (arma::uword i = 0; i < p; ++i) {
    // A column over E's own memory, which the member must fill as it is.
    arma::Col<double> column(E.memptr() + i * E.n_rows, rows.n_rows, false, true);
    members[i]->compute_residual(rows, column);
  }
}

/// Member i's `compute_predicted` of `rows` as column i.
inline arma::Mat<double> predictions(
    const std::vector<std::shared_ptr<estimator::Outcome>>& members,
    const arma::Mat<double>& rows) {
  arma::Mat<double> M(rows.n_rows, members.size());
  for (arma::uword i = 0; i < members.size(); ++i) M.col(i) = members[i]->compute_predicted(rows);
  return M;
}

/// What the block's parameter and variable factors start from: E, the
/// members' residuals of `rows` with the solution's parts taken out, and X,
/// the parts' inputs, column u for the member at `positions`[u]. `name` is
/// the block its refusal names.
inline void solution_parts(const std::vector<std::shared_ptr<estimator::Outcome>>& members,
                           const arma::Mat<double>& rows, const autosolver::solution& solution,
                           const estimator::index_column& positions, arma::Mat<double>& E,
                           arma::Mat<double>& X, const char* name) {
  fill_residuals(members, rows, E);
  X.set_size(rows.n_rows, positions.n_elem);
  for (arma::uword u = 0; u < positions.n_elem; ++u) {
    const arma::uword q = positions[u];
    const arma::Mat<double>* b = members[q]->betas();
    if (b == nullptr)
      throw error_debug(std::string("A member of the ") + name + " block has no coefficients.");
    const arma::Col<double> beta = arma::vectorise(*b);
    const autosolver::_solution& part = solution->elem(static_cast<unsigned>(u));
    X.col(u) = part.A_vec(rows, beta);
    E.col(q) -= part.B_vec(rows, beta);
  }
}

}  // namespace multi_members
}  // namespace sem
}  // namespace velto

#endif
