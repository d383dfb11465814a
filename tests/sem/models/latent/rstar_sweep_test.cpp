// The missingness model's sweep against independent references: the probit
// posterior of the coefficients by quadrature (all drawn, or the intercept
// held; with a random intercept, its effects integrated out), and the
// one-step conditionals of the cluster effects and of the level precision by
// prior kind.
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <vector>

#include "core/batch_means.hpp"
#include "sem/models/core/quadrature.hpp"
#include "sem/models/core/sweep_checks.hpp"
#include "sem/models/latent/rstar_fixtures.hpp"

namespace velto {
namespace {

using sem_test::normal_setup;
using sem_test::rstar_world;
using test::expect_moments;

/// log Phi(x).
double log_Phi(const double& x) { return std::log(0.5 * std::erfc(-x / std::sqrt(2.0))); }

// R_i = 1 exactly when b0 + b1 x_i + e_i > 0; beta ~ N(0, 5 I). The exact
// posterior is prod Phi((2 R_i - 1) x_i' beta) times the prior, integrated by
// a product Gauss-Hermite rule. Held: b0 stays at its start and b1 follows
// its one-dimensional conditional.
TEST(RstarSweep, CoefficientsMatchQuadratureOfTheProbitPosterior) {
  struct row {
    const char* what;
    bool hold_intercept;
  };
  const std::vector<row> rows = {{"both drawn", false}, {"intercept held at -0.2", true}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    rstar_world w({}, 200, -0.3, 0.8, 53);
    normal_setup s;
    s.predictors = {0, 2};
    auto model = w.make_rstar(s);
    model->addStarts(arma::Col<double>{1.0, -0.2, 0.0});
    if (r.hold_intercept) {
      model->addIndicator(sem::estimator::index_column{1}, sem::estimator::indicator_coefficients);
    }

    const arma::Col<double> R = w.indicator();
    const arma::Col<double> x = w.data.col(2);
    const auto coefficients = [&](const arma::Col<double>& theta) {
      return r.hold_intercept ? arma::Col<double>{-0.2, theta[0]} : theta;
    };
    const auto log_post = [&](const arma::Col<double>& theta) {
      double f = -arma::dot(theta, theta) / (2.0 * sem::Rstar::priBeta);
      const arma::Col<double> b = coefficients(theta);
      for (arma::uword i = 0; i < x.n_elem; ++i)
        f += log_Phi((2.0 * R[i] - 1.0) * (b[0] + b[1] * x[i]));
      return f;
    };
    const arma::uword d = r.hold_intercept ? 1 : 2;
    const test::posterior_moments ref = test::gauss_hermite_moments(
        log_post, [](const arma::Col<double>& theta) { return theta; }, arma::zeros(d), 20);

    const arma::uword burn = 300, kept = 12000;
    arma::Mat<double> draws(kept, 2);
    for (arma::uword t = 0; t < burn + kept; ++t) {
      model->draw(w.data);
      if (t >= burn) draws.row(t - burn) = model->beta.t();
    }
    if (r.hold_intercept) {
      EXPECT_TRUE(arma::all(draws.col(0) == -0.2));
      expect_moments(draws.col(1), ref.mean[0], ref.sd[0], "b1");
    } else {
      expect_moments(draws.col(0), ref.mean[0], ref.sd[0], "b0");
      expect_moments(draws.col(1), ref.mean[1], ref.sd[1], "b1");
    }
  }
}

// P(R_ij = 1) = Phi(b0 + b1 x_ij + u_j), u_j ~ N(0, tau2), 30 clusters of
// 10; beta ~ N(0, 5 I) and the covariance prior of kind 1, whose density of
// the precision is proportional to e^(-precision / 2). The whole sweep
// against quadrature with every cluster's effect integrated out.
TEST(RstarSweep, RandomInterceptModelMatchesQuadratureWithTheEffectsIntegratedOut) {
  rstar_world w({10}, 30, -0.3, 0.8, 47);
  // The clusters' effects join the indicator: drawn afresh, tau = 0.8.
  Random effects(99, 1);
  const arma::Col<arma::uword>& cluster = w.tables.row_cluster[1];
  arma::Col<double> u(30);
  for (double& v : u) v = 0.8 * effects.rnorm();
  Random noise(100, 1);
  for (arma::uword i = 0; i < w.data.n_rows; ++i) {
    const bool missing = -0.3 + 0.8 * w.data(i, 2) + u[cluster[i]] + noise.rnorm() > 0.0;
    w.data(i, 1) = missing ? arma::datum::nan : 0.0;
  }
  normal_setup s;
  s.predictors = {0, 2};
  s.levels = {{0}};
  s.priors = {2, 1};
  auto model = w.make_rstar(s);

  const arma::Col<double> R = w.indicator();
  const test::posterior_moments ref = test::random_intercept_reference(
      w.data.col(2), cluster, sem::Rstar::priBeta,
      [&](const arma::uword& i, const double& eta) { return log_Phi((2.0 * R[i] - 1.0) * eta); });

  const arma::Mat<double> draws = test::random_intercept_chain(*model, w.data, 500, 20000, false);
  expect_moments(draws.col(0), ref.mean[0], ref.sd[0], "b0");
  expect_moments(draws.col(1), ref.mean[1], ref.sd[1], "b1");
  expect_moments(draws.col(2), ref.mean[2], ref.sd[2], "tau2");
}

/// A model with a random intercept (and slope), its coefficients held.
struct held_intercept_model {
  rstar_world w;
  std::shared_ptr<sem_test::rstar_probe> model;

  held_intercept_model(unsigned per_cluster, unsigned clusters, int prior, const bool& slope)
      : w({per_cluster}, clusters, -0.3, 0.8, 71) {
    normal_setup s;
    s.predictors = {0, 2};
    s.levels = {slope ? sem::estimator::index_column{0, 2} : sem::estimator::index_column{0}};
    s.priors = {2, prior};
    model = w.make_rstar(s);
    model->beta = arma::Col<double>{-0.4, 0.6};
    model->addIndicator(sem::estimator::index_column(), sem::estimator::indicator_coefficients);
  }
};

// The random intercepts are drawn after R* in the same sweep: given that R*,
// beta and the precision p, cluster j's intercept is N(V sum_j w_i, V) with
// w = R* - X beta and V = 1 / (n_j + p). One sweep from the precision p,
// repeated, samples it; the standardised draws are independent N(0, 1).
TEST(RstarSweep, RandomInterceptsFollowTheirConditionalGivenTheRest) {
  held_intercept_model h(6, 30, 2, false);
  auto& model = *h.model;
  const double p = 2.5;
  const arma::uword reps = 4000;
  const arma::Col<arma::uword>& cluster = h.w.tables.row_cluster[1];
  const arma::Col<double> fixed = -0.4 + 0.6 * h.w.data.col(2);
  const double V = 1.0 / (6.0 + p);

  arma::Mat<double> z(reps, 30);
  for (arma::uword t = 0; t < reps; ++t) {
    model.level_precisions[0](0, 0) = p;
    model.level_covariances[0](0, 0) = 1.0 / p;
    model.draw(h.w.data);
    arma::Col<double> sums(30, arma::fill::zeros);
    for (arma::uword i = 0; i < cluster.n_elem; ++i)
      sums[cluster[i]] += model.latent_values[i] - fixed[i];
    z.row(t) = ((model.random_effects[0].col(0) - V * sums) / std::sqrt(V)).t();
  }
  EXPECT_TRUE(arma::all(model.beta == arma::Col<double>{-0.4, 0.6}));
  // Every cluster's standardised draws are standard normal.
  const arma::Row<double> means = arma::mean(z, 0);
  const arma::Row<double> variances = arma::var(z, 0, 0);
  const double n = static_cast<double>(reps);
  EXPECT_LT(arma::abs(means).max(), 4.0 / std::sqrt(n)) << means;
  EXPECT_LT(arma::abs(variances - 1.0).max(), 4.0 * std::sqrt(2.0 / n)) << variances;
  // And pooled over the clusters, at a tighter error.
  EXPECT_NEAR(arma::mean(means), 0.0, 4.0 / std::sqrt(30.0 * n));
  EXPECT_NEAR(arma::mean(variances), 1.0, 4.0 * std::sqrt(2.0 / (30.0 * n)));
}

// After its random effects U (n clusters) are drawn, the level's precision is
// Gamma(shape, 2 / (s + c)) with s = U'U: g (s + c) / 2 is Gamma(shape, 1)
// whatever U is. Several random effects: the precision P is Wishart(df,
// (U'U + c I)^-1), so tr((U'U + c I) P) is chi-square with df v degrees of
// freedom. Every step starts from the same covariance.
TEST(RstarSweep, LevelPrecisionFollowsItsGammaOrWishartByPriorKind) {
  struct row {
    const char* what;
    unsigned clusters;
    int prior;
    bool slope;
    double shape_or_df;  ///< gamma shape (one effect) or Wishart df (two)
    double added;        ///< c
  };
  const std::vector<row> rows = {
      {"kind 1", 30, 1, false, 16.0, 1.0},
      {"kind 2", 30, 2, false, 14.0, 0.0},
      {"kind 2, three clusters", 3, 2, false, 0.5, 0.0},
      {"kind 0", 30, 0, false, 15.0, 0.0},
      {"kind 1, slope", 30, 1, true, 33.0, 1.0},
      {"kind 2, slope", 30, 2, true, 27.0, 0.0},
      {"kind 3, slope", 30, 3, true, 30.0, 0.0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    held_intercept_model h(6, r.clusters, r.prior, r.slope);
    auto& model = *h.model;
    const arma::uword reps = 3000;
    arma::Col<double> stat(reps);
    for (arma::uword t = 0; t < reps; ++t) {
      // Each step from unit covariance: the weak information of R* on the
      // effects would otherwise let the chain drift towards a singular one.
      model.level_precisions[0].eye();
      model.level_covariances[0].eye();
      model.draw(h.w.data);
      const arma::Mat<double>& U = model.random_effects[0];
      arma::Mat<double> S = U.t() * U;
      S.diag() += r.added;
      stat[t] = r.slope ? arma::trace(S * model.level_precisions[0])
                        : model.level_precisions[0](0, 0) * S(0, 0) / 2.0;
    }
    // Gamma(a, 1): mean a, variance a; chi-square(k): mean k, variance 2k.
    const double mean = r.slope ? 2.0 * r.shape_or_df : r.shape_or_df;
    const double variance = r.slope ? 2.0 * mean : mean;
    EXPECT_NEAR(arma::mean(stat), mean, 4.0 * std::sqrt(variance / reps));
    // The sample variance's own variance: variance^2 (2 + excess kurtosis) / reps.
    const double kurtosis = r.slope ? 12.0 / mean : 6.0 / r.shape_or_df;
    EXPECT_NEAR(arma::var(stat), variance, 4.0 * variance * std::sqrt((2.0 + kurtosis) / reps));
  }
}

}  // namespace
}  // namespace velto
