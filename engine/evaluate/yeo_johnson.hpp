#ifndef VELTO_EVALUATE_YEO_JOHNSON_HPP
#define VELTO_EVALUATE_YEO_JOHNSON_HPP

#include <armadillo>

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
/// The power (1 + |x|)^p - 1 is taken as expm1(p log1p(|x|)), which keeps
/// the digits that the subtraction would cancel for small p log(1 + |x|).
double yjt(double x, double lambda);
/// The same from `log` = log1p(|x|), bit for bit: for callers that keep the
/// logarithm of a value that does not change while λ does.
double yjt_from_log(double x, double log, double lambda);
arma::vec yjt(const arma::vec& x, double lambda);

/// Inverse Yeo-Johnson transformation: iyjt(yjt(x, λ), λ) == x.
double iyjt(double y, double lambda);
arma::vec iyjt(const arma::vec& y, double lambda);

}  // namespace evaluate
}  // namespace velto

#endif
