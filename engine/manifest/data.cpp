/*
 * Holds one matrix per level, built with the same columns: the level-1 rows, and for each cluster
 * level one row per cluster with the means of its rows. Values move up as means and down by
 * copying a cluster's value into its rows, for the columns registered through misVarsUp and
 * misVarsDown. Taking `ref` marks the data as not current, and updateLevel1 marks it current again
 * after the downward copy; until then `col` returns an empty matrix.
 */
#include "manifest/data.hpp"

#include <algorithm>
#include <utility>

namespace velto {
namespace manifest {

namespace {

// Column indices as unsigned; a negative entry becomes 0.
arma::Col<arma::uword> toIndex(const arma::Col<int>& columns) {
  arma::Col<arma::uword> out(columns.n_elem);
  for (arma::uword i = 0; i < columns.n_elem; ++i)
    out[i] = columns[i] < 0 ? 0 : static_cast<arma::uword>(columns[i]);
  return out;
}

}  // namespace

Data::Data() : scratchRow(1, arma::fill::zeros) {}

// colCount reads level1 because `matrix` has been moved from; this needs level1 declared before
// colCount in the class. rowCluster, shift and higher must be set up before convUPLvlAll uses
// them.
Data::Data(arma::Mat<double> matrix, std::vector<ClusterSets> clusterSets)
    : clusters(std::move(clusterSets)),
      level1(std::move(matrix)),
      colCount(static_cast<int>(level1.n_cols)) {
  const std::size_t q = clusters.size();
  std::size_t largest = 0;
  for (const ClusterSets& sets : clusters) {
    rowCluster.push_back(rowClusters(sets, level1.n_rows));
    largest = std::max(largest, sets.size());
  }
  shift.set_size(largest);
  higher.resize(q);
  for (std::size_t k = 0; k < q; ++k) convUPLvlAll(static_cast<int>(k));
  scratchRow.zeros(1);
  upCols.resize(q);
  downCols.resize(q);
  current = true;
}

arma::Mat<double>& Data::ref(const int& k0) {
  current = false;
  return k0 == 0 ? level1 : higher[static_cast<std::size_t>(k0 - 1)];
}

const arma::Mat<double>& Data::refConst(const int& k0) const {
  return k0 == 0 ? level1 : higher[static_cast<std::size_t>(k0 - 1)];
}

int Data::n_rows(const int& k0) const { return static_cast<int>(refConst(k0).n_rows); }

arma::Mat<double> Data::data(const int& k0) const { return refConst(k0); }

arma::Mat<double> Data::col(const int& j, const int& L) const {
  if (!current) return arma::Mat<double>();
  return refConst(L - 1).col(static_cast<arma::uword>(j));
}

// Adds to the level's list, while misVarsDown replaces it. A column listed twice is merely
// averaged twice, as streamMeans overwrites its output.
void Data::misVarsUp(arma::Col<int> columns, int k) {
  if (k < 0) return;
  arma::Col<arma::uword>& up = upCols[static_cast<std::size_t>(k)];
  up = arma::join_cols(up, toIndex(columns));
}

void Data::misVarsDown(arma::Col<int> columns, int k) {
  if (k < 0) return;
  downCols[static_cast<std::size_t>(k)] = toIndex(columns);
}

// The means come straight from the level-1 rows whatever the level, so a larger inner cluster
// weighs more in an outer mean.
void Data::convUpLvlCol(int k) {
  const std::size_t level = static_cast<std::size_t>(k);
  arma::Mat<double>& out = higher[level];
  for (const arma::uword j : upCols[level])
    streamMeans(level1.colptr(j), rowCluster[level], clusters[level], out.colptr(j),
                shift.memptr());
}

void Data::convUPLvlAll(int k) {
  const std::size_t level = static_cast<std::size_t>(k);
  arma::Mat<double>& out = higher[level];
  out.set_size(clusters[level].size(), level1.n_cols);
  for (arma::uword j = 0; j < level1.n_cols; ++j)
    streamMeans(level1.colptr(j), rowCluster[level], clusters[level], out.colptr(j),
                shift.memptr());
}

void Data::convDownLvlCol(int k) {
  const std::size_t level = static_cast<std::size_t>(k);
  const arma::Mat<double>& from = higher[level];
  for (const arma::uword j : downCols[level])
    streamSpread(from.colptr(j), rowCluster[level], level1.colptr(j));
}

// k0 = 0 has nothing to copy down but still marks the data current.
void Data::updateLevel1(int k0) {
  if (k0 > 0) convDownLvlCol(k0 - 1);
  current = true;
}

void Data::updateHighLvl(int k0) {
  if (k0 > 0) convUpLvlCol(k0 - 1);
}

}  // namespace manifest
}  // namespace velto
