// Conjugate factors of a model whose rows each have their own residual
// variance s2_i in place of sigma^2: the location-scale model (the variance
// model's prediction) and the heterogeneous-variance model (the variance of
// each row's cluster).
#include "sem/models/core/regression_core.hpp"

#include <cmath>
#include <string>

#include "core/error.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/normal_1D.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/models/core/regression_core_detail.hpp"

namespace velto {
namespace sem {

namespace {

using detail::check_length;
using detail::is_empty;

using detail::no_position;

// Armadillo's `[]` does not reliably check bounds, so the row loops below depend on this length
// test having run first.
void check_rows(const arma::Col<double>& s2, const arma::uword& n, const char* what) {
  if (s2.n_elem != n) {
    throw error_debug(std::string("The ") + what + " has " + std::to_string(s2.n_elem) +
                      " values for " + std::to_string(n) + " rows.");
  }
}

}  // namespace

// Combines, row by row, the incoming normal of an unknown x_i with d_i = a_i x_i + noise of
// variance s2_i. Both results share one denominator and the incoming variance is never a divisor,
// so a_i = 0 hands the incoming moments back unchanged. With v = 1, mean 0, a = 2, d = 3 and s2 =
// 4 the denominator is 8, the mean 6 / 8 = 0.75 and the variance 4 / 8 = 0.5.
autosolver::normal RegressionCore::row_variance_rows(const autosolver::normal& in,
                                                     const arma::Col<double>& a,
                                                     const arma::Col<double>& d,
                                                     const arma::Col<double>& s2) {
  const arma::uword n = d.n_elem;
  check_length(in, n, "rows");
  check_rows(a, n, "multiplier");
  check_rows(s2, n, "row variance");
  arma::Col<double> mean(n), variance(n);
  for (arma::uword i = 0; i < n; ++i) {
    const double v = in.variance[i];
    const double denominator = v * a[i] * a[i] + s2[i];
    mean[i] = (v * a[i] * d[i] + in.mean[i] * s2[i]) / denominator;
    variance[i] = v * s2[i] / denominator;
  }
  return autosolver::normal(mean, variance);
}

// An empty `in` returns the prediction with s2 as its variance. Otherwise each row is reduced to a
// multiplier a and a target d, which are then combined with `in` either per row or per cluster,
// depending on the level t of the variable.
autosolver::normal RegressionCore::row_variance_predictor(const arma::Mat<double>& rows,
                                                          const autosolver::normal& in,
                                                          const unsigned& j,
                                                          const autosolver::solution& solution,
                                                          const int& t,
                                                          const arma::Col<double>& s2) const {
  const arma::uword n = rows.n_rows;
  check_rows(s2, n, "row variance");
  // The variable's own model: its prediction is the prior factor.
  if (is_empty(in)) return autosolver::normal(arma::Col<double>(compute_predicted(rows)), s2);

  const arma::Col<double> e = compute_residual(rows);
  arma::Col<double> a, d;
  if (j != no_position) {
    // Only plain predictor columns have a position here. Computed terms follow them in the design
    // and have no entry in `predictor_columns`, so a position that reaches them is refused.
    if (j >= predictor_columns.n_elem) {
      throw error_debug("Predictor position " + std::to_string(j) + " asked of a model with " +
                        std::to_string(predictor_columns.n_elem) + " predictor columns.");
    }
    a.set_size(n);
    a.fill(beta[j]);
    // The predictor's own term goes back into the residual, so d is what beta_j times the
    // predictor has to explain.
    d = e + beta[j] * rows.col(predictor_columns[j]);
  } else {
    if (!solution) {
      throw error_debug("A predictor factor without a coefficient position or solution was "
                        "handed a non-empty conditional.");
    }
    a = solution->A_vec(rows, beta);
    d = e - solution->B_vec(rows, beta);
  }
  if (t <= static_cast<int>(own_level)) return row_variance_rows(in, a, d, s2);

  // A variable of higher level m that every row of a cluster shares:
  // S_c = sum a_i d_i / s2_i, P_c = sum a_i^2 / s2_i over the cluster's rows.
  const int m = t - static_cast<int>(own_level) - 1;
  // m counts levels from the one just above the model's own: with own_level 0, t = 2 gives m = 1,
  // the second entry of `counts`.
  if (static_cast<std::size_t>(m) >= clusters.counts.size()) {
    throw error_debug("Level " + std::to_string(t) + " lies beyond the model's cluster view.");
  }
  const arma::uword K = *clusters.counts[static_cast<std::size_t>(m)];
  check_length(in, K, "clusters");
  arma::Col<double> mean(K), variance(K);
  for (arma::uword c = 0; c < K; ++c) {
    double S = 0.0, P = 0.0;
    for (const arma::uword i : clusters.sel(m, static_cast<int>(c))) {
      S += a[i] * d[i] / s2[i];
      P += a[i] * a[i] / s2[i];
    }
    // Precisions add: 1 / v from the incoming normal and P from the rows, which needs v > 0. With
    // v = 1, mean 0, a = 1 in two rows, d = 1 and 3, s2 = 1 and 2, S is 2.5 and P is 1.5, so the
    // variance is 0.4 and the mean 1. A cluster without rows keeps its incoming moments.
    const double v = in.variance[c];
    variance[c] = v / (v * P + 1.0);
    mean[c] = (in.mean[c] / v + S) * variance[c];
  }
  return autosolver::normal(mean, variance);
}

// One coefficient is shared by all rows, so the weighted sums T1 and T2 run over the whole sample
// and a single normal comes back, with the truncation of `in` passed on as it is.
autosolver::normal_1D RegressionCore::row_variance_param(const arma::Mat<double>& rows,
                                                         const autosolver::normal_1D& in,
                                                         const autosolver::solution& solution,
                                                         const arma::Col<double>& s2) const {
  if (!solution) throw error_debug("A coefficient-label factor has no solution.");
  const arma::Col<double> a = solution->A_vec(rows, beta);
  const arma::Col<double> d =
      arma::Col<double>(compute_residual(rows)) - solution->B_vec(rows, beta);
  check_rows(s2, a.n_elem, "row variance");
  double T1 = 0.0, T2 = 0.0;
  for (arma::uword i = 0; i < a.n_elem; ++i) {
    T1 += a[i] * d[i] / s2[i];
    T2 += a[i] * a[i] / s2[i];
  }
  // A non-finite mean or variance stands for a flat incoming factor. The rows alone then decide,
  // with mean T1 / T2 and variance 1 / T2.
  if (std::isfinite(in.mean) && std::isfinite(in.variance)) {
    const double variance = in.variance / (in.variance * T2 + 1.0);
    return autosolver::normal_1D((in.mean / in.variance + T1) * variance, variance,
                                 in.truncation);
  }
  return autosolver::normal_1D(T1 / T2, 1.0 / T2, in.truncation);
}

}  // namespace sem
}  // namespace velto
