/*
 * Samples an ordinal variable through a latent normal regression cut by thresholds. The
 * constructor takes starting thresholds from the category shares, and `oneRep` then runs one pass:
 * linear predictor, threshold move, latent values, imputations, rescaling, regression draws. The
 * passes share `beta`, `thresholds`, `mu`, `reg.xb` and the latent values, so a step that changes
 * one of them adjusts those that later steps of the pass read. Under Gibbs the latent values cover
 * every row of the level, under MICE only the observed ones, which is why the two modes impute
 * differently.
 */
#include "manifest/ord_var.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "core/densities.hpp"
#include "core/error.hpp"
#include "manifest/intercept_precisions.hpp"
#include "manifest/level.hpp"
#include "manifest/mi.hpp"
#include "sem/framework/codes.hpp"

namespace velto {
namespace manifest {

namespace {

/// The variable's column of the level's matrix: every row (Gibbs) or the
/// observed rows (MICE).
arma::Col<double> valueColumn(const MI& engine, const Level& level, const arma::uword& column,
                              const arma::Col<arma::uword>& observed) {
  const arma::Mat<double>& M = engine.dataStore.refConst(level.level - 1);
  if (engine.mice) return M.col(column).eval().elem(observed);
  return M.col(column);
}

arma::Col<double> distinctValues(const arma::Col<double>& y) {
  return arma::unique(y.elem(arma::find_finite(y)));
}

}  // namespace

OrdVar::Latent::Latent(arma::Col<double> y, arma::Col<uword> missing, Random* rng,
                       arma::Col<double> categories)
    : missRows(std::move(missing)), generator(rng), values(y.n_elem, arma::fill::zeros) {
  // NaN equals nothing, so missing rows land in no category list and `draw` leaves them to
  // `impute`.
  for (const double c : categories) catRows.emplace_back(arma::find(y == c));
}

void OrdVar::Latent::draw(const arma::Col<double>& means, const arma::Col<double>& t) {
  const std::size_t K = catRows.size();
  // The check comes first because `t[0]` and `t[K - 2]` are read unconditionally below. With K = 2
  // both are the same threshold and the loop over middle categories does not run.
  if (K < 2 || t.n_elem + 1 != K)
    throw error_debug("Latent ordinal values of " + std::to_string(K) + " categories were given " +
                      std::to_string(t.n_elem) + " thresholds.");
  const auto tail = [&](const arma::Col<uword>& rows, const double& bound, const bool& below) {
    for (const uword r : rows) {
      // The element carries the mean into the generator call and holds the truncated draw
      // afterwards.
      values[r] = means[r];
      generator->trNormT(values[r], bound, 1.0, below);
    }
  };
  tail(catRows[0], t[0], true);
  tail(catRows[K - 1], t[K - 2], false);
  for (std::size_t k = 1; k + 1 < K; ++k) {
    for (const uword r : catRows[k]) {
      values[r] = means[r];
      generator->trNormM(values[r], t[k - 1], t[k], 1.0);
    }
  }
}

arma::Mat<double> OrdVar::Latent::drawTail(arma::Mat<double> means, double bound, bool below) {
  for (double& x : means) generator->trNormT(x, bound, 1.0, below);
  return means;
}

arma::Mat<double> OrdVar::Latent::drawMid(arma::Mat<double> means, double lower, double upper) {
  for (double& x : means) generator->trNormM(x, lower, upper, 1.0);
  return means;
}

void OrdVar::Latent::impute(const arma::Col<double>& means) {
  // `means` is indexed by position in `missRows`, not by row: with missing rows 3 and 7,
  // `means[1]` belongs to row 7.
  for (uword i = 0; i < missRows.n_elem; ++i) values[missRows[i]] = means[i] + generator->rnorm();
}

// `categories` is declared before `latentData` in the class, so it is already filled when the
// latent values are built from it.
OrdVar::OrdVar(const Level& level, const MI& engine, Random* generator, arma::Col<uword> missing,
               arma::Col<uword> observed, arma::Col<int> columns,
               std::vector<arma::Col<uword>> randomCols, bool hev)
    : Var(level, engine, generator, missing, observed, columns, std::move(randomCols), hev),
      categories(distinctValues(valueColumn(engine, level, yCols[0], obsRows))),
      latentData(valueColumn(engine, level, yCols[0], obsRows), missRows, generator, categories) {
  const arma::uword K = categories.n_elem;
  if (K < 2)
    throw error_debug("An ordinal sampler needs two or more observed categories, not " +
                      std::to_string(K) + ".");
  const arma::uword rows = latentData.values.n_elem;
  // Shares are taken over observed rows only. Under MICE the value column holds just those; under
  // Gibbs the missing rows are subtracted.
  const double N = static_cast<double>(engine.mice ? rows : rows - missRows.n_elem);
  thresholds.set_size(K - 1);
  double cumulative = 0.0;
  for (arma::uword j = 0; j + 1 < K; ++j) {
    cumulative += static_cast<double>(latentData.catRows[j].n_elem) / N;
    thresholds[j] = iPhi(cumulative);
  }
  // Moves the location from threshold 0 into the intercept, which must be read before the
  // subtraction zeroes it. Counts of 20, 50 and 30 give cumulative shares 0.2 and 0.7, cut points
  // of about -0.84 and 0.52, hence an intercept of 0.84 and thresholds 0 and 1.37.
  beta[interceptPos] = -thresholds[0];
  thresholds -= thresholds[0];
  latentData.draw(arma::Col<double>(rows, arma::fill::value(beta[interceptPos])), thresholds);

  tuning.kind = sem::tune_threshold;
  resVar.setOrd();
  nParams += static_cast<int>(K - 1);
  reg.size(*this, static_cast<uword>(engine.dataStore.n_rows(level.level - 1)));
  e.set_size(rows);
  mu.set_size(rows);
  codes.set_size(rows);
  codes.fill(none);
  unitCodes.set_size(rows);
  unitMeans.set_size(rows);
  unitColumn.set_size(rows);
  misMeans.set_size(missRows.n_elem);
  if (engine.mice) {
    miceCatRows = latentData.catRows;
    for (arma::uword k = 0; k < K; ++k) codes.elem(miceCatRows[k]).fill(k);
  }
}

arma::Mat<double> OrdVar::getParam() const {
  // The Var part fills all but the last K - 1 places.
  arma::Mat<double> out = Var::getParam();
  out.tail_rows(thresholds.n_elem) = thresholds;
  return out;
}

double OrdVar::categoryOf(const double& z) const {
  const arma::uword T = thresholds.n_elem;
  if (z < thresholds[0]) return categories[0];
  // There is one category more than there are thresholds, so `categories[T]` is the last. With
  // thresholds 0 and 1.37, z = 0.5 reaches the loop and gives `categories[1]`.
  if (z > thresholds[T - 1]) return categories[T];
  for (arma::uword k = 1; k < T; ++k)
    if (z > thresholds[k - 1] && z < thresholds[k]) return categories[k];
  return 0.0;
}

void OrdVar::findCategories(const arma::Mat<double>& D) {
  if (mi->mice) return;  // fixed at construction
  const double* y = D.colptr(yCols[0]);
  const arma::uword K = categories.n_elem;
  const double* c = categories.memptr();
  for (arma::uword r = 0; r < codes.n_elem; ++r) {
    // The binary search relies on `categories` being ascending. For NaN each comparison is false,
    // so the search ends at the first category and the equality test then yields `none`.
    const double* at = std::lower_bound(c, c + K, y[r]);
    codes[r] = at != c + K && *at == y[r] ? static_cast<uword>(at - c) : none;
  }
}

void OrdVar::moveThresholds(const arma::Mat<double>& D) {
  findCategories(D);
  const double* x = reg.X.colptr(interceptPos);
  uword m = 0;
  for (uword r = 0; r < codes.n_elem; ++r) {
    if (codes[r] == none) continue;
    unitCodes[m] = codes[r];
    unitMeans[m] = mu[r];
    unitColumn[m] = x[r];
    ++m;
  }
  if (m == 0) return;
  // Views on the packed rows: the move allocates nothing.
  const arma::Col<uword> category(unitCodes.memptr(), m, false, true);
  // These views borrow the buffers at a fixed size, so the buffers must not be resized while
  // `units` points at the views.
  const arma::Col<double> eta(unitMeans.memptr(), m, false, true);
  const arma::Col<double> column(unitColumn.memptr(), m, false, true);
  sem::threshold_move::Units units;
  units.category = &category;
  units.eta = &eta;
  units.column = &column;
  units.coefficient = beta[interceptPos];
  units.precision = 0.0;  // flat prior on the coefficients
  if (!langevin.started(thresholds.n_elem, true)) langevin.start(thresholds, true, &tuning);
  double shift = 0.0;
  const int taken =
      langevin.move(*rng, tuning.multiplier, thresholds, units, shift, stepsPerPass);
  // Both counters advance by steps, not passes, so the acceptance rate is per step.
  tuning.total += static_cast<std::uint64_t>(stepsPerPass);
  tuning.accepted += static_cast<std::uint64_t>(taken);
  // `mu` and `reg.xb` depend on the intercept but not on the thresholds, so without a shift they
  // still match.
  if (shift == 0.0) return;
  beta[interceptPos] += shift;
  // Adding the same amount to both keeps their difference, the random part, unchanged; `oneRep`
  // relies on that when it forms the regression's outcome.
  for (uword i = 0; i < mu.n_elem; ++i) {
    mu[i] += shift * x[i];
    reg.xb[i] += shift * x[i];
  }
}

void OrdVar::adaptThresholds() {
  // A single threshold is the one fixed at 0, so there is no move to tune.
  if (thresholds.n_elem < 2 || !langevin.started(thresholds.n_elem, true)) return;
  tuning.tune();
  langevin.retake_curvature();
}

void OrdVar::oneRep(arma::Mat<double>& D, Level& level) {
  const arma::Mat<double>* M = LatentRegression::meansMatrix(*this, level);
  reg.design(*this, D, M);
  reg.xb = reg.X * beta;
  mu = reg.xb;
  reg.addRandomPart(ranEffects, 1.0, mu);

  // The latent values are redrawn every pass, whether the thresholds moved
  // or not, so that the coefficients never see the same values twice.
  if (thresholds.n_elem >= 2) moveThresholds(D);
  // This has to follow the threshold move: the old latent values may lie outside the new
  // intervals.
  latentData.draw(mu, thresholds);

  // Imputations from the previous pass's slopes and this pass's intercept and thresholds.
  const uword own = yCols[0];
  const uword nMis = missRows.n_elem;
  // Under Gibbs the missing rows take part in the regression below, so their latent values are
  // stored as well as their categories. Under MICE those rows have no latent value; their means
  // are computed separately and the noisy draw is used only to pick a category.
  if (!mi->mice) {
    for (uword i = 0; i < nMis; ++i) misMeans[i] = mu[missRows[i]];
    latentData.impute(misMeans);
    for (uword i = 0; i < nMis; ++i)
      D(missRows[i], own) = categoryOf(latentData.values[missRows[i]]);
  } else if (nMis > 0) {
    reg.missingMeans(*this, D, M, beta, ranEffects, misMeans);
    for (uword i = 0; i < nMis; ++i) D(missRows[i], own) = categoryOf(misMeans[i] + rng->rnorm());
  }

  rescale();

  // The latent values less their random part are the regression's outcome.
  e = latentData.values - mu + reg.xb;
  // The residual variance is 1, so the inverse of X'X is the coefficients' covariance without a
  // scale factor. This form of `arma::inv` throws when X'X is singular.
  const arma::Mat<double> P = arma::inv(arma::Mat<double>(reg.X.t() * reg.X));
  reg.drawCoefficients(*rng, P, arma::chol(P), beta, e);
  reg.drawIntercepts(*this, *rng, ranEffects, ranPrec, e);
  // The check reads `reg.X`, so it waits until the design has been requested; its answer is kept
  // for later passes.
  if (translation < 0) translation = translatable() ? 1 : 0;
  if (translation == 1) translateIntercepts();
  drawInterceptPrecisions(ranEffects, nClusters, mi->ranEffPrior, *rng, ranPrec);
}

void OrdVar::rescale() {
  const double* z = latentData.values.memptr();
  const double* m = mu.memptr();
  const uword n = latentData.values.n_elem;
  double S = 0.0;
  for (uword i = 0; i < n; ++i) S += (z[i] - m[i]) * (z[i] - m[i]);
  // The last term drops threshold 0, which is fixed and not free. With 100 rows, 3 coefficients, 2
  // thresholds and 10 clusters at one level, D = 100 + 3 + 2 - 1 + 10 = 114.
  double D = static_cast<double>(n + beta.n_elem + thresholds.n_elem - 1);
  for (std::size_t l = 0; l < ranEffects.size(); ++l) {
    const arma::Mat<double>& u = ranEffects[l].clusterMat;
    S += ranPrec[l](0, 0) * arma::dot(u.col(0), u.col(0));
    D += static_cast<double>(u.n_rows);
  }
  // Written as a negation so that NaN also leaves the state as it was; zero would break the
  // division by S.
  if (!(S > 0.0) || !std::isfinite(S)) return;
  // The second argument is a scale, the inverse of the rate S / 2, so g squared has mean D / S.
  const double g = std::sqrt(rng->rgamma(0.5 * D, 2.0 / S));
  latentData.values *= g;
  beta *= g;
  thresholds *= g;
  mu *= g;
  reg.xb *= g;
  // Both forms of the intercepts are scaled, which keeps them in agreement with each other and
  // with the scaled `mu`.
  for (DataU& u : ranEffects) {
    u.clusterMat *= g;
    u.expanded *= g;
  }
}

bool OrdVar::translatable() const {
  if (ranEffects.empty()) return false;
  const double* x = reg.X.colptr(interceptPos);
  for (uword i = 0; i < reg.X.n_rows; ++i)
    if (x[i] != 1.0) return false;
  for (std::size_t l = 0; l < ranEffects.size(); ++l) {
    if (ranEffects[l].clusterMat.n_rows != static_cast<uword>(nClusters[l]) ||
        clusterRows[l].size() != static_cast<std::size_t>(nClusters[l]))
      return false;
    uword covered = 0;
    // A row outside every cluster would feel the intercept's change with no random intercept to
    // offset it.
    for (const arma::Col<uword>& rows : clusterRows[l]) covered += rows.n_elem;
    if (covered != reg.X.n_rows) return false;
  }
  return true;
}

void OrdVar::translateIntercepts() {
  const uword P = reg.X.n_cols;
  if (shiftCols.n_elem != P) {  // sized once
    // Each column enters the directions at most once, so q stays within P and the P x P scratch is
    // large enough at every level.
    shiftCols.set_size(P);
    shiftA.set_size(P * P);
    shiftB.set_size(P);
    shiftD.set_size(P);
  }
  for (std::size_t l = 0; l < ranEffects.size(); ++l) {
    DataU& u = ranEffects[l];
    double* values = u.clusterMat.colptr(0);
    const ClusterSets& sets = clusterRows[l];
    const uword J = u.clusterMat.n_rows;
    // The directions: the intercept, then every column constant within each
    // cluster of this level (a predictor of the level or above, such as a
    // cluster mean), whose coefficient the intercepts can take over.
    uword q = 0;
    shiftCols[q++] = interceptPos;
    for (uword k = 0; k < P; ++k) {
      if (k == interceptPos) continue;
      const double* x = reg.X.colptr(k);
      bool constant = true;
      for (uword j = 0; j < J && constant; ++j) {
        const arma::Col<uword>& rows = sets[j];
        // An empty cluster rules out all columns but the intercept, because `w` reads a column's
        // value from the cluster's first row.
        constant = rows.n_elem > 0;
        for (uword r = 1; r < rows.n_elem && constant; ++r) constant = x[rows[r]] == x[rows[0]];
      }
      if (constant) shiftCols[q++] = k;
    }
    // Cluster j's value of direction a (the intercept's is 1).
    const auto w = [&](const uword& j, const uword& a) {
      return a == 0 ? 1.0 : reg.X(sets[j][0], shiftCols[a]);
    };
    // A = W'W, lower triangle, and W'u; then A = L L' in place. Directions
    // that the others span are dropped from the end until it holds.
    double* A = shiftA.memptr();
    double* b = shiftB.memptr();
    const auto gram = [&]() {
      for (uword a = 0; a < q * q; ++a) A[a] = 0.0;
      for (uword a = 0; a < q; ++a) b[a] = 0.0;
      for (uword j = 0; j < J; ++j) {
        for (uword a = 0; a < q; ++a) {
          const double wa = w(j, a);
          b[a] += wa * values[j];
          for (uword c = 0; c <= a; ++c) A[a + c * q] += wa * w(j, c);
        }
      }
    };
    gram();
    // A failed factorisation has partly overwritten A, and the storage stride is q itself, so the
    // sums are rebuilt for each smaller q.
    while (q > 1 && !choleskyInPlace(A, q)) {
      --q;
      gram();
    }
    if (q == 1) {
      // The intercept alone: A = J.
      A[0] = std::sqrt(static_cast<double>(J));
    }
    // d ~ N(A^-1 W'u, A^-1 / precision): L y = W'u, then
    // L' d = y + z / sqrt(precision).
    double* d = shiftD.memptr();
    // Forward substitution, noise, then back substitution. With the intercept alone and cluster
    // values 1, 2, 3, 2, b = 8 and L = 2, so d is 4 here and, without the noise, ends at 2, the
    // mean of the values.
    for (uword a = 0; a < q; ++a) {
      double sum = b[a];
      for (uword c = 0; c < a; ++c) sum -= A[a + c * q] * d[c];
      d[a] = sum / A[a + a * q];
    }
    const double sd = 1.0 / std::sqrt(ranPrec[l](0, 0));
    for (uword a = 0; a < q; ++a) d[a] += sd * rng->rnorm();
    for (uword a = q; a-- > 0;) {
      double sum = d[a];
      for (uword c = a + 1; c < q; ++c) sum -= A[c + a * q] * d[c];
      d[a] = sum / A[a + a * q];
    }
    // Coefficients gain d and each cluster's intercept loses w'd, so a row's mean stays put. `mu`
    // is not adjusted, since the next pass rebuilds it.
    for (uword a = 0; a < q; ++a) beta[shiftCols[a]] += d[a];
    for (uword j = 0; j < J; ++j) {
      double step = 0.0;
      for (uword a = 0; a < q; ++a) step += w(j, a) * d[a];
      values[j] -= step;
    }
    u.update();
  }
}

bool OrdVar::choleskyInPlace(double* A, const uword& q) {
  for (uword c = 0; c < q; ++c) {
    double diag = A[c + c * q];
    for (uword k = 0; k < c; ++k) diag -= A[c + k * q] * A[c + k * q];
    // The pivot is compared with its original diagonal, and NaN fails too. Two identical columns
    // of ones over 4 clusters give a second pivot of 4 - 2 * 2 = 0, which reports the dependence.
    if (!(diag > 1e-10 * std::max(1.0, A[c + c * q]))) return false;
    const double root = std::sqrt(diag);
    A[c + c * q] = root;
    for (uword a = c + 1; a < q; ++a) {
      double sum = A[a + c * q];
      for (uword k = 0; k < c; ++k) sum -= A[a + k * q] * A[c + k * q];
      A[a + c * q] = sum / root;
    }
  }
  return true;
}

void OrdVar::updateBs(arma::Col<uword> columns) {
  Var::updateBs(std::move(columns));
  // The regression's buffers are resized from this object, so the base part must have taken in the
  // new columns first.
  reg.resize(*this);
}

arma::Mat<double> OrdVar::impute(const arma::Col<double>& means) {
  // Overwrites the stored latent values of the missing rows; the categories are only returned, and
  // nothing is written to the data here.
  latentData.impute(means);
  arma::Mat<double> out(missRows.n_elem, 1);
  for (uword i = 0; i < missRows.n_elem; ++i) out(i, 0) = categoryOf(latentData.values[missRows[i]]);
  return out;
}

arma::Col<arma::uword> OrdVar::between(const arma::Mat<double>& x, double a, double b) {
  return arma::find(x > a && x < b);
}

// The qualifier is needed: the member name hides the namespace function, and an unqualified call
// would recurse.
double OrdVar::phi(const double& x) { return velto::phi(x); }

arma::Mat<double> OrdVar::phi(const arma::Mat<double>& x) {
  arma::Mat<double> out(arma::size(x));
  for (arma::uword i = 0; i < x.n_elem; ++i) out[i] = velto::phi(x[i]);
  return out;
}

}  // namespace manifest
}  // namespace velto
