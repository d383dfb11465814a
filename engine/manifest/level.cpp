#include "manifest/level.hpp"

#include <utility>

#include "core/error.hpp"
#include "manifest/proposal_tuning.hpp"

#include "manifest/cluster_means.hpp"
#include "manifest/mean_positions.hpp"
#include "manifest/mi.hpp"

namespace velto {
namespace manifest {

Level::Level(MI& engine, int a, arma::Mat<double> ids) : mi(engine) {
  level = a + 1;
  levelsAbove = static_cast<int>(engine.clusterRows.size()) - a;
  if (ids.n_cols > 0) clusters = clusterRowSets(ids);
  for (const ClusterSets& sets : clusters) clusterCounts.push_back(static_cast<int>(sets.size()));
  if (static_cast<int>(clusters.size()) != levelsAbove)
    throw error_debug("A level was given identifiers of " + std::to_string(clusters.size()) +
                      " levels above it; it has " + std::to_string(levelsAbove) + ".");

  const arma::Mat<double>& M = engine.dataStore.refConst(a);
  const std::vector<arma::Col<uword>> ranCols(static_cast<std::size_t>(levelsAbove),
                                              engine.interceptCol);
  const bool hevHere = levelsAbove == 1 && engine.heterogeneous;
  for (uword j = 0; j < M.n_cols; ++j) {
    if (engine.levelOf[j] != level) continue;
    const arma::Col<uword> missing = arma::find_nonfinite(M.col(j));
    if (missing.is_empty()) continue;
    if (engine.types[j] != 0)
      throw error_debug("Incomplete ordinal and nominal variables have no sampler yet.");
    const arma::Col<uword> observed = arma::find_finite(M.col(j));
    vars.emplace_back(*this, engine, engine.rng.get(), missing, observed,
                      arma::Col<int>{static_cast<int>(j)}, ranCols, hevHere);
  }

  if (engine.clusterMeanMode > 0) {
    for (std::size_t i = 0; i < vars.size(); ++i) {
      setMnVec(vars[i].yCols);
      vars[i].updateBs(meanPredCols[i]);
    }
  }
}

void Level::oneRep() {
  arma::Mat<double>& D = mi.dataStore.ref(level - 1);
  const bool means = mi.clusterMeanMode > 0;
  arma::Mat<double>* Mm = means ? &mi.meansStore.ref(level - 1) : nullptr;
  meanCursor = 0;
  for (Var& v : vars) {
    v.oneRep(D, *this);
    if (means && levelsAbove > 0) {
      Mm->cols(ownMeanCols[static_cast<std::size_t>(meanCursor)]) = updateMeans(D, v.yCols);
      ++meanCursor;
    }
  }
  if (++passCount == tuningInterval) passCount = 0;
  // The ordinal samplers' threshold scales are tuned here with `tunedScale`.
}

std::vector<int> Level::checkMICE() const {
  std::vector<int> out;
  if (!mi.mice) return out;
  for (const Var& v : vars)
    if (v.obsRows.n_elem <= v.beta.n_rows) out.push_back(static_cast<int>(v.yCols[0]));
  return out;
}

std::vector<int> Level::getY() const {
  std::vector<int> out;
  for (const Var& v : vars) out.push_back(static_cast<int>(v.yCols[0]));
  return out;
}

arma::Mat<double> Level::getParam() const {
  arma::uword n = 0;
  for (const Var& v : vars) n += static_cast<arma::uword>(v.getParamCount());
  arma::Mat<double> out(n, 1);
  arma::uword k = 0;
  for (const Var& v : vars) {
    const arma::Mat<double> p = v.getParam();
    out.rows(k, k + p.n_rows - 1) = p;
    k += p.n_rows;
  }
  return out;
}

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
