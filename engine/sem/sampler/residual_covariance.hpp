#ifndef VELTO_SEM_SAMPLER_RESIDUAL_COVARIANCE_HPP
#define VELTO_SEM_SAMPLER_RESIDUAL_COVARIANCE_HPP

#include <armadillo>

#include <vector>

namespace velto {

class Random;

namespace sem {

/// One draw of the covariance matrix of p residual columns from its inverse
/// Wishart posterior given the residuals R (n units x p columns). The scale S
/// and the degrees of freedom nu follow the residual-variance prior code:
/// 1: S = R'R + I, nu = n + p + 1; 2: S = R'R, nu = n - p - 1; otherwise
/// S = R'R, nu = n. The draw is (W(nu, S^-1))^-1, drawn by
/// `Random::riwish_bartlett` from `rng`.
///
/// Refused with the report's correlation error when nu < p (too few units for
/// the columns: the Wishart draw would be singular), when S is not positive
/// definite or when the Wishart draw is singular.
arma::Mat<double> draw_residual_covariance(Random& rng, const arma::Mat<double>& R,
                                           const int& prior);

/// The cross products of residual columns of n values each, kept apart (one
/// pointer per column): S(a, b) = column a . column b, by one dot product per
/// pair, which for a few columns of many units is several times faster than
/// the library's matrix product.
arma::Mat<double> cross_products(const std::vector<const double*>& columns, const arma::uword& n);

/// The same draw from the cross-products S = R'R of the residuals of n units,
/// for callers that hold the residual columns apart (no joined copy of them).
arma::Mat<double> draw_residual_covariance_from_cross_products(Random& rng, arma::Mat<double> S,
                                                               const double& n, const int& prior);

}  // namespace sem
}  // namespace velto

#endif
