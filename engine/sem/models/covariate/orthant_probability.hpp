#ifndef VELTO_SEM_MODELS_ORTHANT_PROBABILITY_HPP
#define VELTO_SEM_MODELS_ORTHANT_PROBABILITY_HPP

#include <armadillo>

#include "core/random.hpp"

namespace velto {
namespace sem {

/// P(X <= a, element by element) for X ~ N(0, S), with m = the number of
/// limits. Up to three limits the probability is computed to better than
/// 1e-10 without random numbers (error estimate 0, no samples); from four on
/// it is `orthantMonteCarlo`. `error_debug` for a limit that is not a number
/// or a covariance of another size; "chol(): decomposition failed" for a
/// covariance that is not positive definite. When not null, `error_estimate`
/// and `samples` receive the error estimate and the number of samples.
double orthantProbability(const arma::Col<double>& a, const arma::Mat<double>& S, Random& rng,
                          double* error_estimate, int* samples);

/// Genz's separation of variables with plain Monte Carlo, for any m: limits
/// sorted ascending (ties keep their order), m - 1 uniforms per sample. It
/// stops from 100 samples on once 1.5 standard errors fall below 0.001, or
/// at 50,000 samples; a variance estimate below 0 by cancellation counts as
/// 0. Checks as `orthantProbability`.
double orthantMonteCarlo(const arma::Col<double>& a, const arma::Mat<double>& S, Random& rng,
                         double* error_estimate, int* samples);

/// The standard bivariate normal distribution function P(X <= h, Y <= k)
/// with correlation r, |r| < 1: a Gauss-Legendre rule over the angle up to
/// |r| < 0.925, Owen's T function beyond.
double bivariateNormal(const double& h, const double& k, const double& r);

}  // namespace sem
}  // namespace velto

#endif
