#ifndef VELTO_MANIFEST_CLUSTER_ROWS_HPP
#define VELTO_MANIFEST_CLUSTER_ROWS_HPP

#include <armadillo>

#include <cmath>
#include <limits>
#include <vector>

namespace velto {
namespace manifest {

/// The rows of every cluster of one cluster level, clusters in ascending
/// identifier value, rows ascending within a cluster.
using ClusterSets = std::vector<arma::Col<arma::uword>>;

/// Per identifier column of `ids` (innermost first), the rows of its clusters:
/// a cluster is the set of rows whose identifier equals one distinct value
/// exactly; clusters run in ascending value. Rows with a missing identifier
/// belong to no cluster. Built by one sort per column, never a pass over all
/// rows per cluster.
std::vector<ClusterSets> clusterRowSets(const arma::Mat<double>& ids);

/// Arithmetic mean of `values` over `rows`, taken as deviations from the
/// first value so that a constant cluster gives its constant exactly; a
/// missing value among them gives NaN.
inline double clusterMean(const double* values, const arma::Col<arma::uword>& rows) {
  const arma::uword n = rows.n_elem;
  if (n == 0) return arma::datum::nan;
  double shift = values[rows[0]];
  if (!std::isfinite(shift)) shift = 0.0;
  double sum = 0.0;
  for (arma::uword i = 0; i < n; ++i) sum += values[rows[i]] - shift;
  return shift + sum / static_cast<double>(n);
}

/// Marks a row that belongs to no cluster in `rowClusters`.
constexpr arma::uword noCluster = std::numeric_limits<arma::uword>::max();

/// The cluster of each of `n` rows; `noCluster` for a row in none.
arma::Col<arma::uword> rowClusters(const ClusterSets& sets, const arma::uword& n);

/// The means of `values` over every cluster of `sets` (`means`, one per
/// cluster), taken as `clusterMean` takes them but in one pass over the rows
/// in order, so that scattered clusters are never gathered. `rowCluster` is
/// `rowClusters` of `sets`; `shift` is scratch of one value per cluster.
void streamMeans(const double* values, const arma::Col<arma::uword>& rowCluster,
                 const ClusterSets& sets, double* means, double* shift);

/// Writes into each row of `rows` the value of its cluster; rows in no
/// cluster keep theirs.
void streamSpread(const double* clusterValues, const arma::Col<arma::uword>& rowCluster,
                  double* rows);

}  // namespace manifest
}  // namespace velto

#endif
