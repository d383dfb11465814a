/*
 * Measures the spread of one data column in two passes, first the mean and then the squared
 * deviations, and stores it in `value`, which stays as it was if a bounds check throws.
 */
#include "sem/sampler/column_sd.hpp"

#include <cmath>
#include <string>

#include "core/error.hpp"

namespace velto {
namespace sem {

void column_sd::update(const arma::Mat<double>& data) {
  if (column >= data.n_cols)
    throw error_debug("Standard deviation of data column " + std::to_string(column) +
                      " outside the data.");
  const double* x = data.colptr(column);
  const arma::uword n = rows == nullptr ? data.n_rows : rows->n_elem;
  const auto at = [&](arma::uword i) {
    const arma::uword r = rows == nullptr ? i : (*rows)[i];
    if (r >= data.n_rows)
      throw error_debug("Standard deviation of data column " + std::to_string(column) +
                        ": row " + std::to_string(r) + " outside the data.");
    return x[r];
  };
  // A single unit has no spread to measure.
  if (n < 2) {
    // Also covers an empty `rows`; past this point the unsigned n - 1 is at least 1.
    value = arma::datum::nan;
    return;
  }
  double sum = 0.0;
  for (arma::uword i = 0; i < n; ++i) sum += at(i);
  const double mean = sum / static_cast<double>(n);
  double squares = 0.0;
  for (arma::uword i = 0; i < n; ++i) {
    const double d = at(i) - mean;
    squares += d * d;
  }
  // Values 1, 2 and 6 have mean 3 and squares 4 + 1 + 9 = 14, giving sqrt(14 / 2), about 2.65.
  value = std::sqrt(squares / static_cast<double>(n - 1));
}

}  // namespace sem
}  // namespace velto
