#include "sem/sampler/residual_covariance.hpp"

#include <stdexcept>
#include <utility>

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

arma::Mat<double> cross_products(const std::vector<const double*>& columns, const arma::uword& n) {
  const arma::uword p = columns.size();
  arma::Mat<double> S(p, p, arma::fill::none);
  for (arma::uword a = 0; a < p; ++a) {
    const arma::Col<double> ca(const_cast<double*>(columns[a]), n, false, true);
    for (arma::uword b = a; b < p; ++b) {
      const arma::Col<double> cb(const_cast<double*>(columns[b]), n, false, true);
      S(a, b) = S(b, a) = arma::dot(ca, cb);
    }
  }
  return S;
}

arma::Mat<double> draw_residual_covariance(Random& rng, const arma::Mat<double>& R,
                                           const int& prior) {
  std::vector<const double*> columns(R.n_cols);
  for (arma::uword a = 0; a < R.n_cols; ++a) columns[a] = R.colptr(a);
  arma::Mat<double> S = cross_products(columns, R.n_rows);
  return draw_residual_covariance_from_cross_products(rng, std::move(S),
                                                      static_cast<double>(R.n_rows), prior);
}

arma::Mat<double> draw_residual_covariance_from_cross_products(Random& rng, arma::Mat<double> S,
                                                               const double& n, const int& prior) {
  const double p = static_cast<double>(S.n_cols);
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
  if (df < static_cast<int>(S.n_cols)) refuse();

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
