#include "sem/sampler/residual_covariance.hpp"

#include <stdexcept>

#include "core/error.hpp"
#include "core/random.hpp"

namespace velto {
namespace sem {

namespace {

[[noreturn]] void refuse() {
  throw error(
      "ERROR: The model for correlations among residuals failed.\n"
      "       Disable estimating this model using 'OPTIONS: disable_corrs'");
}

}  // namespace

arma::Mat<double> draw_residual_covariance(Random& rng, const arma::Mat<double>& R,
                                           const int& prior) {
  const double p = static_cast<double>(R.n_cols);
  const double n = static_cast<double>(R.n_rows);
  // R'R by one dot product per pair of columns: for a few columns of many
  // units this is several times faster than the library's matrix product.
  arma::Mat<double> S(R.n_cols, R.n_cols, arma::fill::none);
  for (arma::uword a = 0; a < R.n_cols; ++a)
    for (arma::uword b = a; b < R.n_cols; ++b) S(a, b) = S(b, a) = arma::dot(R.col(a), R.col(b));
  double nu = n;
  if (prior == 1) {
    S.diag() += 1.0;
    nu = p + n + 1.0;
  } else if (prior == 2) {
    nu = n - (p + 1.0);
  }
  const int df = static_cast<int>(nu);
  // Below p degrees of freedom the Wishart draw is singular (and below 1 it
  // has no draw at all), so neither it nor its inverse is usable.
  if (df < static_cast<int>(R.n_cols)) refuse();

  // Bartlett's decomposition costs p chi-square and p(p - 1)/2 normal values
  // whatever the number of units, and needs no general inverse. A scale that
  // is numerically not positive definite fails in its Cholesky factor, a
  // singular draw in the triangular solve.
  try {
    return rng.riwish_bartlett(df, S);
  } catch (const std::runtime_error&) {
    refuse();
  }
}

}  // namespace sem
}  // namespace velto
