// The centred coefficient step of the regression core: which coefficients
// move with which random effect, the coefficients' posterior against its
// closed form with the variances held (a random-slope and a three-level
// model), how well the coefficients that share a random effect's predictor
// mix, the step's own conditional from one state with a correlated random
// intercept and slope, and the working residual and allocations of whole
// draws.
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "allocation_count.hpp"
#include "core/batch_means.hpp"
#include "core/random.hpp"
#include "sem/framework/codes.hpp"
#include "sem/models/normal/normal_fixtures.hpp"
#include "sem/models/normal/normal_sweep_probe.hpp"

namespace velto {
namespace {

using sem_test::index_column;
using sem_test::normal_setup;
using sem_test::normal_world;
using sem_test::sweep_probe;
using test::batch_se;

using moves = std::vector<std::pair<arma::uword, arma::uword>>;  // (coefficient, random effect)

/// Cluster number (from 0) of every row at data level `level` (0 the lowest
/// cluster level) of a balanced world.
arma::Col<arma::uword> clusters_of(const normal_world& w, const unsigned& level) {
  const arma::Col<double> ids = w.data.col(normal_world::id_column + level);
  return arma::conv_to<arma::Col<arma::uword>>::from(ids - 1.0);
}

/// Column `column` of `w` set to one standard normal draw per cluster of `level`.
void cluster_constant(normal_world& w, const unsigned& column, const unsigned& level, int seed) {
  const arma::Col<arma::uword> c = clusters_of(w, level);
  Random g(seed, 1);
  const arma::Col<double> values = g.randn(static_cast<int>(c.max() + 1), 1);
  for (arma::uword i = 0; i < c.n_elem; ++i) w.data(i, column) = values[c[i]];
}

moves moved(const sweep_probe& m, const std::size_t& l) {
  moves out;
  const auto& level = m.centring.levels[l];
  for (std::size_t t = 0; t < level.coefficient.size(); ++t)
    out.emplace_back(level.coefficient[t], level.column[t]);
  return out;
}

// Only coefficients whose predictor is, row for row, the random effect's
// predictor times a cluster constant move; held coefficients and the levels
// other models read stay out.
TEST(NormalCentredStep, MovesExactlyTheCoefficientsThatShareARandomEffectsPredictor) {
  struct row {
    const char* what;
    std::vector<unsigned> per_cluster;
    normal_setup setup;
    index_column drawn;  ///< empty: every coefficient drawn
    bool name_top = false;
    std::vector<moves> expected;  ///< per random-effect level
  };
  // Data columns: 0 ones, 2 x1 (varies by row), 3 x2 constant within the
  // lowest clusters, 4 x3 constant within the highest clusters.
  normal_setup intercept;
  intercept.predictors = {0, 2, 4};
  intercept.levels = {{0}};
  normal_setup slope = intercept;
  slope.levels = {{0, 2}};
  normal_setup no_random_intercept = intercept;
  no_random_intercept.levels = {{2}};
  normal_setup three = intercept;
  three.predictors = {0, 2, 3, 4};
  three.levels = {{0}, {0}};
  const std::vector<row> rows = {
      {"random intercept", {5}, intercept, {}, false, {{{0, 0}, {2, 0}}}},
      {"random slope", {5}, slope, {}, false, {{{0, 0}, {2, 0}, {1, 1}}}},
      {"random slope alone", {5}, no_random_intercept, {}, false, {{{1, 0}}}},
      {"held intercept", {5}, intercept, {1, 2}, false, {{{2, 0}}}},
      {"three levels", {2, 3}, three, {}, false, {{{0, 0}, {2, 0}, {3, 0}}, {{0, 0}, {3, 0}}}},
      {"named top level", {2, 3}, three, {}, true, {{{0, 0}, {2, 0}, {3, 0}}, {}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    normal_world w(r.per_cluster, 6);
    const unsigned top = static_cast<unsigned>(r.per_cluster.size()) - 1;
    cluster_constant(w, 3, 0, 11);
    cluster_constant(w, 4, top, 12);
    auto m = sweep_probe::make(w, r.setup);
    if (!r.drawn.is_empty()) m->addIndicator(r.drawn, sem::estimator::indicator_coefficients);
    if (r.name_top) m->random_effect_columns = {{}, {w.data.n_cols - 1}};
    m->assemble_design(w.data);
    m->start_residual(w.data);
    m->recentre_coefficients();
    ASSERT_EQ(m->centring.levels.size(), r.expected.size());
    for (std::size_t l = 0; l < r.expected.size(); ++l) EXPECT_EQ(moved(*m, l), r.expected[l]) << l;
  }
}

/// Posterior of beta under a flat prior with the variances known:
/// N((X'V^-1 X)^-1 X'V^-1 y, (X'V^-1 X)^-1) with V = sigma^2 I + sum_l Z_l G_l Z_l',
/// block by block over the clusters of the highest level.
struct gls_posterior {
  arma::Col<double> mean;
  arma::Mat<double> cov;
};

gls_posterior gls(const arma::Mat<double>& X, const arma::Col<double>& y,
                  const std::vector<arma::Mat<double>>& Z,
                  const std::vector<arma::Col<arma::uword>>& cluster,
                  const std::vector<arma::Mat<double>>& G, const double& sigma2) {
  const arma::uword p = X.n_cols;
  arma::Mat<double> A(p, p, arma::fill::zeros);
  arma::Col<double> b(p, arma::fill::zeros);
  const arma::Col<arma::uword>& top = cluster.back();
  for (arma::uword t = 0; t <= top.max(); ++t) {
    const arma::uvec rows = arma::find(top == t);
    const arma::uword k = rows.n_elem;
    arma::Mat<double> V = sigma2 * arma::eye(k, k);
    for (std::size_t l = 0; l < Z.size(); ++l) {
      const arma::Mat<double> Zt = Z[l].rows(rows);
      const arma::Col<arma::uword> c = cluster[l].elem(rows);
      for (arma::uword a = 0; a < k; ++a)
        for (arma::uword e = 0; e < k; ++e)
          if (c[a] == c[e]) V(a, e) += arma::as_scalar(Zt.row(a) * G[l] * Zt.row(e).t());
    }
    const arma::Mat<double> Vi = arma::inv_sympd(V);
    const arma::Mat<double> Xt = X.rows(rows);
    A += Xt.t() * Vi * Xt;
    b += Xt.t() * Vi * y.elem(rows);
  }
  gls_posterior g;
  g.cov = arma::inv_sympd(A);
  g.mean = g.cov * b;
  return g;
}

/// A model with its data and the variances it is held at.
struct held_variances_case {
  const char* what;
  std::vector<unsigned> per_cluster;
  unsigned top;
  normal_setup setup;
  std::vector<arma::Mat<double>> G;  ///< per random-effect level
  /// Coefficients whose effective draws per draw are checked, with the least
  /// share each must keep.
  std::vector<std::pair<arma::uword, double>> mixing;
};

// With sigma^2 and every Sigma_l held, the coefficient, random-effect and
// centred steps sample the coefficients' exact Gaussian posterior; a slip in
// the centred step (a wrong precision, mean, offset or a random effect not
// moved back) shifts its mean or variance. The coefficients that share a
// random effect's predictor keep most of their draws as effective draws,
// where the plain two steps keep 9-25% of them on these data.
TEST(NormalCentredStep, CoefficientsFollowTheirClosedFormPosteriorAndMix) {
  normal_setup slope;
  slope.predictors = {0, 2, 4};
  slope.levels = {{0, 2}};
  slope.draw_resid = false;
  normal_setup three;
  three.predictors = {0, 2, 3, 4};
  three.levels = {{0}, {0}};
  three.draw_resid = false;
  const std::vector<held_variances_case> cases = {
      {"random slope, 120 clusters of 8", {8}, 120, slope,
       {arma::Mat<double>{{0.5, 0.1}, {0.1, 0.2}}}, {{0, 0.5}, {1, 0.3}, {2, 0.5}}},
      {"three levels, 120 x 3 x 4", {4, 3}, 120, three,
       {arma::Mat<double>(1, 1, arma::fill::value(0.3)),
        arma::Mat<double>(1, 1, arma::fill::value(0.5))},
       {{0, 0.3}, {2, 0.3}, {3, 0.3}}},
  };
  const double sigma2 = 1.0;
  for (const held_variances_case& c : cases) {
    SCOPED_TRACE(c.what);
    normal_world w(c.per_cluster, c.top, 31);
    const std::size_t L = c.per_cluster.size();
    cluster_constant(w, 3, 0, 13);
    cluster_constant(w, 4, static_cast<unsigned>(L) - 1, 14);
    const index_column& pred = c.setup.predictors;
    arma::Mat<double> X(w.data.n_rows, pred.n_elem);
    for (arma::uword k = 0; k < pred.n_elem; ++k) X.col(k) = w.data.col(pred[k]);
    std::vector<arma::Mat<double>> Z(L);
    std::vector<arma::Col<arma::uword>> cluster(L);
    for (std::size_t l = 0; l < L; ++l) {
      const index_column& cols = c.setup.levels[l];
      Z[l].set_size(w.data.n_rows, cols.n_elem);
      for (arma::uword a = 0; a < cols.n_elem; ++a) Z[l].col(a) = w.data.col(cols[a]);
      cluster[l] = clusters_of(w, static_cast<unsigned>(l));
    }
    // y from the model: beta = (1, 0.5, -0.3, ...), random effects from G.
    Random g(77, 1);
    arma::Col<double> beta_true(pred.n_elem);
    for (arma::uword k = 0; k < pred.n_elem; ++k) beta_true[k] = 1.0 - 0.4 * static_cast<double>(k);
    const int rows = static_cast<int>(X.n_rows);
    arma::Col<double> y = X * beta_true + std::sqrt(sigma2) * g.randn(rows, 1);
    for (std::size_t l = 0; l < L; ++l) {
      const arma::Mat<double> U =
          g.randn(static_cast<int>(cluster[l].max() + 1), static_cast<int>(Z[l].n_cols)) *
          arma::chol(c.G[l]);
      for (arma::uword i = 0; i < y.n_elem; ++i)
        y[i] += arma::dot(Z[l].row(i), U.row(cluster[l][i]));
    }
    w.data.col(c.setup.outcome) = y;
    const gls_posterior exact = gls(X, y, Z, cluster, c.G, sigma2);

    auto m = sweep_probe::make(w, c.setup);
    m->resid_var = sigma2;
    for (std::size_t l = 0; l < L; ++l) {
      m->level_covariances[l] = c.G[l];
      m->level_precisions[l] = arma::inv_sympd(c.G[l]);
    }
    const arma::uword burn = 200, n = 20000;
    arma::Mat<double> draws(n, pred.n_elem);
    for (arma::uword t = 0; t < burn + n; ++t) {
      m->assemble_design(w.data);
      m->start_residual(w.data);
      m->draw_coefficients();
      m->draw_random_effects(w.data);
      m->recentre_coefficients();
      if (t >= burn) draws.row(t - burn) = m->beta.t();
    }
    for (arma::uword k = 0; k < pred.n_elem; ++k) {
      SCOPED_TRACE("coefficient " + std::to_string(k));
      const arma::Col<double> chain = draws.col(k);
      const double sd = std::sqrt(exact.cov(k, k));
      EXPECT_NEAR(arma::mean(chain), exact.mean[k], 4.0 * batch_se(chain));
      const arma::Col<double> squares = arma::square(chain - exact.mean[k]);
      EXPECT_NEAR(std::sqrt(arma::mean(squares)), sd, 4.0 * batch_se(squares) / (2.0 * sd));
    }
    for (const auto& [k, share] : c.mixing) {
      const arma::Col<double> chain = draws.col(k);
      const double se = batch_se(chain);
      const double effective = arma::var(chain) / (se * se) / static_cast<double>(n);
      EXPECT_GE(effective, share) << "coefficient " << k;
    }
  }
}

// Whole draws, variances included: the working residual stays
// y - X beta - sum_l Z_l u_l after the centred step, and once the first draw
// has sized the step's memory no draw allocates.
TEST(NormalCentredStep, WholeDrawsKeepTheResidualAndAllocateNothing) {
  normal_world w({4, 3}, 10, 5);
  cluster_constant(w, 3, 0, 15);
  cluster_constant(w, 4, 1, 16);
  normal_setup s;
  s.predictors = {0, 2, 3, 4};
  s.levels = {{0, 2}, {0}};
  auto m = sweep_probe::make(w, s);
  for (int t = 0; t < 20; ++t) m->draw(w.data);
  const arma::Col<arma::uword> lower = clusters_of(w, 0), upper = clusters_of(w, 1);
  arma::Col<double> expected(w.data.n_rows);
  for (arma::uword i = 0; i < w.data.n_rows; ++i) {
    double e = w.data(i, 1);
    for (arma::uword k = 0; k < 4; ++k) e -= w.data(i, s.predictors[k]) * m->beta[k];
    e -= m->random_effects[0](lower[i], 0) + w.data(i, 2) * m->random_effects[0](lower[i], 1);
    e -= m->random_effects[1](upper[i], 0);
    expected[i] = e;
  }
  EXPECT_TRUE(arma::approx_equal(m->work.r, expected, "absdiff", 1e-10));
  EXPECT_FALSE(m->centring.levels[0].coefficient.empty());

  if (!VELTO_COUNTS_ALLOCATIONS) GTEST_SKIP() << "the sanitizer owns the allocation functions";
  EXPECT_EQ(counting::allocations_of([&] {
              for (int t = 0; t < 100; ++t) m->draw(w.data);
            }),
            0);
}

// From one state, the centred step's draw of the moved coefficients against
// their conditional given the centred effects eta_j = u_j + A_j beta_C, built
// here from the cluster constants: N(Q^-1 sum_j A_j' G^-1 eta_j, Q^-1) with
// Q = sum_j A_j' G^-1 A_j. A random intercept and slope with a strong
// correlation in G, so that a precision without its cross terms, or the
// residual variance in place of G, is far outside the tolerance.
TEST(NormalCentredStep, DrawsTheMovedCoefficientsFromTheirCentredConditional) {
  normal_world w({6}, 40, 41);
  cluster_constant(w, 4, 0, 17);
  normal_setup s;
  s.predictors = {0, 2, 4};  // intercept, x1 (the slope's predictor), a cluster constant
  s.levels = {{0, 2}};
  s.draw_resid = false;
  const arma::Mat<double> G = {{0.5, 0.4}, {0.4, 0.6}};
  const arma::Mat<double> P = arma::inv_sympd(G);
  auto m = sweep_probe::make(w, s);
  m->resid_var = 1.0;
  m->level_covariances[0] = G;
  m->level_precisions[0] = P;
  m->assemble_design(w.data);
  m->start_residual(w.data);
  m->draw_coefficients();
  m->draw_random_effects(w.data);
  m->recentre_coefficients();
  ASSERT_EQ(moved(*m, 0), (moves{{0, 0}, {2, 0}, {1, 1}}));
  const arma::Col<double> beta0 = m->beta;
  const arma::Mat<double> U0 = m->random_effects[0];

  // A_j maps (intercept, slope, cluster constant) onto (random intercept, slope).
  const arma::Col<arma::uword> cluster = clusters_of(w, 0);
  arma::Col<double> constant(U0.n_rows);
  for (arma::uword i = 0; i < cluster.n_elem; ++i) constant[cluster[i]] = w.data(i, 4);
  arma::Mat<double> Q(3, 3, arma::fill::zeros);
  arma::Col<double> b(3, arma::fill::zeros);
  for (arma::uword j = 0; j < U0.n_rows; ++j) {
    const arma::Mat<double> A = {{1.0, 0.0, constant[j]}, {0.0, 1.0, 0.0}};
    const arma::Col<double> eta = U0.row(j).t() + A * beta0;
    Q += A.t() * P * A;
    b += A.t() * P * eta;
  }
  const arma::Mat<double> cov = arma::inv_sympd(Q);
  const arma::Col<double> mean = cov * b;

  const arma::uword n = 20000;
  arma::Mat<double> draws(n, 3);
  for (arma::uword t = 0; t < n; ++t) {
    m->beta = beta0;
    m->random_effects[0] = U0;
    m->recentre_coefficients();
    draws.row(t) = m->beta.t();
  }
  // Independent draws: the mean to 4 standard errors, each variance to 4
  // standard errors of a sample variance of n normal draws (sqrt(2 / n)).
  const double draws_n = static_cast<double>(n);
  for (arma::uword k = 0; k < 3; ++k) {
    SCOPED_TRACE("coefficient " + std::to_string(k));
    const double sd = std::sqrt(cov(k, k));
    EXPECT_NEAR(arma::mean(draws.col(k)), mean[k], 4.0 * sd / std::sqrt(draws_n));
    EXPECT_NEAR(arma::var(draws.col(k)) / cov(k, k), 1.0, 4.0 * std::sqrt(2.0 / draws_n));
  }
}

}  // namespace
}  // namespace velto
