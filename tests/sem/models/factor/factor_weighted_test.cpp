// The weighted factor model over the nested data of the normal-model tests,
// its column 1 standing for the factor's current values.
#include <gtest/gtest.h>

#include <armadillo>
#include <boost/math/distributions/gamma.hpp>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/ks_statistic.hpp"
#include "core/variable_type.hpp"
#include "model/model_list_test_support.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/normal_1D.hpp"
#include "sem/framework/likelihood.hpp"
#include "sem/models/factor/factor_fixtures.hpp"
#include "sem/models/factor/factor_weighted.hpp"
#include "sem/models/core/fixed_solution.hpp"
#include "sem/models/normal/normal_fixtures.hpp"

namespace velto {
namespace {

using model_test::thrown;
using sem_test::index_column;
using sem_test::normal_setup;
using sem_test::normal_world;
using sem_test::holding;
using sem_test::solution_of;

/// Weight columns of a model: per row, per cluster of the level above, and
/// combined per row.
struct weight_columns {
  // These columns are owned here, while the view hands out their addresses, so this struct must
  // outlive every model built from it. Each test declares its weights before the model for that
  // reason.
  arma::Col<double> rows, clusters, combined;
  sem::estimator::weight view() const {
    sem::estimator::weight v;
    v.level_weights.push_back(&rows);
    // An empty cluster column means the world has a single level, so the list then holds the row
    // weights alone.
    if (!clusters.is_empty()) v.level_weights.push_back(&clusters);
    v.combined = &combined;
    return v;
  }
};

/// A weighted factor that opens its covariance step to the tests.
class factor_probe : public sem::FactorWeighted {
 public:
  using WeightedCore::draw_level_covariances_weighted;

  // The setup is taken by value, so completing it leaves the caller's copy as it was. L counts the
  // data levels above the model's own: two data levels and own level 0 give L = 1. It is unsigned,
  // so the own level must lie below the number of data levels or the subtraction wraps.
  static std::shared_ptr<factor_probe> make(normal_world& w, normal_setup s,
                                            const weight_columns& weights) {
    s = w.completed(s);
    const unsigned L = w.n_data_levels() - 1 - s.own_level;
    // The constructor is private, which std::make_shared could not reach, hence the plain new.
    return std::shared_ptr<factor_probe>(new factor_probe(w, s, L, weights.view()));
  }

 private:
  // Outcome is a virtual base, so this most derived class has to construct it itself; the
  // arguments an intermediate class would pass to Outcome are ignored. Both initialisers must
  // therefore describe the same model.
  factor_probe(normal_world& w, const normal_setup& s, const unsigned& L,
               const sem::estimator::weight& view)
      : Outcome(&w.owner, data::latent, index_column{s.outcome}, s.predictors,
                s.predictor_computes, s.levels, s.level_computes, s.phantoms, L, s.own_level, true),
        FactorWeighted(&w.owner, s.outcome, s.predictors, s.predictor_computes, s.levels,
                       s.level_computes, s.phantoms, L, s.own_level, w.view(s.own_level),
                       s.priors.data(), s.draw_resid, s.has_intercept, s.random_intercepts, view) {}
};

// The coefficient conditional of a unit of weight 2 is that of the unit taken twice.
TEST(FactorWeightedDraw, ADoubledWeightGivesTheConditionalOfTheDuplicatedUnit) {
  normal_world w({}, 40);
  weight_columns weights{arma::ones(40), {}, arma::ones(40)};
  // Row 6 gets its weight in the row and the combined column alike, since with no level above the
  // two describe the same weighting.
  weights.rows[6] = weights.combined[6] = 2.0;
  normal_setup s;
  // With the residual variance held at the 0.8 set below, the coefficients have one fixed normal
  // conditional to compare the draws with.
  s.draw_resid = false;
  auto m = factor_probe::make(w, s, weights);
  m->resid_var = 0.8;
  // The likelihood is built from column 1 as it stands and keeps the factor there: the checks
  // after the loop find no accepted move. The response of the regression is thus the same in all
  // the draws.
  m->addLL(holding(w.data.col(1), 1), sem::estimator::likelihood_data);

  const arma::Mat<double> X = w.data.cols(arma::uvec{0, 2, 3});
  const arma::Col<double> y = w.data.col(1);
  // Repeating row 6 adds x6 x6' to X'X and x6 y6 to X'y, exactly what a weight of 2 does, so the
  // 41-row unweighted regression gives the expected moments.
  const arma::Mat<double> Xd = arma::join_cols(X, X.row(6));
  const arma::Col<double> yd = arma::join_cols(y, y.row(6));
  const arma::Mat<double> XtX = Xd.t() * Xd;
  const arma::Col<double> mean = arma::solve(XtX, Xd.t() * yd);
  const arma::Mat<double> V = 0.8 * arma::inv(XtX);
  const arma::uword N = 20000;
  arma::Mat<double> draws(N, 3);
  for (arma::uword t = 0; t < N; ++t) {
    m->draw(w.data);
    draws.row(t) = m->beta.t();
  }
  // A moved factor value would change the conditional itself, so the moment checks below mean
  // nothing unless column 1 is bit for bit what it was.
  ASSERT_TRUE(arma::approx_equal(w.data.col(1), y, "absdiff", 0.0));
  EXPECT_EQ(m->latent_tune.accepted, 0u);
  EXPECT_EQ(m->latent_tune.total, 40u * N);
  const arma::Row<double> got = arma::mean(draws);
  const arma::Mat<double> cov = arma::cov(draws);
  for (arma::uword a = 0; a < 3; ++a) {
    // The mean of N independent draws has standard error sqrt(V / N), and a normal sample variance
    // has about V sqrt(2 / N). With N = 20000 the latter is 1% of V, so the variance may be off by
    // 4%.
    EXPECT_NEAR(got[a], mean[a], 4.0 * std::sqrt(V(a, a) / N)) << a;
    EXPECT_NEAR(cov(a, a), V(a, a), 4.0 * V(a, a) * std::sqrt(2.0 / N)) << a;
  }
}

// Prior kind 1, one random term: the precision is Gamma((J + 2) / 2, 2 / (S + 1))
// with S the cluster-weighted sum of squared effects.
TEST(FactorWeightedDraw, OneTermLevelPrecisionUnderPriorKindOne) {
  normal_world w({2}, 10);
  // The ten weights differ but average 1, so their sum equals the cluster count J = 10 that enters
  // the shape.
  const arma::Col<double> cluster_weights = arma::linspace(0.4, 1.6, 10);
  const weight_columns weights{arma::ones(20), cluster_weights, arma::ones(20)};
  normal_setup s;
  s.levels = {{0}};
  s.priors = {2, 1};
  auto m = factor_probe::make(w, s, weights);
  // The effects are copied once, as the loop runs the covariance step alone and S has to belong to
  // the effects that step conditions on.
  const arma::Col<double> u = m->random_effects[0].col(0);
  const double S = arma::dot(cluster_weights, u % u);
  // Boost takes shape and scale, not rate. The shape is 6 here; an S of 3 would give scale 0.5 and
  // a mean precision of 3.
  const boost::math::gamma_distribution<double> precision((10.0 + 2.0) / 2.0, 2.0 / (S + 1.0));
  std::vector<double> draws;
  for (int t = 0; t < 5000; ++t) {
    m->draw_level_covariances_weighted(m->sampling_weights);
    draws.push_back(m->level_precisions[0](0, 0));
  }
  EXPECT_LT(test::ks_statistic(draws, [&](double x) { return boost::math::cdf(precision, x); }),
            test::ks_critical(draws.size()));
}

TEST(FactorWeightedInterface, CountsLikelihoodsAndRefusalTexts) {
  normal_world w({3}, 6);
  const weight_columns weights{arma::ones(18), arma::ones(6), arma::ones(18)};
  normal_setup s;
  s.levels = {{0}};
  auto m = factor_probe::make(w, s, weights);
  EXPECT_EQ(m->data_type, data::latent);
  EXPECT_TRUE(m->impute);
  EXPECT_EQ(m->getMissingPercent(), 100.0);
  // Coefficients, the level variance and the residual variance.
  EXPECT_EQ(m->params().n_elem, 5u);
  EXPECT_EQ(m->n_estimated(), 5u);

  // The marginal has one entry per cluster, 6 rather than 18, and each is NaN rather than a number
  // that could be mistaken for a likelihood.
  const arma::Col<double> marginal = m->marginal_logLiklihood(w.data);
  EXPECT_EQ(marginal.n_elem, 6u);
  for (const double x : marginal) EXPECT_TRUE(std::isnan(x));

  const std::string named = "ERROR: Cannot use named random effects with probability weights.";
  EXPECT_EQ(thrown([&] { m->addIndicator({6}, sem::estimator::indicator_random); }), named);
  auto* list = new sem::estimator::likelihood();
  EXPECT_EQ(thrown([&] { m->addLL(list, sem::estimator::likelihood_random); }), named);
  EXPECT_EQ(m->data_likelihood, nullptr);
  // The refused call threw without storing the list as the data likelihood, so ownership stays
  // with the test.
  delete list;
  // Other kinds than the coefficient lists leave the model as it is.
  m->addIndicator({6}, sem::estimator::indicator_missing);
  EXPECT_TRUE(m->held_betas.is_empty());

  const std::string no_factor =
      "internal error: Unable to get autosolver function for FactorWeighted.";
  // The refusal comes when the function is requested, not when it is run. A scalar parameter is
  // refused with a level and a plain predictor without one, though the other overload serves each
  // of them in the factor test below.
  EXPECT_EQ(thrown([&] { m->distributionFunc(sem::scalar_parameter, sem::autosolver::solution(), 0); }),
            no_factor);
  EXPECT_EQ(thrown([&] { m->distributionFunc(sem::phantom_predictor, sem::autosolver::solution(), 1); }),
            no_factor);
  EXPECT_EQ(thrown([&] { m->distributionFunc(sem::plain_predictor, sem::autosolver::solution()); }),
            no_factor);
  EXPECT_EQ(thrown([&] { m->distributionFunc(sem::plain_predictor); }), no_factor);
  EXPECT_EQ(thrown([&] { m->addDist(nullptr, sem::variance_parameter); }),
            "internal error: Unable to set autosolver for FactorWeighted.");
  EXPECT_EQ(thrown([&] { m->constraint(sem::param_correlation, 0, 0); }),
            "internal error: Unrecognized constraint for Factor model.");
  EXPECT_EQ(thrown([&] {
              m->_dist_phantom_d1(w.data, sem::autosolver::normal(), 0, 0);
            }),
            "internal error: Cannot be null distribution for Factor solving Phantom.");
  // The same empty normal as above now yields the level message, so the level is checked before
  // the distribution.
  EXPECT_EQ(thrown([&] { m->_dist_phantom_d1(w.data, sem::autosolver::normal(), 0, 1); }),
            "internal error: Cannot derive for other levels.");
}

// A higher-level variable inside a computed term: every row of a unit adds its
// own weighted partial residual w_i a_i (y_i - p_i), and the rows' weights
// (not their count) enter the precision. At the model's level no weights.
TEST(FactorWeightedFactors, ComputedTermAndScalarFactorsCarryTheWeights) {
  normal_world w({3}, 4);
  // Row weights sum to 4, 3, 2.6 and 2 over clusters of three, and the combined column differs
  // from them, so mixing up weights, counts or columns changes the expected values.
  const weight_columns weights{{0.5, 1.0, 2.5, 2.0, 0.2, 0.8, 1.0, 1.0, 0.6, 0.3, 0.3, 1.4},
                               arma::ones(4), arma::linspace(0.4, 1.5, 12)};
  normal_setup s;
  s.levels = {{0}};
  auto m = factor_probe::make(w, s, weights);
  m->beta = {0.5, 1.5, -0.8};
  m->resid_var = 0.7;
  const arma::Col<double> a = arma::linspace(0.2, 1.3, 12);
  const arma::Col<double> b = -0.3 * a;
  const arma::Col<double> y = w.data.col(1);
  arma::Col<double> p = w.data.cols(arma::uvec{0, 2, 3}) * m->beta;
  // Integer division maps a row to its cluster: row 7 belongs to cluster 2.
  for (arma::uword i = 0; i < 12; ++i) p[i] += m->random_effects[0](i / 3, 0);
  const arma::Col<double> q = p + b;

  const sem::autosolver::normal in(arma::Col<double>{0.1, -0.2, 0.3, 0.0},
                                   arma::Col<double>{0.5, 1.0, 2.0, 4.0});
  const auto factor = m->distributionFunc(sem::computed_predictor, solution_of(a, b), 1);
  const sem::autosolver::normal got = factor(w.data, in);
  ASSERT_EQ(got.mean.n_elem, 4u);
  for (arma::uword k = 0; k < 4; ++k) {
    double S1 = 0.0, S2 = 0.0;
    for (arma::uword i = 3 * k; i < 3 * k + 3; ++i) {
      S1 += a[i] * weights.rows[i] * (y[i] - q[i]);
      S2 += weights.rows[i] * a[i] * a[i];
    }
    const double v = in.variance[k];
    // This is 1 / (1 / v + S2 / 0.7) multiplied out. For cluster 0, a is 0.2, 0.3, 0.4 and S2 =
    // 0.02 + 0.09 + 0.4 = 0.51, so v = 0.5 gives 0.35 / 0.955, about 0.366.
    EXPECT_NEAR(got.variance[k], v * 0.7 / (v * S2 + 0.7), 1e-12) << k;
    EXPECT_NEAR(got.mean[k], (v * S1 + in.mean[k] * 0.7) / (v * S2 + 0.7), 1e-12) << k;
  }
  const sem::autosolver::normal rows_in(arma::linspace(-1.0, 1.0, 12), arma::linspace(0.5, 2.0, 12));
  const sem::autosolver::normal own =
      m->distributionFunc(sem::computed_predictor, solution_of(a, b), 0)(w.data, rows_in);
  for (arma::uword i = 0; i < 12; ++i) {
    const double v = rows_in.variance[i];
    // Row 0 has v = 0.5 and a = 0.2, so d = 0.02 + 0.7 = 0.72; its weight of 0.5 would have made
    // it 0.71.
    const double d = v * a[i] * a[i] + 0.7;
    EXPECT_NEAR(own.variance[i], v * 0.7 / d, 1e-12) << i;
    EXPECT_NEAR(own.mean[i], (v * a[i] * (y[i] - q[i]) + rows_in.mean[i] * 0.7) / d, 1e-12) << i;
  }

  // A higher-level plain predictor (x1 made constant in each cluster): its
  // rows' weights, not their count, enter the precision.
  arma::Mat<double> data = w.data;
  for (arma::uword i = 0; i < 12; ++i) data(i, 2) = 0.3 * static_cast<double>(i / 3) - 0.4;
  // The column being solved for is left out of the subtraction, and the random effect is taken off
  // per cluster in the loop below.
  const arma::Col<double> rest = data.col(1) - data.cols(arma::uvec{0, 3}) * arma::Col<double>{0.5, -0.8};
  const sem::autosolver::normal fixed =
      m->distributionFunc(sem::plain_predictor, solution_of({}, {}, 1), 1)(data, in);
  ASSERT_EQ(fixed.mean.n_elem, 4u);
  for (arma::uword k = 0; k < 4; ++k) {
    double S = 0.0, W = 0.0;
    for (arma::uword i = 3 * k; i < 3 * k + 3; ++i) {
      const double e = rest[i] - m->random_effects[0](k, 0);
      S += weights.rows[i] * 1.5 * e;
      W += weights.rows[i];
    }
    const double v = in.variance[k];
    // Cluster 0 has W = 4, so d = 0.5 * 4 * 2.25 + 0.7 = 5.2; counting its three rows instead
    // would give 4.075.
    const double d = v * W * 1.5 * 1.5 + 0.7;
    EXPECT_NEAR(fixed.mean[k], (v * S + in.mean[k] * 0.7) / d, 1e-12) << k;
    EXPECT_NEAR(fixed.variance[k], v * 0.7 / d, 1e-12) << k;
  }

  // A labelled coefficient: both sums weighted by the combined weights.
  const arma::Col<double>& W = weights.combined;
  const double war = arma::dot(W % a, y - q);
  const double waa = arma::dot(W % a, a);
  const auto param = m->distributionFunc(sem::scalar_parameter, solution_of(a, b));
  // A default normal_1D acts as a flat prior, leaving the weighted least squares estimate and its
  // variance.
  const sem::autosolver::normal_1D flat = param(w.data, sem::autosolver::normal_1D());
  EXPECT_NEAR(flat.mean, war / waa, 1e-12);
  EXPECT_NEAR(flat.variance, 0.7 / waa, 1e-12);
  const sem::autosolver::normal_1D prior = param(w.data, sem::autosolver::normal_1D(0.4, 2.0));
  // The prior of mean 0.4 and variance 2 is combined by the same multiplied-out formula as the
  // cluster factors.
  EXPECT_NEAR(prior.mean, (2.0 * war + 0.4 * 0.7) / (2.0 * waa + 0.7), 1e-12);
  EXPECT_NEAR(prior.variance, 2.0 * 0.7 / (2.0 * waa + 0.7), 1e-12);
}

}  // namespace
}  // namespace velto
