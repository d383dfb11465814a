// What the members and the conjugate draws take from the location-scale
// block: each member's variances given the other members, the shift of its
// conditional mean, and the factors of variables and scalar parameters.
//
// With Sigma_r = D_r R D_r, member k given the others has variance S_rk c_k,
// c_k = 1 / (R^-1)_kk, and mean shift sqrt(S_rk) z_ro b_k with
// b_k = R_oo^-1 R_ok; Sigma_r^-1 = D_r^-1 R^-1 D_r^-1. Nothing is factorised
// per row.
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "core/error.hpp"
#include "sem/framework/autosolver/inv_gamma.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/normal_1D.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/framework/log_scale.hpp"
#include "sem/models/block/multi_factors.hpp"
#include "sem/models/block/multi_members.hpp"
#include "sem/models/block/multi_scale.hpp"

namespace velto {
namespace sem {

using estimator::index_column;

// ---- variances -------------------------------------------------------------------------

double MultiScale::residVar(const unsigned& column) const {
  // position_of raises error_debug unless exactly one member has this column, so k is a valid
  // index below.
  const arma::uword k = position_of(column);
  // With a variance model there is no single number to return; callers need variances() for such a
  // member.
  if (log_scales[k] != nullptr)
    throw error_debug("Variable does not have homogenous residual vairance");
  // The share turns the marginal variance into the one given the other members. With two members
  // correlated 0.6, (R^-1)_kk = 1 / (1 - 0.36) = 1.5625 and the share is 0.64, so a variance of 4
  // becomes 2.56. Shares date from the last refresh_conditionals, so a changed R must be followed
  // by it.
  return variance_params[k].value * shares[k];
}

arma::Col<double> MultiScale::variances(const arma::Mat<double>& data, const unsigned& column) {
  const arma::uword k = position_of(column);
  if (log_scales[k] != nullptr) return log_scales[k]->variances(data) * shares[k];
  // The length comes from the block's units, not from the rows of `data`, which may be more when
  // the block sits above level 0.
  return arma::Col<double>(static_cast<arma::uword>(cluster.n_units),
                           arma::fill::value(variance_params[k].value * shares[k]));
}

double MultiScale::average_variance(const arma::Mat<double>& data, const unsigned& column) {
  const arma::uword k = position_of(column);
  if (log_scales[k] != nullptr) return log_scales[k]->average_variance(data);
  // A constant has no rows to average over, so the empty case is handled here to give NaN instead
  // of the stored value. No share is applied, because this is the marginal variance.
  if (cluster.n_units <= 0) return std::numeric_limits<double>::quiet_NaN();
  return variance_params[k].value;
}

arma::Col<double> MultiScale::quantile_variance(const arma::Mat<double>& data,
                                                const unsigned& column) {
  const arma::uword k = position_of(column);
  if (log_scales[k] != nullptr) return log_scales[k]->quantile_variance(data);
  // All quantiles of a constant are that constant; the length matches what a variance model
  // returns through LogScale::proportions.
  return arma::Col<double>(LogScale::proportions.n_elem,
                           arma::fill::value(variance_params[k].value));
}

// ---- the conditional mean ----------------------------------------------------------------

arma::Col<double> MultiScale::A_vec(const arma::Mat<double>& data, const unsigned& column) const {
  arma::Col<double> out;
  A_vec(data, column, out);
  return out;
}

void MultiScale::A_vec(const arma::Mat<double>& data, const unsigned& column,
                       arma::Col<double>& out) const {
  // Above level 0 the unit rows are copied into rows_buffer_, which draw uses as well, so a
  // reference held from an earlier block_rows call then sees the new contents.
  shift_into(block_rows(data, rows_buffer_), position_of(column), out);
}

// Builds the shift in two stages: it first sums b_j z_rj over the other members, then multiplies
// by member k's own standard deviation. With R = 0.5, variances 9 for k and 4 for the other, and a
// residual of 2, z is 1, the sum is 0.5 and the shift is 0.5 * 3 = 1.5.
void MultiScale::shift_into(const arma::Mat<double>& rows, const arma::uword& k,
                            arma::Col<double>& out) const {
  const arma::uword n = rows.n_rows;
  if (out.n_elem != n) out.set_size(n);
  // Zeroing comes before the early return, so a block with a single member gets a shift of zero
  // rather than old contents.
  out.zeros();
  const index_column& o = others[k];
  if (o.is_empty()) return;
  double* a = out.memptr();
  for (arma::uword j = 0; j < o.n_elem; ++j) {
    const arma::uword m = o[j];
    // Regressions are indexed by the place j within others[k], while residuals and variances go by
    // the member position m; the two must not be swapped.
    const double b = regressions[k][j];
    members[m]->compute_residual(rows, other_residual_);
    // The loops below read through raw pointers, so a residual of another length has to stop here.
    if (other_residual_.n_elem != n)
      throw error_debug("A member of the MultiScale block gives " +
                        std::to_string(other_residual_.n_elem) + " residuals for " + std::to_string(n) +
                        " rows.");
    const double* e = other_residual_.memptr();
    if (log_scales[m] == nullptr) {
      // A common variance needs one square root for the whole column, folded into the coefficient.
      const double scaled = b / std::sqrt(variance_params[m].value);
      for (arma::uword r = 0; r < n; ++r) a[r] += scaled * e[r];
    } else {
      if (other_variance_.n_elem != n) other_variance_.set_size(n);
      // other_variance_ is scratch shared by every member with a variance model, and is used up
      // within this pass before the next one overwrites it.
      scale_column(m, rows, other_variance_.memptr());
      const double* s = other_variance_.memptr();
      for (arma::uword r = 0; r < n; ++r) a[r] += b * e[r] / std::sqrt(s[r]);
    }
  }
  if (log_scales[k] == nullptr) {
    out *= std::sqrt(variance_params[k].value);
    return;
  }
  if (other_variance_.n_elem != n) other_variance_.set_size(n);
  // By now the others' variances are already in the sum, so the same scratch can take member k's
  // own.
  scale_column(k, rows, other_variance_.memptr());
  for (arma::uword r = 0; r < n; ++r) a[r] *= std::sqrt(other_variance_[r]);
}

// ---- conjugate factors ---------------------------------------------------------------------

estimator::Outcome::normal_factor MultiScale::distributionFunc(
    const distribution_type& kind, const autosolver::solution& solution, const int& level) const {
  return multi_factors::variable(this, kind, solution, level, "MultiScale");
}

estimator::Outcome::normal_1D_factor MultiScale::distributionFunc(
    const distribution_type& kind, const autosolver::solution& solution) const {
  return multi_factors::parameter(this, kind, solution, "MultiScale");
}

estimator::Outcome::inv_gamma_factor MultiScale::distributionFunc(const distribution_type&) const {
  throw error_debug("Cannot obtain distribution for MultiScale.");
}

autosolver::normal MultiScale::_dist_self(const arma::Mat<double>& rows,
                                          const autosolver::normal& in,
                                          const arma::uword& k) const {
  // This factor starts from the member's own prediction and does not combine with an incoming one,
  // so a distribution that already has both mean and variance is refused.
  if (in.mean.n_elem > 0 && in.variance.n_elem > 0)
    throw error_debug("Distribution must be null to call function.");
  arma::Col<double> m = members[k]->compute_predicted(rows);
  arma::Col<double> shift;
  // The shift uses the other members' current residuals, so the mean is the prediction plus what
  // their errors say about this member.
  shift_into(rows, k, shift);
  if (shift.n_elem != m.n_elem)
    throw error_debug("The MultiScale block's conditional does not fit the member's rows.");
  m += shift;
  arma::Col<double> v(rows.n_rows);
  if (log_scales[k] != nullptr) {
    scale_column(k, rows, v.memptr());
  } else {
    v.fill(variance_params[k].value);
  }
  // Up to here v holds marginal variances; the share makes them conditional, to match the shifted
  // mean.
  v *= shares[k];
  return autosolver::normal(m, v);
}

void MultiScale::factor_parts(const arma::Mat<double>& rows, const autosolver::solution& solution,
                              const index_column& positions, arma::Mat<double>& E,
                              arma::Mat<double>& X) const {
  multi_members::solution_parts(members, rows, solution, positions, E, X, "MultiScale");
}

void MultiScale::factor_sums(const arma::Mat<double>& rows, const autosolver::solution& solution,
                             const index_column& positions, arma::Col<double>& a,
                             arma::Col<double>& b) const {
  arma::Mat<double> E, X;
  factor_parts(rows, solution, positions, E, X);
  // Scaling by each row's standard deviations moves all row dependence into Xs and Z, which leaves
  // one R^-1 for every row. With one member, x = 2, e = 3 and S = 4 give Xs = 1 and Z = 1.5, hence
  // a = 1 and b = 1.5, the same as x^2 / S and x e / S.
  const arma::Mat<double> root = arma::sqrt(sigma2(rows));
  // The inverse is taken afresh from the correlation matrix, since Rinv_ belongs to the draw's
  // kept state. This form throws when the inversion fails.
  const arma::Mat<double> Rinv = arma::inv_sympd(correlation);
  // x_r D_r^-1 and z_r = e_r D_r^-1 of every row.
  const arma::Mat<double> Xs = X / root.cols(positions);
  // Z keeps every member's column, not just those in `positions`, because b needs them all.
  const arma::Mat<double> Z = E / root;
  // The elementwise product summed by row yields only the diagonal of Xs P Xs', without forming a
  // rows x rows matrix.
  a = arma::sum((Xs * Rinv.submat(positions, positions)) % Xs, 1);
  // Members outside `positions` still enter through the off-diagonal entries of R^-1; dropping
  // them would ignore their correlation with the affected members.
  b = arma::sum((Z * Rinv.cols(positions)) % Xs, 1);
}

autosolver::normal_1D MultiScale::_dist_param(const arma::Mat<double>& rows,
                                              const autosolver::normal_1D& prior,
                                              const autosolver::solution& solution,
                                              const index_column& positions) const {
  arma::Col<double> a, b;
  factor_sums(rows, solution, positions, a, b);
  // A scalar parameter is shared by all rows, so the row terms add up. For residuals e - x t the
  // log-likelihood in t is -A t^2 / 2 + B t plus a constant; A = 1 and B = 1.5 put its peak at
  // 1.5.
  const double A = arma::accu(a), B = arma::accu(b);
  return multi_factors::scalar_conditional(A, B, prior);
}

autosolver::normal MultiScale::_dist_compute(const arma::Mat<double>& rows,
                                             const autosolver::normal& in,
                                             const autosolver::solution& solution,
                                             const index_column& positions,
                                             const int& level) const {
  // The incoming distribution is checked before the costlier row sums are formed.
  multi_factors::require_incoming(in);
  arma::Col<double> a, b;
  factor_sums(rows, solution, positions, a, b);
  // Here a and b stay per row, as a variable has its own value per unit; own_level and `level`
  // tell the helper how the rows relate to those units. Both vectors are moved from and must not
  // be read afterwards.
  return multi_factors::variable_conditionals(cluster, std::move(a), std::move(b), nullptr,
                                              own_level, level, in, "MultiScale");
}

}  // namespace sem
}  // namespace velto
