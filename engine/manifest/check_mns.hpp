#ifndef VELTO_MANIFEST_CHECK_MNS_HPP
#define VELTO_MANIFEST_CHECK_MNS_HPP

#include <armadillo>

#include <vector>

#include "manifest/cluster_rows.hpp"

namespace velto {
namespace manifest {

/// The collinearity check of the cluster means. The missing cells of `Y`
/// (`missCols` with their `missRows`) are filled with the floor of their
/// column's observed mean; then every cluster mean still kept in `iccKeep`
/// (column c at a level above `levelOf[c]`) whose Pearson correlation with
/// some column of Y exceeds 0.9 is dropped there, in `iccKeep` and in
/// `levelUse`. A negative or undefined correlation never drops a mean.
void checkMns(arma::Mat<double> Y, const arma::Col<arma::uword>& missCols,
              const std::vector<arma::Col<arma::uword>>& missRows, const arma::Col<int>& levelOf,
              const std::vector<ClusterSets>& clusterRows, std::vector<std::vector<int>>& iccKeep,
              std::vector<arma::Col<arma::uword>>& levelUse);

}  // namespace manifest
}  // namespace velto

#endif
