#ifndef VELTO_EVALUATE_LINK_FUNCTIONS_HPP
#define VELTO_EVALUATE_LINK_FUNCTIONS_HPP

#include <armadillo>

namespace velto {
namespace evaluate {

/// Bound of `logit` results: logits of probabilities beyond about 1e-4 are
/// held at this value so that later arithmetic stays finite.
constexpr double logit_bound = 9.21;
/// Natural logarithm of the largest double: exp overflows at and above it.
constexpr double exp_cutoff = 709.782712893384;
/// `sigm` results below this snap to 0, results above `sigm_high` snap to 1.
constexpr double sigm_low = 0.00011;
constexpr double sigm_high = 0.9998;

/// lo when x < lo, else the smaller of hi and x; NaN stays NaN.
double clamp(double x, double lo, double hi);

/// 0 when x < lo, 1 when x > hi, else x; NaN stays NaN.
double unclamp(double x, double lo, double hi);

/// Element-wise `unclamp` with the `sigm` snap points.
arma::vec unclamp(arma::vec x);

/// Log odds, limited to [-9.21, 9.21]; 0, negative values and values above 1
/// give -9.21, exactly 1 gives 9.21.
double logit(double x);
arma::vec logit(const arma::vec& x);

/// Logistic function with results snapped to 0 and 1 near the ends.
double sigm(double x);
arma::vec sigm(const arma::vec& x);

/// Inverse standard normal distribution function; minus and plus infinity at
/// 0 and 1. Throws evaluate::error outside [0, 1].
double iphi(double x);

}  // namespace evaluate
}  // namespace velto

#endif
