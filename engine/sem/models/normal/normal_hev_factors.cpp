// Conjugate factors of the heterogeneous-variance normal model: the core's
// factors with a variance per row, each row's that of its cluster.
#include "sem/models/normal/normal_hev.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "core/error.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/normal_1D.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/models/core/regression_core_detail.hpp"

namespace velto {
namespace sem {

namespace {

// Builds the conjugate factors through which an outside solver draws a predictor, an own-level
// phantom variable or a scalar parameter, given this model's outcome. The `distributionFunc`
// overloads select or wrap a `hev_` method. Each of those reduces the data to the model's rows and
// fetches one variance per row from `row_variances`, whose buffer they all share. The model's
// current state is read when a factor is evaluated, so a factor follows the sweep's latest
// variances and loadings.
const char* const no_factor = "Unable to get autosolver function for NormalHev.";

}  // namespace

// Expands the J cluster variances to row order: clusters 0, 0, 1 with variances 2 and 5 give 2, 2,
// 5. The returned reference points into the shared buffer, so the next call overwrites it.
const arma::Col<double>& NormalHev::row_variances(const arma::uword& n) const {
  const arma::Col<arma::uword>& cluster_of = row_clusters();
  if (cluster_of.n_elem != n) {
    throw error_debug("The model has " + std::to_string(cluster_of.n_elem) + " rows; " +
                      std::to_string(n) + " were given.");
  }
  row_variance_buffer.set_size(n);
  for (arma::uword i = 0; i < n; ++i) {
    row_variance_buffer[i] = residVar(static_cast<int>(cluster_of[i]));
  }
  return row_variance_buffer;
}

autosolver::normal NormalHev::hev_predictor(const arma::Mat<double>& data,
                                            const autosolver::normal& in, const unsigned& j,
                                            const autosolver::solution& solution,
                                            const int& t) const {
  arma::Mat<double> buffer;
  const arma::Mat<double>& rows = model_rows(data, buffer);
  return row_variance_predictor(rows, in, j, solution, t, row_variances(rows.n_rows));
}

autosolver::normal NormalHev::hev_phantom(const arma::Mat<double>& data,
                                          const autosolver::normal& in, const unsigned& k,
                                          const int& t) const {
  // The loadings used below belong to the model's own level, so a factor for another level is
  // refused.
  if (t != static_cast<int>(own_level)) throw error_debug("Cannot derive for other levels.");
  if (detail::is_empty(in)) {
    throw error_debug("Cannot be null distribution for NormalHev solving Phantom.");
  }
  // k indexes both the column list and the rows of the loadings matrix, which are separate
  // members, so both bounds are checked.
  if (phantom_columns.empty() || k >= phantom_columns[0].n_elem ||
      k >= cluster_phantom_loadings.n_rows) {
    throw error_debug("Phantom position " + std::to_string(k) +
                      " asked of a model without that own-level phantom variable.");
  }
  arma::Mat<double> buffer;
  const arma::Mat<double>& rows = model_rows(data, buffer);
  const arma::uword n = rows.n_rows;
  const arma::Col<double>& s2 = row_variances(n);
  const arma::Col<arma::uword>& cluster_of = row_clusters();
  const arma::Col<double> e = compute_residual(rows);
  const double* phi = rows.colptr(phantom_columns[0][k]);
  arma::Col<double> a(n), d(n);
  for (arma::uword i = 0; i < n; ++i) {
    a[i] = cluster_phantom_loadings(k, cluster_of[i]);
    // Adding the variable's own part back to the residual leaves what it has to explain, so row i
    // is d = a * phi + noise with variance s2[i]. With residual 0.3, loading 0.5 and current value
    // 2, d is 1.3.
    d[i] = e[i] + a[i] * phi[i];
  }
  return row_variance_rows(in, a, d, s2);
}

autosolver::normal_1D NormalHev::hev_param(const arma::Mat<double>& data,
                                           const autosolver::normal_1D& in,
                                           const autosolver::solution& solution) const {
  arma::Mat<double> buffer;
  const arma::Mat<double>& rows = model_rows(data, buffer);
  return row_variance_param(rows, in, solution, row_variances(rows.n_rows));
}

NormalHev::normal_factor NormalHev::distributionFunc(const distribution_type& kind,
                                                    const autosolver::solution& solution,
                                                    const int& level) const {
  return detail::predictor_factor_of(this, kind, solution, level, no_factor,
                                     &NormalHev::hev_predictor, &NormalHev::hev_phantom);
}

NormalHev::normal_1D_factor NormalHev::distributionFunc(const distribution_type& kind,
                                                        const autosolver::solution& solution) const {
  if (kind != scalar_parameter) throw error_debug(no_factor);
  // `solution` is captured by copy but the model by pointer, so the model must outlive the
  // returned factor.
  return [this, solution](const arma::Mat<double>& data, const autosolver::normal_1D& in) {
    return hev_param(data, in, solution);
  };
}

NormalHev::inv_gamma_factor NormalHev::distributionFunc(const distribution_type&) const {
  throw error_debug("ERROR: Cannot obtain distribution for NormalHev variables.");
}

void NormalHev::addDist(std::shared_ptr<autosolver::solver<autosolver::normal>> solver,
                        const distribution_type& kind) {
  if (kind != plain_predictor) throw error_debug("Unable to set autosolver for Normal.");
  // Replaces any solver set earlier.
  impute_solver = std::move(solver);
}

}  // namespace sem
}  // namespace velto
