#ifndef VELTO_SEM_MODELS_REGRESSION_CORE_DETAIL_HPP
#define VELTO_SEM_MODELS_REGRESSION_CORE_DETAIL_HPP

// Checks and level tests shared by the regression core's likelihood,
// prediction and factor code; not part of the model's interface.

#include <armadillo>

#include <string>

#include "core/error.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/framework/codes.hpp"
#include "sem/models/core/regression_core.hpp"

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

/// The model's linear predictor reads data columns only (no computed
/// terms), and its columns and random effects fit `data`, the model's rows:
/// the checks `compute_predicted` would make pass.
bool predicted_by_columns(const RegressionCore& m, const arma::Mat<double>& data);

/// The linear predictor of a model that `predicted_by_columns` admits, into
/// `e` (n values): the same sums in the same order, with up to four
/// coefficient columns per pass and each cluster's random effect read once
/// per run of its rows. Only the first `phantom_terms` own-level phantom
/// terms are added.
void predict_by_columns(const RegressionCore& m, const arma::Mat<double>& data, double* e,
                        const arma::uword& phantom_terms = static_cast<arma::uword>(-1));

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

/// The position of a code-0 or code-2 factor made from an empty solution.
inline constexpr unsigned no_position = static_cast<unsigned>(-1);

/// The factor callables of codes 0-2 of a model whose factors take the
/// position or solution themselves: `predictor`(data, in, j, solution, level)
/// serves code 0 (j the solution's coefficient position, no solution) and
/// code 1 (no position, the solution); `phantom`(data, in, k, level) serves
/// code 2 at the model's own level. `error_debug` with `refusal` for the other
/// codes and for code 2 at another level.
template <class Model>
RegressionCore::normal_factor predictor_factor_of(
    const Model* model, const distribution_type& kind, const autosolver::solution& solution,
    const int& level, const char* refusal,
    autosolver::normal (Model::*predictor)(const arma::Mat<double>&, const autosolver::normal&,
                                           const unsigned&, const autosolver::solution&,
                                           const int&) const,
    autosolver::normal (Model::*phantom)(const arma::Mat<double>&, const autosolver::normal&,
                                         const unsigned&, const int&) const) {
  switch (kind) {
    case plain_predictor: {
      const unsigned j = solution ? solution->indicator() : no_position;
      return [model, predictor, j, level](const arma::Mat<double>& data,
                                          const autosolver::normal& in) {
        return (model->*predictor)(data, in, j, autosolver::solution(), level);
      };
    }
    case computed_predictor:
      return [model, predictor, solution, level](const arma::Mat<double>& data,
                                                 const autosolver::normal& in) {
        return (model->*predictor)(data, in, no_position, solution, level);
      };
    case phantom_predictor: {
      if (level != static_cast<int>(model->own_level)) throw error_debug(refusal);
      const unsigned k = solution ? solution->indicator() : no_position;
      return [model, phantom, k, level](const arma::Mat<double>& data,
                                        const autosolver::normal& in) {
        return (model->*phantom)(data, in, k, level);
      };
    }
    default:
      throw error_debug(refusal);
  }
}

}  // namespace detail
}  // namespace sem
}  // namespace velto

#endif
