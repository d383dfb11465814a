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
/// The power (1 + |x|)^p is taken as exp(p log1p(|x|)), so that a caller
/// can keep the logarithm of a value while λ changes.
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

/// The transformation of x from `log` = log1p(|x|), bit for bit `yjt` (x,
/// λ): for callers that keep the logarithm of a value that does not change
/// while λ does. Inline, without a division or a branch on the sign of x
/// (as good as random in a column).
inline double yjt_from_log(double x, double log, const yjt_powers& at) {
  const bool positive = x >= 0.0;  // a missing x takes the negative branch
  const double power = positive ? at.positive : at.negative;
  const double inverse = positive ? at.inverse_positive : at.inverse_negative;
  const double sign = positive ? 1.0 : -1.0;
  const bool logarithmic = positive ? at.log_positive : at.log_negative;
  return sign * (logarithmic ? log : (std::exp(power * log) - 1.0) * inverse);
}

/// Inverse Yeo-Johnson transformation: iyjt(yjt(x, λ), λ) == x.
double iyjt(double y, double lambda);

/// The inverse transformation x of y taken through logarithms, with `log` =
/// log1p(|x|) as a by-product: x = ±(exp(log) - 1), log = log(1 + p·|y|)/p
/// on the side's power p (x = ±expm1(|y|) on a logarithmic side). Equals
/// `iyjt`, which takes (1 + p·|y|)^(1/p) - 1 as a power, up to rounding, for
/// a caller that transforms x again while λ changes.
inline double iyjt_with_log(double y, const yjt_powers& at, double& log) {
  if (y >= 0.0) {
    if (at.log_positive) {
      log = y;
      return std::expm1(y);
    }
    log = std::log(at.positive * y + 1.0) * at.inverse_positive;
    return std::exp(log) - 1.0;
  }
  // A missing y takes this branch and stays missing.
  if (at.log_negative) {
    log = -y;
    return -std::expm1(-y);
  }
  log = std::log(1.0 - at.negative * y) * at.inverse_negative;
  return 1.0 - std::exp(log);
}
arma::vec iyjt(const arma::vec& y, double lambda);

}  // namespace evaluate
}  // namespace velto

#endif
