// Conjugate factors of the location-scale normal model: the core's factors
// with a variance per row, each row's s^2_i from the variance model. The row
// variances have no inverse-gamma factor.
#include "sem/models/normal/normal_scale.hpp"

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

}  // namespace

// Builds the messages this model sends to a linear-Gaussian solver. The distributionFunc overloads
// choose a factor by kind, and the scale_ methods reduce the data matrix to the model's own rows,
// get one variance per row from residVar and leave the combination with the incoming distribution
// to the row_variance_ helpers. Variances are computed anew inside each scale_ call, so a factor
// reflects the variance model as it stands at that moment.
autosolver::normal NormalScale::scale_predictor(const arma::Mat<double>& data,
                                                const autosolver::normal& in, const unsigned& j,
                                                const autosolver::solution& solution,
                                                const int& t) const {
  arma::Mat<double> buffer;
  const arma::Mat<double>& rows = model_rows(data, buffer);
  return row_variance_predictor(rows, in, j, solution, t, residVar(rows));
}

// Treats the phantom value as the unknown x in d_i = lambda * x_i + e_i, with e_i having the row's
// own variance. Only the model's own level is accepted, and the incoming distribution must not be
// empty.
autosolver::normal NormalScale::scale_phantom(const arma::Mat<double>& data,
                                              const autosolver::normal& in, const unsigned& k,
                                              const int& t) const {
  if (t != static_cast<int>(own_level)) throw error_debug("Cannot derive for other levels.");
  if (detail::is_empty(in)) {
    throw error_debug(std::string("Cannot be null distribution for ") + class_name +
                      " solving Phantom.");
  }
  // The empty test comes first because the next one reads phantom_columns[0]. Both bounds matter:
  // k indexes the column list and the loadings below. Positions start at 0, so with two phantoms k
  // = 2 is refused.
  if (phantom_columns.empty() || k >= phantom_columns[0].n_elem || k >= phantom_loadings.n_elem) {
    throw error_debug("Phantom position " + std::to_string(k) +
                      " asked of a model without that own-level phantom variable.");
  }
  arma::Mat<double> buffer;
  const arma::Mat<double>& rows = model_rows(data, buffer);
  const double lambda = phantom_loadings[k];
  const arma::Col<double> a(rows.n_rows, arma::fill::value(lambda));
  // Adding lambda times the current phantom value takes that term back out of the residual: a
  // residual of 1 with lambda 0.5 and a phantom value of 4 gives d = 3.
  const arma::Col<double> d =
      arma::Col<double>(compute_residual(rows)) + lambda * rows.col(phantom_columns[0][k]);
  // residVar gets the reduced rows, not data, so that its variances line up with a and d element
  // by element.
  return row_variance_rows(in, a, d, residVar(rows));
}

autosolver::normal_1D NormalScale::scale_param(const arma::Mat<double>& data,
                                               const autosolver::normal_1D& in,
                                               const autosolver::solution& solution) const {
  arma::Mat<double> buffer;
  const arma::Mat<double>& rows = model_rows(data, buffer);
  return row_variance_param(rows, in, solution, residVar(rows));
}

NormalScale::normal_factor NormalScale::distributionFunc(const distribution_type& kind,
                                                        const autosolver::solution& solution,
                                                        const int& level) const {
  const std::string no_factor = std::string("Unable to get autosolver function for ") + class_name + ".";
  return detail::predictor_factor_of(this, kind, solution, level, no_factor.c_str(),
                                     &NormalScale::scale_predictor, &NormalScale::scale_phantom);
}

NormalScale::normal_1D_factor NormalScale::distributionFunc(
    const distribution_type& kind, const autosolver::solution& solution) const {
  if (kind != scalar_parameter) {
    throw error_debug(std::string("Unable to get autosolver function for ") + class_name + ".");
  }
  // The solution is copied into the callable, but the model is held by pointer and must outlive
  // it.
  return [this, solution](const arma::Mat<double>& data, const autosolver::normal_1D& in) {
    return scale_param(data, in, solution);
  };
}

NormalScale::inv_gamma_factor NormalScale::distributionFunc(const distribution_type&) const {
  throw error_debug(std::string("ERROR: Cannot obtain distribution for ") + class_name +
                    " variables.");
}

// An unsupported kind throws before the assignment, so the solver already held stays in place; an
// accepted call replaces it.
void NormalScale::addDist(std::shared_ptr<autosolver::solver<autosolver::normal>> solver,
                          const distribution_type& kind) {
  if (kind != plain_predictor) {
    throw error_debug(std::string("Unable to set autosolver for ") + class_name + ".");
  }
  impute_solver = std::move(solver);
}

}  // namespace sem
}  // namespace velto
