// The random-effect step of the normal model's sweep: the direct draw from the
// full conditional, the Metropolis step for random effects that other models
// read through data columns, its bookkeeping and its acceptance rule.

#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/batch_means.hpp"
#include "core/error.hpp"
#include "core/random.hpp"
#include "sem/framework/likelihood.hpp"
#include "sem/models/normal/normal.hpp"
#include "sem/models/normal/normal_fixtures.hpp"

namespace velto {
namespace {

using sem_test::index_column;
using sem_test::normal_setup;
using sem_test::normal_world;
using test::batch_se;

/// A normal model whose design, residual start and random-effect step the
/// tests run on their own, with everything else held.
class random_probe : public sem::Normal {
 public:
  using RegressionCore::draw_random_effects;
  using RegressionCore::work;

  /// The working quantities as the coefficient step leaves them:
  /// r = y - X beta - sum_l Z_l u_l.
  void prepare(const arma::Mat<double>& data) {
    assemble_design(data);
    start_residual(data);
    work.r -= work.X * beta;
  }

  static std::shared_ptr<random_probe> make(normal_world& w, normal_setup s) {
    const unsigned L = w.n_data_levels() - 1 - s.own_level;
    s.levels.resize(L);
    s.level_computes.resize(L);
    for (const auto& cols : s.levels)
      s.random_intercepts.push_back(!cols.is_empty() && cols[0] == 0 ? 1u : 0u);
    return std::shared_ptr<random_probe>(new random_probe(w, s, L));
  }

 private:
  random_probe(normal_world& w, const normal_setup& s, const unsigned& L)
      : Outcome(&w.owner, 0, index_column{s.outcome}, s.predictors, s.predictor_computes, s.levels,
                s.level_computes, s.phantoms, L, s.own_level, !s.missing.is_empty()),
        Normal(&w.owner, s.missing, s.outcome, s.predictors, s.predictor_computes, s.levels,
               s.level_computes, s.phantoms, L, s.own_level, w.view(s.own_level), s.priors.data(),
               s.draw_resid, s.has_intercept, s.random_intercepts) {}
};

/// Cluster (from 0) of a data row at cluster level `level` (0 the lowest).
arma::uword cluster_of(const normal_world& w, const arma::uword& row, const unsigned& level) {
  return static_cast<arma::uword>(w.data(row, normal_world::id_column + level)) - 1;
}

/// y on x1 and x2 with a random intercept at level 2 whose values other
/// models read from a new last data column: drawn by Metropolis.
std::shared_ptr<random_probe> named_intercept_model(normal_world& w) {
  const unsigned long long named = w.data.n_cols;
  w.data.resize(w.data.n_rows, named + 1);
  normal_setup s;
  s.levels = {{0}};
  const auto m = random_probe::make(w, s);
  m->addIndicator(index_column{named}, sem::estimator::indicator_random);
  return m;
}

// The full conditional of every cluster's random effects given y, beta and
// sigma^2, computed here from the data: precision Z_j'Z_j / s2 + P (+ I / w
// with a dependant term N(u_jk; c_jk, w) per random effect), mean from
// Z_j'(y_j - X_j beta) / s2 + P o_j (+ c_j / w), o_j the phantom mean at the
// cluster's first row. Draws of the direct step are independent; the
// Metropolis chain is checked by batch means. Tolerances are 4 standard errors.
TEST(NormalRandomEffectStep, DrawsFollowTheFullConditional) {
  struct Case {
    const char* name;
    index_column columns;  ///< random-effect design columns
    bool phantom;          ///< a phantom variable (column 4) loads on the level
    bool metropolis;       ///< named columns, drawn by Metropolis
  };
  const std::vector<Case> cases{
      {"random intercept, direct", {0}, false, false},
      {"intercept and slope with a phantom mean, direct", {0, 2}, true, false},
      {"random intercept, Metropolis", {0}, false, true},
      {"intercept and slope with a phantom mean, Metropolis", {0, 2}, true, true},
  };
  const double s2 = 0.7;
  const double w_dep = 0.4;  // variance of the dependant term
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    normal_world w({5}, 6, 99);  // 30 rows, 6 clusters
    const arma::uword q = c.columns.n_elem;
    const arma::uword first_named = w.data.n_cols;
    if (c.metropolis) {
      w.data.resize(w.data.n_rows, w.data.n_cols + q);
      w.data.cols(first_named, first_named + q - 1).zeros();
    }
    normal_setup s;
    s.predictors = {0, 3};
    s.levels = {c.columns};
    if (c.phantom) s.phantoms = {{}, {4}};
    const auto m = random_probe::make(w, s);
    m->beta = {0.3, -0.5};
    m->resid_var = s2;
    const arma::Mat<double> Sigma =
        q == 1 ? arma::Mat<double>{0.9} : arma::Mat<double>{{0.9, 0.25}, {0.25, 0.6}};
    const arma::Mat<double> loadings = q == 1 ? arma::Mat<double>{0.5} : arma::Mat<double>{{0.5, -0.3}};
    m->level_covariances[0] = Sigma;
    m->level_precisions[0] = arma::inv(Sigma);
    if (c.phantom) {
      // The prior of the random effects uses the reduced covariance.
      m->level_phantom_loadings[0] = loadings;
      m->level_covariances_unique[0] = Sigma - 0.5 * loadings.t() * loadings;
      m->level_precisions_unique[0] = arma::inv(m->level_covariances_unique[0]);
    }
    const arma::Mat<double> P = c.phantom ? m->level_precisions_unique[0] : m->level_precisions[0];

    // Dependant term: per cluster, N(u_jk; c_jk, w) read from the named
    // columns at the cluster's first row.
    const arma::Mat<double> targets = arma::Mat<double>{{1.0, -0.5}, {-2.0, 0.8}, {0.5, 0.0},
                                                        {0.0, 1.5}, {2.5, -1.0}, {-1.0, 0.3}}
                                          .cols(0, q - 1);
    if (c.metropolis) {
      m->addIndicator(arma::regspace<index_column>(first_named, first_named + q - 1),
                      sem::estimator::indicator_random);
      auto* list = new sem::estimator::likelihood;
      list->push_back(m->likelihoodFunc(sem::estimator::likelihood_data));
      list->push_back([targets, first_named, q, w_dep](const arma::Mat<double>& data,
                                                      const int&) {
        arma::Col<double> out(targets.n_rows, arma::fill::zeros);
        for (arma::uword j = 0; j < targets.n_rows; ++j)
          for (arma::uword k = 0; k < q; ++k) {
            const double e = data(5 * j, first_named + k) - targets(j, k);
            out[j] += -0.5 * std::log(2.0 * arma::datum::pi * w_dep) - 0.5 * e * e / w_dep;
          }
        return out;
      });
      m->addLL(list, sem::estimator::likelihood_random);
    }

    // Closed-form conditional of every cluster.
    std::vector<arma::Col<double>> mean(6);
    std::vector<arma::Mat<double>> cov(6);
    for (arma::uword j = 0; j < 6; ++j) {
      arma::Mat<double> precision = P;
      arma::Col<double> b(q, arma::fill::zeros);
      for (arma::uword i = 5 * j; i < 5 * j + 5; ++i) {
        arma::Col<double> z(q);
        for (arma::uword k = 0; k < q; ++k) z[k] = w.data(i, c.columns[k]);
        precision += z * z.t() / s2;
        b += z * (w.data(i, 1) - 0.3 + 0.5 * w.data(i, 3)) / s2;
      }
      if (c.phantom) b += P * (w.data(5 * j, 4) * loadings.t());
      if (c.metropolis) {
        precision += arma::eye(q, q) / w_dep;
        b += targets.row(j).t() / w_dep;
      }
      cov[j] = arma::inv_sympd(precision);
      mean[j] = cov[j] * b;
    }

    m->prepare(w.data);
    const arma::uword draws = c.metropolis ? 40000 : 5000;
    const arma::uword burn = c.metropolis ? 500 : 0;
    arma::Cube<double> chain(draws, q, 6);
    for (arma::uword t = 0; t < burn + draws; ++t) {
      m->draw_random_effects(w.data);
      if (t < burn) continue;
      for (arma::uword j = 0; j < 6; ++j)
        for (arma::uword k = 0; k < q; ++k) chain(t - burn, k, j) = m->random_effects[0](j, k);
    }

    for (arma::uword j = 0; j < 6; ++j) {
      for (arma::uword a = 0; a < q; ++a) {
        const arma::Col<double> x = chain.slice(j).col(a);
        const double sd = std::sqrt(cov[j](a, a));
        const double se = c.metropolis ? batch_se(x, 50) : sd / std::sqrt(double(draws));
        EXPECT_NEAR(arma::mean(x), mean[j][a], 4.0 * se) << "cluster " << j << ", effect " << a;
        for (arma::uword b = 0; b <= a; ++b) {
          // E[(x_a - m_a)(x_b - m_b)] against the conditional covariance.
          const arma::Col<double> y = chain.slice(j).col(b);
          const arma::Col<double> product = (x - mean[j][a]) % (y - mean[j][b]);
          const double se2 = c.metropolis
                                 ? batch_se(product, 50)
                                 : arma::stddev(product) / std::sqrt(double(draws));
          EXPECT_NEAR(arma::mean(product), cov[j](a, b), 4.0 * se2)
              << "cluster " << j << ", covariance " << a << ", " << b;
        }
      }
    }
  }
}

// Level 2 of a three-level model drawn directly, level 3 by Metropolis, for a
// model of the data rows and one of level-2 units: after every step each data
// row's named column holds its own cluster's random effect, the working
// residual is y - X beta - sum Z u, and only the Metropolis level counts
// proposals.
TEST(NormalRandomEffectStep, MetropolisLevelKeepsDataColumnsResidualAndCounts) {
  for (const unsigned own : {0u, 1u}) {
    SCOPED_TRACE("own level " + std::to_string(own));
    normal_world w({3, 2}, 4, 7);  // 24 rows, 8 level-2 clusters, 4 level-3 clusters
    const unsigned long long named = w.data.n_cols;
    w.data.resize(w.data.n_rows, named + 1);
    w.data.col(named).fill(99.0);
    normal_setup s;
    s.own_level = own;
    s.predictors = {0, 2};
    s.levels = own == 0 ? std::vector<index_column>{{0}, {0}} : std::vector<index_column>{{0}};
    const auto m = random_probe::make(w, s);
    const std::size_t top = own == 0 ? 1 : 0;  // random-effect level of level 3
    m->beta = {0.1, 0.4};
    m->random_effect_columns = own == 0 ? std::vector<index_column>{{}, {named}}
                                        : std::vector<index_column>{{named}};
    auto* list = new sem::estimator::likelihood;
    list->push_back(m->likelihoodFunc(sem::estimator::likelihood_data));
    m->addLL(list, sem::estimator::likelihood_random);

    m->prepare(w.data);
    const unsigned sweeps = 30;
    for (unsigned t = 0; t < sweeps; ++t) {
      m->draw_random_effects(w.data);
      for (arma::uword i = 0; i < w.data.n_rows; ++i)
        ASSERT_EQ(w.data(i, named), m->random_effects[top](cluster_of(w, i, 1), 0)) << i;
    }
    const arma::Col<arma::uword> units =
        own == 0 ? arma::regspace<arma::Col<arma::uword>>(0, 23)
                 : arma::regspace<arma::Col<arma::uword>>(0, 3, 21);
    arma::Col<double> expected(units.n_elem);
    for (arma::uword u = 0; u < units.n_elem; ++u) {
      const arma::uword i = units[u];
      double e = w.data(i, 1) - 0.1 - 0.4 * w.data(i, 2);
      e -= m->random_effects[top](cluster_of(w, i, 1), 0);
      if (own == 0) e -= m->random_effects[0](cluster_of(w, i, 0), 0);
      expected[u] = e;
    }
    EXPECT_TRUE(arma::approx_equal(m->work.r, expected, "absdiff", 1e-12));

    EXPECT_EQ(m->level_tunes[top].total, sweeps * 4u);
    EXPECT_GT(m->level_tunes[top].accepted, 0u);
    EXPECT_LT(m->level_tunes[top].accepted, sweeps * 4u);
    if (own == 0) {
      EXPECT_EQ(m->level_tunes[0].total, 0u);
      EXPECT_EQ(m->level_tunes[0].accepted, 0u);
    }
  }
}

// Without a random-effect list the model set's likelihood is the target.
TEST(NormalRandomEffectStep, MetropolisFallsBackOnTheModelSetsLikelihood) {
  normal_world w({3}, 4);
  const auto m = named_intercept_model(w);
  m->prepare(w.data);
  w.owner.calls.clear();
  // The fake model set answers one value: not one per cluster.
  EXPECT_THROW(m->draw_random_effects(w.data), error_debug);
  ASSERT_FALSE(w.owner.calls.empty());
  EXPECT_EQ(w.owner.calls.front(), "logLiklihood(data, level)");
}

// A cluster whose log acceptance ratio equals log U is accepted: with a zero
// multiplier the proposal is the current value, the prior terms cancel
// exactly, and the list makes the difference exactly log U (or the double
// just below it, which must be rejected).
TEST(NormalRandomEffectStep, MetropolisAcceptsWhenTheRatioEqualsLogU) {
  for (const bool below : {false, true}) {
    SCOPED_TRACE(below ? "just below log U" : "equal to log U");
    normal_world w({3}, 5);
    const auto m = named_intercept_model(w);
    m->level_tunes[0].multiplier = 0.0;

    // The step draws one normal per cluster, then one uniform per cluster.
    Random ahead = *m->rng;
    for (int j = 0; j < 5; ++j) ahead.rnorm();
    arma::Col<double> log_u(5);
    for (int j = 0; j < 5; ++j) {
      log_u[j] = std::log(ahead.runif());
      if (below) log_u[j] = std::nextafter(log_u[j], -std::numeric_limits<double>::infinity());
    }
    auto calls = std::make_shared<int>(0);
    auto* list = new sem::estimator::likelihood;
    list->push_back([calls, log_u](const arma::Mat<double>&, const int&) {
      return (*calls)++ % 2 == 0 ? arma::Col<double>(5, arma::fill::zeros) : log_u;
    });
    m->addLL(list, sem::estimator::likelihood_random);

    m->prepare(w.data);
    const arma::Mat<double> before = m->random_effects[0];
    m->draw_random_effects(w.data);
    EXPECT_EQ(*calls, 2);
    EXPECT_EQ(m->level_tunes[0].accepted, below ? 0u : 5u);
    EXPECT_EQ(m->level_tunes[0].total, 5u);
    EXPECT_TRUE(arma::approx_equal(m->random_effects[0], before, "absdiff", 0.0));
  }
}

// The same seed gives the same draws, Metropolis levels included.
TEST(NormalRandomEffectStep, SameSeedSameDraws) {
  std::vector<arma::Mat<double>> results;
  for (int run = 0; run < 2; ++run) {
    normal_world w({3, 2}, 4, 11);
    const unsigned long long named = w.data.n_cols;
    w.data.resize(w.data.n_rows, named + 1);
    normal_setup s;
    s.levels = {{0, 2}, {0}};
    const auto m = random_probe::make(w, s);
    m->random_effect_columns = {{}, {named}};
    auto* list = new sem::estimator::likelihood;
    list->push_back(m->likelihoodFunc(sem::estimator::likelihood_data));
    m->addLL(list, sem::estimator::likelihood_random);
    m->prepare(w.data);
    for (int t = 0; t < 5; ++t) m->draw_random_effects(w.data);
    results.push_back(arma::join_cols(arma::vectorise(m->random_effects[0]),
                                      arma::vectorise(m->random_effects[1])));
  }
  EXPECT_TRUE(arma::approx_equal(results[0], results[1], "absdiff", 0.0));
}

}  // namespace
}  // namespace velto
