#ifndef VELTO_CORE_DENSITIES_HPP
#define VELTO_CORE_DENSITIES_HPP

#include <armadillo>

namespace velto {

/// Standard normal quantile Phi^-1(p) (Wichura's AS 241). Outside (0, 1) it
/// fails with `error_debug` when `fail` is set, else returns -10 or +10.
double iPhi(const double& p, bool fail);

/// Standard normal distribution function, accurate in both tails.
double phi(const double& x);
/// Phi of each element of the first column of M.
arma::vec phi(const arma::mat& M);

/// Normal log densities of residuals r with mean 0 and variance v.
arma::vec logNormPDF(const arma::vec& r, const double& v);
/// Normal log densities of residuals r with variance v_i per element.
arma::vec logNormPDF(const arma::vec& r, const arma::vec& v);

/// Log densities of x_i under a normal with mean mu_i and the given variance,
/// truncated to [lower, upper].
arma::vec logTrNormPDF(const arma::vec& x, const arma::vec& mu, const double& variance,
                       const double& lower, const double& upper);
arma::vec logTrNormPDF(const arma::vec& x, const arma::vec& mu, const arma::vec& variance,
                       const double& lower, const double& upper);
/// Log densities truncated to one side of the bound: below it when `below` is
/// set, above it otherwise.
arma::vec logTrNormPDF(const arma::vec& x, const arma::vec& mu, const arma::vec& variance,
                       const double& bound, const bool& below);
arma::vec logTrNormPDF(const arma::vec& x, const arma::vec& mu, const double& variance,
                       const double& bound, const bool& below);

/// Multivariate normal log densities of the rows of X (mean 0, covariance Sigma).
arma::vec logMvnrmPDF(const arma::mat& X, const arma::mat& Sigma);
/// Multivariate normal log density of the row x (mean 0, covariance Sigma).
double dmvnorm(const arma::rowvec& x, const arma::mat& Sigma);

/// Correlations off the diagonal, standard deviations on it.
arma::mat cov2cor(arma::mat Sigma);

// Prior densities: the density at x, or its natural logarithm when `give_log`
// is set. Parameters as named; `dnorm` takes a variance.

/// Normal with mean and variance.
double dnorm(const double& x, const double& mean, const double& variance, const bool& give_log);
/// Beta with shapes a and b.
double dbeta(const double& x, const double& a, const double& b, const bool& give_log);
/// Uniform on [lower, upper].
double dunif(const double& x, const double& lower, const double& upper, const bool& give_log);
/// Gamma with shape and scale.
double dgamma(const double& x, const double& shape, const double& scale, const bool& give_log);
/// Flat indicator of [lower, upper], not normalised.
double dtrunc(const double& x, const double& lower, const double& upper, const bool& give_log);
/// Cauchy with location and scale.
double dcauchy(const double& x, const double& location, const double& scale,
               const bool& give_log);
/// Laplace with location and scale.
double dlaplace(const double& x, const double& location, const double& scale,
                const bool& give_log);
/// Inverse gamma with shape and scale.
double dinvgamma(const double& x, const double& shape, const double& scale,
                 const bool& give_log);

}  // namespace velto

#endif
