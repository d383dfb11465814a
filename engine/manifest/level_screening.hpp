#ifndef VELTO_MANIFEST_LEVEL_SCREENING_HPP
#define VELTO_MANIFEST_LEVEL_SCREENING_HPP

#include <armadillo>

#include <vector>

#include "manifest/cluster_rows.hpp"

namespace velto {
namespace manifest {

/// The variance split of every working column and the cluster levels kept for it.
struct LevelScreening {
  /// Per column: its own-level variance, then one component per higher level.
  std::vector<std::vector<double>> varComps;
  /// Per column, per cluster level above its own (nearest first): 1 kept, 0 dropped.
  std::vector<std::vector<int>> iccKeep;
  /// Per identifier column k, per column: 0 when level k + 2 is dropped for it.
  std::vector<arma::Col<arma::uword>> levelUse;
};

/// Splits the variance of every column of Y (intercept in column 0, NaN in
/// missing cells) over the levels by a nested one-way analysis of variance,
/// from the column's level (`levelOf`, 1 = records) up to the top, and drops
/// each cluster level whose share of the total is strictly below `iccCutoff`
/// (a share that is not a number is kept; components are not clamped). A
/// top-level column gets the variance of its top-level cluster means and no
/// screening. `clusterRows`: one entry per identifier column, innermost first,
/// at least one.
LevelScreening screenLevels(const arma::Mat<double>& Y, const arma::Col<int>& levelOf,
                            const std::vector<ClusterSets>& clusterRows, const double& iccCutoff);

}  // namespace manifest
}  // namespace velto

#endif
