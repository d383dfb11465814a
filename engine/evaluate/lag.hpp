#ifndef VELTO_EVALUATE_LAG_HPP
#define VELTO_EVALUATE_LAG_HPP

#include <armadillo>

namespace velto {
namespace evaluate {

/// Value of the preceding row in data order: the first row is missing. The
/// time column does not reorder rows (the data must already be sorted by
/// time); it is only tested for distinct, non-missing values. Throws
/// evaluate::error when a time value repeats or is missing.
arma::vec compute_lag1(const arma::vec& x, const arma::vec& time);

/// compute_lag1 within each cluster of the identifier column id: the first
/// row of every cluster is missing, and times must be distinct within a
/// cluster. Rows whose identifier is missing are missing in the result.
arma::vec aggregate_lag1(const arma::vec& x, const arma::vec& time, const arma::vec& id);

}  // namespace evaluate
}  // namespace velto

#endif
