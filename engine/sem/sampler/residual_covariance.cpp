#include "sem/sampler/residual_covariance.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "core/error.hpp"
#include "core/random.hpp"

// Every product, inverse and factor here is written out: the chains draw
// their correlations concurrently, and the BLAS and LAPACK products of the
// serial OpenBLAS in use do not give reproducible (or even correct) results
// when several threads call them at once. The matrices are p x p with p the
// number of residual columns, so the loops cost next to nothing.

namespace velto {
namespace sem {

namespace {

[[noreturn]] void refuse() {
  throw error(
      "ERROR: The model for correlations among residuals failed.\n"
      "       Disable estimating this model using 'OPTIONS: disable_corrs'");
}

// A'A of an n x p matrix, summed row by row in a fixed order.
arma::Mat<double> cross_product(const arma::Mat<double>& A) {
  const arma::uword p = A.n_cols;
  arma::Mat<double> out(p, p);
  for (arma::uword a = 0; a < p; ++a) {
    const double* x = A.colptr(a);
    for (arma::uword b = a; b < p; ++b) {
      const double* y = A.colptr(b);
      double sum = 0.0;
      for (arma::uword i = 0; i < A.n_rows; ++i) sum += x[i] * y[i];
      out(a, b) = sum;
      out(b, a) = sum;
    }
  }
  return out;
}

// General inverse by Gauss-Jordan elimination with partial pivoting; false
// for a matrix that is singular to working precision.
bool invert(arma::Mat<double> M, arma::Mat<double>& out) {
  const arma::uword p = M.n_rows;
  const double scale = arma::abs(M).max();
  if (!std::isfinite(scale) || scale == 0.0) return false;
  const double tiny = scale * static_cast<double>(p) * std::numeric_limits<double>::epsilon();
  out.eye(p, p);
  for (arma::uword c = 0; c < p; ++c) {
    arma::uword pivot = c;
    for (arma::uword r = c + 1; r < p; ++r) {
      if (std::abs(M(r, c)) > std::abs(M(pivot, c))) pivot = r;
    }
    if (!(std::abs(M(pivot, c)) > tiny)) return false;
    if (pivot != c) {
      M.swap_rows(pivot, c);
      out.swap_rows(pivot, c);
    }
    const double d = M(c, c);
    for (arma::uword j = 0; j < p; ++j) {
      M(c, j) /= d;
      out(c, j) /= d;
    }
    for (arma::uword r = 0; r < p; ++r) {
      const double f = M(r, c);
      if (r == c || f == 0.0) continue;
      for (arma::uword j = 0; j < p; ++j) {
        M(r, j) -= f * M(c, j);
        out(r, j) -= f * out(c, j);
      }
    }
  }
  return out.is_finite();
}

// Upper Cholesky factor U (U'U = A) from the upper triangle of A; false when
// A is not positive definite.
bool upper_cholesky(const arma::Mat<double>& A, arma::Mat<double>& U) {
  const arma::uword p = A.n_rows;
  U.zeros(p, p);
  for (arma::uword j = 0; j < p; ++j) {
    double d = A(j, j);
    for (arma::uword k = 0; k < j; ++k) d -= U(k, j) * U(k, j);
    if (!(d > 0.0) || !std::isfinite(d)) return false;
    U(j, j) = std::sqrt(d);
    for (arma::uword i = j + 1; i < p; ++i) {
      double s = A(j, i);
      for (arma::uword k = 0; k < j; ++k) s -= U(k, j) * U(k, i);
      U(j, i) = s / U(j, j);
    }
  }
  return true;
}

// One Wishart draw with df degrees of freedom and scale V: Z U with Z a
// df x p matrix of standard normal draws (taken from the generator column
// after column, as `Random::rwish` takes them) and U the upper Cholesky
// factor of V, then (Z U)'(Z U).
bool wishart(Random& rng, const int& df, const arma::Mat<double>& V, arma::Mat<double>& W) {
  arma::Mat<double> U;
  if (!upper_cholesky(V, U)) return false;
  const arma::Mat<double> Z = rng.randn(df, static_cast<int>(V.n_rows));
  arma::Mat<double> X(Z.n_rows, U.n_cols, arma::fill::zeros);
  for (arma::uword b = 0; b < U.n_cols; ++b) {
    double* x = X.colptr(b);
    for (arma::uword k = 0; k <= b; ++k) {
      const double u = U(k, b);
      const double* z = Z.colptr(k);
      for (arma::uword i = 0; i < Z.n_rows; ++i) x[i] += z[i] * u;
    }
  }
  W = cross_product(X);
  return true;
}

}  // namespace

arma::Mat<double> draw_residual_covariance(Random& rng, const arma::Mat<double>& R,
                                           const int& prior) {
  const double p = static_cast<double>(R.n_cols);
  const double n = static_cast<double>(R.n_rows);
  arma::Mat<double> S = cross_product(R);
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
  if (!invert(S, S_inverse)) refuse();
  arma::Mat<double> W;
  if (!wishart(rng, df, S_inverse, W)) refuse();
  arma::Mat<double> Sigma;
  if (!invert(W, Sigma)) refuse();
  return Sigma;
}

}  // namespace sem
}  // namespace velto
