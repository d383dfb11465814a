/*
 * Computes the multiplier A of a variable that appears inside computed terms, then derives B from
 * it as -x * A. Terms are added with the variable already factored out, and they are evaluated
 * against the data and coefficients passed to each call, so nothing is cached between calls.
 */
#include "sem/framework/autosolver/product_solution.hpp"

#include "core/error.hpp"

namespace velto {
namespace sem {
namespace autosolver {

_product_solution::_product_solution(const std::vector<unsigned>& indicators,
                                     const unsigned& column)
    : column(column) {
  // `A_vec` reads only the first position, so a second one would be silently ignored.
  if (indicators.size() > 1) throw error_debug("Too long of indicator. Should be length of 1.");
  indicators_.set_size(indicators.size());
  for (std::size_t i = 0; i < indicators.size(); ++i) indicators_(i) = indicators[i];
}

arma::Col<double> _product_solution::A_vec(const arma::Mat<double>& data,
                                           const arma::Col<double>& betas) const {
  // Stays 0 when the variable has no plain coefficient of its own.
  double a0 = 0.0;
  if (!indicators_.is_empty()) {
    detail::check_position(betas, indicators_(0));
    a0 = betas(indicators_(0));
  }
  // Without terms the multiplier is the same in every row; the code below needs a first term.
  if (computations.empty()) return arma::Col<double>(data.n_rows, arma::fill::value(a0));
  // Built in the first term's own column: no allocation beyond the trees'.
  detail::check_position(betas, computations[0].index);
  arma::Col<double> a = computations[0].node->eval(data);
  // With a0 = 2, coefficient 3 and a term value of 4, A is 2 + 3 * 4 = 14; at x = 5, B is -70.
  a = a0 + betas(computations[0].index) * a;
  for (std::size_t i = 1; i < computations.size(); ++i) {
    const computation& c = computations[i];
    detail::check_position(betas, c.index);
    a += betas(c.index) * c.node->eval(data);
  }
  return a;
}

arma::Col<double> _product_solution::B_vec(const arma::Mat<double>& data,
                                           const arma::Col<double>& betas) const {
  detail::check_column(data, column);
  // B = -x * A: the focal variable times its multiplier, removed.
  arma::Col<double> b = _product_solution::A_vec(data, betas);
  b %= -data.col(column);
  return b;
}

_solution& _product_solution::operator+=(const computation& term) {
  computations.push_back(term);
  return *this;
}

unsigned _product_solution::indicator() const {
  throw error_debug("Product solution does not have a single indicator.");
}

index_column _product_solution::indicators() const { return indicators_; }

}  // namespace autosolver
}  // namespace sem
}  // namespace velto
