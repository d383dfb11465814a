#ifndef VELTO_MANIFEST_DATA_U_HPP
#define VELTO_MANIFEST_DATA_U_HPP

#include <armadillo>

#include <vector>

#include "manifest/cluster_rows.hpp"

namespace velto {
namespace manifest {

/// A cluster-level matrix (as a rule one variable's random effects at one
/// level above) with its expansion to the rows of the sampler's level: row r
/// of `expanded` holds the row of the cluster containing r. Cluster rows are
/// written one at a time and the expansion refreshed once.
class DataU {
 public:
  int nRows = 0;
  /// True while `expanded` matches `clusterMat`.
  bool current = true;
  /// The rows of the expansion that belong to each cluster.
  ClusterSets clusters;
  int colCount = 0;
  /// `nRows` x `colCount`; rows in no cluster stay 0.
  arma::Mat<double> expanded;
  /// One row per cluster.
  arma::Mat<double> clusterMat;

  DataU(arma::Mat<double> clusterMatrix, ClusterSets clusterSets, int n);

  /// Writes `values`, in element order, into row i of `clusterMat`; they must
  /// hold one value per column.
  void row(const int& i, arma::Mat<double> values);
  /// Copies every cluster's row into its rows of `expanded`; a row listed in
  /// two clusters ends with the later one.
  void update();
};

}  // namespace manifest
}  // namespace velto

#endif
