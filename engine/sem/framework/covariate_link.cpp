/*
 * Passes a variable's new values to its covariate model and, when asked, copies the model's
 * centred data back into the data matrix. The overloads without a value vector take the values
 * from the variable's own column, for every row or for the units' representative rows, and end in
 * the first one.
 */
#include "sem/framework/covariate_link.hpp"

#include <string>

#include "core/error.hpp"

namespace velto {
namespace sem {
namespace estimator {

void covariate_link::update(const arma::Col<double>& values, arma::Mat<double>& data) const {
  score(values);
  if (!write_back) return;
  if (centered_column < 0 || static_cast<arma::uword>(centered_column) >= data.n_cols) {
    throw error_debug("Centred column " + std::to_string(centered_column) +
                      " is not a column of the data.");
  }
  // Read after `score`, or the copy would still reflect the old values. Only its first column is
  // used.
  const arma::Mat<double> centred = data_getter();
  if (centred.n_cols == 0 || centred.n_rows != data.n_rows) {
    throw error_debug("Covariate model returned " + std::to_string(centred.n_rows) +
                      " values for " + std::to_string(data.n_rows) + " data rows.");
  }
  data.col(static_cast<arma::uword>(centered_column)) = centred.col(0);
}

void covariate_link::update(arma::Mat<double>& data) const {
  if (column >= data.n_cols) {
    throw error_debug("Column " + std::to_string(column) + " is not a column of the data.");
  }
  // The column is handed over in place; the score setter has it before any
  // write-back touches the data.
  const arma::Col<double> values(data.colptr(column), data.n_rows, false, true);
  update(values, data);
}

void covariate_link::update(arma::Mat<double>& data, const cluster& units) const {
  if (units.rows == nullptr || units.rows->n_elem == 0) {
    update(data);
    return;
  }
  if (column >= data.n_cols) {
    throw error_debug("Column " + std::to_string(column) + " is not a column of the data.");
  }
  // Picks one value per unit: representative rows 0 and 3 hand over entries 0 and 3 of the column.
  const arma::Col<double> values = data.col(column);
  update(arma::Col<double>(values.elem(*units.rows)), data);
}

}  // namespace estimator
}  // namespace sem
}  // namespace velto
