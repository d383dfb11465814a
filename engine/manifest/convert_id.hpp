#ifndef VELTO_MANIFEST_CONVERT_ID_HPP
#define VELTO_MANIFEST_CONVERT_ID_HPP

#include <armadillo>

#include <vector>

#include "manifest/cluster_rows.hpp"

namespace velto {
namespace manifest {

/// The identifiers of the levels above level position u (0 = records), in
/// the rows of that level: for u = 0 the identifier matrix `ids` itself (n x
/// q, innermost first); for the top level (u + 1 = `nLevels`) an empty matrix;
/// otherwise one row per cluster of identifier column u - 1 holding the
/// identifiers of columns u ... q - 1 of its records.
arma::Mat<double> convertID(const int& u, const arma::Mat<double>& ids,
                            const std::vector<ClusterSets>& clusterRows, const int& nLevels);

}  // namespace manifest
}  // namespace velto

#endif
