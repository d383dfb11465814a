// Normal, truncated normal and multivariate normal log densities.
#include "core/densities.hpp"

#include "core/normal_tail.hpp"

#include <boost/math/constants/constants.hpp>

#include <cmath>
#include <limits>

namespace velto {

namespace {

constexpr double log_sqrt_2pi = boost::math::double_constants::log_root_two_pi;
constexpr double log_2pi = 2 * boost::math::double_constants::log_root_two_pi;
constexpr double sqrt2 = boost::math::double_constants::root_two;

// Stays in logs throughout: at z = 40 the density itself would underflow to zero, while its log is
// about -801. Needs sd > 0.
inline double log_norm(double r, double sd) {
  const double z = r / sd;
  return -(0.5 * z * z + log_sqrt_2pi + std::log(sd));
}

// The standard deviation of element i: one for all elements, or the root of
// each element's own variance.
inline double sd_at(double sd, arma::uword) { return sd; }
inline double sd_at(const arma::vec& variance, arma::uword i) { return std::sqrt(variance[i]); }

// Normal log densities of x_i around mu_i less the log of the mass that the
// truncation keeps, which `log_kept` gives for the standardised mean shift.
template <typename Sd, typename LogKept>
arma::vec truncated(const arma::vec& x, const arma::vec& mu, const Sd& sd, LogKept log_kept) {
  arma::vec out(x.n_elem);
  for (arma::uword i = 0; i < x.n_elem; ++i) {
    const double s = sd_at(sd, i);
    out[i] = log_norm(x[i] - mu[i], s) - log_kept(mu[i], s);
  }
  return out;
}

template <typename Sd>
arma::vec two_sided(const arma::vec& x, const arma::vec& mu, const Sd& sd, double lower,
                    double upper) {
  // Standardises both bounds per element: lower 0, upper 4, mean 1 and deviation 2 give -0.5 and
  // 1.5.
  return truncated(x, mu, sd, [lower, upper](double m, double s) {
    return detail::log_mass((lower - m) / s, (upper - m) / s);
  });
}

template <typename Sd>
arma::vec one_sided(const arma::vec& x, const arma::vec& mu, const Sd& sd, double bound,
                    bool below) {
  return truncated(x, mu, sd, [bound, below](double m, double s) {
    const double a = (bound - m) / s;
    // By symmetry the mass above a equals the mass below -a. This avoids 1 - Phi(a), which loses
    // its digits when a is large.
    return below ? detail::log_phi(a) : detail::log_phi(-a);
  });
}

}  // namespace

arma::vec logNormPDF(const arma::vec& r, const double& v) {
  const double sd = std::sqrt(v);
  // log(sd) once: the same terms in the same order as log_norm, without a
  // logarithm per element.
  const double log_sd = std::log(sd);
  arma::vec out(r.n_elem);
  for (arma::uword i = 0; i < r.n_elem; ++i) {
    const double z = r[i] / sd;
    out[i] = -(0.5 * z * z + log_sqrt_2pi + log_sd);
  }
  return out;
}

arma::vec logNormPDF(const arma::vec& r, const arma::vec& v) {
  arma::vec out(r.n_elem);
  for (arma::uword i = 0; i < r.n_elem; ++i) out[i] = log_norm(r[i], std::sqrt(v[i]));
  return out;
}

arma::vec logTrNormPDF(const arma::vec& x, const arma::vec& mu, const double& variance,
                       const double& lower, const double& upper) {
  // The root is taken here because the scalar `sd_at` returns its argument unchanged; a raw
  // variance would compile and be used as a deviation.
  return two_sided(x, mu, std::sqrt(variance), lower, upper);
}

arma::vec logTrNormPDF(const arma::vec& x, const arma::vec& mu, const arma::vec& variance,
                       const double& lower, const double& upper) {
  // The vector is passed on as variances, since its `sd_at` takes the root per element.
  return two_sided(x, mu, variance, lower, upper);
}

arma::vec logTrNormPDF(const arma::vec& x, const arma::vec& mu, const arma::vec& variance,
                       const double& bound, const bool& below) {
  return one_sided(x, mu, variance, bound, below);
}

arma::vec logTrNormPDF(const arma::vec& x, const arma::vec& mu, const double& variance,
                       const double& bound, const bool& below) {
  return one_sided(x, mu, std::sqrt(variance), bound, below);
}

arma::vec logMvnrmPDF(const arma::mat& X, const arma::mat& Sigma) {
  // U is upper triangular with U'U = Sigma; `arma::chol` throws when Sigma is not positive
  // definite.
  const arma::mat U = arma::chol(Sigma);
  const arma::mat V = arma::inv(arma::trimatu(U));
  // The diagonal of V holds the reciprocals of U's, whose product is the root of |Sigma|. For
  // Sigma = diag(4, 9) they are 1/2 and 1/3, so c = -log 6 = -log(36) / 2.
  const double c = arma::accu(arma::log(V.diag()));  // -log|Sigma| / 2
  // Sigma^-1 is V V', so the quadratic form of a row x is the squared length of V'x'. Each column
  // of Z belongs to one row of X, hence the sums down the columns.
  const arma::mat Z = V.t() * X.t();
  const arma::vec q = arma::sum(arma::square(Z), 0).t();
  return (-0.5 * static_cast<double>(X.n_cols) * log_2pi + c) - 0.5 * q;
}

// Factorises Sigma on every call; for many rows under one Sigma, `logMvnrmPDF` does that work
// once.
double dmvnorm(const arma::rowvec& x, const arma::mat& Sigma) {
  const arma::mat U = arma::chol(Sigma);
  const arma::mat V = arma::inv(arma::trimatu(U));
  const double c = arma::accu(arma::log(V.diag()));
  const arma::vec z = V.t() * x.t();
  return -0.5 * static_cast<double>(x.n_elem) * log_2pi - 0.5 * arma::dot(z, z) + c;
}

arma::mat cov2cor(arma::mat Sigma) {
  // Saved before the scaling turns the diagonal into ones. Variances 4 and 9 with covariance 3
  // give 3 / (2 * 3) = 0.5 off the diagonal, then 2 and 3 on it.
  const arma::vec s = arma::sqrt(Sigma.diag());
  const arma::vec r = arma::sqrt(1 / Sigma.diag());
  Sigma.each_col() %= r;
  Sigma.each_row() %= r.t();
  Sigma.diag() = s;
  return Sigma;
}

}  // namespace velto
