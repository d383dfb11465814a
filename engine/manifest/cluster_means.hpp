#ifndef VELTO_MANIFEST_CLUSTER_MEANS_HPP
#define VELTO_MANIFEST_CLUSTER_MEANS_HPP

#include <armadillo>

#include <vector>

#include "manifest/cluster_rows.hpp"

namespace velto {
namespace manifest {

/// The cluster-mean matrix of the working matrix and the source of each column.
struct ClusterMeans {
  /// n rows; for each working column c, for each level above `levelOf[c]`
  /// (nearest first), every row holding the mean of c over its cluster.
  arma::Mat<double> means;
  /// Per column of `means`, c - 1: the imputation-column position of its source.
  arma::Col<arma::uword> meanSource;
};

/// The cluster means of every column of Y (intercept in column 0) at every
/// level above its own, taken over the level-1 rows of each cluster.
ClusterMeans clusterMeanMatrix(const arma::Mat<double>& Y, const arma::Col<int>& levelOf,
                               const std::vector<ClusterSets>& clusterRows);

/// The current cluster means of the columns `cols` of a level's matrix M at
/// each of the levels above it, one row per row of M: `clusters[b]` holds the
/// rows of M in each cluster of the b-th level above (nearest first), and the
/// mean of the i-th column of `cols` at level b stands in column i * A + b,
/// A the number of levels above. At level 2 each level-2 cluster counts once
/// in a level-3 mean.
arma::Mat<double> levelMeans(const arma::Mat<double>& M, const arma::Col<arma::uword>& cols,
                             const std::vector<ClusterSets>& clusters);
/// The same means written into the columns `at` of `out` (M's rows), column
/// i * A + b of `levelMeans` into `out.col(at[i * A + b])`.
void levelMeansInto(const arma::Mat<double>& M, const arma::Col<arma::uword>& cols,
                    const std::vector<ClusterSets>& clusters, arma::Mat<double>& out,
                    const arma::Col<arma::uword>& at);

}  // namespace manifest
}  // namespace velto

#endif
