#include "manifest/level.hpp"

#include "manifest/cluster_means.hpp"
#include "manifest/mean_positions.hpp"
#include "manifest/mi.hpp"

namespace velto {
namespace manifest {

void Level::setMnVec(arma::Col<uword> cols) {
  MeanPositions positions = meanPositions(cols, level, mi.levelOf, mi.nLevels, mi.iccKeep);
  ownMeanCols.push_back(std::move(positions.own));
  meanPredCols.push_back(std::move(positions.predictors));
}

arma::Mat<double> Level::updateMeans(const arma::Mat<double>& M, arma::Col<uword> cols) const {
  return levelMeans(M, cols, clusters);
}

std::vector<int> Level::getYmns() const {
  std::vector<int> out;
  for (const auto& own : ownMeanCols) {
    for (const uword position : own) out.push_back(static_cast<int>(position));
  }
  return out;
}

}  // namespace manifest
}  // namespace velto
