#ifndef VELTO_MANIFEST_DATA_HPP
#define VELTO_MANIFEST_DATA_HPP

#include <armadillo>

#include <vector>

#include "manifest/cluster_rows.hpp"

namespace velto {
namespace manifest {

/// One matrix per level: the level-1 rows and, per cluster level, one row per
/// cluster. Chosen columns move up (a cluster's value becomes the mean of its
/// level-1 rows) and down (a cluster's value is copied into each of its rows).
///
/// Levels are named three ways, each operation keeping its own: the level
/// number L (1 = records), the position k0 = L - 1 (0 = `level1`) and the
/// cluster level k = L - 2 (0 = level 2), which indexes the per-level members.
/// Index arguments must lie within the store; callers respect that.
class Data {
 public:
  using uword = arma::uword;

  /// Working index of one row; holds nothing between calls.
  arma::Col<uword> scratchRow;
  /// True while `level1` holds the latest values of the columns spread down.
  bool current = true;
  /// Per cluster level, the level-1 rows of each cluster.
  std::vector<ClusterSets> clusters;
  arma::Mat<double> level1;
  /// Per cluster level k, one row per cluster of `clusters[k]`, the columns of `level1`.
  std::vector<arma::Mat<double>> higher;
  /// Per cluster level, the columns `convDownLvlCol` spreads to `level1`.
  std::vector<arma::Col<uword>> downCols;
  /// Per cluster level, the columns `convUpLvlCol` recomputes from `level1`.
  std::vector<arma::Col<uword>> upCols;
  int colCount = 0;

  /// An empty store: no rows, no columns, no cluster levels.
  Data();
  /// `higher[k]` starts as the cluster means of every column of `matrix`.
  Data(arma::Mat<double> matrix, std::vector<ClusterSets> clusterSets);
  Data(Data&&) = default;
  Data& operator=(Data&& other) = default;
  Data(const Data&) = delete;
  Data& operator=(const Data&) = delete;
  ~Data() = default;

  /// The matrix at position k0, for writing; clears `current`.
  arma::Mat<double>& ref(const int& k0);
  const arma::Mat<double>& refConst(const int& k0) const;
  int n_rows(const int& k0) const;
  arma::Mat<double> data(const int& k0) const;
  /// Column j of the matrix of level number L; an empty matrix while the
  /// store is not current.
  arma::Mat<double> col(const int& j, const int& L) const;

  /// Appends `columns` to the up selection of cluster level k; nothing for k < 0.
  void misVarsUp(arma::Col<int> columns, int k);
  /// Replaces the down selection of cluster level k; nothing for k < 0.
  void misVarsDown(arma::Col<int> columns, int k);

  /// Recomputes the up-selected columns of `higher[k]` from `level1`.
  void convUpLvlCol(int k);
  /// Rebuilds `higher[k]` from every column of `level1`.
  void convUPLvlAll(int k);
  /// Copies the down-selected columns of `higher[k]` into the rows of each cluster.
  void convDownLvlCol(int k);

  /// Spreads position k0 down (k0 > 0) and marks the store current.
  void updateLevel1(int k0);
  /// Refreshes position k0 from `level1` (k0 > 0).
  void updateHighLvl(int k0);

 private:
  // Per cluster level, the cluster of every level-1 row, so that moves stream
  // over the rows; scratch of one value per cluster of the largest level.
  std::vector<arma::Col<uword>> rowCluster;
  arma::Col<double> shift;
};

}  // namespace manifest
}  // namespace velto

#endif
