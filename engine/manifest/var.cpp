#include "manifest/var.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <utility>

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
  if (resVar.heterogeneous) {
    arma::Col<uword> pc(modelRows.n_elem, arma::fill::zeros);
    for (std::size_t j = 0; j < clusterRows[0].size(); ++j)
      for (const uword pos : clusterRows[0][j]) pc[pos] = j;
    positionCluster.push_back(std::move(pc));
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
  X.set_size(R, p);
  if (resVar.heterogeneous) XW.set_size(R, p);
  if (mi->mice) Xmis.set_size(missRows.n_elem, p);
  y.set_size(R);
  e.set_size(R);
  xb.set_size(R);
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

/// to[i] = from[rows[i]], or a plain copy of the first n values when every row enters.
inline void gather(const double* from, const arma::Col<arma::uword>& rows, const bool& every,
                   double* to) {
  const arma::uword n = rows.n_elem;
  if (every) {
    std::copy(from, from + n, to);
    return;
  }
  for (arma::uword i = 0; i < n; ++i) to[i] = from[rows[i]];
}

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

}  // namespace

void Var::formDesign(const arma::Mat<double>& D, const arma::Col<uword>& rows,
                     arma::Mat<double>& out, const arma::Mat<double>* M) const {
  // Under Gibbs the model rows are every row in order.
  const bool every = !mi->mice && &rows == &modelRows;
  for (uword j = 0; j < predCols.n_elem; ++j) gather(D.colptr(predCols[j]), rows, every, out.colptr(j));
  if (M == nullptr) return;
  for (uword k = 0; k < meanCols.n_elem; ++k)
    gather(M->colptr(meanCols[k]), rows, every, out.colptr(predCols.n_elem + k));
}

void Var::oneRep(arma::Mat<double>& D, Level& level) {
  const arma::Mat<double>* M = meansMatrix(level);
  const uword R = modelRows.n_elem;
  const uword own = yCols[0];
  const bool every = !mi->mice;
  formDesign(D, modelRows, X, M);
  gather(D.colptr(own), modelRows, every, y.memptr());
  e = y;
  for (const DataU& u : ranEffects) addAt(e.memptr(), u.expanded.colptr(0), modelRows, every, -1.0);

  // Coefficients. With cluster precisions the fit is weighted as the
  // covariance is, so that the draw is the full conditional.
  arma::Mat<double> V;
  arma::Col<double> mean;
  if (!resVar.heterogeneous) {
    const arma::Mat<double> XtX = X.t() * X;
    V = resVar.variances[0] * arma::inv(XtX);
    mean = arma::solve(XtX, X.t() * e);
  } else {
    const arma::Col<uword>& pc = positionCluster[0];
    for (uword j = 0; j < X.n_cols; ++j) {
      const double* from = X.colptr(j);
      double* to = XW.colptr(j);
      for (uword i = 0; i < R; ++i) to[i] = from[i] * resVar.precisions[pc[i]];
    }
    V = arma::inv(arma::Mat<double>(X.t() * XW));
    V = 0.5 * (V + V.t());
    mean = V * (XW.t() * e);
  }
  for (uword j = 0; j < z.n_elem; ++j) z[j] = rng->rnorm();
  beta = mean + (z * arma::chol(V)).t();
  xb = X * beta;
  e -= xb;

  // Random intercepts, nearest level first.
  for (std::size_t l = 0; l < ranEffects.size(); ++l) {
    DataU& u = ranEffects[l];
    const double* U = u.expanded.colptr(0);
    addAt(e.memptr(), U, modelRows, every, 1.0);
    const double tau = ranPrec[l](0, 0);
    const ClusterSets& sets = clusterRows[l];
    for (std::size_t j = 0; j < sets.size(); ++j) {
      const double w = resVar.heterogeneous ? resVar.precisions[j] : resVar.precisions[0];
      double sum = 0.0;
      for (const uword pos : sets[j]) sum += e[pos];
      const double P = 1.0 / (w * static_cast<double>(sets[j].n_elem) + tau);
      u.clusterMat(j, 0) = P * w * sum + rng->rnorm() * std::sqrt(P);
    }
    u.update();
    addAt(e.memptr(), U, modelRows, every, -1.0);
  }

  resVar.draw(e, rng, level, this);

  drawInterceptPrecisions(ranEffects, nClusters, mi->ranEffPrior, *rng, ranPrec);

  const uword nMis = missRows.n_elem;
  if (nMis == 0) return;
  if (!mi->mice) {
    for (uword i = 0; i < nMis; ++i) f[i] = y[missRows[i]] - e[missRows[i]];
  } else {
    formDesign(D, missRows, Xmis, M);
    f = Xmis * beta;
    for (std::size_t l = 0; l < ranEffects.size(); ++l) {
      const double* U = ranEffects[l].expanded.colptr(0);
      const double* Z = D.colptr(ranCols[l][0]);
      for (uword i = 0; i < nMis; ++i) f[i] += Z[missRows[i]] * U[missRows[i]];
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
