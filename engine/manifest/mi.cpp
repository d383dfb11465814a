/*
 * Sets up one chain's imputation and runs it level by level. The constructor turns the raw matrix
 * into a working one with an intercept, finds levels, gaps and usable cluster levels, builds the
 * samplers and only then fills the gaps with start values. Each `impute` call works upward from
 * the lowest incomplete level, and the levels share their draws through `dataStore` and, in
 * cluster-mean mode 1, `meansStore`. Results are read from the state the last pass left.
 */
#include "manifest/mi.hpp"

#include <utility>

#include "manifest/check_mns.hpp"
#include "manifest/cluster_means.hpp"
#include "manifest/convert_id.hpp"
#include "manifest/find_level.hpp"
#include "manifest/find_missi.hpp"
#include "manifest/level_screening.hpp"
#include "manifest/nominal_setup.hpp"
#include "manifest/start_values.hpp"

namespace velto {
namespace manifest {

MI::MI(const arma::Mat<double>& dataMatrix, const Random& generator,
       const arma::Col<uword>& idColumns, const arma::Col<uword>& varColumns,
       const arma::Col<int>& typeCodes, const int& meanMode, const int* priors,
       const bool& hev, const bool& useMice, const double& cutoff)
    : data(dataMatrix),
      idCols(idColumns),
      iccCutoff(cutoff),
      rng(std::make_shared<Random>(generator)),
      clusterMeanMode(meanMode),
      ranEffPrior(priors[1]),
      resVarPrior(priors[0]),
      varCols(varColumns),
      heterogeneous(hev),
      mice(useMice),
      types(typeCodes),
      firstPass(true),
      nLevels(static_cast<int>(idColumns.n_elem) + 1) {
  // Has to read `types` while it holds one entry per imputation column; further down, a 0 for the
  // intercept goes in front and shifts every index by one.
  nominalSetup();
  arma::Mat<double> Y = data.cols(varCols);
  ids = data.cols(idCols);
  clusterRows = clusterRowSets(ids);
  for (const ClusterSets& sets : clusterRows) nClusters.push_back(static_cast<int>(sets.size()));
  Y.insert_cols(0, arma::Col<double>(Y.n_rows, arma::fill::ones));
  // Taken from `typeCodes`, not `types`, so the positions do not count the intercept, which
  // `getData` cuts off before it uses them.
  contOrdPos = arma::find(typeCodes < 2);
  types = arma::join_cols(arma::Col<int>{0}, typeCodes);
  interceptCol = {0};
  findLevel(Y);
  findMissi(Y);

  LevelScreening screening = screenLevels(Y, levelOf, clusterRows, iccCutoff);
  varComps = std::move(screening.varComps);
  iccKeep = std::move(screening.iccKeep);
  levelUse = std::move(screening.levelUse);
  checkMns(Y);
  // The nominal samplers read their observed codes from this store when they are built, so it is
  // made while missing cells are still NaN, and made again once the start values are in.
  dataStore = Data(Y, clusterRows);

  for (int L = 1; L <= nLevels && !missCols.is_empty(); ++L) {
    int flag = 0;
    for (const uword c : missCols)
      if (levelOf[c] == L) flag = 1;
    levelFlags.push_back(flag);
  }
  for (std::size_t u = 0; u < levelFlags.size(); ++u) {
    if (levelFlags[u] == 0) continue;
    const int a = static_cast<int>(u);
    // Complete levels are skipped, so an index into `levels` is not a level number: with gaps at
    // levels 1 and 3 of 3, `levelFlags` is {1, 0, 1} and `levels[1].level` is 3.
    levels.emplace_back(*this, a, convertID(a));
  }

  fillStarts(Y, missCols, missRows);
  dataStore = Data(Y, clusterRows);
  if (clusterMeanMode > 0 && nLevels > 1) createMeans(Y);

  for (std::size_t a = 0; a < levels.size(); ++a) {
    // The identifier column that defines this level's clusters: 1 for level 3, and -1 for the
    // records, which have none.
    const int k = levels[a].level - 2;
    dataStore.misVarsDown(arma::Col<int>(levels[a].getY()), k);
    for (std::size_t b = 0; b < levels.size(); ++b)
      if (b != a) dataStore.misVarsUp(arma::Col<int>(levels[b].getY()), k);
    if (clusterMeanMode == 0) continue;
    meansStore.misVarsDown(arma::Col<int>(levels[a].getYmns()), k);
    if (levels[a].level == nLevels) continue;
    for (std::size_t b = 0; b < levels.size(); ++b)
      if (b != a) meansStore.misVarsUp(arma::Col<int>(levels[b].getYmns()), k);
  }
}

MI::~MI() = default;

void MI::impute() {
  for (Level& level : levels) {
    const int L = level.level;
    if (L > 1) {
      // Lower levels drawn earlier in this pass may have changed the values beneath, so the
      // aggregates are renewed before this level draws.
      dataStore.convUpLvlCol(L - 2);
      if (clusterMeanMode > 0) meansStore.convUpLvlCol(L - 2);
    }
    level.oneRep();
    if (L == 1) {
      dataStore.current = true;
      if (clusterMeanMode > 0) meansStore.current = true;
    } else {
      dataStore.convDownLvlCol(L - 2);
      dataStore.current = true;
      // A top-level variable has no cluster level above it, hence no means of its own to spread
      // down.
      if (clusterMeanMode > 0 && L < nLevels) {
        meansStore.convDownLvlCol(L - 2);
        meansStore.current = true;
      }
    }
  }
  firstPass = false;
}

void MI::adaptThresholds() {
  for (Level& level : levels)
    for (OrdVar& v : level.ordVars) v.adaptThresholds();
}

arma::Mat<double> MI::getParams() const {
  arma::uword n = 0;
  for (const Level& level : levels) n += level.paramCount();
  arma::Mat<double> out(n, 1);
  double* at = out.memptr();
  for (const Level& level : levels) {
    level.writeParams(at);
    at += level.paramCount();
  }
  return out;
}

arma::Mat<double> MI::getData(arma::Col<unsigned long long> outCols, int nCols) const {
  // For 0 columns, the unsigned `nCols - 1` below would wrap round to a huge index.
  if (nCols <= 0) return arma::Mat<double>(data.n_rows, 0);
  arma::Mat<double> R = data.cols(0, static_cast<uword>(nCols) - 1);
  const arma::Mat<double>& level1 = dataStore.refConst(0);
  const arma::Mat<double> W = level1.cols(1, level1.n_cols - 1);
  for (uword i = 0; i < outCols.n_elem; ++i)
    R.col(static_cast<uword>(outCols[i])) = W.col(contOrdPos[i]);
  for (std::size_t i = 0; i < nomDummyPos.size(); ++i) {
    const arma::Mat<double> k = convertDM(W.cols(nomDummyPos[i]));
    const arma::Col<double>& categories = nomCategories[i];
    const uword column = static_cast<uword>(nomCols[static_cast<uword>(i)]);
    for (uword r = 0; r < k.n_rows; ++r) {
      const double u = k(r, 0);
      // Code 0 is the first category. With categories {2, 5, 9}, dummies (0, 1) give code 2 and so
      // 9; a NaN or a code past the end leaves the cell as it is in `data`.
      if (u >= 0.0 && u < static_cast<double>(categories.n_elem))
        R(r, column) = categories[static_cast<uword>(u)];
    }
  }
  return R;
}

arma::Mat<double> MI::convertDM(const arma::Mat<double>& dummies) {
  // `regspace(1, 0)` counts down and returns two elements, which would not fit a matrix without
  // columns.
  if (dummies.n_cols == 0) return arma::Mat<double>(dummies.n_rows, 1, arma::fill::zeros);
  return dummies * arma::regspace<arma::Col<double>>(1.0, static_cast<double>(dummies.n_cols));
}

std::vector<std::vector<int>> MI::getY() const {
  std::vector<std::vector<int>> out;
  for (const Level& level : levels) out.push_back(level.getY());
  return out;
}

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

// Y comes by value, so the check works on a copy and the constructor's matrix keeps its NaN cells.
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
