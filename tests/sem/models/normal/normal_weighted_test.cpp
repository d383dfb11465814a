#include <gtest/gtest.h>

#include <armadillo>
#include <boost/math/distributions/inverse_gamma.hpp>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/ks_statistic.hpp"
#include "sem/framework/autosolver/inv_gamma.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/normal_1D.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/framework/likelihood.hpp"
#include "model/model_list_test_support.hpp"
#include "sem/models/core/fixed_solution.hpp"
#include "sem/models/normal/normal_fixtures.hpp"
#include "sem/models/core/weight_fixtures.hpp"
#include "sem/models/normal/normal_weighted.hpp"

namespace velto {
namespace {

using model_test::thrown;
using sem_test::index_column;
using sem_test::solution_of;
using sem_test::expect_normal_draws;
using sem_test::normal_setup;
using sem_test::unit_weights;
using sem_test::weight_columns;
using sem_test::normal_world;

const double nan = std::numeric_limits<double>::quiet_NaN();

/// A weighted model that opens its sweep phases to the tests.
class weighted_probe : public sem::NormalWeighted {
 public:
  using NormalWeighted::draw_level_covariances_weighted;
  using NormalWeighted::draw_residual_variance_weighted;
  using NormalWeighted::level_weight;
  using NormalWeighted::recentres;
  using RegressionCore::assemble_design;
  using RegressionCore::start_residual;
  using RegressionCore::work;
  using WeightedCore::draw_random_weighted;

  /// `s` completed as `normal_world::make` completes it.
  static std::shared_ptr<weighted_probe> make(normal_world& w, normal_setup s,
                                              const weight_columns& weights) {
    s = w.completed(s);
    return std::shared_ptr<weighted_probe>(
        new weighted_probe(w, s, w.levels_above(s), weights.view()));
  }

 private:
  weighted_probe(normal_world& w, const normal_setup& s, const unsigned& L,
                 const sem::estimator::weight& view)
      : Outcome(&w.owner, 0, index_column{s.outcome}, s.predictors, s.predictor_computes, s.levels,
                s.level_computes, s.phantoms, L, s.own_level, !s.missing.is_empty()),
        NormalWeighted(&w.owner, s.missing, s.outcome, s.predictors, s.predictor_computes,
                       s.levels, s.level_computes, s.phantoms, L, s.own_level, w.view(s.own_level),
                       s.priors.data(), s.draw_resid, s.has_intercept, s.random_intercepts, view) {}
};

// ---- unit weights give the plain model --------------------------------------------

TEST(NormalWeightedDraw, WithUnitWeightsEverySweepEqualsThePlainModelsWithTheSameSeed) {
  struct row {
    const char* what;
    std::vector<unsigned> per_cluster;
    unsigned top;
    normal_setup setup;
  };
  normal_setup two_level;
  two_level.levels = {{0, 2}};  // random intercept and slope: the Wishart route
  two_level.missing = {1, 7, 12};
  normal_setup random_intercept;
  random_intercept.levels = {{0}};
  random_intercept.priors = {1, 1};
  random_intercept.missing = {0, 5};
  normal_setup one_level;
  one_level.missing = {3, 9};
  one_level.priors = {3, 3};
  // A phantom on x3 taking 0.4 of the residual variance: both draw sigma^2
  // given its values.
  normal_setup phantom = random_intercept;
  phantom.phantoms = {{4}, {}};
  const std::vector<row> rows = {{"random intercept and slope", {5}, 8, two_level},
                                 {"random intercept, prior kinds 1", {4}, 7, random_intercept},
                                 {"one level", {}, 30, one_level},
                                 {"random intercept, phantom share", {4}, 7, phantom}};
  for (const row& r : rows) {
    normal_world plain_world(r.per_cluster, r.top);
    normal_world weighted_world(r.per_cluster, r.top);
    auto plain = plain_world.make(r.setup);
    const weight_columns ones =
        unit_weights(weighted_world.data.n_rows, r.per_cluster.empty() ? 0 : r.top);
    auto weighted = weighted_probe::make(weighted_world, r.setup, ones);
    if (!r.setup.phantoms.empty()) {
      plain->phantom_corr[0] = weighted->phantom_corr[0] = -0.4;
      plain->compute_LL_correlation(0.0, plain_world.data);
      weighted->compute_LL_correlation(0.0, weighted_world.data);
    }
    for (int sweep = 0; sweep < 100; ++sweep) {
      plain->draw(plain_world.data);
      weighted->draw(weighted_world.data);
      const arma::Col<double> a = plain->params(plain_world.data);
      const arma::Col<double> b = weighted->params(weighted_world.data);
      ASSERT_EQ(a.n_elem, b.n_elem) << r.what;
      ASSERT_TRUE(arma::approx_equal(a, b, "both", 1e-10, 1e-10))
          << r.what << ", sweep " << sweep << "\n" << a.t() << b.t();
    }
    EXPECT_TRUE(arma::approx_equal(plain_world.data, weighted_world.data, "both", 1e-10, 1e-10))
        << r.what;
  }
}

// ---- one level: a doubled weight is a duplicated row ------------------------------

// The coefficient conditional of a row of weight 2 is that of the row taken
// twice, while the residual variance's degrees of freedom count it once.
TEST(NormalWeightedDraw, ADoubledWeightActsAsADuplicatedRowButCountsOnceInTheDegreesOfFreedom) {
  normal_world w({}, 40);
  weight_columns weights = unit_weights(40, 0);
  weights.rows[6] = weights.combined[6] = 2.0;
  const arma::Mat<double> X = w.data.cols(arma::uvec{0, 2, 3});
  const arma::Col<double> y = w.data.col(1);

  // Coefficients with sigma^2 held at 0.8: the row duplicated in plain data.
  {
    normal_setup s;
    s.draw_resid = false;
    auto m = weighted_probe::make(w, s, weights);
    m->resid_var = 0.8;
    const arma::Mat<double> Xd = arma::join_cols(X, X.row(6));
    const arma::Col<double> yd = arma::join_cols(y, y.row(6));
    const arma::Mat<double> XtX = Xd.t() * Xd;
    const arma::Col<double> mean = arma::solve(XtX, Xd.t() * yd);
    const arma::Mat<double> V = 0.8 * arma::inv(XtX);
    arma::Mat<double> draws(20000, 3);
    for (arma::uword t = 0; t < draws.n_rows; ++t) {
      m->draw(w.data);
      draws.row(t) = m->beta.t();
    }
    expect_normal_draws(draws, mean, V);
  }

  // sigma^2 with the coefficients held (prior kind 2): IG((n - 2) / 2, SS_w / 2)
  // with n = 40 rows, not 41.
  {
    normal_setup s;
    auto m = weighted_probe::make(w, s, weights);
    m->addIndicator(index_column(), sem::estimator::indicator_coefficients);
    m->beta = {0.2, 0.5, -0.3};
    const arma::Col<double> e = y - X * m->beta;
    const double ss = arma::dot(weights.combined, e % e);
    const boost::math::inverse_gamma_distribution<double> conditional((40.0 - 2.0) / 2.0, ss / 2.0);
    std::vector<double> draws;
    double sum = 0.0;
    for (int t = 0; t < 20000; ++t) {
      m->draw(w.data);
      draws.push_back(m->resid_var);
      sum += m->resid_var;
    }
    const double sd = boost::math::standard_deviation(conditional);
    EXPECT_NEAR(sum / 20000.0, boost::math::mean(conditional), 4.0 * sd / std::sqrt(20000.0));
    EXPECT_LT(test::ks_statistic(draws, [&](double x) { return boost::math::cdf(conditional, x); }),
              test::ks_critical(draws.size()));
  }
}

// ---- two levels: the random-effect and covariance steps on fixed values -------------

TEST(NormalWeightedDraw, RandomEffectStepDrawsTheWeightedConditionalOfEachCluster) {
  // Four clusters of five rows, random intercept, beta, sigma^2 and tau^2 fixed.
  normal_world w({5}, 4);
  weight_columns weights{arma::linspace(0.5, 1.5, 20), {0.7, 1.1, 1.0, 1.2}, arma::ones(20)};
  normal_setup s;
  s.levels = {{0}};
  auto m = weighted_probe::make(w, s, weights);
  m->beta = {0.1, 0.4, -0.6};
  m->resid_var = 0.5;
  m->level_covariances[0](0, 0) = 2.0;
  m->level_precisions[0](0, 0) = 0.5;
  m->assemble_design(w.data);
  m->start_residual(w.data);
  m->work.r -= m->work.X * m->beta;

  // Closed form: V_j = (sum_i w_i / sigma^2 + 1 / tau^2)^-1, m_j = V_j sum_i w_i r_i / sigma^2.
  const arma::Col<double> r = w.data.col(1) - w.data.cols(arma::uvec{0, 2, 3}) * m->beta;
  arma::Col<double> mean(4), variance(4);
  for (arma::uword j = 0; j < 4; ++j) {
    const arma::uvec rows = arma::regspace<arma::uvec>(5 * j, 5 * j + 4);
    const arma::Col<double> wj = weights.rows.elem(rows);
    variance[j] = 1.0 / (arma::accu(wj) / 0.5 + 0.5);
    mean[j] = variance[j] * arma::dot(wj, r.elem(rows)) / 0.5;
  }
  arma::Mat<double> draws(20000, 4);
  for (arma::uword t = 0; t < draws.n_rows; ++t) {
    m->draw_random_weighted(0, m->level_weight(0), m->residVar());
    draws.row(t) = m->random_effects[0].col(0).t();
  }
  expect_normal_draws(draws, mean, arma::diagmat(variance));
  // The working residual keeps y - X beta - Z u with the last draw.
  const arma::Col<double> u = m->random_effects[0].col(0);
  for (arma::uword i = 0; i < 20; ++i) EXPECT_NEAR(m->work.r[i], r[i] - u[i / 5], 1e-12);
}

TEST(NormalWeightedDraw, CovarianceStepUsesClusterWeightedSumsOfSquaresAndCountsClusters) {
  normal_world w({2}, 10);
  const arma::Col<double> cluster_weights = arma::linspace(0.4, 1.6, 10);
  weight_columns weights{arma::ones(20), cluster_weights, arma::ones(20)};

  // q = 2, kind 1: df = n + q + 1 = 13, S' = sum_c w_c u_c u_c' + I; mean S' / (df - q - 1).
  {
    normal_setup s;
    s.levels = {{0, 2}};
    s.priors = {2, 1};
    auto m = weighted_probe::make(w, s, weights);
    const arma::Mat<double> U = m->random_effects[0];
    const arma::Mat<double> S = U.t() * arma::diagmat(cluster_weights) * U + arma::eye(2, 2);
    const arma::Mat<double> expected = S / (13.0 - 2.0 - 1.0);
    const int N = 20000;
    arma::Cube<double> draws(2, 2, N);
    for (int t = 0; t < N; ++t) {
      m->draw_level_covariances_weighted(m->sampling_weights);
      draws.slice(t) = m->level_covariances[0];
      ASSERT_TRUE(arma::approx_equal(m->level_precisions[0] * m->level_covariances[0],
                                     arma::Mat<double>(arma::eye(2, 2)), "absdiff", 1e-9));
    }
    for (arma::uword a = 0; a < 2; ++a) {
      for (arma::uword b = 0; b < 2; ++b) {
        const arma::Col<double> x = arma::vectorise(draws.tube(a, b));
        EXPECT_NEAR(arma::mean(x), expected(a, b), 4.0 * arma::stddev(x) / std::sqrt(N)) << a << b;
      }
    }
  }

  // q = 1, kind 2: IG((n - 2) / 2, sum_c w_c u_c^2 / 2).
  {
    normal_setup s;
    s.levels = {{0}};
    auto m = weighted_probe::make(w, s, weights);
    const arma::Col<double> u = m->random_effects[0].col(0);
    const boost::math::inverse_gamma_distribution<double> conditional(
        (10.0 - 2.0) / 2.0, arma::dot(cluster_weights, u % u) / 2.0);
    std::vector<double> draws;
    for (int t = 0; t < 5000; ++t) {
      m->draw_level_covariances_weighted(m->sampling_weights);
      draws.push_back(m->level_covariances[0](0, 0));
    }
    EXPECT_LT(test::ks_statistic(draws, [&](double x) { return boost::math::cdf(conditional, x); }),
              test::ks_critical(draws.size()));
  }
}

// The centred coefficient step keeps the target only where the coefficient,
// random-effect and covariance steps are the conditionals of one density:
// rows of Z weighted as in the coefficient step and every cluster weight 1.
TEST(NormalWeightedDraw, CentredStepRunsOnlyWhereTheStepsShareOneDensity) {
  const arma::Col<double> rows = arma::linspace(0.5, 1.5, 20);
  struct row {
    const char* what;
    weight_columns weights;
    bool recentres;
  };
  const std::vector<row> rows_of_table = {
      {"unit weights", unit_weights(20, 4), true},
      {"row weights only", {rows, arma::ones(4), rows}, true},
      {"cluster weights", {rows, {0.7, 1.1, 1.0, 1.2}, rows}, false},
      {"combined apart from the row weights", {rows, arma::ones(4), arma::ones(20)}, false},
  };
  for (const row& r : rows_of_table) {
    normal_world w({5}, 4);
    normal_setup s;
    s.levels = {{0}};
    auto m = weighted_probe::make(w, s, r.weights);
    m->assemble_design(w.data);
    EXPECT_EQ(m->recentres(0), r.recentres) << r.what;
  }
}

// ---- what the model reports and refuses ---------------------------------------------

TEST(NormalWeightedInterface, CountsReportsAndRefusesWithTheFixedTexts) {
  normal_world w({3}, 6);
  const weight_columns weights = unit_weights(18, 6);
  normal_setup s;
  s.levels = {{0, 2}};
  s.missing = {4};
  auto m = weighted_probe::make(w, s, weights);

  // p = 3 and two random effects: 3 + 3 + 1 values, covariances first.
  EXPECT_EQ(m->n_estimated(), 7u);
  const arma::Col<double> params = m->params();
  ASSERT_EQ(params.n_elem, 7u);
  EXPECT_TRUE(arma::approx_equal(params, arma::Col<double>{1.0, 0.0, 1.0, 1.0, 0.0, 0.0, 0.0},
                                 "absdiff", 0.0));
  // One tuning record, that of the imputation, also with a random-effect level.
  ASSERT_EQ(m->tuneResults().records.size(), 1u);
  EXPECT_EQ(m->tuneResults().records[0].kind, sem::tune_imputation);
  EXPECT_DOUBLE_EQ(m->tuneResults().records[0].multiplier, 3.0);

  // No marginal form: NaN per cluster of the highest level, per row in one level.
  const arma::Col<double> marginal = m->marginal_logLiklihood(w.data);
  EXPECT_EQ(marginal.n_elem, 6u);
  for (const double x : marginal) EXPECT_TRUE(std::isnan(x));
  normal_world flat({}, 12);
  const weight_columns flat_weights = unit_weights(12, 0);
  auto single = weighted_probe::make(flat, normal_setup{}, flat_weights);
  EXPECT_EQ(single->marginal_logLiklihood(flat.data).n_elem, 12u);

  const std::string named = "ERROR: Cannot use named random effects with probability weights.";
  EXPECT_EQ(thrown([&] { m->addIndicator({6, 7}, sem::estimator::indicator_random); }), named);
  EXPECT_TRUE(m->random_effect_columns.empty());
  auto* list = new sem::estimator::likelihood();
  EXPECT_EQ(thrown([&] { m->addLL(list, sem::estimator::likelihood_random); }), named);
  EXPECT_EQ(m->data_likelihood, nullptr);
  delete list;

  EXPECT_EQ(thrown([&] { m->distributionFunc(sem::scalar_parameter, sem::autosolver::solution(), 0); }),
            "internal error: Unable to get autosolver function for NormalWeighted.");
  EXPECT_EQ(thrown([&] { m->distributionFunc(sem::plain_predictor); }),
            "internal error: Unable to get autosolver function for NormalWeighted.");
  EXPECT_EQ(thrown([&] { m->addDist(nullptr, sem::variance_parameter); }),
            "internal error: Unable to set autosolver for NormalWeighted.");
  EXPECT_EQ(thrown([&] { m->constraint(sem::param_correlation, 0, 0); }),
            "internal error: Unrecognized constraint for Normal model.");
}

// ---- likelihoods and shared parameters --------------------------------------------------

TEST(NormalWeightedLikelihood, ClusterSumsTotalsAndSharedParameterFunctionsCarryTheWeights) {
  normal_world w({3}, 4);
  const weight_columns weights{arma::linspace(0.5, 1.6, 12), {0.8, 1.2, 1.0, 1.0},
                               arma::linspace(1.4, 0.3, 12)};
  normal_setup s;
  s.levels = {{0}};
  auto m = weighted_probe::make(w, s, weights);
  m->beta = {0.2, -0.4, 0.7};
  m->resid_var = 1.3;

  // Per row unweighted; per cluster weighted by the row weights; in total by
  // the combined weights.
  const arma::Col<double> per_row = m->logLiklihood(w.data, 0);
  arma::Col<double> e = w.data.col(1) - w.data.cols(arma::uvec{0, 2, 3}) * m->beta;
  for (arma::uword i = 0; i < 12; ++i) e[i] -= m->random_effects[0](i / 3, 0);
  const arma::Col<double> expected = -0.5 * std::log(2.0 * arma::datum::pi * 1.3) - e % e / 2.6;
  EXPECT_TRUE(arma::approx_equal(per_row, expected, "absdiff", 1e-12));
  const arma::Col<double> per_cluster = m->logLiklihood(w.data, 1);
  ASSERT_EQ(per_cluster.n_elem, 4u);
  for (arma::uword j = 0; j < 4; ++j) {
    const arma::uvec rows = arma::regspace<arma::uvec>(3 * j, 3 * j + 2);
    EXPECT_NEAR(per_cluster[j], arma::dot(weights.rows.elem(rows), expected.elem(rows)), 1e-12);
  }
  const double total = arma::dot(weights.combined, expected);
  EXPECT_NEAR(m->logLiklihood(w.data), total, 1e-10);

  // A shared coefficient's likelihood function is the weighted total.
  const sem::estimator::constraint coefficient = m->constraint(sem::param_coefficient, 1, 0);
  ASSERT_EQ(coefficient.funcs.size(), 1u);
  EXPECT_NEAR(coefficient.funcs[0](0.0, w.data), total, 1e-10);

  // The residual variance's function: the normal likelihood with the weighted
  // sum of squares and the row count, without the prior (the label adds it).
  const sem::estimator::constraint variance = m->constraint(sem::param_residual_variance, 0, 0);
  ASSERT_EQ(variance.funcs.size(), 1u);
  // The residual of the fixed and random parts (no phantom part here).
  const double ss = arma::dot(weights.combined, e % e);
  EXPECT_NEAR(variance.funcs[0](0.0, w.data),
              -6.0 * std::log(2.0 * arma::datum::pi * 1.3) - ss / (2.0 * 1.3), 1e-10);
}

// Under a phantom share c the residual variance's function scores the
// written sigma^2 with its own loading sqrt(c) sigma and unique variance
// sigma^2 (1 - c), not with those the loadings were last refreshed at.
TEST(NormalWeightedLikelihood, TheResidualVariancesFunctionScoresTheValueWithItsOwnPhantomLoading) {
  normal_world w({}, 12);
  const weight_columns weights{arma::linspace(0.5, 1.6, 12), {}, arma::linspace(1.4, 0.3, 12)};
  normal_setup s;
  s.phantoms = {{4}};
  auto m = weighted_probe::make(w, s, weights);
  m->beta = {0.2, -0.4, 0.7};
  m->phantom_corr[0] = -0.5;
  m->resid_var = 0.8;
  m->compute_LL_correlation(0.0, w.data);
  m->resid_var = 1.3;
  const arma::Col<double> e = w.data.col(1) - w.data.cols(arma::uvec{0, 2, 3}) * m->beta +
                              std::sqrt(0.5 * 1.3) * w.data.col(4);
  const double u = 0.5 * 1.3;
  const double ss = arma::dot(weights.combined, e % e);
  const sem::estimator::constraint variance = m->constraint(sem::param_residual_variance, 0, 0);
  ASSERT_EQ(variance.funcs.size(), 1u);
  EXPECT_NEAR(variance.funcs[0](0.0, w.data),
              -6.0 * std::log(2.0 * arma::datum::pi * u) - ss / (2.0 * u), 1e-10);
}

// ---- conjugate factors ----------------------------------------------------------------------

// A level-2 predictor x (column 2, constant within clusters) of a level-1
// model: its factor weights every row of the cluster and counts the rows by
// their weights, so that the conditional is that of the weighted likelihood.
TEST(NormalWeightedFactors, AHigherLevelPredictorsFactorSumsWeightedTermsAndWeightedCounts) {
  normal_world w({3}, 4);
  for (arma::uword i = 0; i < 12; ++i) w.data(i, 2) = 0.3 * static_cast<double>(i / 3) - 0.4;
  // Cluster sums of the weights other than the row counts, so that a count of
  // rows in place of the weights' sum shows.
  const weight_columns weights{{0.5, 1.0, 2.5, 2.0, 0.2, 0.8, 1.0, 1.0, 0.6, 0.3, 0.3, 1.4},
                               {1.0, 1.0, 1.0, 1.0}, arma::ones(12)};
  normal_setup s;
  auto m = weighted_probe::make(w, s, weights);
  m->beta = {0.5, 1.5, -0.8};
  m->resid_var = 0.7;

  const sem::autosolver::normal in(arma::Col<double>{0.1, -0.2, 0.3, 0.0},
                                   arma::Col<double>{0.5, 1.0, 2.0, 4.0});
  const auto factor = m->distributionFunc(sem::plain_predictor, solution_of({}, {}, 1), 1);
  const sem::autosolver::normal got = factor(w.data, in);
  ASSERT_EQ(got.mean.n_elem, 4u);
  const arma::Col<double> y = w.data.col(1);
  const arma::Col<double> o = w.data.cols(arma::uvec{0, 3}) * arma::Col<double>{0.5, -0.8};
  for (arma::uword c = 0; c < 4; ++c) {
    double S = 0.0, W = 0.0;
    for (arma::uword i = 3 * c; i < 3 * c + 3; ++i) {
      S += weights.rows[i] * 1.5 * (y[i] - o[i]);
      W += weights.rows[i];
    }
    const double v = in.variance[c];
    const double denominator = v * W * 1.5 * 1.5 + 0.7;
    EXPECT_NEAR(got.mean[c], (v * S + in.mean[c] * 0.7) / denominator, 1e-12) << c;
    EXPECT_NEAR(got.variance[c], v * 0.7 / denominator, 1e-12) << c;
  }

  // At the model's own level the weights do not enter: the plain model's factor.
  normal_world plain_world({3}, 4);
  plain_world.data = w.data;
  auto plain = plain_world.make(s);
  plain->beta = m->beta;
  plain->resid_var = 0.7;
  const sem::autosolver::normal rows_in(arma::linspace(-1.0, 1.0, 12), arma::linspace(0.5, 2.0, 12));
  const auto own = m->distributionFunc(sem::plain_predictor, solution_of({}, {}, 1), 0)(w.data, rows_in);
  const auto reference =
      plain->distributionFunc(sem::plain_predictor, solution_of({}, {}, 1), 0)(w.data, rows_in);
  EXPECT_TRUE(arma::approx_equal(own.mean, reference.mean, "absdiff", 1e-14));
  EXPECT_TRUE(arma::approx_equal(own.variance, reference.variance, "absdiff", 1e-14));
}

TEST(NormalWeightedFactors, ScalarAndVarianceFactorsWeightTheirSumsButCountRows) {
  normal_world w({}, 10);
  weight_columns weights = unit_weights(10, 0);
  weights.combined = arma::linspace(0.2, 2.0, 10);
  auto m = weighted_probe::make(w, normal_setup{}, weights);
  m->beta = {0.3, 0.6, -0.2};
  m->resid_var = 0.9;
  const arma::Col<double> y = w.data.col(1);
  const arma::Col<double> eta = w.data.cols(arma::uvec{0, 2, 3}) * m->beta;
  const arma::Col<double> a = w.data.col(2);
  const arma::Col<double> b = -0.6 * w.data.col(2);  // the label is x1's coefficient
  const arma::Col<double>& W = weights.combined;
  const double war = arma::dot(W % a, y - eta - b);
  const double waa = arma::dot(W % a, a);

  const auto param = m->distributionFunc(sem::scalar_parameter, solution_of(a, b));
  const sem::autosolver::normal_1D flat = param(w.data, sem::autosolver::normal_1D());
  EXPECT_NEAR(flat.mean, war / waa, 1e-12);
  EXPECT_NEAR(flat.variance, 0.9 / waa, 1e-12);
  const sem::autosolver::normal_1D prior = param(w.data, sem::autosolver::normal_1D(0.4, 2.0));
  EXPECT_NEAR(prior.mean, (2.0 * war + 0.4 * 0.9) / (2.0 * waa + 0.9), 1e-12);
  EXPECT_NEAR(prior.variance, 2.0 * 0.9 / (2.0 * waa + 0.9), 1e-12);

  const auto variance = m->distributionFunc(sem::variance_parameter);
  const sem::autosolver::inv_gamma got = variance(w.data, sem::autosolver::inv_gamma(1.0, 0.5));
  const arma::Col<double> e = y - eta;
  EXPECT_NEAR(got.shape, 1.0 + 10.0 / 2.0, 1e-14);
  EXPECT_NEAR(got.scale, 0.5 + 0.5 * arma::dot(W, e % e), 1e-12);
  EXPECT_EQ(thrown([&] { variance(w.data, sem::autosolver::inv_gamma()); }),
            "internal error: Null distribuiton not allowed.");
}

// ---- imputation ---------------------------------------------------------------------------------

TEST(NormalWeightedImpute, WithDependantsItImputesByMetropolisEvenWithSliceSamplingSwitchedOn) {
  normal_world w({}, 20);
  normal_setup s;
  s.missing = {2, 11};
  const weight_columns weights = unit_weights(20, 0);
  auto m = weighted_probe::make(w, s, weights);
  auto* list = new sem::estimator::likelihood();
  sem::NormalWeighted* model = m.get();
  list->push_back([model](const arma::Mat<double>& data, const int& level) {
    return model->logLiklihood(data, level);
  });
  m->addLL(list, sem::estimator::likelihood_data);
  const bool kept = sem::estimator::Outcome::ess_sampler;
  sem::estimator::Outcome::ess_sampler = true;
  for (int t = 0; t < 5; ++t) m->draw(w.data);
  sem::estimator::Outcome::ess_sampler = kept;
  // Only the Metropolis sampler counts tries: one per missing value and sweep.
  EXPECT_EQ(m->impute_tune.total, 10u);
  EXPECT_EQ(m->tuneResults().records[0].total, 10u);
}

}  // namespace
}  // namespace velto
