#include "manifest/cluster_rows.hpp"

#include "sem/framework/cluster.hpp"

namespace velto {
namespace manifest {

std::vector<ClusterSets> clusterRowSets(const arma::Mat<double>& ids) {
  std::vector<ClusterSets> sets(ids.n_cols);
  for (arma::uword k = 0; k < ids.n_cols; ++k) {
    const arma::Col<double> column = ids.col(k);
    const arma::Col<double> finite = column.elem(arma::find_finite(column));
    // The selector keeps the order of the values it is given: ascending here.
    const sem::estimator::cluster::selector selector(column, arma::unique(finite));
    ClusterSets& out = sets[k];
    out.reserve(selector.size());
    for (arma::uword m = 0; m < selector.size(); ++m) out.emplace_back(selector[m]);
  }
  return sets;
}

}  // namespace manifest
}  // namespace velto
