#ifndef VELTO_EVALUATE_YEO_JOHNSON_HPP
#define VELTO_EVALUATE_YEO_JOHNSON_HPP

#include <armadillo>

#include <cmath>

namespace velto {
namespace evaluate {

/// λ within this distance of 0 takes the logarithmic branch for x >= 0.
constexpr double yjt_tolerance = 0.0001;
/// λ in [yjt_band_low, yjt_band_high] counts as 2 for the negative branch.
constexpr double yjt_band_low = 1.9999;
constexpr double yjt_band_high = 2.0001;

/// Inverse Box-Cox step without the final shift: (a·λ + 1)^(1/λ).
double iyjt_helper(double a, double lambda);

/// Yeo-Johnson transformation with parameter λ; missing values stay missing.
/// The power (1 + |x|)^p is taken as exp(p log1p(|x|)), the exponential by
/// `exp_each`, so that a caller can keep the logarithm of a value while λ
/// changes and take the exponentials of a column at once, to the same bits.
double yjt(double x, double lambda);
arma::vec yjt(const arma::vec& x, double lambda);

/// What the transformation at one λ needs for every value: the power and
/// its reciprocal on either side of 0, and whether that side is logarithmic.
struct yjt_powers {
  double positive, negative;                  ///< λ and 2 - λ
  double inverse_positive, inverse_negative;  ///< their reciprocals
  bool log_positive, log_negative;            ///< λ near 0, λ near 2

  explicit yjt_powers(double lambda)
      : positive(lambda),
        negative(2.0 - lambda),
        inverse_positive(1.0 / lambda),
        inverse_negative(1.0 / (2.0 - lambda)),
        log_positive(std::fabs(lambda) <= yjt_tolerance),
        log_negative(lambda >= yjt_band_low && lambda <= yjt_band_high) {}
};

/// The transformation of x from `log` = log1p(|x|) in two steps, so that
/// callers can take the exponentials of many values at once by `exp_each`:
/// `yjt_exponent` gives the power's exponent p log1p(|x|) on the side of x,
/// `yjt_from_power` the transform from its exponential `e` (read only where
/// the side is not logarithmic). Together, bit for bit `yjt` (x, λ). Without
/// a division or a branch on the sign of x (as good as random in a column).
inline double yjt_exponent(double x, double log, const yjt_powers& at) {
  const double power[2] = {at.negative, at.positive};
  return power[x >= 0.0] * log;  // a missing x takes the negative side
}
inline double yjt_from_power(double x, double log, double e, const yjt_powers& at) {
  const bool positive = x >= 0.0;
  const double inverse = positive ? at.inverse_positive : at.inverse_negative;
  const double sign = positive ? 1.0 : -1.0;
  const bool logarithmic = positive ? at.log_positive : at.log_negative;
  return sign * (logarithmic ? log : (e - 1.0) * inverse);
}

/// Inverse Yeo-Johnson transformation: iyjt(yjt(x, λ), λ) == x.
double iyjt(double y, double lambda);

arma::vec iyjt(const arma::vec& y, double lambda);

}  // namespace evaluate
}  // namespace velto

#endif
