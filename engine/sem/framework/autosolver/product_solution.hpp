#ifndef VELTO_SEM_FRAMEWORK_AUTOSOLVER_PRODUCT_SOLUTION_HPP
#define VELTO_SEM_FRAMEWORK_AUTOSOLVER_PRODUCT_SOLUTION_HPP

#include <cstdint>
#include <vector>

#include "sem/framework/autosolver/single_solution.hpp"

namespace velto {
namespace sem {
namespace autosolver {

/// The focal variable enters computed terms (and possibly as a plain
/// predictor): A = a0 + sum of beta[c] * term_c, B = -x * A.
class _product_solution : public _single_solution {
 public:
  /// Zero or one position: the coefficient of the variable as a plain predictor.
  index_column indicators_;
  /// Data column of the variable.
  std::uint32_t column;
  /// Computed terms with the variable factored out, in the order added.
  std::vector<computation> computations;

  /// Throws `error_debug` when more than one position is given.
  _product_solution(const std::vector<unsigned>& indicators, const unsigned& column);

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
