#ifndef VELTO_MANIFEST_FIND_LEVEL_HPP
#define VELTO_MANIFEST_FIND_LEVEL_HPP

#include <armadillo>

#include <vector>

#include "manifest/cluster_rows.hpp"

namespace velto {
namespace manifest {

/// The level (1 = records ... `nLevels`) of every column of the working
/// matrix Y, whose column 0 is the intercept (always `nLevels`). A column
/// belongs to the highest cluster level within whose clusters it never varies
/// (missing cells counted as 0); a column varying within the clusters of every
/// identifier stays at level 1. `clusterRows` holds one entry per identifier
/// column, innermost first; a level without clusters is passed over.
arma::Col<int> findLevel(const arma::Mat<double>& Y, const std::vector<ClusterSets>& clusterRows,
                         const int& nLevels);

}  // namespace manifest
}  // namespace velto

#endif
