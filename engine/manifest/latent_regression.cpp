/*
 * Carries out the Gibbs steps of a regression with residual variance 1 on a running residual
 * vector `e`. `size` fixes the rows and buffers, `design` fills `X`, and the draws then take their
 * own part off `e`, so each step finds in it what the other parts leave unexplained. Vectors here
 * run over positions in `modelRows`, whereas the expanded effects run over all rows of the level,
 * and `addIntercepts` translates between the two.
 */
#include "manifest/latent_regression.hpp"

#include <algorithm>
#include <cmath>

#include "manifest/level.hpp"
#include "manifest/mi.hpp"
#include "manifest/var.hpp"

namespace velto {
namespace manifest {

namespace {

/// to[i] = from[rows[i]], or a plain copy when every row enters in order.
inline void gather(const double* from, const arma::Col<arma::uword>& rows, const bool& every,
                   double* to) {
  const arma::uword n = rows.n_elem;
  if (every) {
    std::copy(from, from + n, to);
    return;
  }
  for (arma::uword i = 0; i < n; ++i) to[i] = from[rows[i]];
}

// Predictors fill the first columns of `out` and cluster means follow from column nPred, so
// coefficients must be in that same order.
void fill(const Var& v, const arma::Mat<double>& D, const arma::Mat<double>* M,
          const arma::Col<arma::uword>& rows, const bool& every, arma::Mat<double>& out) {
  const arma::uword nPred = v.predCols.n_elem;
  for (arma::uword j = 0; j < nPred; ++j) gather(D.colptr(v.predCols[j]), rows, every, out.colptr(j));
  if (M == nullptr) return;
  for (arma::uword k = 0; k < v.meanCols.n_elem; ++k)
    gather(M->colptr(v.meanCols[k]), rows, every, out.colptr(nPred + k));
}

}  // namespace

void LatentRegression::size(const Var& v, const uword& rows) {
  every = !v.mi->mice;
  if (every) {
    modelRows = arma::regspace<arma::Col<uword>>(0, rows - 1);
    if (rows == 0) modelRows.reset();
  } else {
    modelRows = v.obsRows;
  }
  xb.set_size(modelRows.n_elem);
  resize(v);
}

// The rows stay as `size` set them; only the number of columns follows `v.beta`. `X` holds no
// usable values until `design` runs again.
void LatentRegression::resize(const Var& v) {
  const uword p = v.beta.n_elem;
  X.set_size(modelRows.n_elem, p);
  if (!every) Xmis.set_size(v.missRows.n_elem, p);
  z.set_size(p);
}

const arma::Mat<double>* LatentRegression::meansMatrix(const Var& v, const Level& level) {
  if (v.mi->clusterMeanMode > 0 && level.levelsAbove > 0 && !v.meanCols.is_empty())
    return &v.mi->meansStore.refConst(level.level - 1);
  return nullptr;
}

void LatentRegression::design(const Var& v, const arma::Mat<double>& D, const arma::Mat<double>* M) {
  fill(v, D, M, modelRows, every, X);
}

void LatentRegression::addIntercepts(const DataU& u, const double& sign,
                                     arma::Col<double>& out) const {
  const uword n = modelRows.n_elem;
  double* o = out.memptr();
  const double* U = u.expanded.colptr(0);
  if (every) {
    for (uword i = 0; i < n; ++i) o[i] += sign * U[i];
  } else {
    // `out` is indexed by model row and U by level row, so the position has to be mapped.
    for (uword i = 0; i < n; ++i) o[i] += sign * U[modelRows[i]];
  }
}

void LatentRegression::addRandomPart(const std::vector<DataU>& effects, const double& sign,
                                     arma::Col<double>& out) const {
  for (const DataU& u : effects) addIntercepts(u, sign, out);
}

void LatentRegression::drawCoefficients(Random& rng, const arma::Mat<double>& P,
                                        const arma::Mat<double>& U, arma::Col<double>& b,
                                        arma::Col<double>& e) {
  for (uword j = 0; j < z.n_elem; ++j) z[j] = rng.rnorm();
  // On entry `e` must still contain the X b part. `z` is a row vector and U'U = P, so (z U)' has
  // covariance P around the mean P X'e.
  b = P * (X.t() * e) + (z * U).t();
  xb = X * b;
  e -= xb;
}

void LatentRegression::drawIntercepts(const Var& v, Random& rng, std::vector<DataU>& effects,
                                      const std::vector<arma::Mat<double>>& prec,
                                      arma::Col<double>& e) const {
  for (std::size_t l = 0; l < effects.size(); ++l) {
    DataU& u = effects[l];
    // Puts this level's old intercepts back, so that `e` lacks only the effects of the other
    // levels.
    addIntercepts(u, 1.0, e);
    const double tau = prec[l](0, 0);
    const ClusterSets& sets = v.clusterRows[l];
    for (std::size_t j = 0; j < sets.size(); ++j) {
      double sum = 0.0;
      for (const uword pos : sets[j]) sum += e[pos];
      // Four rows with residual sum 2 and tau = 1 give V = 0.2 and mean 0.4. A cluster without
      // rows draws from its prior, N(0, 1 / tau).
      const double V = 1.0 / (static_cast<double>(sets[j].n_elem) + tau);
      u.clusterMat(j, 0) = V * sum + rng.rnorm() * std::sqrt(V);
    }
    // The expansion must be refreshed before the subtraction, which reads `expanded`; otherwise
    // the old intercepts would be taken off again.
    u.update();
    addIntercepts(u, -1.0, e);
  }
}

void LatentRegression::missingMeans(const Var& v, const arma::Mat<double>& D,
                                    const arma::Mat<double>* M, const arma::Col<double>& b,
                                    const std::vector<DataU>& effects, arma::Col<double>& out) {
  const uword nMis = v.missRows.n_elem;
  // Passes false for `every` because the missing rows need their indices even when `X` covers the
  // whole level.
  fill(v, D, M, v.missRows, false, Xmis);
  out = Xmis * b;
  for (std::size_t l = 0; l < effects.size(); ++l) {
    const double* U = effects[l].expanded.colptr(0);
    const double* Z = D.colptr(v.ranCols[l][0]);
    for (uword i = 0; i < nMis; ++i) out[i] += Z[v.missRows[i]] * U[v.missRows[i]];
  }
}

}  // namespace manifest
}  // namespace velto
