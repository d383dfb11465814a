/*
 * Supplies the A and B vectors for a focal variable that enters as a coefficient times a data
 * column. Positions are checked before they are used as indexes.
 */
#include "sem/framework/autosolver/constant_solution.hpp"

#include "core/error.hpp"

namespace velto {
namespace sem {
namespace autosolver {

_constant_solution::_constant_solution(const unsigned& indicator, const unsigned& column)
    : indicator_(indicator), column(column) {}

arma::Col<double> _constant_solution::B_vec(const arma::Mat<double>& data,
                                            const arma::Col<double>& betas) const {
  detail::check_column(data, column);
  detail::check_position(betas, indicator_);
  // Coefficient 2 with column values 1 and 3 gives -2 and -6.
  return -betas(indicator_) * data.col(column);
}

arma::Col<double> _constant_solution::A_vec(const arma::Mat<double>& data,
                                            const arma::Col<double>& betas) const {
  detail::check_position(betas, indicator_);
  arma::Col<double> a(data.n_rows);
  a.fill(betas(indicator_));
  return a;
}

_solution& _constant_solution::operator+=(const computation&) {
  throw error_debug("Constant solution does not have computations.");
}

unsigned _constant_solution::indicator() const { return indicator_; }

// The braces make one element holding the position; parentheses would make a column of that
// length.
index_column _constant_solution::indicators() const { return index_column{indicator_}; }

}  // namespace autosolver
}  // namespace sem
}  // namespace velto
