// Conjugate factors of the location-scale normal model: the normal model's
// factors with each row's own variance s^2_i in place of sigma^2. The row
// variances have no inverse-gamma factor.
#include "sem/models/normal_scale.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "core/error.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/normal_1D.hpp"
#include "sem/framework/autosolver/solution.hpp"

namespace velto {
namespace sem {

namespace {

const char* const no_factor = "Unable to get autosolver function for NormalScale.";
// The largest unsigned value stands for an absent position, since no real column index reaches it.
// In scale_predictor it sends control to the solution; in scale_phantom the range check rejects
// it.
constexpr unsigned no_position = static_cast<unsigned>(-1);

// One empty part is enough to count as no conditional at all. scale_predictor answers that with
// the prior factor, while scale_phantom throws.
bool is_empty(const autosolver::normal& in) { return in.mean.is_empty() || in.variance.is_empty(); }

void check_length(const autosolver::normal& in, const arma::uword& n, const char* what) {
  if (in.mean.n_elem != n || in.variance.n_elem != n) {
    throw error_debug(std::string("The incoming conditional has ") +
                      std::to_string(in.mean.n_elem) + " means and " +
                      std::to_string(in.variance.n_elem) + " variances for " +
                      std::to_string(n) + " " + what + ".");
  }
}

/// Per row: the quantity enters the mean with multiplier a_i, d_i = y_i - o_i
/// is the rest of the outcome, s2_i the row's variance.
autosolver::normal per_row(const autosolver::normal& in, const arma::Col<double>& a,
                           const arma::Col<double>& d, const arma::Col<double>& s2) {
  const arma::uword n = d.n_elem;
  check_length(in, n, "rows");
  arma::Col<double> mean(n), variance(n);
  for (arma::uword i = 0; i < n; ++i) {
    const double v = in.variance[i];
    // Precision weighting with both sides multiplied by v * s2, so neither is divided by alone.
    // With v = 4, a = 1, s2 = 1, d = 2 and an incoming mean of 0, the denominator is 5, the mean
    // 1.6 and the variance 0.8. An incoming variance of 0 leaves the incoming mean unchanged when
    // s2 is positive.
    const double denominator = v * a[i] * a[i] + s2[i];
    mean[i] = (v * a[i] * d[i] + in.mean[i] * s2[i]) / denominator;
    variance[i] = v * s2[i] / denominator;
  }
  return autosolver::normal(mean, variance);
}

/// Per cluster of higher level m, for a quantity that every row of a cluster
/// shares: S_c = sum a_i d_i / s2_i, P_c = sum a_i^2 / s2_i.
autosolver::normal per_cluster(const estimator::cluster& clusters, const autosolver::normal& in,
                               const arma::Col<double>& a, const arma::Col<double>& d,
                               const arma::Col<double>& s2, const int& m) {
  // Here m counts from the first level above the model, so it is an index into counts and not the
  // absolute level.
  if (m < 0 || static_cast<std::size_t>(m) >= clusters.counts.size()) {
    throw error_debug("Level " + std::to_string(m) + " above the model lies beyond its cluster view.");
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
    const double v = in.variance[c];
    // Rows with d = 2 and 4, a = 1 and s2 = 1 give S = 6 and P = 2; with v = 4 and an incoming
    // mean of 0 the variance is 4/9 and the mean about 2.67. A cluster without rows has S = P = 0
    // and keeps its incoming values. Unlike per_row this divides by v, so v must not be zero.
    variance[c] = v / (v * P + 1.0);
    mean[c] = (in.mean[c] / v + S) * variance[c];
  }
  return autosolver::normal(mean, variance);
}

}  // namespace

// Combines the incoming conditional of a predictor with what this outcome says about it. The job
// is to find the multiplier a and the remainder d, from a coefficient position or from a solution;
// per_row or per_cluster then does the normal algebra.
autosolver::normal NormalScale::scale_predictor(const arma::Mat<double>& data,
                                                const autosolver::normal& in, const unsigned& j,
                                                const autosolver::solution& solution,
                                                const int& t) const {
  arma::Mat<double> buffer;
  const arma::Mat<double>& rows = model_rows(data, buffer);
  const arma::Col<double> s2 = residVar(rows);
  // The variable's own model: its prediction is the prior factor.
  if (is_empty(in)) return autosolver::normal(arma::Col<double>(compute_predicted(rows)), s2);

  const arma::uword n = rows.n_rows;
  const arma::Col<double> e = compute_residual(rows);
  arma::Col<double> a, d;
  if (j != no_position) {
    if (j >= predictor_columns.n_elem) {
      throw error_debug("Predictor position " + std::to_string(j) + " asked of a model with " +
                        std::to_string(predictor_columns.n_elem) + " predictor columns.");
    }
    a.set_size(n);
    a.fill(beta[j]);
    // The residual has this predictor's contribution taken out already, so it is added back to
    // leave the outcome less all the other terms. With beta = 2, x = 3 and e = 1, d is 7.
    d = e + beta[j] * rows.col(predictor_columns[j]);
  } else {
    if (!solution) {
      throw error_debug("A predictor factor without a coefficient position or solution was "
                        "handed a non-empty conditional.");
    }
    // For a computed predictor the multiplier can differ by row, and the solution also supplies an
    // offset that has to come out of the residual. Both are evaluated at the current beta.
    a = solution->A_vec(rows, beta);
    d = e - solution->B_vec(rows, beta);
  }
  // A quantity at or below the model's level has its own value per row; a higher one is shared by
  // a cluster. With own_level 0, t = 2 becomes m = 1.
  if (t <= static_cast<int>(own_level)) return per_row(in, a, d, s2);
  return per_cluster(clusters, in, a, d, s2, t - static_cast<int>(own_level) - 1);
}

autosolver::normal NormalScale::scale_phantom(const arma::Mat<double>& data,
                                              const autosolver::normal& in, const unsigned& k,
                                              const int& t) const {
  if (t != static_cast<int>(own_level)) throw error_debug("Cannot derive for other levels.");
  if (is_empty(in)) {
    throw error_debug("Cannot be null distribution for NormalScale solving Phantom.");
  }
  // The emptiness test must come first because the next one reads phantom_columns[0]. The loading
  // is checked separately, as it sits in another vector.
  if (phantom_columns.empty() || k >= phantom_columns[0].n_elem || k >= phantom_loadings.n_elem) {
    throw error_debug("Phantom position " + std::to_string(k) +
                      " asked of a model without that own-level phantom variable.");
  }
  arma::Mat<double> buffer;
  const arma::Mat<double>& rows = model_rows(data, buffer);
  const double lambda = phantom_loadings[k];
  // A phantom variable has one loading for all rows, so the multiplier is constant. Its part is
  // added back to the residual below for the same reason as a predictor's.
  const arma::Col<double> a(rows.n_rows, arma::fill::value(lambda));
  const arma::Col<double> d =
      arma::Col<double>(compute_residual(rows)) + lambda * rows.col(phantom_columns[0][k]);
  return per_row(in, a, d, residVar(rows));
}

// Factor of a single scalar shared by all rows, so the row terms are summed into one precision T2
// and one weighted sum T1, each row counting by the inverse of its own variance.
autosolver::normal_1D NormalScale::scale_param(const arma::Mat<double>& data,
                                               const autosolver::normal_1D& in,
                                               const autosolver::solution& solution) const {
  if (!solution) throw error_debug("A coefficient-label factor has no solution.");
  arma::Mat<double> buffer;
  const arma::Mat<double>& rows = model_rows(data, buffer);
  const arma::Col<double> s2 = residVar(rows);
  const arma::Col<double> a = solution->A_vec(rows, beta);
  const arma::Col<double> d = arma::Col<double>(compute_residual(rows)) - solution->B_vec(rows, beta);
  double T1 = 0.0, T2 = 0.0;
  for (arma::uword i = 0; i < a.n_elem; ++i) {
    T1 += a[i] * d[i] / s2[i];
    T2 += a[i] * a[i] / s2[i];
  }
  // A finite incoming mean and variance act as a prior; otherwise the data alone decide. T1 = 6
  // and T2 = 2 alone give mean 3 and variance 0.5, and an incoming mean of 0 with variance 4 pulls
  // that to about 2.67 and 4/9. The truncation passes through unchanged either way.
  if (std::isfinite(in.mean) && std::isfinite(in.variance)) {
    const double variance = in.variance / (in.variance * T2 + 1.0);
    return autosolver::normal_1D((in.mean / in.variance + T1) * variance, variance,
                                 in.truncation);
  }
  // Without a prior, at least one row needs a nonzero multiplier, or T2 is zero.
  return autosolver::normal_1D(T1 / T2, 1.0 / T2, in.truncation);
}

// Returns closures that compute nothing until called, so each call uses the coefficients and
// variances of that moment. They capture this, so the model must outlive them.
NormalScale::normal_factor NormalScale::distributionFunc(const distribution_type& kind,
                                                         const autosolver::solution& solution,
                                                         const int& level) const {
  switch (kind) {
    case plain_predictor: {
      // Only the position is kept, and an empty solution is passed on. If the position is absent
      // too, the factor can still serve as the prior but throws on a non-empty conditional.
      const unsigned j = solution ? solution->indicator() : no_position;
      return [this, j, level](const arma::Mat<double>& data, const autosolver::normal& in) {
        return scale_predictor(data, in, j, autosolver::solution(), level);
      };
    }
    case computed_predictor:
      return [this, solution, level](const arma::Mat<double>& data,
                                     const autosolver::normal& in) {
        return scale_predictor(data, in, no_position, solution, level);
      };
    case phantom_predictor: {
      // Checked when the factor is requested, so a wrong level fails during set-up and not in the
      // middle of a sweep.
      if (level != static_cast<int>(own_level)) throw error_debug(no_factor);
      const unsigned k = solution ? solution->indicator() : no_position;
      return [this, k, level](const arma::Mat<double>& data, const autosolver::normal& in) {
        return scale_phantom(data, in, k, level);
      };
    }
    default:
      throw error_debug(no_factor);
  }
}

NormalScale::normal_1D_factor NormalScale::distributionFunc(
    const distribution_type& kind, const autosolver::solution& solution) const {
  if (kind != scalar_parameter) throw error_debug(no_factor);
  return [this, solution](const arma::Mat<double>& data, const autosolver::normal_1D& in) {
    return scale_param(data, in, solution);
  };
}

NormalScale::inv_gamma_factor NormalScale::distributionFunc(const distribution_type&) const {
  throw error_debug("ERROR: Cannot obtain distribution for NormalScale variables.");
}

void NormalScale::addDist(std::shared_ptr<autosolver::solver<autosolver::normal>> solver,
                          const distribution_type& kind) {
  if (kind != plain_predictor) throw error_debug("Unable to set autosolver for NormalScale.");
  // Replaces a solver attached earlier; the model shares ownership of the new one.
  impute_solver = std::move(solver);
}

}  // namespace sem
}  // namespace velto
