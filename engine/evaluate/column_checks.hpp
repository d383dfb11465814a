#ifndef VELTO_EVALUATE_COLUMN_CHECKS_HPP
#define VELTO_EVALUATE_COLUMN_CHECKS_HPP

#include <armadillo>

#include "evaluate/error.hpp"

namespace velto {
namespace evaluate {

/// Columns combined row by row must have one value per row of the result;
/// a mismatch is an evaluator fault, never a user error.
template <typename T>
inline void check_rows(const arma::Col<T>& column, arma::uword n) {
  if (column.n_elem != n) throw error_debug("Elements do not match.");
}

/// A single-value operand stands for every row.
inline void check_rows(double, arma::uword) {}

/// Row i of a column operand, or the single value that stands for every row.
inline double at(const arma::vec& column, arma::uword i) { return column[i]; }
inline double at(double value, arma::uword) { return value; }

}  // namespace evaluate
}  // namespace velto

#endif
