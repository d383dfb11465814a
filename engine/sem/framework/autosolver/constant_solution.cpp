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
  return -betas(indicator_) * data.col(column);
}

arma::Col<double> _constant_solution::A_vec(const arma::Mat<double>& data,
                                            const arma::Col<double>& betas) const {
  detail::check_position(betas, indicator_);
  arma::Col<double> a(data.n_rows);
  a.fill(betas(indicator_));
  return a;
}

arma::Mat<double> _constant_solution::B_mat(const arma::Mat<double>& data,
                                            const arma::Mat<double>& betas) const {
  return detail::by_column(*this, data, betas, false);
}

arma::Mat<double> _constant_solution::A_mat(const arma::Mat<double>& data,
                                            const arma::Mat<double>& betas) const {
  return detail::by_column(*this, data, betas, true);
}

_solution& _constant_solution::operator+=(const computation&) {
  throw error_debug("Constant solution does not have computations.");
}

unsigned _constant_solution::indicator() const { return indicator_; }

index_column _constant_solution::indicators() const { return index_column{indicator_}; }

std::uint64_t _constant_solution::size() const { return 0; }

const _solution& _constant_solution::elem(const unsigned&) const { return *this; }

}  // namespace autosolver
}  // namespace sem
}  // namespace velto
