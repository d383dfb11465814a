#include "manifest/mi.hpp"

#include <utility>

#include "manifest/check_mns.hpp"
#include "manifest/cluster_means.hpp"
#include "manifest/convert_id.hpp"
#include "manifest/find_level.hpp"
#include "manifest/find_missi.hpp"
#include "manifest/nominal_setup.hpp"

namespace velto {
namespace manifest {

MI::~MI() = default;

arma::Col<arma::uword> MI::getM(int a, int i) const {
  const Level& l = levels[static_cast<std::size_t>(a)];
  if (clusterMeanMode > 0 && l.levelsAbove > 0) return l.meanPredCols[static_cast<std::size_t>(i)];
  return arma::Col<uword>();
}

void MI::findLevel(const arma::Mat<double>& Y) {
  levelOf = manifest::findLevel(Y, clusterRows, nLevels);
}

void MI::findMissi(const arma::Mat<double>& Y) {
  Missingness m = manifest::findMissi(Y);
  missCols = std::move(m.missCols);
  missRows = std::move(m.missRows);
}

arma::Mat<double> MI::convertID(int u) const {
  return manifest::convertID(u, ids, clusterRows, nLevels);
}

void MI::nominalSetup() {
  NominalCoding coding = manifest::nominalSetup(data, types);
  nomCols = std::move(coding.nomCols);
  allNomCols = std::move(coding.allNomCols);
  nomDummyPos = std::move(coding.nomDummyPos);
  nomCategories = std::move(coding.nomCategories);
  allNomCategories = std::move(coding.allNomCategories);
}

void MI::checkMns(arma::Mat<double> Y) {
  manifest::checkMns(std::move(Y), missCols, missRows, levelOf, clusterRows, iccKeep, levelUse);
}

void MI::createMeans(const arma::Mat<double>& Y) {
  ClusterMeans m = clusterMeanMatrix(Y, levelOf, clusterRows);
  meanSource = std::move(m.meanSource);
  meansStore = Data(std::move(m.means), clusterRows);
}

}  // namespace manifest
}  // namespace velto
