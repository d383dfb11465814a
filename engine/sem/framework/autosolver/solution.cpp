/*
 * Creates the concrete solutions behind shared base-class handles and provides the bounds checks
 * their column forms call before reading data or coefficients. Callers can thus build and combine
 * solutions without naming the concrete classes.
 */
#include "sem/framework/autosolver/solution.hpp"

#include <string>

#include "core/error.hpp"
#include "sem/framework/autosolver/constant_solution.hpp"
#include "sem/framework/autosolver/multivariate_solution.hpp"
#include "sem/framework/autosolver/product_solution.hpp"

namespace velto {
namespace sem {
namespace autosolver {

namespace detail {

// Indices count from 0: with 3 columns, 2 passes and 3 throws. Data without columns fails for
// every index.
void check_column(const arma::Mat<double>& data, unsigned long long column) {
  if (column >= data.n_cols) {
    throw error_debug("Solution reads data column " + std::to_string(column) + " of " +
                      std::to_string(data.n_cols) + ".");
  }
}

// Run at evaluation, since the length of `betas` is known only then.
void check_position(const arma::Col<double>& betas, unsigned long long position) {
  if (position >= betas.n_elem) {
    throw error_debug("Solution reads coefficient " + std::to_string(position) + " of " +
                      std::to_string(betas.n_elem) + ".");
  }
}

}  // namespace detail

solution solution::constant(const unsigned& indicator, const unsigned& column) {
  return solution(std::make_shared<_constant_solution>(indicator, column));
}

// An empty `indicators` means no plain predictor term, so the multiplier starts from 0.
solution solution::product(const std::vector<unsigned>& indicators, const unsigned& column) {
  return solution(std::make_shared<_product_solution>(indicators, column));
}

solution solution::multivariate(const std::vector<solution>& solutions,
                                const std::vector<unsigned>& indicators) {
  return solution(std::make_shared<_multivariate_solution>(solutions, indicators));
}

}  // namespace autosolver
}  // namespace sem
}  // namespace velto
