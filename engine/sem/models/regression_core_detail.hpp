#ifndef VELTO_SEM_MODELS_REGRESSION_CORE_DETAIL_HPP
#define VELTO_SEM_MODELS_REGRESSION_CORE_DETAIL_HPP

// Checks and level tests shared by the regression core's likelihood,
// prediction and factor code; not part of the model's interface.

#include <armadillo>

#include <string>

#include "core/error.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/models/regression_core.hpp"

namespace velto {
namespace sem {
namespace detail {

/// `error_debug` when one of `columns` lies beyond the data matrix.
inline void check_columns(const arma::Col<unsigned long long>& columns,
                          const arma::Mat<double>& data, const char* what) {
  if (!columns.empty() && columns.max() >= data.n_cols) {
    throw error_debug(std::string("The ") + what + " columns reach column " +
                      std::to_string(columns.max()) + " of a data matrix with " +
                      std::to_string(data.n_cols) + " columns.");
  }
}

/// The model reads the random effects of level l from named data columns.
inline bool level_is_named(const RegressionCore& m, const std::size_t& l) {
  return l < m.random_effect_columns.size() && !m.random_effect_columns[l].empty();
}

/// An empty incoming conditional: the factor of the variable's own model.
inline bool is_empty(const autosolver::normal& in) {
  return in.mean.is_empty() || in.variance.is_empty();
}

/// `error_debug` unless the incoming conditional has n means and variances.
inline void check_length(const autosolver::normal& in, const arma::uword& n, const char* what) {
  if (in.mean.n_elem != n || in.variance.n_elem != n) {
    throw error_debug(std::string("The incoming conditional has ") +
                      std::to_string(in.mean.n_elem) + " means and " +
                      std::to_string(in.variance.n_elem) + " variances for " +
                      std::to_string(n) + " " + what + ".");
  }
}

}  // namespace detail
}  // namespace sem
}  // namespace velto

#endif
