#ifndef VELTO_SEM_SAMPLER_RESIDUAL_COVARIANCE_HPP
#define VELTO_SEM_SAMPLER_RESIDUAL_COVARIANCE_HPP

#include <armadillo>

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

}  // namespace sem
}  // namespace velto

#endif
