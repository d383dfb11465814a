/*
 * Draws a multinomial probit model for one incomplete nominal variable. Every dummy column is a
 * dimension with its own latent values, coefficients, random intercepts and precisions, while the
 * design matrix is common to all. A pass first draws latent values from the current coefficients,
 * turns those of the missing rows into dummy codes in the level's matrix, and then redraws the
 * coefficients and random parts from the latent values. Under Gibbs the latent matrix covers every
 * row of the level, under MICE only the observed ones.
 */
#include "manifest/nom_var.hpp"

#include <cmath>
#include <utility>

#include "core/error.hpp"
#include "manifest/intercept_precisions.hpp"
#include "manifest/level.hpp"
#include "manifest/mi.hpp"
#include "sem/framework/nom_max.hpp"

namespace velto {
namespace manifest {

NomVar::NLatent::NLatent(arma::Mat<double> dummies, arma::Col<uword> missing, Random* rng)
    : missRows(std::move(missing)), generator(rng), diffs(arma::size(dummies), arma::fill::zeros) {
  // A row with a missing code has a NaN sum and equals no code.
  catRows.emplace_back(arma::find(arma::sum(dummies, 1) == 0.0));
  // Group g holds the rows of category g - 1, so the all-zero rows are category -1.
  for (uword c = 0; c < dummies.n_cols; ++c) catRows.emplace_back(arma::find(dummies.col(c) == 1.0));
}

// Redraws one latent row, value by value, so that it agrees with its category: the category's own
// value must exceed 0 and all others, and every other value stays below the largest rival or 0.
// Later values see the new earlier ones. For category 1 and latent values (0.4, 1.3), the first is
// drawn below 1.3; if it becomes 0.7, the second is drawn above 0.7. For category -1 no index
// matches, so no value may pass the bound.
void NomVar::NLatent::sweep(const arma::Mat<double>& m, const uword& mr, arma::Mat<double>& latent,
                            const uword& lr, const int& category) {
  const uword D = latent.n_cols;
  for (uword i = 0; i < D; ++i) {
    double bound = 0.0;
    for (uword j = 0; j < D; ++j)
      if (j != i && latent(lr, j) > bound) bound = latent(lr, j);
    const bool below = static_cast<int>(i) != category;
    latent(lr, i) = generator->trNorm(m(mr, i), bound, 1.0, below);
  }
}

void NomVar::NLatent::draw(const arma::Mat<double>& m) {
  for (std::size_t g = 0; g < catRows.size(); ++g) {
    const int category = static_cast<int>(g) - 1;
    for (const uword r : catRows[g]) sweep(m, r, diffs, r, category);
  }
}

arma::Mat<double> NomVar::NLatent::trDraw(arma::Mat<double> m, arma::Mat<double> latent,
                                          int category) {
  for (uword i = 0; i < latent.n_rows; ++i) sweep(m, i, latent, i, category);
  return latent;
}

// Redraws row 0 only, on a copy; further rows come back unchanged.
arma::Mat<double> NomVar::NLatent::sample_mnp(arma::Mat<double> mean, arma::Mat<double> latent,
                                              int category) {
  sweep(mean, 0, latent, 0, category);
  return latent;
}

// No category is known here, so the draws have no bound. Row i of m belongs to the i-th missing
// row, while `diffs` is indexed by the level's row number and must therefore hold every row of the
// level.
void NomVar::NLatent::impute(const arma::Mat<double>& m) {
  for (uword j = 0; j < diffs.n_cols; ++j)
    for (uword i = 0; i < missRows.n_elem; ++i)
      diffs(missRows[i], j) = m(i, j) + generator->rnorm();
}

namespace {

/// The dummy columns of the level's matrix: every row (Gibbs) or the
/// observed rows (MICE).
arma::Mat<double> dummyColumns(const MI& engine, const Level& level, const arma::Col<arma::uword>& cols,
                               const arma::Col<arma::uword>& observed) {
  const arma::Mat<double>& M = engine.dataStore.refConst(level.level - 1);
  if (engine.mice) return M.submat(observed, cols);
  return M.cols(cols);
}

}  // namespace

NomVar::NomVar(const Level& level, const MI& engine, Random* generator, arma::Col<uword> missing,
               arma::Col<uword> observed, arma::Col<int> columns,
               std::vector<arma::Col<uword>> randomCols, bool hev)
    : Var(level, engine, generator, missing, observed, columns, std::move(randomCols), hev),
      nomLatent(dummyColumns(engine, level, yCols, obsRows), missRows, generator) {
  const arma::Mat<double> Y = dummyColumns(engine, level, yCols, obsRows);
  const uword D = Y.n_cols;
  dimBeta.zeros(beta.n_elem, D);
  for (uword j = 0; j < D; ++j) {
    const double p0 = static_cast<double>(arma::accu(Y.col(j) == 0.0)) / static_cast<double>(Y.n_rows);
    dimBeta(interceptPos, j) = iPhi(p0);
  }
  // The start variances are the Var part's: the first dummy column's components, scaled.
  const int rows = engine.dataStore.n_rows(level.level - 1);
  for (uword j = 0; j < D; ++j) {
    std::vector<DataU> effects;
    for (std::size_t l = 0; l < ranPrec.size(); ++l) {
      const double sd = std::sqrt(1.0 / ranPrec[l](0, 0));
      arma::Mat<double> u(static_cast<uword>(level.clusterCounts[l]), 1);
      for (uword c = 0; c < u.n_rows; ++c) u(c, 0) = rng->rnorm() * sd;
      effects.emplace_back(std::move(u), level.clusters[l], rows);
    }
    dimRanEffects.push_back(std::move(effects));
    dimRanPrec.push_back(ranPrec);
  }
  const arma::Row<double> start = dimBeta.row(interceptPos);
  nomLatent.draw(arma::repmat(start, Y.n_rows, 1));
  // `draw` reaches only rows with an observed code, so the missing ones get their start here;
  // under MICE `diffs` has no rows for them.
  if (!engine.mice) nomLatent.impute(arma::repmat(start, missRows.n_elem, 1));
  resVar.setOrd();
  reg.size(*this, static_cast<uword>(rows));
  sizeBuffers();
}

// No shape here depends on the number of coefficients, so `updateBs` can add some without sizing
// these again.
void NomVar::sizeBuffers() {
  const uword D = dimBeta.n_cols;
  e.set_size(nomLatent.diffs.n_rows);
  means.set_size(nomLatent.diffs.n_rows, D);
  misMeans.set_size(missRows.n_elem, D);
  misLatent.set_size(missRows.n_elem, D);
  misCodes.set_size(missRows.n_elem, D);
  misColumn.set_size(missRows.n_elem);
}

int NomVar::getParamCount() const { return static_cast<int>(dimBeta.n_cols) * nParams; }

// Stacks one block per dimension: the variances of the levels above, a residual variance fixed at
// 1, then the coefficients. Two dimensions with two levels above and three coefficients give 2 *
// (2 + 1 + 3) = 12 values.
arma::Mat<double> NomVar::getParam() const {
  arma::Mat<double> out(static_cast<uword>(getParamCount()), 1);
  uword k = 0;
  for (uword j = 0; j < dimBeta.n_cols; ++j) {
    for (const arma::Mat<double>& prec : dimRanPrec[j]) out(k++, 0) = arma::Mat<double>(arma::inv(prec))(0, 0);
    out(k++, 0) = 1.0;
    for (uword i = 0; i < dimBeta.n_rows; ++i) out(k++, 0) = dimBeta(i, j);
  }
  return out;
}

void NomVar::updateBs(arma::Col<uword> columns) {
  // Read before the move below, which may empty `columns`.
  const uword added = columns.n_elem;
  Var::updateBs(std::move(columns));
  // The new rows go at the end and start at 0, so existing coefficients keep their places.
  dimBeta.insert_rows(dimBeta.n_rows, added);
  reg.resize(*this);
}

arma::Col<arma::uword> NomVar::nomMax(arma::Mat<double> latent) { return sem::nomMax(latent); }

// Expects `misLatent` to be filled for this pass; observed cells of D are not touched.
void NomVar::writeCodes(arma::Mat<double>& D) {
  sem::nomDummies(misLatent, misCodes);
  for (uword j = 0; j < yCols.n_elem; ++j)
    for (uword i = 0; i < missRows.n_elem; ++i) D(missRows[i], yCols[j]) = misCodes(i, j);
}

void NomVar::oneRep(arma::Mat<double>& D, Level& level) {
  const arma::Mat<double>* M = LatentRegression::meansMatrix(*this, level);
  const uword nD = dimBeta.n_cols;
  const uword p = dimBeta.n_rows;
  const uword nMis = missRows.n_elem;
  reg.design(*this, D, M);
  for (uword j = 0; j < nD; ++j) {
    const arma::Col<double> b(dimBeta.colptr(j), p, false, true);
    e = reg.X * b;
    reg.addRandomPart(dimRanEffects[j], 1.0, e);
    means.col(j) = e;
  }
  // Waits until the means of all dimensions are ready, because each row is swept across all of
  // them.
  nomLatent.draw(means);

  if (!mi->mice) {
    for (uword j = 0; j < nD; ++j)
      for (uword i = 0; i < nMis; ++i) misMeans(i, j) = means(missRows[i], j);
    // These draws stay in `diffs`, so under Gibbs the imputed rows also take part in the
    // coefficient draws below.
    nomLatent.impute(misMeans);
    for (uword j = 0; j < nD; ++j)
      for (uword i = 0; i < nMis; ++i) misLatent(i, j) = nomLatent.diffs(missRows[i], j);
  } else if (nMis > 0) {
    // Fresh latent rows, not kept.
    for (uword j = 0; j < nD; ++j) {
      const arma::Col<double> b(dimBeta.colptr(j), p, false, true);
      reg.missingMeans(*this, D, M, b, dimRanEffects[j], misColumn);
      misLatent.col(j) = misColumn;
    }
    for (uword j = 0; j < nD; ++j)
      for (uword i = 0; i < nMis; ++i) misLatent(i, j) += rng->rnorm();
  }
  writeCodes(D);

  // The design and the unit residual variance are the same for every dimension, so the inverse and
  // its Cholesky factor are computed once. Linearly dependent columns in X would make `inv` or
  // `chol` throw.
  const arma::Mat<double> P = arma::inv(arma::Mat<double>(reg.X.t() * reg.X));
  const arma::Mat<double> U = arma::chol(P);
  for (uword j = 0; j < nD; ++j) {
    // The latent values less this dimension's random part.
    e = nomLatent.diffs.col(j);
    reg.addRandomPart(dimRanEffects[j], -1.0, e);
    // A view of column j, not a copy: what is drawn into b lands directly in `dimBeta`.
    arma::Col<double> b(dimBeta.colptr(j), p, false, true);
    reg.drawCoefficients(*rng, P, U, b, e);
    reg.drawIntercepts(*this, *rng, dimRanEffects[j], dimRanPrec[j], e);
    drawInterceptPrecisions(dimRanEffects[j], nClusters, mi->ranEffPrior, *rng, dimRanPrec[j]);
  }
}

// Takes one row of means per missing row and returns the dummies in that same order, leaving the
// level's matrix to the caller.
arma::Mat<double> NomVar::impute(const arma::Mat<double>& m) {
  nomLatent.impute(m);
  return sem::nomDummies(nomLatent.diffs.rows(missRows));
}

}  // namespace manifest
}  // namespace velto
