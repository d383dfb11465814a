#ifndef VELTO_SEM_FRAMEWORK_AUTOSOLVER_CONSTANT_SOLUTION_HPP
#define VELTO_SEM_FRAMEWORK_AUTOSOLVER_CONSTANT_SOLUTION_HPP

#include <cstdint>

#include "sem/framework/autosolver/single_solution.hpp"

namespace velto {
namespace sem {
namespace autosolver {

/// The focal variable is a plain predictor with one coefficient.
class _constant_solution : public _single_solution {
 public:
  /// Position of the variable's coefficient in the coefficient column.
  std::uint32_t indicator_;
  /// Data column of the variable.
  std::uint32_t column;

  _constant_solution(const unsigned& indicator, const unsigned& column);

  arma::Col<double> B_vec(const arma::Mat<double>& data,
                          const arma::Col<double>& betas) const override;
  arma::Col<double> A_vec(const arma::Mat<double>& data,
                          const arma::Col<double>& betas) const override;
  _solution& operator+=(const computation& term) override;
  unsigned indicator() const override;
  index_column indicators() const override;
};

}  // namespace autosolver
}  // namespace sem
}  // namespace velto

#endif
