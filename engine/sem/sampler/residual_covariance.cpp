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
  arma::Mat<double> S = R.t() * R;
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

  arma::Mat<double> S_inverse;
  if (!arma::inv(S_inverse, S)) refuse();
  // A scale that is numerically not positive definite fails in the Cholesky
  // factor of the draw.
  arma::Mat<double> W;
  try {
    W = rng.rwish(df, S_inverse);
  } catch (const std::runtime_error&) {
    refuse();
  }
  arma::Mat<double> Sigma;
  if (!arma::inv(Sigma, W)) refuse();
  return Sigma;
}

}  // namespace sem
}  // namespace velto
