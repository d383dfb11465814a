/*
 * Gives each cluster of a level the identifiers of the levels above by averaging them over the
 * cluster's rows, which returns an identifier exactly when those rows share it.
 */
#include "manifest/convert_id.hpp"

namespace velto {
namespace manifest {

arma::Mat<double> convertID(const int& u, const arma::Mat<double>& ids,
                            const std::vector<ClusterSets>& clusterRows, const int& nLevels) {
  if (u == 0) return ids;
  if (u + 1 == nLevels) return arma::Mat<double>();
  // u = 1 reads the clusters of identifier column 0 and keeps columns 1 onward.
  const ClusterSets& sets = clusterRows[static_cast<std::size_t>(u - 1)];
  const arma::uword first = static_cast<arma::uword>(u);
  arma::Mat<double> out(sets.size(), ids.n_cols - first);
  for (arma::uword j = first; j < ids.n_cols; ++j) {
    const double* values = ids.colptr(j);
    for (std::size_t m = 0; m < sets.size(); ++m) out(m, j - first) = clusterMean(values, sets[m]);
  }
  return out;
}

}  // namespace manifest
}  // namespace velto
