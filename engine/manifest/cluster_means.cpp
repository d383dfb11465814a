/*
 * Computes cluster means and writes them back to the rows of each cluster, so that a mean can
 * stand as a column beside the row values. clusterMeanMatrix does this for a whole working matrix,
 * with one streaming pass for the means and one for the spread per column and level.
 * levelMeansInto gathers each cluster's rows instead and writes into the columns the caller
 * chooses; levelMeans calls it with consecutive positions.
 */
#include "manifest/cluster_means.hpp"

#include <algorithm>

#include "core/error.hpp"

namespace velto {
namespace manifest {

namespace {

// Writes into every row of each cluster the mean of `values` over that cluster.
void spreadMeans(const double* values, const ClusterSets& sets, double* out) {
  for (const auto& rows : sets) {
    const double m = clusterMean(values, rows);
    for (const arma::uword r : rows) out[r] = m;
  }
}

}  // namespace

ClusterMeans clusterMeanMatrix(const arma::Mat<double>& Y, const arma::Col<int>& levelOf,
                               const std::vector<ClusterSets>& clusterRows) {
  const int top = static_cast<int>(clusterRows.size()) + 1;
  arma::uword width = 0;
  for (arma::uword c = 0; c < Y.n_cols; ++c) {
    // With two cluster levels top is 3: a level-1 column takes two mean columns, a level-2 column
    // one and a level-3 column none. The fill loop below must advance `at` by the same counts.
    if (levelOf[c] < top) width += static_cast<arma::uword>(top - levelOf[c]);
  }
  ClusterMeans out;
  // The zeros matter: streamSpread skips rows in no cluster, which therefore read 0.
  out.means.zeros(Y.n_rows, width);
  out.meanSource.set_size(width);
  std::vector<arma::Col<arma::uword>> rowCluster;
  std::size_t largest = 0;
  for (const ClusterSets& sets : clusterRows) {
    rowCluster.push_back(rowClusters(sets, Y.n_rows));
    largest = std::max(largest, sets.size());
  }
  arma::Col<double> means(largest);
  arma::Col<double> shift(largest);
  arma::uword at = 0;
  for (arma::uword c = 0; c < Y.n_cols; ++c) {
    for (int k = levelOf[c] - 1; k + 2 <= top; ++k, ++at) {
      const std::size_t level = static_cast<std::size_t>(k);
      streamMeans(Y.colptr(c), rowCluster[level], clusterRows[level], means.memptr(),
                  shift.memptr());
      streamSpread(means.memptr(), rowCluster[level], out.means.colptr(at));
      out.meanSource[at] = c - 1;
    }
  }
  return out;
}

arma::Mat<double> levelMeans(const arma::Mat<double>& M, const arma::Col<arma::uword>& cols,
                             const std::vector<ClusterSets>& clusters) {
  const arma::uword width = cols.n_elem * clusters.size();
  arma::Mat<double> out(M.n_rows, width);
  // width is unsigned, so width - 1 would wrap when there are no columns or no levels.
  if (width > 0)
    levelMeansInto(M, cols, clusters, out, arma::regspace<arma::Col<arma::uword>>(0, width - 1));
  return out;
}

void levelMeansInto(const arma::Mat<double>& M, const arma::Col<arma::uword>& cols,
                    const std::vector<ClusterSets>& clusters, arma::Mat<double>& out,
                    const arma::Col<arma::uword>& at) {
  const arma::uword A = clusters.size();
  if (at.n_elem != cols.n_elem * A || out.n_rows != M.n_rows)
    throw error_debug("A variable's cluster means do not match their positions.");
  for (arma::uword i = 0; i < cols.n_elem; ++i) {
    for (arma::uword b = 0; b < A; ++b) {
      // With A = 2, the second column's mean at the nearest level goes to at[2].
      double* to = out.colptr(at[i * A + b]);
      std::fill(to, to + out.n_rows, 0.0);
      spreadMeans(M.colptr(cols[i]), clusters[b], to);
    }
  }
}

}  // namespace manifest
}  // namespace velto
