// Conjugate factors: this model's normal or inverse-gamma factor of the full
// conditional of a predictor, a phantom variable, a shared coefficient or the
// residual variance, folded by the autosolver with the factors of the other
// models that contain the quantity.
#include "sem/models/core/regression_core.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "core/error.hpp"
#include "sem/framework/autosolver/inv_gamma.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/normal_1D.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/models/core/regression_core_detail.hpp"

namespace velto {
namespace sem {

namespace {

using detail::check_columns;
using detail::check_length;
using detail::is_empty;

using detail::no_position;

bool finite(const double& x) { return std::isfinite(x); }

}  // namespace

// ---- shared pieces ------------------------------------------------------------

namespace {

/// The outcome the model regresses at its rows.
arma::Col<double> outcome_of(const RegressionCore& m, const arma::Mat<double>& rows) {
  // The pointer returned may point at storage other than out. The values are then copied, so the
  // caller gets a vector of its own; otherwise out already holds them.
  arma::Col<double> out;
  const double* y = m.regressed_outcome(rows, nullptr, out);
  if (y != out.memptr()) out = arma::Col<double>(y, rows.n_rows);
  return out;
}

/// Mean and variance of the incoming and this model's information combined,
/// per row: the quantity enters the row's mean with multiplier a_i and the
/// rest of the mean is o_i. `out` may be `in`: each row is read before it is
/// written.
void per_row(const autosolver::normal& in, const double* a, const double* y, const double* o,
             const arma::uword& n, const double& s2, autosolver::normal& out) {
  // This check has to come before the resizing. When out is in, it proves both lengths already
  // equal n, so set_size is not reached and the incoming values survive.
  check_length(in, n, "rows");
  if (out.mean.n_elem != n) out.mean.set_size(n);
  if (out.variance.n_elem != n) out.variance.set_size(n);
  for (arma::uword i = 0; i < n; ++i) {
    const double v = in.variance[i];
    // Precisions 1/v and a_i^2/s2 are added, with the fraction multiplied out so that nothing is
    // divided by v. With v = 1, a = 2, y - o = 3, incoming mean 0.5 and s2 = 4, the denominator is
    // 8, the mean (6 + 2) / 8 = 1 and the variance 4 / 8 = 0.5. With s2 > 0, a row with a = 0
    // hands the incoming values through, and v = 0 keeps the incoming mean.
    const double denominator = v * a[i] * a[i] + s2;
    out.mean[i] = (v * a[i] * (y[i] - o[i]) + in.mean[i] * s2) / denominator;
    out.variance[i] = v * s2 / denominator;
  }
}

autosolver::normal per_row(const autosolver::normal& in, const arma::Col<double>& a,
                           const arma::Col<double>& y, const arma::Col<double>& o,
                           const double& s2) {
  autosolver::normal out;
  // The row count is taken from y. a and o are passed as bare pointers, so they must be at least
  // as long as y.
  per_row(in, a.memptr(), y.memptr(), o.memptr(), y.n_elem, s2, out);
  return out;
}

/// The model's own prediction as the start of a fold.
void own_prediction(const arma::Col<double>& eta, const double& s2, autosolver::normal& out) {
  // Each row starts with the linear predictor as its mean and the same variance s2. Other models'
  // factors can then take this result as their incoming conditional.
  out.mean = eta;
  if (out.variance.n_elem != eta.n_elem) out.variance.set_size(eta.n_elem);
  out.variance.fill(s2);
}

}  // namespace

// ---- entry points -----------------------------------------------------------------

autosolver::normal RegressionCore::distribution(const arma::Mat<double>& data,
                                                const autosolver::normal& in, const unsigned& j,
                                                const int& t) const {
  // model_rows may return a reference to this buffer instead of to data, so the buffer has to live
  // until the factor is computed.
  arma::Mat<double> buffer;
  return _dist_fixed(model_rows(data, buffer), in, j, t);
}

void RegressionCore::distribution(const arma::Mat<double>& data, const autosolver::normal& in,
                                  autosolver::normal& out, const unsigned& j,
                                  const int& t) const {
  // The gathered rows go into a scratch member instead of a local matrix. _dist_fixed writes eta,
  // a, o, y and d of the same scratch while it still reads the rows, so rows must remain a
  // separate member.
  _dist_fixed(model_rows(data, factor_scratch.rows), in, out, j, t);
}

autosolver::normal RegressionCore::dist_compute(const arma::Mat<double>& data,
                                                const autosolver::normal& in,
                                                const autosolver::solution& solution,
                                                const int& t) const {
  arma::Mat<double> buffer;
  return _dist_compute(model_rows(data, buffer), in, solution, t);
}

autosolver::normal RegressionCore::dist_phantom_d1(const arma::Mat<double>& data,
                                                   const autosolver::normal& in,
                                                   const unsigned& k, const int& t) const {
  arma::Mat<double> buffer;
  return _dist_phantom_d1(model_rows(data, buffer), in, k, t);
}

autosolver::normal_1D RegressionCore::dist_param(const arma::Mat<double>& data,
                                                 const autosolver::normal_1D& in,
                                                 const autosolver::solution& solution) const {
  arma::Mat<double> buffer;
  return _dist_param(model_rows(data, buffer), in, solution);
}

autosolver::inv_gamma RegressionCore::dist_variance(const arma::Mat<double>& data,
                                                    const autosolver::inv_gamma& in) const {
  // For a model above the data rows, model_rows keeps one row per unit, so the shape below grows
  // by half the number of units, not by half the number of data rows.
  arma::Mat<double> buffer;
  return _dist_variance(model_rows(data, buffer), in);
}

// ---- factors ------------------------------------------------------------------------

autosolver::normal RegressionCore::cluster_factor(const autosolver::normal& in,
                                                  const arma::Col<double>& a,
                                                  const arma::Col<double>& d,
                                                  const arma::Col<double>* w, const double& s2,
                                                  const int& m) const {
  autosolver::normal out;
  cluster_factor(in, a, d, w, s2, m, out);
  return out;
}

// Combines the incoming conditional of a quantity that is constant within a cluster with all the
// rows of that cluster. a holds each row's multiplier, d the outcome less the rest of its mean,
// and w optional weights that scale a row's precision to w_i / s2. The level index m counts from 0
// at the first level above the model's own.
void RegressionCore::cluster_factor(const autosolver::normal& in, const arma::Col<double>& a,
                                    const arma::Col<double>& d, const arma::Col<double>* w,
                                    const double& s2, const int& m,
                                    autosolver::normal& out) const {
  if (m < 0 || static_cast<std::size_t>(m) >= clusters.counts.size()) {
    throw error_debug("Level " + std::to_string(m + static_cast<int>(own_level) + 1) +
                      " lies beyond the model's cluster view.");
  }
  if (w != nullptr && w->n_elem != d.n_elem) {
    throw error_debug("The row weights have " + std::to_string(w->n_elem) + " values for " +
                      std::to_string(d.n_elem) + " rows.");
  }
  const arma::uword K = *clusters.counts[static_cast<std::size_t>(m)];
  check_length(in, K, "clusters");
  // As in per_row, the length check has gone first, so an out that is also in is not resized and
  // keeps its values until each cluster has been read.
  if (out.mean.n_elem != K) out.mean.set_size(K);
  if (out.variance.n_elem != K) out.variance.set_size(K);
  for (arma::uword c = 0; c < K; ++c) {
    // S and Q are the weighted sums of a d and a a over the cluster. Unweighted rows with a = 2, 1
    // and d = 3, 4 give S = 10 and Q = 5; with v = 1, incoming mean 0 and s2 = 5 the mean is 10 /
    // 10 = 1 and the variance 0.5. A cluster without rows has S = Q = 0 and, for s2 > 0, keeps its
    // incoming mean and variance.
    double S = 0.0, Q = 0.0;
    for (const arma::uword i : clusters.sel(m, static_cast<int>(c))) {
      const double wa = w == nullptr ? a[i] : (*w)[i] * a[i];
      S += wa * d[i];
      Q += wa * a[i];
    }
    const double v = in.variance[c];
    const double denominator = v * Q + s2;
    out.mean[c] = (v * S + in.mean[c] * s2) / denominator;
    out.variance[c] = v * s2 / denominator;
  }
}

autosolver::normal RegressionCore::_dist_fixed(const arma::Mat<double>& rows,
                                               const autosolver::normal& in, const unsigned& j,
                                               const int& t) const {
  autosolver::normal out;
  _dist_fixed(rows, in, out, j, t);
  return out;
}

void RegressionCore::_dist_fixed(const arma::Mat<double>& rows, const autosolver::normal& in,
                                 autosolver::normal& out, const unsigned& j, const int& t) const {
  factor_work& w = factor_scratch;
  // Computed before the empty test because both paths need it: as the prediction itself, or to
  // find the rest of the mean.
  linear_predictor(rows, w.eta);
  // The variable's own model: its prediction is the prior factor.
  if (is_empty(in)) return own_prediction(w.eta, residVar(), out);
  // This test must follow the return for an empty conditional, since a factor built from an empty
  // solution carries no_position and is valid only there.
  if (j == no_position) {
    throw error_debug("A predictor factor without a coefficient position was handed a "
                      "non-empty conditional.");
  }
  // Only coefficients of plain data columns are served here. Those of computed terms are numbered
  // after them and have no single column to take out of the mean.
  if (j >= predictor_columns.n_elem) {
    throw error_debug("Predictor position " + std::to_string(j) + " asked of a model with " +
                      std::to_string(predictor_columns.n_elem) + " predictor columns.");
  }
  const arma::uword n = rows.n_rows;
  const double b = beta[j];
  if (w.a.n_elem != n) w.a.set_size(n);
  w.a.fill(b);
  if (w.o.n_elem != n) w.o.set_size(n);
  const double* x = rows.colptr(predictor_columns[j]);
  // Taking the predictor's own term out leaves the rest of the mean. With eta = 7, b = 2 and x =
  // 1.5, o is 4, so an outcome of 10 points to a predictor value of (10 - 4) / 2 = 3.
  for (arma::uword i = 0; i < n; ++i) w.o[i] = w.eta[i] - b * x[i];
  // y may point into w.y or elsewhere and is used without a copy, so w.y must stay untouched until
  // the factor has been written.
  const double* y = regressed_outcome(rows, nullptr, w.y);
  // Up to the model's own level the predictor has one value per row. Above it the value is shared
  // by a cluster, so in must hold one entry per cluster and the cluster's rows are pooled.
  if (t <= static_cast<int>(own_level)) {
    return per_row(in, w.a.memptr(), y, w.o.memptr(), n, residVar(), out);
  }
  if (w.d.n_elem != n) w.d.set_size(n);
  for (arma::uword i = 0; i < n; ++i) w.d[i] = y[i] - w.o[i];
  // Level own_level + 1 becomes index 0 of the cluster view; with own_level = 0, t = 2 becomes 1.
  cluster_factor(in, w.a, w.d, nullptr, residVar(), t - static_cast<int>(own_level) - 1, out);
}

autosolver::normal RegressionCore::_dist_compute(const arma::Mat<double>& rows,
                                                 const autosolver::normal& in,
                                                 const autosolver::solution& solution,
                                                 const int& t) const {
  const arma::Col<double> eta = compute_predicted(rows);
  if (is_empty(in)) return autosolver::normal(eta, residVar());
  // Tested only after the empty case, because the model's own prediction needs no solution.
  if (!solution) throw error_debug("A computed-term factor has no solution.");
  const arma::Col<double> a = solution->A_vec(rows, beta);
  // B_vec stands where -b x stands in _dist_fixed: added to eta, it must cancel the part that
  // depends on the quantity, leaving a times the quantity plus o as the mean. Both vectors are
  // evaluated at the current beta.
  const arma::Col<double> o = eta + solution->B_vec(rows, beta);
  const arma::Col<double> y = outcome_of(*this, rows);
  if (t <= static_cast<int>(own_level)) return per_row(in, a, y, o, residVar());
  return cluster_factor(in, a, y - o, nullptr, residVar(), t - static_cast<int>(own_level) - 1);
}

autosolver::normal RegressionCore::_dist_phantom_d1(const arma::Mat<double>& rows,
                                                    const autosolver::normal& in,
                                                    const unsigned& k, const int& t) const {
  if (t != static_cast<int>(own_level)) throw error_debug("Cannot derive for other levels.");
  // Unlike a predictor, a phantom variable gets no starting prediction from this model, so the
  // fold must already hold a conditional when it arrives here.
  if (is_empty(in)) throw error_debug("Cannot be null distribution for Normal solving Phantom.");
  // k indexes both the columns and the loadings, so it is checked against both. no_position, the
  // largest unsigned value, is refused here too.
  if (phantom_columns.empty() || k >= phantom_columns[0].n_elem ||
      k >= phantom_loadings.n_elem) {
    throw error_debug("Phantom position " + std::to_string(k) +
                      " asked of a model without that own-level phantom variable.");
  }
  check_columns(phantom_columns[0], rows, "phantom");
  const double lambda = phantom_loadings[k];
  const arma::Col<double> a(rows.n_rows, arma::fill::value(lambda));
  // The prediction includes the own-level phantom terms, so only term k is removed and the others
  // stay in the rest of the mean. A prediction of 5 with loading 0.5 and phantom value 2 leaves 4.
  const arma::Col<double> o = compute_predicted(rows) - lambda * rows.col(phantom_columns[0][k]);
  return per_row(in, a, outcome_of(*this, rows), o, residVar());
}

autosolver::normal_1D RegressionCore::_dist_param(const arma::Mat<double>& rows,
                                                  const autosolver::normal_1D& in,
                                                  const autosolver::solution& solution) const {
  if (!solution) throw error_debug("A coefficient-label factor has no solution.");
  const arma::Col<double> a = solution->A_vec(rows, beta);
  const arma::Col<double> o = arma::Col<double>(compute_predicted(rows)) + solution->B_vec(rows, beta);
  const arma::Col<double> y = outcome_of(*this, rows);
  // A single scalar is informed by all the rows, so the per-row products are summed into one
  // numerator and one precision term instead of giving one result per row.
  const double ar = arma::dot(a, y - o);
  const double aa = arma::dot(a, a);
  const double s2 = residVar();
  // A non-finite incoming mean or variance means there is nothing to combine with, and the rows
  // alone decide. With a = 1, 2 and y - o = 2, 5, ar is 12 and aa is 5; for s2 = 5 and incoming
  // mean 1 and variance 1 the result is mean 17 / 10 = 1.7 and variance 0.5. The truncation is
  // passed on unchanged, so mean and variance describe the normal before truncation.
  if (finite(in.mean) && finite(in.variance)) {
    const double denominator = in.variance * aa + s2;
    return autosolver::normal_1D((in.variance * ar + in.mean * s2) / denominator,
                                 in.variance * s2 / denominator, in.truncation);
  }
  // Without incoming information this is the least-squares value and its variance, 2.4 and 1 for
  // the same numbers. It needs at least one non-zero multiplier, as aa is the divisor.
  return autosolver::normal_1D(ar / aa, s2 / aa, in.truncation);
}

autosolver::inv_gamma RegressionCore::_dist_variance(const arma::Mat<double>& rows,
                                                     const autosolver::inv_gamma& in) const {
  // There is no fallback to the rows alone as in _dist_param: the update adds to shape and scale,
  // so a non-finite start would carry through to the result.
  if (!finite(in.shape) || !finite(in.scale)) throw error_debug("Null distribuiton not allowed.");
  arma::Col<double> e = compute_residual(rows);
  // The variance drawn is the total one, own-level phantom part included.
  if (!phantom_columns.empty() && !phantom_columns[0].empty()) {
    check_columns(phantom_columns[0], rows, "phantom");
    // compute_residual has the phantom terms already subtracted; adding them back leaves the
    // outcome less the fixed and random parts only.
    e += rows.cols(phantom_columns[0]) * phantom_loadings;
  }
  // Half the row count and half the sum of squares are added. Residuals 1, -2, 2 turn shape 2 and
  // scale 1 into 3.5 and 5.5. Since the update only adds, several models sharing the variance can
  // be folded in any order.
  return autosolver::inv_gamma(in.shape + static_cast<double>(e.n_elem) / 2.0,
                               in.scale + 0.5 * arma::dot(e, e));
}

// ---- callables ----------------------------------------------------------------------

RegressionCore::normal_factor RegressionCore::normal_factor_of(
    const distribution_type& kind, const autosolver::solution& solution, const int& level,
    const char* refusal) const {
  switch (kind) {
    case plain_predictor: {
      // An empty solution is accepted here and becomes no_position. The callable then works for an
      // empty conditional only; _dist_fixed throws for any other.
      const unsigned j = solution ? solution->indicator() : no_position;
      // The callable holds this as a bare pointer, so the model must outlive it and stay at its
      // address. j and level are captured by value, as level is a reference parameter that may be
      // gone by the time of the call.
      return autosolver::normal_factor::updating(
          [this, j, level](const arma::Mat<double>& data, const autosolver::normal& in,
                           autosolver::normal& out) { distribution(data, in, out, j, level); });
    }
    case computed_predictor:
      // The solution is kept and evaluated at each call, so the multipliers follow the
      // coefficients as they change between draws.
      return [this, solution, level](const arma::Mat<double>& data,
                                     const autosolver::normal& in) {
        return dist_compute(data, in, solution, level);
      };
    case phantom_predictor: {
      // Tested when the callable is built, so a wrong level is refused before any draw is made;
      // _dist_phantom_d1 tests it again at each call.
      if (level != static_cast<int>(own_level)) throw error_debug(refusal);
      const unsigned k = solution ? solution->indicator() : no_position;
      return [this, k, level](const arma::Mat<double>& data, const autosolver::normal& in) {
        return dist_phantom_d1(data, in, k, level);
      };
    }
    default:
      throw error_debug(refusal);
  }
}

RegressionCore::normal_1D_factor RegressionCore::normal_1D_factor_of(
    const distribution_type& kind, const autosolver::solution& solution,
    const char* refusal) const {
  // The scalar and variance codes have builders of their own because their conditionals are of
  // other types; normal_factor_of refuses both.
  if (kind != scalar_parameter) throw error_debug(refusal);
  return [this, solution](const arma::Mat<double>& data, const autosolver::normal_1D& in) {
    return dist_param(data, in, solution);
  };
}

RegressionCore::inv_gamma_factor RegressionCore::inv_gamma_factor_of(
    const distribution_type& kind, const char* refusal) const {
  if (kind != variance_parameter) throw error_debug(refusal);
  return [this](const arma::Mat<double>& data, const autosolver::inv_gamma& in) {
    return dist_variance(data, in);
  };
}

}  // namespace sem
}  // namespace velto
