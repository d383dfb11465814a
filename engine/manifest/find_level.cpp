#include "manifest/find_level.hpp"

#include <algorithm>
#include <cmath>

namespace velto {
namespace manifest {

namespace {

// Mean over the clusters of the within-cluster standard deviations (0 for a
// single row) of `values`, missing counted as 0. Deviations are taken from
// each cluster's first value so that a constant cluster gives exactly 0; both
// passes stream over the rows in order. `work` holds three values per cluster.
double meanClusterSd(const double* values, const arma::Col<arma::uword>& rowCluster,
                     const ClusterSets& sets, arma::Mat<double>& work) {
  const auto value = [values](arma::uword r) { return std::isnan(values[r]) ? 0.0 : values[r]; };
  const std::size_t G = sets.size();
  double* shift = work.colptr(0);
  double* mean = work.colptr(1);
  double* ss = work.colptr(2);
  for (std::size_t g = 0; g < G; ++g) {
    shift[g] = value(sets[g][0]);
    mean[g] = 0.0;
    ss[g] = 0.0;
  }
  const arma::uword* cluster = rowCluster.memptr();
  for (arma::uword r = 0; r < rowCluster.n_elem; ++r) {
    if (cluster[r] != noCluster) mean[cluster[r]] += value(r) - shift[cluster[r]];
  }
  for (std::size_t g = 0; g < G; ++g) mean[g] /= static_cast<double>(sets[g].n_elem);
  for (arma::uword r = 0; r < rowCluster.n_elem; ++r) {
    const arma::uword g = cluster[r];
    if (g == noCluster) continue;
    const double d = value(r) - shift[g] - mean[g];
    ss[g] += d * d;
  }
  double sum = 0.0;
  for (std::size_t g = 0; g < G; ++g) {
    const arma::uword n = sets[g].n_elem;
    if (n > 1) sum += std::sqrt(ss[g] / static_cast<double>(n - 1));
  }
  return sum / static_cast<double>(G);
}

}  // namespace

arma::Col<int> findLevel(const arma::Mat<double>& Y, const std::vector<ClusterSets>& clusterRows,
                         const int& nLevels) {
  arma::Col<int> levelOf(Y.n_cols);
  levelOf.fill(1);
  const int q = static_cast<int>(clusterRows.size());
  std::vector<arma::Col<arma::uword>> rowCluster(clusterRows.size());
  std::size_t largest = 0;
  for (std::size_t k = 0; k < clusterRows.size(); ++k) {
    rowCluster[k] = rowClusters(clusterRows[k], Y.n_rows);
    largest = std::max(largest, clusterRows[k].size());
  }
  arma::Mat<double> work(largest, 3);
  for (arma::uword c = 0; c < Y.n_cols; ++c) {
    for (int k = q - 1; k >= 0; --k) {
      const std::size_t level = static_cast<std::size_t>(k);
      if (clusterRows[level].empty()) continue;
      if (meanClusterSd(Y.colptr(c), rowCluster[level], clusterRows[level], work) == 0.0) {
        levelOf[c] = k + 2;
        break;
      }
    }
  }
  if (Y.n_cols > 0) levelOf[0] = nLevels;
  return levelOf;
}

}  // namespace manifest
}  // namespace velto
