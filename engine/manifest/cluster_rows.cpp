/*
 * Groups rows into clusters by identifier and takes means per cluster. clusterRowSets lists the
 * rows of each cluster, rowClusters inverts such a list into a cluster number per row, and
 * streamMeans and streamSpread use that inverse to go from rows to clusters and back in row order.
 */
#include "manifest/cluster_rows.hpp"

#include <algorithm>
#include <utility>

namespace velto {
namespace manifest {

std::vector<ClusterSets> clusterRowSets(const arma::Mat<double>& ids) {
  std::vector<ClusterSets> sets(ids.n_cols);
  std::vector<std::pair<double, arma::uword>> order;
  order.reserve(ids.n_rows);
  for (arma::uword k = 0; k < ids.n_cols; ++k) {
    // One sort by (identifier, row): clusters come out in ascending value,
    // each with its rows ascending.
    order.clear();
    const double* column = ids.colptr(k);
    for (arma::uword r = 0; r < ids.n_rows; ++r) {
      // NaN must stay out: it compares false with everything, which breaks the ordering std::sort
      // needs.
      if (std::isfinite(column[r])) order.emplace_back(column[r], r);
    }
    std::sort(order.begin(), order.end());
    ClusterSets& out = sets[k];
    // Each run of equal identifiers is one cluster: identifiers 7, 3, 7 sort to (3,1), (7,0),
    // (7,2) and give the row sets {1} and {0, 2}.
    for (std::size_t first = 0; first < order.size();) {
      std::size_t last = first + 1;
      while (last < order.size() && order[last].first == order[first].first) ++last;
      arma::Col<arma::uword> rows(last - first);
      for (std::size_t i = first; i < last; ++i) rows[i - first] = order[i].second;
      out.push_back(std::move(rows));
      first = last;
    }
  }
  return sets;
}

arma::Col<arma::uword> rowClusters(const ClusterSets& sets, const arma::uword& n) {
  arma::Col<arma::uword> out(n);
  out.fill(noCluster);
  for (arma::uword g = 0; g < sets.size(); ++g) {
    for (const arma::uword r : sets[g]) out[r] = g;
  }
  return out;
}

void streamMeans(const double* values, const arma::Col<arma::uword>& rowCluster,
                 const ClusterSets& sets, double* means, double* shift) {
  const std::size_t G = sets.size();
  for (std::size_t g = 0; g < G; ++g) {
    const double first = sets[g].is_empty() ? 0.0 : values[sets[g][0]];
    // A non-finite first value is not used as the shift, but its row is still added below, so the
    // cluster's mean comes out non-finite anyway.
    shift[g] = std::isfinite(first) ? first : 0.0;
    means[g] = 0.0;
  }
  const arma::uword* cluster = rowCluster.memptr();
  for (arma::uword r = 0; r < rowCluster.n_elem; ++r) {
    const arma::uword g = cluster[r];
    // Until the last loop divides, `means` holds the running sum of deviations from the shift.
    if (g != noCluster) means[g] += values[r] - shift[g];
  }
  for (std::size_t g = 0; g < G; ++g) {
    const arma::uword n = sets[g].n_elem;
    means[g] = n == 0 ? arma::datum::nan : shift[g] + means[g] / static_cast<double>(n);
  }
}

void streamSpread(const double* clusterValues, const arma::Col<arma::uword>& rowCluster,
                  double* rows) {
  const arma::uword* cluster = rowCluster.memptr();
  for (arma::uword r = 0; r < rowCluster.n_elem; ++r) {
    if (cluster[r] != noCluster) rows[r] = clusterValues[cluster[r]];
  }
}

}  // namespace manifest
}  // namespace velto
