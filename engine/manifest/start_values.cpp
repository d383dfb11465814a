/*
 * Computes one start value per listed column and writes it to that column's missing rows; missCols
 * and missRows must run in parallel.
 */
#include "manifest/start_values.hpp"

#include <cmath>

namespace velto {
namespace manifest {

void fillStarts(arma::Mat<double>& Y, const arma::Col<arma::uword>& missCols,
                const std::vector<arma::Col<arma::uword>>& missRows) {
  for (arma::uword i = 0; i < missCols.n_elem; ++i) {
    const arma::uword c = missCols[i];
    const arma::Col<double> column = Y.col(c);
    // The cells to fill must still be non-finite here, or they would enter the mean. Observed 1, 2
    // and 2 give floor(1.67) = 1.
    const arma::Col<double> seen = column.elem(arma::find_finite(column));
    const double start = seen.is_empty() ? arma::datum::nan : std::floor(arma::mean(seen));
    for (const arma::uword r : missRows[i]) Y(r, c) = start;
  }
}

}  // namespace manifest
}  // namespace velto
