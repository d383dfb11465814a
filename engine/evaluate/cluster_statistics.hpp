#ifndef VELTO_EVALUATE_CLUSTER_STATISTICS_HPP
#define VELTO_EVALUATE_CLUSTER_STATISTICS_HPP

#include <armadillo>

namespace velto {
namespace evaluate {

// Cluster statistics of x over the identifier column id: every row receives
// the statistic of its own cluster. Missing values are not skipped: one
// missing x makes its whole cluster missing. Rows whose identifier is missing
// belong to no cluster and are missing in the result. Throws
// evaluate::error_debug when id and x differ in length.

/// Cluster means.
arma::vec aggregate_mn(const arma::vec& x, const arma::vec& id);

/// Cluster standard deviations (divisor n - 1); 0 for a cluster of one row.
arma::vec aggregate_sd(const arma::vec& x, const arma::vec& id);

/// x minus its cluster mean.
arma::vec center(const arma::vec& x, const arma::vec& id);

/// x standardised within its cluster; a cluster of one row gives NaN.
arma::vec scale(const arma::vec& x, const arma::vec& id);

}  // namespace evaluate
}  // namespace velto

#endif
