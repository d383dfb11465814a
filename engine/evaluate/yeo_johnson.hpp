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

/// Box-Cox step of the transformation: (b^λ - 1) / λ.
double yjt_helper(double b, double lambda);

/// Inverse Box-Cox step without the final shift: (a·λ + 1)^(1/λ).
double iyjt_helper(double a, double lambda);

/// Yeo-Johnson transformation with parameter λ; missing values stay missing.
double yjt(double x, double lambda);
arma::vec yjt(const arma::vec& x, double lambda);

/// Inverse Yeo-Johnson transformation: iyjt(yjt(x, λ), λ) == x.
double iyjt(double y, double lambda);
arma::vec iyjt(const arma::vec& y, double lambda);

}  // namespace evaluate
}  // namespace velto

#endif
