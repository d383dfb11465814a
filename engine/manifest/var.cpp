#include "manifest/var.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "core/cpu_features.hpp"
#include "core/densities.hpp"
#include "core/error.hpp"
#include "manifest/intercept_precisions.hpp"
#include "manifest/level.hpp"
#include "manifest/mi.hpp"
#include "manifest/refusals.hpp"
#include "sem/framework/starts.hpp"

namespace velto {
namespace manifest {

Var::Var(const Level& level, const MI& engine, Random* generator, arma::Col<uword> missing,
         arma::Col<uword> observed, arma::Col<int> columns,
         std::vector<arma::Col<uword>> randomCols, bool hev)
    : mi(&engine),
      rng(generator),
      missRows(std::move(missing)),
      resVar(level, engine.resVarPrior, hev, 1.0) {
  if (columns.is_empty()) throw error_debug("A sampler was given no data column.");
  const uword c0 = static_cast<uword>(std::max(columns[0], 0));
  const std::size_t above = static_cast<std::size_t>(level.levelsAbove);
  if (c0 >= engine.varComps.size() || engine.varComps[c0].size() < above + 1)
    throw error_debug("A sampler's column has fewer variance components than levels.");
  // Start variances: own level first, then every level above, made usable
  // before they are scaled (a negative ANOVA component is common).
  std::vector<double> comps(engine.varComps[c0].begin(),
                            engine.varComps[c0].begin() + static_cast<long>(above + 1));
  sem::sem::make_positive(comps);
  const double scale = rng->start_scale();
  resVar = VarE(level, engine.resVarPrior, hev, comps[0] * scale);

  obsRows = std::move(observed);
  genCmpClst(level);

  // Shapes of the gamma draws must stay positive.
  const uword units = mi->mice ? obsRows.n_elem : missRows.n_elem + obsRows.n_elem;
  if (engine.resVarPrior == 2 && above > 0 && units <= 2)
    throw error(tooFewUnits(level.level, units));
  if (engine.ranEffPrior == 2) {
    for (std::size_t l = 0; l < above; ++l) {
      if (nClusters[l] <= 2)
        throw error(tooFewClusters(level.level + static_cast<int>(l) + 1,
                                   static_cast<unsigned long long>(nClusters[l])));
    }
  }
  if (hev && resVar.clusterCount <= 2)
    throw error(tooFewHevClusters(level.level + 1,
                                  static_cast<unsigned long long>(resVar.clusterCount)));

  yCols.set_size(columns.n_elem);
  for (uword i = 0; i < columns.n_elem; ++i) yCols[i] = static_cast<uword>(std::max(columns[i], 0));
  ranCols = std::move(randomCols);

  const uword nCols = static_cast<uword>(engine.dataStore.colCount);
  std::vector<uword> preds;
  for (uword c = 0; c < nCols; ++c) {
    if (level.level == 1 || engine.levelUse[static_cast<std::size_t>(level.level - 2)][c] == 1)
      preds.push_back(c);
  }
  for (const uword c : yCols) {
    auto at = std::find(preds.begin(), preds.end(), c);
    if (at != preds.end()) preds.erase(at);
  }
  predCols = arma::Col<uword>(preds);
  const arma::uvec hit = arma::find(predCols == engine.interceptCol[0], 1);
  if (hit.is_empty()) throw error_debug("The intercept is not among a sampler's predictors.");
  interceptPos = static_cast<unsigned>(hit[0]);
  beta.zeros(predCols.n_elem);

  for (std::size_t l = 0; l < above; ++l)
    ranPrec.push_back(arma::Mat<double>(1, 1, arma::fill::value(1.0 / (comps[l + 1] * scale))));
  const int rows = engine.dataStore.n_rows(level.level - 1);
  for (std::size_t l = 0; l < above; ++l) {
    const double sd = std::sqrt(comps[l + 1] * scale);
    arma::Mat<double> u(static_cast<uword>(level.clusterCounts[l]), 1);
    for (uword j = 0; j < u.n_rows; ++j) u(j, 0) = rng->rnorm() * sd;
    ranEffects.emplace_back(std::move(u), level.clusters[l], rows);
  }

  if (hev) {
    const arma::Col<uword> rowCluster =
        rowClusters(level.clusters[0], static_cast<uword>(rows));
    std::vector<int> mis(missRows.n_elem);
    for (uword i = 0; i < missRows.n_elem; ++i)
      mis[i] = static_cast<int>(rowCluster[missRows[i]]);
    resVar.setMis(std::move(mis));
  }
  nParams = static_cast<int>(beta.n_rows) + level.levelsAbove + 1;

  if (mi->mice) {
    modelRows = obsRows;
  } else {
    modelRows = arma::regspace<arma::Col<uword>>(0, static_cast<uword>(rows) - 1);
    if (rows == 0) modelRows.reset();
  }
  if (mi->mice) {
    // Per level above, the cluster of each observed row, when every one has
    // a cluster: the pass reads the intercepts from the clusters' values.
    const auto clustersOf = [](const arma::Col<uword>& rowCluster, const arma::Col<uword>& at) {
      arma::Col<uword> pc(at.n_elem);
      bool every = true;
      for (uword i = 0; i < at.n_elem; ++i) {
        pc[i] = rowCluster[at[i]];
        every = every && pc[i] != noCluster;
      }
      if (!every || at.is_empty()) pc.reset();
      return pc;
    };
    for (const ClusterSets& sets : level.clusters) {
      const arma::Col<uword> rowCluster = rowClusters(sets, static_cast<uword>(rows));
      obsCluster.push_back(clustersOf(rowCluster, obsRows));
      misCluster.push_back(clustersOf(rowCluster, missRows));
    }
  }
  if (resVar.heterogeneous) {
    arma::Col<uword> pc(modelRows.n_elem, arma::fill::zeros);
    for (std::size_t j = 0; j < clusterRows[0].size(); ++j)
      for (const uword pos : clusterRows[0][j]) pc[pos] = j;
    positionCluster.push_back(std::move(pc));
  }
  if (!clusterRows.empty()) {
    nearCluster.set_size(modelRows.n_elem);
    nearCluster.fill(noCluster);
    for (std::size_t j = 0; j < clusterRows[0].size(); ++j)
      for (const uword pos : clusterRows[0][j]) nearCluster[pos] = j;
    clusterSums.set_size(clusterRows[0].size());
  }
  sizeBuffers();
}

void Var::genCmpClst(const Level& level) {
  if (!mi->mice) {
    clusterRows = level.clusters;
    nClusters = level.clusterCounts;
    return;
  }
  // Positions within `obsRows`, one list per cluster of the level; a cluster
  // without observed rows keeps an empty list (its intercept is drawn from
  // its prior).
  const uword rows = static_cast<uword>(mi->dataStore.n_rows(level.level - 1));
  clusterRows.clear();
  nClusters.clear();
  for (std::size_t l = 0; l < level.clusters.size(); ++l) {
    const arma::Col<uword> rowCluster = rowClusters(level.clusters[l], rows);
    const std::size_t K = static_cast<std::size_t>(level.clusterCounts[l]);
    std::vector<uword> counts(K, 0);
    for (const uword r : obsRows)
      if (rowCluster[r] != noCluster) ++counts[rowCluster[r]];
    ClusterSets sets(K);
    for (std::size_t j = 0; j < K; ++j) sets[j].set_size(counts[j]);
    std::fill(counts.begin(), counts.end(), 0);
    for (uword i = 0; i < obsRows.n_elem; ++i) {
      const uword c = rowCluster[obsRows[i]];
      if (c != noCluster) sets[c][counts[c]++] = i;
    }
    clusterRows.push_back(std::move(sets));
    nClusters.push_back(static_cast<int>(K));
  }
}

void Var::updateBs(arma::Col<uword> columns) {
  nParams += static_cast<int>(columns.n_elem);
  beta = arma::join_cols(beta, arma::Col<double>(columns.n_elem, arma::fill::zeros));
  meanCols = std::move(columns);
  sizeBuffers();
}

arma::Mat<double> Var::getParam() const {
  arma::Mat<double> out(static_cast<uword>(nParams), 1);
  uword k = 0;
  for (const auto& prec : ranPrec) out(k++, 0) = 1.0 / prec(0, 0);
  out(k++, 0) = resVar.getO();
  for (uword j = 0; j < beta.n_elem; ++j) out(k++, 0) = beta[j];
  return out;
}

double Var::getMissingDataRate() const {
  const double m = static_cast<double>(missRows.n_elem);
  return 100.0 * m / (static_cast<double>(obsRows.n_elem) + m);
}

double Var::iPhi(const double& p) {
  if (std::isnan(p)) return p;
  if (!(p > 0.0 && p < 1.0)) {
    std::cout << "DEBUG ERROR: NaN or -INF was produced; Contact Velto support." << std::endl;
    return 0.0;
  }
  return velto::iPhi(p, true);
}

void Var::sizeBuffers() {
  const uword R = modelRows.n_elem;
  const uword p = beta.n_elem;
  cols.assign(p, nullptr);
  blockCols.assign(p, nullptr);
  weightedCols.assign(p, nullptr);
  groupCols.assign(p + 1, nullptr);
  groupSums.set_size(p + 1);
  wFit.set_size(designBlock);
  XtX.set_size(p, p);
  Xte.set_size(p);
  coefCov.set_size(p, p);
  coefRoot.set_size(p, p);
  coefMean.set_size(p);
  if (mi->mice) {
    X.set_size(R, p);
    yObs.set_size(R);
    Xmis.set_size(missRows.n_elem, p);
    designCurrent = false;
    completeCol.assign(p, false);
    for (uword j = 0; j < predCols.n_elem; ++j)
      completeCol[j] = !arma::any(mi->missCols == predCols[j]);
  }
  if (resVar.heterogeneous) {
    tBlock.set_size(designBlock, p);
    wBlock.set_size(designBlock);
  }
  e.set_size(R);
  f.set_size(missRows.n_elem);
  noise.set_size(missRows.n_elem);
  z.set_size(p);
}

const arma::Mat<double>* Var::meansMatrix(const Level& level) const {
  if (mi->clusterMeanMode > 0 && level.levelsAbove > 0 && !meanCols.is_empty())
    return &mi->meansStore.refConst(level.level - 1);
  return nullptr;
}

namespace {

/// e[i] += sign * U[rows[i]].
inline void addAt(double* e, const double* U, const arma::Col<arma::uword>& rows,
                  const bool& every, const double& sign) {
  const arma::uword n = rows.n_elem;
  if (every) {
    for (arma::uword i = 0; i < n; ++i) e[i] += sign * U[i];
    return;
  }
  for (arma::uword i = 0; i < n; ++i) e[i] += sign * U[rows[i]];
}

/// Four doubles, added and multiplied lane by lane as scalars are: the same
/// bits in any vector width.
typedef double lanes4 __attribute__((vector_size(32)));

[[gnu::always_inline]] inline void load4(lanes4& v, const double* p) {
  std::memcpy(&v, p, sizeof v);
}

/// out[q] += sum_i a[i] y[q][i] for Q columns at once, each in eight
/// interleaved partial sums joined in a fixed order, so Q independent chains
/// run side by side.
template <int Q>
[[gnu::always_inline]] inline void dotGroup(const double* a, const double* const* y,
                                            const arma::uword& n, double* out) {
  lanes4 lo[Q], hi[Q];
  for (int q = 0; q < Q; ++q) {
    lo[q] = lanes4{0.0, 0.0, 0.0, 0.0};
    hi[q] = lo[q];
  }
  arma::uword i = 0;
  for (; i + 8 <= n; i += 8) {
    lanes4 a0, a1, y0, y1;
    load4(a0, a + i);
    load4(a1, a + i + 4);
    for (int q = 0; q < Q; ++q) {
      load4(y0, y[q] + i);
      load4(y1, y[q] + i + 4);
      lo[q] += a0 * y0;
      hi[q] += a1 * y1;
    }
  }
  for (int q = 0; q < Q; ++q) {
    double s0 = lo[q][0];
    for (arma::uword r = i; r < n; ++r) s0 += a[r] * y[q][r];
    out[q] += ((s0 + lo[q][1]) + (lo[q][2] + lo[q][3])) +
              ((hi[q][0] + hi[q][1]) + (hi[q][2] + hi[q][3]));
  }
}

/// Adds one block's products to the upper triangle of the p x p `G` and to
/// `b`: G(j, k) += t_j'x_k for k >= j, b_j += t_j'e. Column j of G and b_j
/// are taken in groups of four; `work` holds p + 1 values.
[[gnu::always_inline]] inline void blockProducts(const double* const* t, const double* const* x,
                                                 const double* e, const arma::uword& len,
                                                 const arma::uword& p, double* G, double* b,
                                                 const double** y, double* sums) {
  for (arma::uword j = 0; j < p; ++j) {
    // Row j of the upper triangle, then e.
    const arma::uword m = p - j + 1;
    for (arma::uword k = j; k < p; ++k) y[k - j] = x[k];
    y[p - j] = e;
    for (arma::uword q = 0; q < m; ++q) sums[q] = 0.0;
    arma::uword q = 0;
    for (; q + 4 <= m; q += 4) dotGroup<4>(t[j], y + q, len, sums + q);
    if (m - q == 3) dotGroup<3>(t[j], y + q, len, sums + q);
    if (m - q == 2) dotGroup<2>(t[j], y + q, len, sums + q);
    if (m - q == 1) dotGroup<1>(t[j], y + q, len, sums + q);
    for (arma::uword k = j; k < p; ++k) G[j + k * p] += sums[k - j];
    b[j] += sums[p - j];
  }
}

/// fit = sum_j x_j beta_j over one block, the columns in order.
[[gnu::always_inline]] inline void blockFit(const double* const* x, const double* beta,
                                            const arma::uword& len, const arma::uword& p,
                                            double* fit) {
  for (arma::uword i = 0; i < len; ++i) fit[i] = x[0][i] * beta[0];
  for (arma::uword j = 1; j < p; ++j) {
    const double bj = beta[j];
    const double* c = x[j];
    for (arma::uword i = 0; i < len; ++i) fit[i] += c[i] * bj;
  }
}

// The same loops in wider vectors where the processor has them. Without
// fused multiply-adds the lanes round as the narrow ones do: the same bits.
__attribute__((target("avx2"))) void blockProductsWide(const double* const* t,
                                                       const double* const* x, const double* e,
                                                       const arma::uword& len,
                                                       const arma::uword& p, double* G,
                                                       double* b, const double** y,
                                                       double* sums) {
  blockProducts(t, x, e, len, p, G, b, y, sums);
}
void blockProductsNarrow(const double* const* t, const double* const* x, const double* e,
                         const arma::uword& len, const arma::uword& p, double* G, double* b,
                         const double** y, double* sums) {
  blockProducts(t, x, e, len, p, G, b, y, sums);
}
__attribute__((target("avx2"))) void blockFitWide(const double* const* x, const double* beta,
                                                  const arma::uword& len, const arma::uword& p,
                                                  double* fit) {
  blockFit(x, beta, len, p, fit);
}
void blockFitNarrow(const double* const* x, const double* beta, const arma::uword& len,
                    const arma::uword& p, double* fit) {
  blockFit(x, beta, len, p, fit);
}

/// to[at[k]] = from[src[k]].
inline void copyAt(double* to, const arma::Col<arma::uword>& at, const double* from,
                   const arma::Col<arma::uword>& src) {
  const arma::uword* a = at.memptr();
  const arma::uword* b = src.memptr();
  for (arma::uword k = 0; k < at.n_elem; ++k) to[a[k]] = from[b[k]];
}

}  // namespace

void Var::designColumns(const arma::Mat<double>& D, const arma::Mat<double>* M,
                        const Level& level) {
  const uword nPred = predCols.n_elem;
  if (D.memptr() != designData || D.n_rows != designRows) {
    // The intercept's column holds ones (a cluster mean of ones is one):
    // the passes read a block of ones in its place.
    const double* c = D.colptr(predCols[interceptPos]);
    bool ones = true;
    for (uword i = 0; i < D.n_rows && ones; ++i) ones = c[i] == 1.0;
    onesAt = ones ? interceptPos : noCluster;
    onesBlock.ones(designBlock);
  }
  if (!mi->mice) {
    designData = D.memptr();
    designRows = D.n_rows;
    // Every row in order: the design is the data columns themselves.
    for (uword j = 0; j < nPred; ++j) cols[j] = D.colptr(predCols[j]);
    if (M != nullptr)
      for (uword k = 0; k < meanCols.n_elem; ++k) cols[nPred + k] = M->colptr(meanCols[k]);
    return;
  }
  // The observed and missing rows, gathered into designs kept between
  // passes. A column without a missing value anywhere never changes; one of
  // another sampler of this level changes only where that sampler imputes.
  const bool same = designCurrent && designData == D.memptr() && designRows == D.n_rows;
  designCurrent = true;
  if (!same) findRefreshes(level);
  designData = D.memptr();
  designRows = D.n_rows;
  const uword R = modelRows.n_elem;
  const uword nMis = missRows.n_elem;
  const uword* rows = modelRows.memptr();
  if (!same) {
    // Observed cells never change.
    const double* from = D.colptr(yCols[0]);
    for (uword i = 0; i < R; ++i) yObs[i] = from[rows[i]];
  }
  for (uword j = 0; j < cols.size(); ++j) {
    double* to = X.colptr(j);
    double* toMis = Xmis.colptr(j);
    cols[j] = to;
    const bool mean = j >= nPred;
    if (mean && M == nullptr) continue;
    const double* from = mean ? M->colptr(meanCols[j - nPred]) : D.colptr(predCols[j]);
    if (same && !mean && completeCol[j]) continue;
    if (same && !mean && refreshed[j]) {
      copyAt(to, refreshObs[j], from, refreshObsFrom[j]);
      copyAt(toMis, refreshMis[j], from, refreshMisFrom[j]);
      continue;
    }
    for (uword i = 0; i < R; ++i) to[i] = from[rows[i]];
    for (uword i = 0; i < nMis; ++i) toMis[i] = from[missRows[i]];
  }
}

void Var::findRefreshes(const Level& level) {
  const uword p = predCols.n_elem;
  refreshed.assign(p, false);
  refreshObs.assign(p, arma::Col<uword>());
  refreshMis.assign(p, arma::Col<uword>());
  refreshObsFrom.assign(p, arma::Col<uword>());
  refreshMisFrom.assign(p, arma::Col<uword>());
  const uword rows = static_cast<uword>(mi->dataStore.n_rows(level.level - 1));
  // Positions of each row among the observed and among the missing rows.
  arma::Col<uword> obsAt(rows), misAt(rows);
  obsAt.fill(noCluster);
  misAt.fill(noCluster);
  for (uword i = 0; i < obsRows.n_elem; ++i) obsAt[obsRows[i]] = i;
  for (uword i = 0; i < missRows.n_elem; ++i) misAt[missRows[i]] = i;
  // Column j is refreshed at the observed and missing positions of the
  // records `each_row` visits.
  const auto refresh_at = [&](const uword j, const auto& each_row) {
    std::vector<uword> inObs, inMis;
    each_row([&](const uword r) {
      if (r >= rows) return;
      if (obsAt[r] != noCluster) inObs.push_back(obsAt[r]);
      if (misAt[r] != noCluster) inMis.push_back(misAt[r]);
    });
    refreshObs[j] = arma::Col<uword>(inObs);
    refreshMis[j] = arma::Col<uword>(inMis);
    refreshed[j] = true;
  };
  for (uword j = 0; j < p; ++j) {
    for (const Var& other : level.vars) {
      if (&other == this || other.yCols.n_elem != 1 || other.yCols[0] != predCols[j]) continue;
      refresh_at(j, [&](const auto& visit) {
        for (const uword r : other.missRows) visit(r);
      });
    }
  }
  // A column of a variable of a level above changes in the records only
  // where its clusters are imputed and spread down; observed clusters are
  // constant and come back unchanged.
  for (uword j = 0; j < p && level.level == 1; ++j) {
    if (refreshed[j] || completeCol[j]) continue;
    for (const Level& upper : mi->levels) {
      if (upper.level <= 1) continue;
      const ClusterSets& sets = mi->dataStore.clusters[static_cast<std::size_t>(upper.level - 2)];
      const auto find = [&](const Var& other) {
        if (other.yCols.n_elem != 1 || other.yCols[0] != predCols[j]) return;
        refresh_at(j, [&](const auto& visit) {
          for (const uword m : other.missRows)
            if (m < sets.size())
              for (const uword r : sets[m]) visit(r);
        });
      };
      for (const Var& other : upper.vars) find(other);
      for (const Var& other : upper.ordVars) find(other);
    }
  }
  // In ascending positions, each with the row it is read from.
  for (uword j = 0; j < p; ++j) {
    if (!refreshed[j]) continue;
    refreshObs[j] = arma::sort(refreshObs[j]);
    refreshMis[j] = arma::sort(refreshMis[j]);
    refreshObsFrom[j] = obsRows.elem(refreshObs[j]);
    refreshMisFrom[j] = missRows.elem(refreshMis[j]);
  }
}

void Var::crossProducts(const double* y, const bool& every) {
  // One pass over the model rows in blocks small enough for the first-level
  // cache: the residual without the random intercepts, then X'WX and X'We
  // from the data columns themselves, never a copy of the whole design.
  const uword R = modelRows.n_elem;
  const uword p = cols.size();
  const bool weighted = resVar.heterogeneous;
  XtX.zeros();
  Xte.zeros();
  std::vector<const double*>& x = blockCols;
  std::vector<const double*>& t = weightedCols;
  const bool wide = has_avx2();
  double* eAll = e.memptr();
  const uword* rows = modelRows.memptr();
  for (uword start = 0; start < R; start += designBlock) {
    const uword len = std::min(designBlock, R - start);
    double* eb = eAll + start;
    for (uword i = 0; i < len; ++i) eb[i] = y[start + i];
    for (std::size_t l = 0; l < ranEffects.size(); ++l) {
      const DataU& u = ranEffects[l];
      const double* U = u.expanded.colptr(0);
      if (every) {
        for (uword i = 0; i < len; ++i) eb[i] += -1.0 * U[start + i];
      } else if (!obsCluster[l].is_empty()) {
        const double* C = u.clusterMat.colptr(0);
        const uword* pc = obsCluster[l].memptr() + start;
        for (uword i = 0; i < len; ++i) eb[i] += -1.0 * C[pc[i]];
      } else {
        for (uword i = 0; i < len; ++i) eb[i] += -1.0 * U[rows[start + i]];
      }
    }
    for (uword j = 0; j < p; ++j) x[j] = j == onesAt ? onesBlock.memptr() : cols[j] + start;
    if (weighted) {
      const uword* pc = positionCluster[0].memptr() + start;
      double* w = wBlock.memptr();
      for (uword i = 0; i < len; ++i) w[i] = resVar.precisions[pc[i]];
      for (uword j = 0; j < p; ++j) {
        double* to = tBlock.colptr(j);
        for (uword i = 0; i < len; ++i) to[i] = x[j][i] * w[i];
        t[j] = to;
      }
    }
    (wide ? blockProductsWide : blockProductsNarrow)(weighted ? t.data() : x.data(), x.data(), eb,
                                                     len, p, XtX.memptr(), Xte.memptr(),
                                                     groupCols.data(), groupSums.memptr());
  }
  for (uword j = 0; j < p; ++j)
    for (uword k = j + 1; k < p; ++k) XtX(k, j) = XtX(j, k);
}

void Var::subtractFit(const bool& every) {
  // e -= X beta, with the nearest random intercepts put back in the same
  // pass for their draw.
  const uword R = modelRows.n_elem;
  const uword p = cols.size();
  const double* U = ranEffects.empty() ? nullptr : ranEffects[0].expanded.colptr(0);
  const double* C = U != nullptr && !every && !obsCluster[0].is_empty()
                        ? ranEffects[0].clusterMat.colptr(0)
                        : nullptr;
  const uword* rows = modelRows.memptr();
  std::vector<const double*>& x = blockCols;
  double* fit = wFit.memptr();
  const bool wide = has_avx2();
  double* sums = U == nullptr ? nullptr : clusterSums.memptr();
  if (sums != nullptr) clusterSums.zeros();
  for (uword start = 0; start < R; start += designBlock) {
    const uword len = std::min(designBlock, R - start);
    for (uword j = 0; j < p; ++j) x[j] = j == onesAt ? onesBlock.memptr() : cols[j] + start;
    (wide ? blockFitWide : blockFitNarrow)(x.data(), beta.memptr(), len, p, fit);
    double* eb = e.memptr() + start;
    for (uword i = 0; i < len; ++i) eb[i] -= fit[i];
    if (U == nullptr) continue;
    if (every) {
      for (uword i = 0; i < len; ++i) eb[i] += 1.0 * U[start + i];
    } else if (C != nullptr) {
      const uword* pc = obsCluster[0].memptr() + start;
      for (uword i = 0; i < len; ++i) eb[i] += 1.0 * C[pc[i]];
    } else {
      for (uword i = 0; i < len; ++i) eb[i] += 1.0 * U[rows[start + i]];
    }
    // Each cluster's sum in the order of its positions, as its list holds them.
    const uword* nc = nearCluster.memptr() + start;
    for (uword i = 0; i < len; ++i)
      if (nc[i] != noCluster) sums[nc[i]] += eb[i];
  }
}

void Var::oneRep(arma::Mat<double>& D, Level& level) {
  const arma::Mat<double>* M = meansMatrix(level);
  const uword own = yCols[0];
  const bool every = !mi->mice;
  designColumns(D, M, level);
  crossProducts(every ? D.colptr(own) : yObs.memptr(), every);

  // Coefficients. With cluster precisions the fit is weighted as the
  // covariance is, so that the draw is the full conditional.
  // Into buffers of the sampler; a failure raises what the returning forms raise.
  arma::Mat<double>& V = coefCov;
  if (!arma::inv(V, XtX)) throw std::runtime_error("inv(): matrix is singular");
  if (!resVar.heterogeneous) {
    V *= resVar.variances[0];
    if (!arma::solve(coefMean, XtX, Xte))
      throw std::runtime_error("solve(): solution not found");
  } else {
    for (uword j = 0; j < V.n_cols; ++j)
      for (uword k = j + 1; k < V.n_rows; ++k) V(k, j) = V(j, k) = 0.5 * (V(k, j) + V(j, k));
    coefMean = V * Xte;
  }
  for (uword j = 0; j < z.n_elem; ++j) z[j] = rng->rnorm();
  if (!arma::chol(coefRoot, V)) throw std::runtime_error("chol(): decomposition failed");
  beta = coefMean + (z * coefRoot).t();
  subtractFit(every);

  // Random intercepts, nearest level first (the nearest are back in e).
  for (std::size_t l = 0; l < ranEffects.size(); ++l) {
    DataU& u = ranEffects[l];
    const double* U = u.expanded.colptr(0);
    // Under MICE with every row in a cluster the expansion is never read:
    // the intercepts come from the clusters' values.
    const bool byCluster = !every && !obsCluster[l].is_empty() && !misCluster[l].is_empty();
    if (l > 0 && byCluster) {
      const double* C = u.clusterMat.colptr(0);
      const uword* pc = obsCluster[l].memptr();
      for (uword i = 0; i < e.n_elem; ++i) e[i] += 1.0 * C[pc[i]];
    } else if (l > 0) {
      addAt(e.memptr(), U, modelRows, every, 1.0);
    }
    const double tau = ranPrec[l](0, 0);
    const ClusterSets& sets = clusterRows[l];
    // Each cluster's positions lose its new intercept in the same visit;
    // under Gibbs they are the expansion's rows and get it there too.
    double* spread = every ? u.expanded.colptr(0) : nullptr;
    for (std::size_t j = 0; j < sets.size(); ++j) {
      const double w = resVar.heterogeneous ? resVar.precisions[j] : resVar.precisions[0];
      double sum = 0.0;
      if (l == 0) {
        sum = clusterSums[j];
      } else {
        for (const uword pos : sets[j]) sum += e[pos];
      }
      const double P = 1.0 / (w * static_cast<double>(sets[j].n_elem) + tau);
      const double value = P * w * sum + rng->rnorm() * std::sqrt(P);
      u.clusterMat(j, 0) = value;
      if (l == 0) continue;
      if (spread != nullptr)
        for (const uword pos : sets[j]) spread[pos] = value;
      for (const uword pos : sets[j]) e[pos] += -1.0 * value;
    }
    if (l == 0) {
      // The nearest level's sums came from the fit's pass; its new values
      // leave the residual (and fill the expansion) in one visit in order.
      const double* C = u.clusterMat.colptr(0);
      const uword* nc = nearCluster.memptr();
      double* ep = e.memptr();
      for (uword i = 0; i < e.n_elem; ++i) {
        if (nc[i] == noCluster) continue;
        const double value = C[nc[i]];
        ep[i] += -1.0 * value;
        if (spread != nullptr) spread[i] = value;
      }
    }
    if (spread != nullptr) {
      u.current = true;
    } else if (byCluster) {
      u.current = false;
    } else {
      u.update();
    }
  }

  resVar.draw(e, rng, level, this);

  drawInterceptPrecisions(ranEffects, nClusters, mi->ranEffPrior, *rng, ranPrec);

  const uword nMis = missRows.n_elem;
  if (nMis == 0) return;
  if (!mi->mice) {
    // The own column still holds the last imputations.
    const double* y = D.colptr(own);
    for (uword i = 0; i < nMis; ++i) f[i] = y[missRows[i]] - e[missRows[i]];
  } else {
    for (uword i = 0; i < nMis; ++i) f[i] = Xmis(i, 0) * beta[0];
    for (uword j = 1; j < Xmis.n_cols; ++j) {
      const double* c = Xmis.colptr(j);
      const double b = beta[j];
      for (uword i = 0; i < nMis; ++i) f[i] += c[i] * b;
    }
    for (std::size_t l = 0; l < ranEffects.size(); ++l) {
      const DataU& u = ranEffects[l];
      const double* Z = D.colptr(ranCols[l][0]);
      if (u.current) {
        const double* U = u.expanded.colptr(0);
        for (uword i = 0; i < nMis; ++i) f[i] += Z[missRows[i]] * U[missRows[i]];
      } else {
        const double* C = u.clusterMat.colptr(0);
        const uword* mc = misCluster[l].memptr();
        for (uword i = 0; i < nMis; ++i) f[i] += Z[missRows[i]] * C[mc[i]];
      }
    }
  }
  imputeInto(f, noise);
  for (uword i = 0; i < nMis; ++i) D(missRows[i], own) = noise[i];
}

arma::Col<double> Var::impute(const arma::Col<double>& means) {
  arma::Col<double> out(means.n_elem);
  imputeInto(means, out);
  return out;
}

void Var::imputeInto(const arma::Col<double>& means, arma::Col<double>& out) {
  if (!resVar.heterogeneous) {
    const double sd = std::sqrt(resVar.variances[0]);
    for (uword i = 0; i < means.n_elem; ++i) out[i] = means[i] + sd * rng->rnorm();
    return;
  }
  for (uword i = 0; i < means.n_elem; ++i)
    out[i] = means[i] + std::sqrt(resVar.variances[static_cast<std::size_t>(
                            resVar.misCluster[i])]) * rng->rnorm();
}

}  // namespace manifest
}  // namespace velto
