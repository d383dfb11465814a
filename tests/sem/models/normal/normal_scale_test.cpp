// The location-scale normal model: the weighted coefficient and random-effect
// steps against their closed forms, the floor of the log variances, the
// reported values and counts, an outcome above the data rows, the imputation
// branches with each row's own variance, the attachments of the variance
// model and of a residual block, the likelihoods, and the refusal texts.
#include <gtest/gtest.h>

#include <armadillo>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/batch_means.hpp"
#include "core/error.hpp"
#include "model/model_list_test_support.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/framework/likelihood.hpp"
#include "sem/framework/log_scale.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/normal_1D.hpp"
#include "sem/models/core/fake_multi.hpp"
#include "sem/models/core/fixed_solution.hpp"
#include "sem/models/normal/normal_fixtures.hpp"
#include "sem/models/normal/normal_scale.hpp"

namespace velto {
namespace sem_test {
namespace {

using model_test::thrown;
using sem::LogScale;
using sem::estimator::Outcome;

const double log_2pi = std::log(2.0 * arma::datum::pi);

/// A location-scale model that opens its sweep phases to the tests.
class scale_probe : public sem::NormalScale {
 public:
  using NormalScale::draw_variance_model;
  using NormalScale::impute_scale;
  using NormalScale::row_variances;
  using NormalScale::scale;
  using RegressionCore::assemble_design;
  using RegressionCore::start_residual;
  using RegressionCore::work;
  using WeightedCore::cross_products;
  using WeightedCore::draw_coefficients_weighted;
  using WeightedCore::draw_random_weighted;

  /// `s` completed as `normal_world::make` completes it.
  static std::shared_ptr<scale_probe> make(normal_world& w, normal_setup s = {}) {
    s = w.completed(s);
    return std::shared_ptr<scale_probe>(new scale_probe(w, s, w.levels_above(s)));
  }

  /// The design and the residual at the current coefficients and random
  /// effects, and the row variances.
  void prepare(const arma::Mat<double>& data) {
    assemble_design(data);
    start_residual(data);
    work.r -= work.X * beta;
    row_variances(data);
  }

  /// The imputation step at the current coefficients and variance model.
  void impute_at_current(arma::Mat<double>& data) {
    assemble_design(data);
    start_residual(data);
    work.r -= work.X * beta;
    impute_scale(data);
  }

  void likelihood(std::vector<sem::estimator::likelihood_function> terms) {
    attach_likelihood(*this, std::move(terms));
  }

 private:
  scale_probe(normal_world& w, const normal_setup& s, const unsigned& L)
      : Outcome(&w.owner, 0, index_column{s.outcome}, s.predictors, s.predictor_computes, s.levels,
                s.level_computes, s.phantoms, L, s.own_level, !s.missing.is_empty()),
        NormalScale(&w.owner, s.missing, s.outcome, s.predictors, s.predictor_computes, s.levels,
                    s.level_computes, s.phantoms, L, s.own_level, w.view(s.own_level),
                    s.priors.data(), s.draw_resid, s.has_intercept, s.random_intercepts) {}
};

/// A variance model of the world's own level `level` over `columns` with
/// coefficients `gamma`.
std::unique_ptr<LogScale> variance_model(normal_world& w, const index_column& columns,
                                         const arma::Col<double>& gamma, unsigned level = 0) {
  auto m = std::make_unique<LogScale>(&w.owner, columns, std::vector<sem::estimator::compute>{}, 0,
                                      level, w.view(level));
  m->coefficients = gamma;
  return m;
}

/// exp(max(V gamma, -6)) of the given rows.
arma::Col<double> floored_variances(const arma::Mat<double>& rows, const index_column& columns,
                                    const arma::Col<double>& gamma) {
  arma::Col<double> eta = rows.cols(arma::conv_to<arma::uvec>::from(columns)) * gamma;
  return arma::exp(arma::clamp(eta, -6.0, arma::datum::inf));
}

double log_normal(const double& x, const double& mean, const double& variance) {
  const double e = x - mean;
  return -0.5 * (std::log(2.0 * arma::datum::pi * variance) + e * e / variance);
}

// ---- the weighted conditionals ----------------------------------------------------

struct variance_case {
  const char* name;
  index_column columns;  ///< of the variance model
  arma::Col<double> gamma;
};

class ScaleConditionals : public ::testing::TestWithParam<variance_case> {};

// beta | r ~ N((X'WX)^-1 X'Wr, (X'WX)^-1) with W = diag(1 / sigma^2_i). With an
// intercept-only variance model this is the normal model's conditional with
// v = exp(gamma_0): N((X'X)^-1 X'r, v (X'X)^-1), computed here in that form.
TEST_P(ScaleConditionals, CoefficientStepDrawsTheWeightedConditional) {
  const variance_case& c = GetParam();
  normal_world w({}, 60, 41);
  normal_setup s;
  s.draw_resid = false;
  auto model = scale_probe::make(w, s);
  auto scale = variance_model(w, c.columns, c.gamma);
  model->addLogScale(scale.get());
  model->prepare(w.data);
  const arma::Col<double> r0 = model->work.r;
  const arma::Mat<double>& X = model->work.X;

  const arma::Col<double> v = floored_variances(w.data, c.columns, c.gamma);
  arma::Mat<double> V;
  arma::Col<double> mean;
  if (c.columns.n_elem == 1) {
    V = v[0] * arma::inv(X.t() * X);
    mean = arma::solve(X.t() * X, X.t() * r0);
  } else {
    const arma::Mat<double> XtW = X.t() * arma::diagmat(1.0 / v);
    V = arma::inv(XtW * X);
    mean = V * XtW * r0;
  }

  const int N = 20000;
  arma::Mat<double> draws(N, 3);
  for (int t = 0; t < N; ++t) {
    model->work.r = r0;
    model->draw_coefficients_weighted(model->scale.precision, 1.0,
                                      scale_probe::cross_products::fixed_weights);
    draws.row(t) = model->beta.t();
  }
  const arma::Col<double> m = arma::mean(draws, 0).t();
  const arma::Mat<double> S = arma::cov(draws);
  for (arma::uword a = 0; a < 3; ++a) {
    EXPECT_NEAR(m[a], mean[a], 4.0 * std::sqrt(V(a, a) / N)) << c.name << " mean " << a;
    for (arma::uword b = 0; b <= a; ++b) {
      const double se = std::sqrt((V(a, a) * V(b, b) + V(a, b) * V(a, b)) / N);
      EXPECT_NEAR(S(a, b), V(a, b), 4.0 * se) << c.name << " covariance " << a << b;
    }
  }
}

// u_j | r ~ N(m_j, P_j^-1), P_j = sum_i 1/sigma^2_i + 1/tau^2 and
// m_j = P_j^-1 sum_i r_i / sigma^2_i over the rows of cluster j.
TEST_P(ScaleConditionals, RandomEffectStepDrawsTheWeightedConditional) {
  const variance_case& c = GetParam();
  normal_world w({6}, 20, 43);
  normal_setup s;
  s.levels = {{0}};
  auto model = scale_probe::make(w, s);
  auto scale = variance_model(w, c.columns, c.gamma);
  model->addLogScale(scale.get());
  model->beta = {0.3, 0.8, -0.4};
  const double tau2 = 0.6;
  model->level_covariances[0](0, 0) = tau2;
  model->level_precisions[0](0, 0) = 1.0 / tau2;
  model->random_effects[0].zeros();
  model->prepare(w.data);
  const arma::Col<double> e = model->work.r;  // y - X beta
  const arma::Col<double> v = floored_variances(w.data, c.columns, c.gamma);

  const int N = 20000;
  const std::vector<arma::uword> watched = {0, 7, 19};
  std::vector<std::vector<double>> draws(watched.size());
  for (int t = 0; t < N; ++t) {
    model->draw_random_weighted(0, model->scale.precision, 1.0);
    for (std::size_t k = 0; k < watched.size(); ++k)
      draws[k].push_back(model->random_effects[0](watched[k], 0));
  }
  // The step keeps r = y - X beta - Z u.
  arma::Col<double> expected_r = e;
  for (arma::uword i = 0; i < e.n_elem; ++i) expected_r[i] -= model->random_effects[0](i / 6, 0);
  EXPECT_LT(arma::abs(model->work.r - expected_r).max(), 1e-12) << c.name;

  for (std::size_t k = 0; k < watched.size(); ++k) {
    const arma::uword j = watched[k];
    double precision = 1.0 / tau2;
    double weighted = 0.0;
    for (arma::uword i = 6 * j; i < 6 * j + 6; ++i) {
      precision += 1.0 / v[i];
      weighted += e[i] / v[i];
    }
    const arma::Col<double> x(draws[k]);
    EXPECT_NEAR(arma::mean(x), weighted / precision, 4.0 * std::sqrt(1.0 / precision / N))
        << c.name << " cluster " << j;
    EXPECT_NEAR(arma::var(x), 1.0 / precision, 4.0 * std::sqrt(2.0 / N) / precision)
        << c.name << " cluster " << j;
  }
}

INSTANTIATE_TEST_SUITE_P(
    VarianceModels, ScaleConditionals,
    ::testing::Values(variance_case{"InterceptOnly", {0}, {0.7}},
                      // -1 + 4 x1 lies below -6 for x1 < -1.25: floored rows.
                      variance_case{"SlopeWithFlooredRows", {0, 2}, {-1.0, 4.0}}),
    [](const ::testing::TestParamInfo<variance_case>& info) { return info.param.name; });

TEST(NormalScaleVariances, RowsBelowTheFloorGetVarianceExpMinusSixAndWeightExpSix) {
  normal_world w({}, 60, 41);
  auto model = scale_probe::make(w);
  auto scale = variance_model(w, {0, 2}, {-1.0, 4.0});
  model->addLogScale(scale.get());
  model->prepare(w.data);
  int floored = 0;
  for (arma::uword i = 0; i < w.data.n_rows; ++i) {
    const double eta = -1.0 + 4.0 * w.data(i, 2);
    if (eta >= -6.0) {
      EXPECT_DOUBLE_EQ(model->scale.variance[i], std::exp(eta)) << i;
      continue;
    }
    ++floored;
    EXPECT_DOUBLE_EQ(model->scale.variance[i], std::exp(-6.0)) << i;
    EXPECT_DOUBLE_EQ(model->scale.precision[i], std::exp(6.0)) << i;
  }
  EXPECT_GT(floored, 0);
  EXPECT_TRUE(arma::approx_equal(model->residVar(w.data), model->scale.variance, "absdiff", 0.0));
}

// ---- the whole draw -------------------------------------------------------------------------

// A single-level model with an intercept-only variance model is the normal
// regression with a flat prior on beta and on log sigma^2: sigma^2 | y ~
// IG((n - p)/2, RSS/2) and E[beta | y] is the least-squares fit. The draw's
// own steps and the variance model's tuned Metropolis steps together must
// reach it.
TEST(NormalScaleChain, InterceptOnlyVarianceModelReachesTheNormalPosterior) {
  normal_world w({}, 60, 97);
  auto model = scale_probe::make(w);
  auto scale = variance_model(w, {0}, {0.0});
  model->addLogScale(scale.get());
  const arma::Mat<double> X = w.data.cols(arma::uvec{0, 2, 3});
  const arma::Col<double> y = w.data.col(1);
  const arma::Col<double> ols = arma::solve(X, y);
  const double rss = arma::accu(arma::square(y - X * ols));
  const double shape = (60.0 - 3.0) / 2.0;

  std::vector<double> variances, slopes;
  for (int it = 0; it < 42000; ++it) {
    model->draw(w.data);
    if (it < 2000) {
      if ((it + 1) % 100 == 0) scale->tune();
      continue;
    }
    variances.push_back(std::exp(scale->coefficients[0]));
    slopes.push_back(model->beta[1]);
  }
  const arma::Col<double> v(variances), b(slopes);
  EXPECT_NEAR(arma::mean(v), rss / 2.0 / (shape - 1.0), 4.0 * test::batch_se(v));
  EXPECT_NEAR(arma::mean(b), ols[1], 4.0 * test::batch_se(b));
  // The summary reports the one variance of every row.
  EXPECT_DOUBLE_EQ(model->mean_resid_var, std::exp(scale->coefficients[0]));
  EXPECT_DOUBLE_EQ(model->variance_quantiles[1], model->mean_resid_var);
}

// ---- reported values and counts ---------------------------------------------------

TEST(NormalScaleParams, CovarianceThenQuartilesAndMeanThenCoefficients) {
  normal_world w({6}, 20, 47);
  normal_setup s;
  s.levels = {{0}};
  s.missing = {5, 40};
  auto model = scale_probe::make(w, s);
  auto scale = variance_model(w, {0, 2}, {0.2, 0.5});
  model->addLogScale(scale.get());

  // Before the first draw: the final length, the mean not yet known.
  arma::Col<double> p = model->params();
  ASSERT_EQ(p.n_elem, 8u);
  EXPECT_TRUE(std::isnan(p[3]));
  EXPECT_EQ(model->n_estimated(), 4u);

  model->draw(w.data);
  p = model->params();
  ASSERT_EQ(p.n_elem, 8u);
  EXPECT_EQ(p[0], model->level_covariances[0](0, 0));
  // The summary of the variances under the coefficients the draw left.
  const arma::Col<double> q = scale->quantile_variance(w.data);
  EXPECT_NEAR(p[1], q[0], 1e-12);
  EXPECT_NEAR(p[2], q[1], 1e-12);
  EXPECT_NEAR(p[3], scale->average_variance(w.data), 1e-12);
  EXPECT_NEAR(p[4], q[2], 1e-12);
  EXPECT_TRUE(arma::approx_equal(p.tail(3), model->beta, "absdiff", 0.0));

  // The mean stands between the median and the upper quartile.
  model->variance_quantiles = {1.0, 2.0, 4.0};
  model->mean_resid_var = 3.0;
  EXPECT_TRUE(arma::approx_equal(model->params().subvec(1, 4), arma::Col<double>{1, 2, 3, 4},
                                 "absdiff", 0.0));

  // The residual share of the derived values is that of the mean variance.
  const arma::Col<double> all = model->params(w.data);
  const arma::Mat<double> derived = model->postDraw(w.data);
  ASSERT_EQ(all.n_elem, 8u + derived.n_elem);
  EXPECT_NEAR(derived[derived.n_elem - 1],
              model->resid_var / model->total_variance, 1e-15);
}

TEST(NormalScaleParams, CountsDrawnCoefficientsAndCovariancesButNoResidualVariance) {
  normal_world w({6}, 20, 47);
  normal_setup s;
  s.levels = {{0}};
  auto scale_model = scale_probe::make(w, s);
  auto plain = w.make(s);
  EXPECT_EQ(scale_model->n_estimated(), 4u);
  EXPECT_EQ(plain->n_estimated(), 5u);
  scale_model->addIndicator({0, 2}, sem::estimator::indicator_coefficients);
  EXPECT_EQ(scale_model->n_estimated(), 3u);
}

TEST(NormalScaleStarts, TakeCovariancesAndCoefficientsWithoutAResidualVariance) {
  normal_world w({6}, 20, 47);
  normal_setup s;
  s.levels = {{0}};
  auto model = scale_probe::make(w, s);
  model->addStarts({0.5, 1.0, 2.0, 3.0});
  EXPECT_DOUBLE_EQ(model->level_covariances[0](0, 0), 0.5);
  EXPECT_TRUE(arma::approx_equal(model->beta, arma::Col<double>{1.0, 2.0, 3.0}, "absdiff", 0.0));
  EXPECT_EQ(thrown([&] { model->addStarts({0.5, 1.0, 1.0, 2.0, 3.0}); }),
            "internal error: Starting values have 5 elements; the model needs 4.");
}

// ---- an outcome above the data rows -------------------------------------------------

TEST(NormalScaleLevels, ALevelTwoOutcomeHasOneVarianceAndOneValuePerUnit) {
  normal_world w({6}, 20, 53);
  normal_setup s;
  s.own_level = 1;
  s.predictors = {0, 2};
  s.missing = {4, 11};
  auto model = scale_probe::make(w, s);
  auto scale = variance_model(w, {0, 2}, {0.1, 0.6}, 1);
  model->addLogScale(scale.get());

  const arma::Col<arma::uword>& units = *w.view(1).rows;
  ASSERT_EQ(units.n_elem, 20u);
  const arma::Col<double> v = model->residVar_convert(w.data);
  ASSERT_EQ(v.n_elem, 20u);
  const arma::Mat<double> unit_rows = w.data.rows(units);
  EXPECT_LT(arma::abs(v - floored_variances(unit_rows, {0, 2}, scale->coefficients)).max(), 1e-14);

  model->draw(w.data);
  EXPECT_EQ(model->scale.variance.n_elem, 20u);
  for (const arma::uword unit : {4u, 11u}) {
    const double value = w.data(6 * unit, 1);
    EXPECT_TRUE(std::isfinite(value));
    for (arma::uword i = 6 * unit; i < 6 * unit + 6; ++i) EXPECT_EQ(w.data(i, 1), value) << i;
  }
  EXPECT_NEAR(model->mean_resid_var, scale->average_variance(unit_rows), 1e-12);
}

// ---- imputation ------------------------------------------------------------------------

/// Restores the run-wide slice-sampler setting that a test changes.
struct slice_setting {
  bool kept = Outcome::ess_sampler;
  ~slice_setting() { Outcome::ess_sampler = kept; }
};

// Without dependants each missing value is drawn from N(x'beta, sigma^2_i)
// with its own row's variance.
TEST(NormalScaleImpute, DirectDrawsUseEachRowsOwnVariance) {
  normal_world w({}, 40, 59);
  normal_setup s;
  s.missing = {3, 17, 30};
  auto model = scale_probe::make(w, s);
  // Row variances 0.2 to 5: log variance 3 x3 over the data's x3.
  w.data(3, 4) = -0.55;
  w.data(17, 4) = 0.0;
  w.data(30, 4) = 0.55;
  auto scale = variance_model(w, {4}, {3.0});
  model->addLogScale(scale.get());
  model->beta = {0.5, 1.0, -0.7};
  const arma::Col<double> mu = w.data.cols(arma::uvec{0, 2, 3}) * model->beta;

  const int N = 20000;
  std::vector<std::vector<double>> draws(3);
  for (int t = 0; t < N; ++t) {
    model->impute_at_current(w.data);
    for (std::size_t k = 0; k < 3; ++k) draws[k].push_back(w.data(s.missing[k], 1));
  }
  for (std::size_t k = 0; k < 3; ++k) {
    const arma::uword row = s.missing[k];
    const double variance = std::exp(3.0 * w.data(row, 4));
    const arma::Col<double> x(draws[k]);
    EXPECT_NEAR(arma::mean(x), mu[row], 4.0 * std::sqrt(variance / N)) << row;
    EXPECT_NEAR(arma::var(x), variance, 4.0 * variance * std::sqrt(2.0 / N)) << row;
  }
}

// With a flat dependant every proposal is accepted, so the steps show the
// proposal: one SD for every row, multiplier * sqrt(mean of all row variances).
TEST(NormalScaleImpute, MetropolisProposalsShareOneSdFromTheMeanVariance) {
  slice_setting keep;
  Outcome::ess_sampler = false;
  normal_world w({}, 40, 61);
  normal_setup s;
  s.missing = {3, 30};
  auto model = scale_probe::make(w, s);
  w.data(3, 4) = -0.55;
  w.data(30, 4) = 0.55;
  auto scale = variance_model(w, {4}, {3.0});
  model->addLogScale(scale.get());
  model->likelihood({[](const arma::Mat<double>& data, const int&) {
    return arma::Col<double>(data.n_rows, arma::fill::zeros);
  }});
  model->impute_tune.multiplier = 1.7;
  const double sd = 1.7 * std::sqrt(arma::mean(floored_variances(w.data, {4}, {3.0})));

  const int N = 20000;
  std::vector<std::vector<double>> steps(2);
  for (int t = 0; t < N; ++t) {
    const double before[2] = {w.data(3, 1), w.data(30, 1)};
    model->impute_at_current(w.data);
    steps[0].push_back(w.data(3, 1) - before[0]);
    steps[1].push_back(w.data(30, 1) - before[1]);
  }
  for (std::size_t k = 0; k < 2; ++k) {
    const arma::Col<double> x(steps[k]);
    EXPECT_NEAR(arma::stddev(x), sd, 4.0 * sd / std::sqrt(2.0 * N)) << k;
  }
  EXPECT_EQ(model->impute_tune.total, 2u * N);
  EXPECT_EQ(model->impute_tune.accepted, 2u * N);
}

struct dependant_case {
  const char* name;
  bool slice;
  bool block;  ///< a fake location-scale block gives the variances
};

class NormalScaleDependant : public ::testing::TestWithParam<dependant_case> {};

// y1 ~ N(mu_i, s2_i) from the model, y2 ~ N(g y1, t2) in a model that uses y1:
// y1 | y2 is normal with precision 1/s2_i + g^2/t2. In a block mu holds the
// block's conditional mean and s2 the block's variances; both samplers run
// there too, without asking the block for a common variance.
TEST_P(NormalScaleDependant, ImputationReachesTheClosedFormConditional) {
  const dependant_case& c = GetParam();
  slice_setting keep;
  Outcome::ess_sampler = c.slice;
  normal_world w({}, 40, 67);
  normal_setup s;
  s.missing = {3, 17, 30};
  auto model = scale_probe::make(w, s);
  model->beta = {0.5, 1.0, -0.7};
  arma::Col<double> mu = w.data.cols(arma::uvec{0, 2, 3}) * model->beta;
  std::unique_ptr<LogScale> scale;
  arma::Col<double> s2;
  std::shared_ptr<FakeMulti> block;
  w.data(3, 4) = -0.4;
  w.data(30, 4) = 0.4;
  if (c.block) {
    block = std::make_shared<FakeMulti>(&w.owner);
    model->addMulti(block);
    mu += block->conditional_mean;
    s2 = arma::Col<double>(w.data.n_rows, arma::fill::value(block->conditional_variance));
  } else {
    scale = variance_model(w, {4}, {2.0});
    model->addLogScale(scale.get());
    s2 = floored_variances(w.data, {4}, {2.0});
  }
  const double g = 1.5;
  const double t2 = 0.5;
  model->likelihood({[&](const arma::Mat<double>& data, const int&) {
                       arma::Col<double> out(data.n_rows);
                       for (arma::uword i = 0; i < data.n_rows; ++i)
                         out[i] = log_normal(data(i, 1), mu[i], s2[i]);
                       return out;
                     },
                     [&](const arma::Mat<double>& data, const int&) {
                       arma::Col<double> out(data.n_rows);
                       for (arma::uword i = 0; i < data.n_rows; ++i)
                         out[i] = log_normal(data(i, 4), g * data(i, 1), t2);
                       return out;
                     }});

  std::vector<std::vector<double>> draws(3);
  for (int it = 0; it < 22000; ++it) {
    model->impute_at_current(w.data);
    if (it < 2000) {
      if ((it + 1) % 100 == 0) model->tune();
      continue;
    }
    for (std::size_t j = 0; j < 3; ++j) draws[j].push_back(w.data(s.missing[j], 1));
  }
  for (std::size_t j = 0; j < 3; ++j) {
    const arma::uword row = s.missing[j];
    const double precision = 1.0 / s2[row] + g * g / t2;
    const double mean = (mu[row] / s2[row] + g * w.data(row, 4) / t2) / precision;
    const arma::Col<double> chain(draws[j]);
    EXPECT_NEAR(arma::mean(chain), mean, 4.0 * test::batch_se(chain)) << row;
    const arma::Col<double> squares = arma::square(chain - mean);
    EXPECT_NEAR(arma::mean(squares), 1.0 / precision, 4.0 * test::batch_se(squares)) << row;
  }
  // The slice sampler keeps no Metropolis counts.
  if (c.slice) {
    EXPECT_EQ(model->impute_tune.total, 0u);
  } else {
    EXPECT_GT(model->impute_tune.total, 0u);
  }
  // A location-scale member has no common variance in its block.
  if (block) {
    EXPECT_EQ(std::count(block->calls.begin(), block->calls.end(), "residVar"), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Samplers, NormalScaleDependant,
                         ::testing::Values(dependant_case{"Metropolis", false, false},
                                           dependant_case{"Slice", true, false},
                                           dependant_case{"SliceInsideABlock", true, true},
                                           dependant_case{"MetropolisInsideABlock", false, true}),
                         [](const ::testing::TestParamInfo<dependant_case>& info) {
                           return info.param.name;
                         });

// ---- attachments --------------------------------------------------------------------------

TEST(NormalScaleAttach, TheVarianceModelJudgesItsProposalsByThisModelsLikelihood) {
  normal_world w({}, 30, 71);
  auto model = scale_probe::make(w);
  model->beta = {0.2, 0.4, -0.3};
  auto scale = variance_model(w, {0, 2}, {0.1, 0.3});
  scale->constraint_function = [](const double&, const arma::Mat<double>&) { return 42.0; };
  model->addLogScale(scale.get());
  EXPECT_EQ(model->variance_model, scale.get());
  ASSERT_TRUE(static_cast<bool>(scale->constraint_function));
  EXPECT_DOUBLE_EQ(scale->constraint_function(0.0, w.data), model->logLiklihood(w.data));
}

TEST(NormalScaleAttach, InABlockTheVarianceModelGoesToTheBlockWhichGivesTheVariances) {
  normal_world w({}, 30, 71);
  auto model = scale_probe::make(w);
  auto block = std::make_shared<FakeMulti>(&w.owner);
  model->addMulti(block);
  auto scale = variance_model(w, {0}, {0.0});
  model->addLogScale(scale.get());
  EXPECT_EQ(model->variance_model, nullptr);
  ASSERT_FALSE(block->asked.empty());
  EXPECT_EQ(block->asked.back(), 1u);
  const arma::Col<double> v = model->residVar(w.data);
  ASSERT_EQ(v.n_elem, w.data.n_rows);
  EXPECT_TRUE(arma::all(v == block->conditional_variance));
  // The draw leaves the variances to the block and takes its summary.
  model->draw(w.data);
  EXPECT_EQ(model->mean_resid_var, block->conditional_variance);
  EXPECT_EQ(scale->tunes.front().second.total, 0u);
}

// ---- likelihoods ---------------------------------------------------------------------------

TEST(NormalScaleLikelihood, ConditionalValuesAreNormalDensitiesWithEachRowsVariance) {
  normal_world w({5}, 8, 73);
  normal_setup s;
  s.levels = {{0}};
  auto model = scale_probe::make(w, s);
  auto scale = variance_model(w, {0, 3}, {-0.2, 0.7});
  model->addLogScale(scale.get());
  model->beta = {0.1, 0.5, -0.2};
  model->random_effects[0] = arma::linspace(-1.0, 1.0, 8);
  const arma::Col<double> v = floored_variances(w.data, {0, 3}, scale->coefficients);
  arma::Col<double> e = w.data.col(1) - w.data.cols(arma::uvec{0, 2, 3}) * model->beta;
  for (arma::uword i = 0; i < e.n_elem; ++i) e[i] -= model->random_effects[0](i / 5, 0);
  arma::Col<double> expected(e.n_elem);
  for (arma::uword i = 0; i < e.n_elem; ++i) expected[i] = log_normal(e[i], 0.0, v[i]);

  EXPECT_LT(arma::abs(model->logLiklihood(w.data, 0) - expected).max(), 1e-12);
  const arma::Col<double> per_cluster = model->logLiklihood(w.data, 1);
  ASSERT_EQ(per_cluster.n_elem, 8u);
  for (arma::uword j = 0; j < 8; ++j)
    EXPECT_NEAR(per_cluster[j], arma::accu(expected.subvec(5 * j, 5 * j + 4)), 1e-12) << j;
  EXPECT_NEAR(model->logLiklihood(w.data), arma::accu(expected), 1e-10);

  // Marginal: cluster j's residuals e_j + u_j ~ N(0, diag(v_j) + tau^2 J).
  const double tau2 = 0.8;
  model->level_covariances[0](0, 0) = tau2;
  model->level_precisions[0](0, 0) = 1.0 / tau2;
  const arma::Col<double> marginal = model->marginal_logLiklihood(w.data);
  ASSERT_EQ(marginal.n_elem, 8u);
  for (arma::uword j = 0; j < 8; ++j) {
    const arma::Col<double> ej =
        e.subvec(5 * j, 5 * j + 4) + model->random_effects[0](j, 0);
    const arma::Mat<double> V = arma::diagmat(v.subvec(5 * j, 5 * j + 4)) + tau2;
    double log_det, sign;
    arma::log_det(log_det, sign, V);
    const double dense = -0.5 * (5.0 * log_2pi + log_det + arma::dot(ej, arma::solve(V, ej)));
    EXPECT_NEAR(marginal[j], dense, 1e-10) << j;
  }
}

TEST(NormalScaleConstraint, SharedRecordsUseThisClassesLikelihood) {
  normal_world w({}, 30, 79);
  auto model = scale_probe::make(w);
  auto scale = variance_model(w, {0, 2}, {0.1, 0.3});
  model->addLogScale(scale.get());
  model->beta = {0.2, 0.4, -0.3};

  const sem::estimator::constraint coefficient = model->constraint(sem::param_coefficient, 1, 0);
  ASSERT_EQ(coefficient.funcs.size(), 1u);
  EXPECT_DOUBLE_EQ(coefficient.funcs.front()(0.0, w.data), model->logLiklihood(w.data));
  // A labelled residual variance has nothing to share: no record, no likelihood.
  const sem::estimator::constraint residual =
      model->constraint(sem::param_residual_variance, 0, 0);
  EXPECT_TRUE(residual.funcs.empty());
  EXPECT_TRUE(residual.param.slots.empty());
  EXPECT_EQ(residual.contributions, 0u);
  // The proposal variance uses the mean row variance.
  const double expected = arma::mean(floored_variances(w.data, {0, 2}, {0.1, 0.3})) /
                          arma::dot(w.data.col(2), w.data.col(2));
  EXPECT_NEAR(model->betaCovB(w.data, 1), expected, 1e-12);
}

// ---- conjugate factors ------------------------------------------------------------------

// Every factor weighs row i by 1 / s^2_i: against the combinations written
// out, for a predictor at the model's level, one shared by each cluster, and
// a coefficient label in its flat and finite forms.
TEST(NormalScaleFactors, RowsWeighByTheirOwnVariances) {
  normal_world w({4}, 6, 89);
  auto model = scale_probe::make(w);
  auto scale = variance_model(w, {0, 4}, {-0.3, 0.8});
  model->addLogScale(scale.get());
  model->beta = {0.4, -0.6, 0.9};
  const arma::uword n = w.data.n_rows;
  const arma::Col<double> s2 = floored_variances(w.data, {0, 4}, scale->coefficients);
  const arma::Col<double> eta = w.data.cols(arma::uvec{0, 2, 3}) * model->beta;
  const arma::Col<double> y = w.data.col(1);
  // x1 (position 1) enters with a_i = beta_1; the rest of y is y - eta + beta_1 x1.
  const arma::Col<double> d = y - eta + model->beta[1] * w.data.col(2);
  const double b = model->beta[1];

  const auto own = model->distributionFunc(sem::plain_predictor, solution_of({}, {}, 1), 0);
  const sem::autosolver::normal prior(arma::linspace(-1.0, 1.0, n), arma::linspace(0.5, 2.0, n));
  const sem::autosolver::normal rows = own(w.data, prior);
  for (arma::uword i = 0; i < n; ++i) {
    const double v = prior.variance[i];
    EXPECT_NEAR(rows.mean[i], (v * b * d[i] + prior.mean[i] * s2[i]) / (v * b * b + s2[i]), 1e-12);
    EXPECT_NEAR(rows.variance[i], v * s2[i] / (v * b * b + s2[i]), 1e-12);
  }
  // The model's own prediction when nothing comes in.
  const sem::autosolver::normal start = own(w.data, sem::autosolver::normal());
  EXPECT_LT(arma::abs(start.mean - eta).max(), 1e-12);
  EXPECT_LT(arma::abs(start.variance - s2).max(), 1e-12);

  const auto upper = model->distributionFunc(sem::plain_predictor, solution_of({}, {}, 1), 1);
  const sem::autosolver::normal cluster_prior(arma::Col<double>(6, arma::fill::value(0.2)),
                                              arma::Col<double>(6, arma::fill::value(1.5)));
  const sem::autosolver::normal clusters = upper(w.data, cluster_prior);
  for (arma::uword c = 0; c < 6; ++c) {
    double S = 0.0, P = 0.0;
    for (arma::uword i = 4 * c; i < 4 * c + 4; ++i) {
      S += b * d[i] / s2[i];
      P += b * b / s2[i];
    }
    const double variance = 1.5 / (1.5 * P + 1.0);
    EXPECT_NEAR(clusters.variance[c], variance, 1e-12) << c;
    EXPECT_NEAR(clusters.mean[c], (0.2 / 1.5 + S) * variance, 1e-12) << c;
  }

  // A label on the coefficient of x2 (column 3): a_i = x2_i, the rest y - eta + beta_2 x2.
  const arma::Col<double> a = w.data.col(3);
  const arma::Col<double> rest = y - eta + model->beta[2] * a;
  const auto label = model->distributionFunc(sem::scalar_parameter,
                                             solution_of(a, -model->beta[2] * a, 2));
  const double T1 = arma::accu(a % rest / s2);
  const double T2 = arma::accu(a % a / s2);
  const sem::autosolver::normal_1D flat = label(w.data, sem::autosolver::normal_1D());
  EXPECT_NEAR(flat.mean, T1 / T2, 1e-12);
  EXPECT_NEAR(flat.variance, 1.0 / T2, 1e-12);
  const sem::autosolver::normal_1D finite = label(w.data, sem::autosolver::normal_1D(0.5, 2.0));
  EXPECT_NEAR(finite.variance, 2.0 / (2.0 * T2 + 1.0), 1e-12);
  EXPECT_NEAR(finite.mean, (0.5 / 2.0 + T1) * finite.variance, 1e-12);
}

// ---- refusals ---------------------------------------------------------------------------------

TEST(NormalScaleRefusals, EachFailureHasItsTextByteForByte) {
  normal_world w({6}, 20, 83);
  normal_setup s;
  s.levels = {{0}};
  struct row {
    const char* what;
    std::function<void(scale_probe&, LogScale&)> call;
    std::string text;
    bool after_coefficients = false;  ///< thrown once the coefficients are drawn
  };
  const std::vector<row> rows = {
      {"null variance model", [](scale_probe& m, LogScale&) { m.addLogScale(nullptr); },
       "internal error: Cannot set null LogScale model."},
      {"variances without a link",
       [&](scale_probe& m, LogScale&) { m.residVar(w.data); },
       "internal error: No LogScale link."},
      {"a draw without a link", [&](scale_probe& m, LogScale&) { m.draw(w.data); },
       "internal error: No LogScale link."},
      {"variance-model step without a link",
       [&](scale_probe& m, LogScale&) { m.draw_variance_model(w.data); },
       "internal error: No Scale link."},
      {"quantiles of another length",
       [](scale_probe& m, LogScale& v) {
         m.addLogScale(&v);
         m.variance_quantiles = {1.0, 2.0};
         m.params();
       },
       "internal error: Incorrect proportion size."},
      {"random effects held in data columns",
       [&](scale_probe& m, LogScale& v) {
         m.addLogScale(&v);
         m.random_effect_columns = {{4}};
         m.draw(w.data);
       },
       "internal error: Not implemented yet", true},
      {"phantom correlation",
       [&](scale_probe& m, LogScale&) { m.compute_LL_correlation(0.3, w.data); },
       "ERROR: Scale models do not support phantom variables."},
      {"named random effects",
       [](scale_probe& m, LogScale&) { m.addIndicator({4}, sem::estimator::indicator_random); },
       "ERROR: Labeled random effects not allowed in models with variance models.\n"
       "       Use LATENT command instead."},
      {"variance factor",
       [](scale_probe& m, LogScale&) { m.distributionFunc(sem::variance_parameter); },
       "internal error: ERROR: Cannot obtain distribution for NormalScale variables."},
      {"solver of another code",
       [](scale_probe& m, LogScale&) { m.addDist(nullptr, sem::computed_predictor); },
       "internal error: Unable to set autosolver for NormalScale."},
      {"correlation record",
       [](scale_probe& m, LogScale&) { m.constraint(sem::param_correlation, 0, 0); },
       "internal error: Unrecognized constraint for NormalScale model."},
  };
  for (const row& r : rows) {
    auto model = scale_probe::make(w, s);
    auto scale = variance_model(w, {0}, {0.0});
    const arma::Col<double> beta = model->beta;
    EXPECT_EQ(thrown([&] { r.call(*model, *scale); }), r.text) << r.what;
    EXPECT_EQ(arma::approx_equal(model->beta, beta, "absdiff", 0.0), !r.after_coefficients)
        << r.what;
  }
  // An empty list of named random effects is no request for them.
  auto model = scale_probe::make(w, s);
  EXPECT_EQ(thrown([&] { model->addIndicator({}, sem::estimator::indicator_random); }),
            "no error");
}

}  // namespace
}  // namespace sem_test
}  // namespace velto
