/*
 * Builds the samplers for the incomplete columns of one level and runs them in turn. Type code 0
 * goes to `vars`, 1 to `ordVars` and 2 or more to `nomVars`, and this order is shared: the
 * cluster-mean column lists, the cursor in `oneRep`, the indices of `var` and the parameter layout
 * all follow it. Changing it in one place would pair samplers with the wrong columns or
 * parameters. Each sampler works directly on the level's matrix in the data store, so later
 * samplers see the values earlier ones wrote.
 */
#include "manifest/level.hpp"

#include <algorithm>
#include <utility>

#include "core/error.hpp"

#include "manifest/cluster_means.hpp"
#include "manifest/mean_positions.hpp"
#include "manifest/mi.hpp"

namespace velto {
namespace manifest {

Level::Level(MI& engine, int a, arma::Mat<double> ids) : mi(engine) {
  level = a + 1;
  // With two cluster levels in the engine, a = 0 is level 1 with two levels above it, and a = 2 is
  // level 3 with none.
  levelsAbove = static_cast<int>(engine.clusterRows.size()) - a;
  if (ids.n_cols > 0) clusters = clusterRowSets(ids);
  for (const ClusterSets& sets : clusters) clusterCounts.push_back(static_cast<int>(sets.size()));
  if (static_cast<int>(clusters.size()) != levelsAbove)
    throw error_debug("A level was given identifiers of " + std::to_string(clusters.size()) +
                      " levels above it; it has " + std::to_string(levelsAbove) + ".");

  const arma::Mat<double>& M = engine.dataStore.refConst(a);
  // Every level above contributes the same random-effect columns, those of the intercept.
  const std::vector<arma::Col<uword>> ranCols(static_cast<std::size_t>(levelsAbove),
                                              engine.interceptCol);
  // Heterogeneity is passed on only when exactly one level lies above.
  const bool hevHere = levelsAbove == 1 && engine.heterogeneous;
  // Incomplete variables in the order of their first column; a nominal
  // variable brings every dummy column of its code.
  struct Found {
    arma::Col<uword> missing, observed;
    arma::Col<int> columns;
    int code;
  };
  std::vector<Found> found;
  std::vector<int> nominalMet;
  for (uword j = 0; j < M.n_cols; ++j) {
    if (engine.levelOf[j] != level) continue;
    const arma::Col<uword> missing = arma::find_nonfinite(M.col(j));
    if (missing.is_empty()) continue;
    const int code = engine.types[j];
    arma::Col<int> columns{static_cast<int>(j)};
    if (code >= 2) {
      // The first incomplete dummy column brings in the whole variable, so later ones of the same
      // code are skipped. With types (0, 2, 2) and all incomplete, column 1 takes columns 1 and 2,
      // and column 2 adds nothing. The missing rows are those of the first column met.
      if (std::find(nominalMet.begin(), nominalMet.end(), code) != nominalMet.end()) continue;
      nominalMet.push_back(code);
      columns = arma::conv_to<arma::Col<int>>::from(arma::find(engine.types == code));
    }
    found.push_back({missing, arma::find_finite(M.col(j)), columns, code});
  }
  Random* rng = engine.rng.get();
  for (const Found& f : found)
    if (f.code == 0) vars.emplace_back(*this, engine, rng, f.missing, f.observed, f.columns, ranCols, hevHere);
  for (const Found& f : found)
    if (f.code == 1)
      ordVars.emplace_back(*this, engine, rng, f.missing, f.observed, f.columns, ranCols, hevHere);
  for (const Found& f : found)
    if (f.code >= 2)
      nomVars.emplace_back(*this, engine, rng, f.missing, f.observed, f.columns, ranCols, hevHere);

  // Adds the cluster-mean predictors once all samplers exist. `setMnVec` appends one entry per
  // call, so `i` runs on across the three lists without a reset.
  if (engine.clusterMeanMode > 0) {
    std::size_t i = 0;
    for (Var& v : vars) {
      setMnVec(v.yCols);
      v.updateBs(meanPredCols[i++]);
    }
    for (OrdVar& v : ordVars) {
      setMnVec(v.yCols);
      v.updateBs(meanPredCols[i++]);
    }
    for (NomVar& v : nomVars) {
      setMnVec(v.yCols);
      v.updateBs(meanPredCols[i++]);
    }
  }
}

// Counts through the three lists in order: with two `vars` and one `ordVars`, index 3 is the first
// of `nomVars`. The index must be below their total.
const Var& Level::var(const int& i) const {
  std::size_t k = static_cast<std::size_t>(i);
  if (k < vars.size()) return vars[k];
  k -= vars.size();
  if (k < ordVars.size()) return ordVars[k];
  return nomVars[k - ordVars.size()];
}

// The pointers refer to the level's own members and must not outlive it.
std::vector<const Var*> Level::samplers() const {
  std::vector<const Var*> out;
  for (const Var& v : vars) out.push_back(&v);
  for (const OrdVar& v : ordVars) out.push_back(&v);
  for (const NomVar& v : nomVars) out.push_back(&v);
  return out;
}

void Level::oneRep() {
  // Taking the matrix for writing clears the store's `current` flag, and this pass does not set it
  // again.
  arma::Mat<double>& D = mi.dataStore.ref(level - 1);
  const bool means = mi.clusterMeanMode > 0;
  arma::Mat<double>* Mm = means ? &mi.meansStore.ref(level - 1) : nullptr;
  meanCursor = 0;
  // Recomputes the means of the columns just drawn before the next sampler runs, so that its
  // cluster-mean predictors match the new values. The cursor advances once per sampler, matching
  // the order in which `ownMeanCols` was filled.
  const auto refresh = [&](const Var& v) {
    if (!means || levelsAbove == 0) return;
    levelMeansInto(D, v.yCols, clusters, *Mm, ownMeanCols[static_cast<std::size_t>(meanCursor)]);
    ++meanCursor;
  };
  for (Var& v : vars) {
    v.oneRep(D, *this);
    refresh(v);
  }
  for (OrdVar& v : ordVars) {
    v.oneRep(D, *this);
    refresh(v);
  }
  for (NomVar& v : nomVars) {
    v.oneRep(D, *this);
    refresh(v);
  }
}

std::vector<int> Level::checkMICE() const {
  std::vector<int> out;
  if (!mi.mice) return out;
  for (const Var* v : samplers())
    if (v->obsRows.n_elem <= v->beta.n_rows) out.push_back(static_cast<int>(v->yCols[0]));
  return out;
}

std::vector<int> Level::checkMICERank() const {
  std::vector<int> out;
  if (!mi.mice) return out;
  const arma::Mat<double>& D = mi.dataStore.refConst(level - 1);
  for (const Var* v : samplers()) {
    // Too few rows for the coefficients is reported by checkMICE.
    if (v->obsRows.n_elem <= v->beta.n_rows) continue;
    // Tests the predictors at the observed rows only; cluster-mean columns are not part of this
    // check.
    const arma::Mat<double> X = D.submat(v->obsRows, v->predCols);
    if (arma::rank(X) < X.n_cols) out.push_back(static_cast<int>(v->yCols[0]));
  }
  return out;
}

std::vector<int> Level::getY() const {
  std::vector<int> out;
  for (const Var& v : vars) out.push_back(static_cast<int>(v.yCols[0]));
  for (const OrdVar& v : ordVars) out.push_back(static_cast<int>(v.yCols[0]));
  // A nominal variable lists every dummy column, the other kinds one column each.
  for (const NomVar& v : nomVars)
    for (const uword c : v.yCols) out.push_back(static_cast<int>(c));
  return out;
}

arma::uword Level::paramCount() const {
  arma::uword n = 0;
  for (const Var& v : vars) n += static_cast<arma::uword>(v.getParamCount());
  for (const OrdVar& v : ordVars) n += static_cast<arma::uword>(v.getParamCount());
  for (const NomVar& v : nomVars) n += static_cast<arma::uword>(v.getParamCount());
  return n;
}

arma::Mat<double> Level::getParam() const {
  arma::Mat<double> out(paramCount(), 1);
  writeParams(out.memptr());
  return out;
}

// `out` must have room for `paramCount()` values; the pointer moves on by the length of each
// sampler's block.
void Level::writeParams(double* out) const {
  const auto put = [&out](const Var& v) {
    const arma::Mat<double> p = v.getParam();
    std::copy(p.memptr(), p.memptr() + p.n_elem, out);
    out += p.n_elem;
  };
  for (const Var& v : vars) put(v);
  for (const OrdVar& v : ordVars) put(v);
  for (const NomVar& v : nomVars) put(v);
}

// Appends to both lists together, so entry i of each belongs to the i-th sampler as long as calls
// follow sampler order.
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
