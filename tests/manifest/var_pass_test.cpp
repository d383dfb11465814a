// One pass of the continuous sampler from a fixed state, repeated on copies:
// the coefficient and random-intercept draws against their full conditionals.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "manifest/level.hpp"
#include "manifest/mi.hpp"
#include "manifest/var.hpp"
#include "manifest_fixtures.hpp"

namespace velto {
namespace {

using manifest::Level;
using manifest::Var;
using manifest_test::engine;
using manifest_test::EngineSettings;

constexpr int kDraws = 20000;

// Six clusters of 3 to 8 records; y with two missing cells, x complete.
arma::mat six_clusters() {
  std::vector<int> sizes = {3, 5, 8, 4, 6, 7};
  arma::mat d(33, 3);
  arma::uword r = 0;
  for (std::size_t c = 0; c < sizes.size(); ++c)
    for (int i = 0; i < sizes[c]; ++i, ++r) {
      d(r, 0) = static_cast<double>(c);
      d(r, 2) = std::sin(1.3 * static_cast<double>(r)) * (1.0 + static_cast<double>(c));
      d(r, 1) = 0.8 * d(r, 2) + 0.4 * static_cast<double>(c) + std::cos(3.1 * static_cast<double>(r));
    }
  d(4, 1) = arma::datum::nan;
  d(20, 1) = arma::datum::nan;
  return d;
}

// Moments of repeated draws against a normal distribution's mean and
// covariance, each within 4 Monte Carlo errors of independent draws.
void expect_normal(const arma::mat& draws, const arma::vec& mean, const arma::mat& cov) {
  const double n = static_cast<double>(draws.n_rows);
  const arma::rowvec m = arma::mean(draws, 0);
  const arma::mat s = arma::cov(draws);
  for (arma::uword j = 0; j < mean.n_elem; ++j) {
    EXPECT_NEAR(m[j], mean[j], 4.0 * std::sqrt(cov(j, j) / n)) << "mean " << j;
    EXPECT_NEAR(s(j, j), cov(j, j), 4.0 * cov(j, j) * std::sqrt(2.0 / n)) << "variance " << j;
  }
}

struct Pass {
  arma::mat beta, standardised;
};

// Runs `kDraws` passes of copies of `base` on copies of `D`; for cluster 0
// also returns its new intercept standardised by the full conditional
// recomputed from each pass's coefficients.
Pass repeat(const Var& base, const arma::mat& D, Level& level) {
  Pass out{arma::mat(kDraws, base.beta.n_elem), arma::mat(kDraws, 1)};
  const arma::mat X = D.cols(base.predCols);
  const arma::vec y = D.col(base.yCols[0]);
  const arma::uvec rows = base.clusterRows[0][0];
  for (int k = 0; k < kDraws; ++k) {
    Var v = base;
    arma::mat work = D;
    v.oneRep(work, level);
    out.beta.row(static_cast<arma::uword>(k)) = v.beta.t();
    const double w = base.resVar.precisions[0];  // cluster 0 in both stores
    const arma::vec e = y.elem(rows) - X.rows(rows) * v.beta;
    const double P = 1.0 / (w * static_cast<double>(rows.n_elem) + base.ranPrec[0](0, 0));
    out.standardised(static_cast<arma::uword>(k), 0) =
        (v.ranEffects[0].clusterMat(0, 0) - P * w * arma::accu(e)) / std::sqrt(P);
  }
  return out;
}

TEST(ManifestVarPassTest, OneVarianceDrawsTheConjugateConditionals) {
  const auto mi = engine(six_clusters(), {0}, {1, 2});
  Level& level = mi->levels[0];
  Var base = level.vars[0];
  // Fixed state: sigma2 = 0.5 (w = 2), tau = 1, known intercepts.
  base.resVar.variances[0] = 0.5;
  base.resVar.precisions[0] = 2.0;
  base.ranPrec[0](0, 0) = 1.0;
  for (arma::uword j = 0; j < 6; ++j) base.ranEffects[0].clusterMat(j, 0) = 0.1 * j - 0.2;
  base.ranEffects[0].update();
  const arma::mat D = mi->dataStore.level1;
  const Pass p = repeat(base, D, level);

  const arma::mat X = D.cols(base.predCols);
  const arma::vec e = D.col(1) - base.ranEffects[0].expanded.col(0);
  const arma::mat XtX = X.t() * X;
  expect_normal(p.beta, arma::solve(XtX, X.t() * e), 0.5 * arma::inv(XtX));
  // Cluster 0 has 3 rows: P = 1 / (2 * 3 + 1) = 1/7.
  expect_normal(p.standardised, arma::vec{0.0}, arma::mat{1.0});
}

TEST(ManifestVarPassTest, ClusterPrecisionsGiveTheWeightedFit) {
  EngineSettings s;
  s.hev = true;
  const auto mi = engine(six_clusters(), {0}, {1, 2}, s);
  Level& level = mi->levels[0];
  Var base = level.vars[0];
  const arma::vec tau = {2.0, 0.2, 5.0, 1.0, 0.1, 3.0};
  for (arma::uword c = 0; c < 6; ++c) {
    base.resVar.precisions[c] = tau[c];
    base.resVar.variances[c] = 1.0 / tau[c];
  }
  base.ranPrec[0](0, 0) = 1.0;
  const arma::mat D = mi->dataStore.level1;
  const Pass p = repeat(base, D, level);

  const arma::mat X = D.cols(base.predCols);
  const arma::vec e = D.col(1) - base.ranEffects[0].expanded.col(0);
  arma::vec w(D.n_rows);
  for (arma::uword c = 0; c < 6; ++c) w.elem(base.clusterRows[0][c]).fill(tau[c]);
  const arma::mat V = arma::inv(X.t() * arma::diagmat(w) * X);
  const arma::vec weighted = V * X.t() * (w % e);
  const arma::vec unweighted = arma::solve(X.t() * X, X.t() * e);
  // The fixture tells the two fits apart.
  ASSERT_GT(std::abs(weighted[1] - unweighted[1]), 10.0 * std::sqrt(V(1, 1) / kDraws));
  expect_normal(p.beta, weighted, V);
  // Cluster 0's intercept: w = tau_0 = 2, 3 rows, tau = 1.
  expect_normal(p.standardised, arma::vec{0.0}, arma::mat{1.0});
}

}  // namespace
}  // namespace velto
