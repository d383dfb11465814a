#ifndef VELTO_EVALUATE_COLUMN_SUMMARIES_HPP
#define VELTO_EVALUATE_COLUMN_SUMMARIES_HPP

#include <armadillo>

namespace velto {
namespace evaluate {

/// 1 where the value is missing, 0 elsewhere (transforms its copy).
arma::vec isnan(arma::vec x);

// Whole-column statistics, repeated in every row. They do not skip missing
// values: one missing value makes every row missing.

/// Every row holds the mean of x.
arma::vec mean(const arma::vec& x);

/// Every row holds the sample standard deviation of x (divisor n - 1); 0 for
/// fewer than two values.
arma::vec sd(const arma::vec& x);

/// x standardised by its mean and standard deviation.
arma::vec scale(const arma::vec& x);

/// x minus its mean.
arma::vec center(const arma::vec& x);

/// Row-wise larger of a and b: a[i] when a[i] > b[i], else b[i], so a missing
/// a[i] gives b[i] and a missing b[i] gives NaN.
arma::vec compute_max(const arma::vec& a, const arma::vec& b);

/// Row-wise smaller of a and b, with the missing-value rule of compute_max.
arma::vec compute_min(const arma::vec& a, const arma::vec& b);

}  // namespace evaluate
}  // namespace velto

#endif
