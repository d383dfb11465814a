#ifndef VELTO_MANIFEST_MEAN_POSITIONS_HPP
#define VELTO_MANIFEST_MEAN_POSITIONS_HPP

#include <armadillo>

#include <vector>

namespace velto {
namespace manifest {

/// Where one variable's cluster means lie among the columns of the
/// cluster-mean matrix.
struct MeanPositions {
  /// Its own cluster means at every level above its columns, kept or not, ascending.
  arma::Col<arma::uword> own;
  /// The kept cluster means of the other columns at levels above `level`, ascending.
  arma::Col<arma::uword> predictors;
};

/// The positions for the variable with working columns `cols` at level
/// `level`, the cluster-mean matrix laid out as by `clusterMeanMatrix` over
/// `levelOf` with `nLevels` levels.
MeanPositions meanPositions(const arma::Col<arma::uword>& cols, const int& level,
                            const arma::Col<int>& levelOf, const int& nLevels,
                            const std::vector<std::vector<int>>& iccKeep);

}  // namespace manifest
}  // namespace velto

#endif
