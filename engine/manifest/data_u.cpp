/*
 * Keeps a per-cluster matrix and its row-level copy together: writes change the cluster matrix and
 * mark the copy stale until `update` spreads them.
 */
#include "manifest/data_u.hpp"

#include <utility>

namespace velto {
namespace manifest {

// Members initialise in declaration order, so `colCount` and `expanded` read `n_cols` before
// `clusterMat` takes over the argument's contents.
DataU::DataU(arma::Mat<double> clusterMatrix, ClusterSets clusterSets, int n)
    : nRows(n),
      clusters(std::move(clusterSets)),
      colCount(static_cast<int>(clusterMatrix.n_cols)),
      expanded(static_cast<arma::uword>(n), clusterMatrix.n_cols, arma::fill::zeros),
      clusterMat(std::move(clusterMatrix)) {
  update();
}

void DataU::row(const int& i, arma::Mat<double> values) {
  const arma::uword r = static_cast<arma::uword>(i);
  for (arma::uword j = 0; j < clusterMat.n_cols; ++j) clusterMat(r, j) = values[j];
  current = false;
}

void DataU::update() {
  for (arma::uword j = 0; j < clusterMat.n_cols; ++j) {
    const double* from = clusterMat.colptr(j);
    double* to = expanded.colptr(j);
    for (std::size_t c = 0; c < clusters.size(); ++c) {
      const double v = from[c];
      for (const arma::uword r : clusters[c]) to[r] = v;
    }
  }
  current = true;
}

}  // namespace manifest
}  // namespace velto
