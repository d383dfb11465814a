/*
 * Evaluates a solution for several coefficient vectors at once by calling its virtual column form
 * for each column of `betas`. Subclasses supply only the column forms, and their overrides are
 * picked up here.
 */
#include "sem/framework/autosolver/single_solution.hpp"

namespace velto {
namespace sem {
namespace autosolver {

namespace {

arma::Mat<double> by_column(const _solution& s, const arma::Mat<double>& data,
                            const arma::Mat<double>& betas, bool multiplier) {
  arma::Mat<double> result(data.n_rows, betas.n_cols);
  // No columns in `betas` gives a result with `data.n_rows` rows and no columns.
  for (arma::uword j = 0; j < betas.n_cols; ++j) {
    // An alias of the column: no copy of the coefficients.
    const arma::Col<double> column(const_cast<double*>(betas.colptr(j)), betas.n_rows, false,
                                   true);
    // The column form must return one value per data row to fit this column.
    result.col(j) = multiplier ? s.A_vec(data, column) : s.B_vec(data, column);
  }
  return result;
}

}  // namespace

arma::Mat<double> _single_solution::B_mat(const arma::Mat<double>& data,
                                          const arma::Mat<double>& betas) const {
  return by_column(*this, data, betas, false);
}

arma::Mat<double> _single_solution::A_mat(const arma::Mat<double>& data,
                                          const arma::Mat<double>& betas) const {
  return by_column(*this, data, betas, true);
}

}  // namespace autosolver
}  // namespace sem
}  // namespace velto
