// The location-scale ordinal model's variances, likelihoods and outputs: the
// reported values and counts, the likelihoods with each unit's own variance
// and zeros in a residual block, the block's part in the variances and the
// summaries, the predictions, the coefficient proposal, the starting values
// on scale 1, and the refusal texts.
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "model/model_list_test_support.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/framework/log_scale.hpp"
#include "sem/models/core/fake_multi.hpp"
#include "sem/models/ordinal/ordinal_scale_fixtures.hpp"

namespace velto {
namespace {

using model_test::thrown;
using sem::LogScale;
using sem_test::FakeMulti;
using sem_test::index_column;
using sem_test::make_scale;
using sem_test::variance_model;
using sem_test::normal_setup;
using sem_test::ordinal_world;

double log_normal(const double& x, const double& variance) {
  return -0.5 * (std::log(2.0 * arma::datum::pi * variance) + x * x / variance);
}

double Phi(const double& x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// One random level with q = 2: three covariance values, then Q25, Q50, mean
// and Q75 of the unit variances, the coefficients and the thresholds; three
// values more than the parameter count, which with the estimated count leaves
// out the variance model's coefficients.
TEST(OrdinalScaleOutputs, ParametersAndCounts) {
  ordinal_world w({4}, 10, {-0.5, 0.3, 1.0});
  normal_setup s;
  s.levels = {index_column{0, 2}};
  auto m = make_scale(w, s);
  const arma::uword T = m->thresholds.n_elem;
  ASSERT_EQ(T, 3u);
  arma::Col<double> p = m->params();
  ASSERT_EQ(p.n_elem, static_cast<arma::uword>(m->n_params) + 3);
  // Before the first sweep: mean 1.0 on the probit scale, quantiles 0.
  EXPECT_TRUE(arma::approx_equal(p.subvec(3, 6), arma::Col<double>{0.0, 0.0, 1.0, 0.0}, "absdiff", 0.0));
  EXPECT_EQ(m->n_estimated(), 3u + 3u + (T - 1));

  auto scale = variance_model(w, index_column{0, 3}, arma::Col<double>{0.1, 0.5});
  m->addLogScale(scale.get());
  m->draw(w.data);
  p = m->params();
  const arma::Col<double> v = scale->variances(w.data);
  const arma::Col<double> q = arma::quantile(v, arma::Col<double>{0.25, 0.5, 0.75});
  EXPECT_NEAR(p[3], q[0], 1e-12);
  EXPECT_NEAR(p[4], q[1], 1e-12);
  EXPECT_NEAR(p[5], arma::mean(v), 1e-12);
  EXPECT_NEAR(p[6], q[2], 1e-12);
  EXPECT_TRUE(arma::approx_equal(p.subvec(7, 9), m->beta, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(p.tail(T), m->thresholds, "absdiff", 0.0));
  EXPECT_EQ(m->n_estimated(), 3u + 3u + (T - 1));
}

// Per unit the normal density of y* - mu with the unit's own variance; above
// the model's level the sum over each cluster's units.
TEST(OrdinalScaleOutputs, LikelihoodsTakeEachUnitsVariance) {
  ordinal_world w({5}, 8, {0.0, 0.8});
  normal_setup s;
  s.predictors = index_column{0, 2};
  auto m = make_scale(w, s);
  auto scale = variance_model(w, index_column{0, 3}, arma::Col<double>{-0.2, 0.6});
  m->addLogScale(scale.get());
  m->draw(w.data);
  const arma::Col<double> v = scale->variances(w.data);
  const arma::Col<double> mu = m->compute_predicted(w.data);
  arma::Col<double> expected(w.data.n_rows);
  for (arma::uword i = 0; i < expected.n_elem; ++i)
    expected[i] = log_normal(m->latent_values[i] - mu[i], v[i]);
  EXPECT_TRUE(arma::approx_equal(m->logLiklihood(w.data, 0), expected, "absdiff", 1e-10));
  EXPECT_NEAR(m->logLiklihood(w.data), arma::accu(expected), 1e-9);
  const arma::Col<double> sums = m->logLiklihood(w.data, 1);
  ASSERT_EQ(sums.n_elem, 8u);
  EXPECT_NEAR(sums[2], arma::accu(expected.subvec(10, 14)), 1e-10);
  // Without random effects the marginal form is the conditional one summed
  // per highest cluster.
  EXPECT_TRUE(arma::approx_equal(m->marginal_logLiklihood(w.data), sums, "absdiff", 1e-10));
}

// A member of a residual block hands its variance model to the block, takes
// its variances and summaries from it, and leaves both likelihoods to the
// block's joint density: zeros, so that model fit counts it once.
TEST(OrdinalScaleOutputs, InABlockTheBlockGivesTheVariancesAndTheLikelihoods) {
  ordinal_world w({4}, 6, {0.0, 0.8});
  normal_setup s;
  s.levels = {index_column{0}};
  auto m = make_scale(w, s);
  auto block = std::make_shared<FakeMulti>(&w.owner);
  m->addMulti(block);
  auto scale = variance_model(w, index_column{0}, arma::Col<double>{0.0});
  m->addLogScale(scale.get());
  EXPECT_EQ(m->variance_model, nullptr);
  ASSERT_FALSE(block->asked.empty());
  EXPECT_EQ(block->asked.back(), 1u);
  EXPECT_TRUE(arma::all(m->residVar(w.data) == block->conditional_variance));
  m->draw(w.data);
  EXPECT_EQ(m->mean_resid_var, block->conditional_variance);
  EXPECT_TRUE(arma::all(m->params().subvec(1, 4) ==
                        arma::Col<double>{0.75, 0.75, 0.75, 0.75}));
  const arma::Col<double> own = m->logLiklihood(w.data, 0);
  EXPECT_EQ(own.n_elem, 24u);
  EXPECT_TRUE(arma::all(own == 0.0));
  EXPECT_TRUE(arma::all(m->logLiklihood(w.data, 1) == 0.0));
  const arma::Col<double> marginal = m->marginal_logLiklihood(w.data);
  EXPECT_EQ(marginal.n_elem, 6u);
  EXPECT_TRUE(arma::all(marginal == 0.0));
}

// Two categories: the probability of the upper one, Phi(mu / sqrt(v)), which
// tends to 0.5 as v grows; three: the linear predictor. Above the data rows
// every row carries its unit's value.
TEST(OrdinalScaleOutputs, PredictionsOnEachUnitsScale) {
  ordinal_world binary({}, 30, {0.0});
  normal_setup s;
  s.predictors = index_column{0, 2};
  auto m = make_scale(binary, s);
  m->beta = arma::Col<double>{0.4, 1.0};
  const arma::Col<double> mu = binary.data.cols(arma::uvec{0, 2}) * m->beta;
  double last_gap = arma::datum::inf;
  for (const double log_v : {0.0, 2.0, 6.0, 12.0}) {
    auto scale = variance_model(binary, index_column{0}, arma::Col<double>{log_v});
    m->variance_model = scale.get();
    const arma::Col<double> p = m->predicted(binary.data);
    for (arma::uword i = 0; i < mu.n_elem; ++i)
      ASSERT_NEAR(p[i], Phi(mu[i] / std::exp(0.5 * log_v)), 1e-12) << log_v;
    const double gap = arma::max(arma::abs(p - 0.5));
    EXPECT_LT(gap, last_gap);
    last_gap = gap;
  }
  EXPECT_LT(last_gap, 0.01);

  ordinal_world three({5}, 40, {0.0, 0.8});
  s.own_level = 1;
  auto upper = make_scale(three, s);
  ASSERT_EQ(upper->thresholds.n_elem, 2u);
  upper->beta = arma::Col<double>{0.4, 1.0};
  auto scale = variance_model(three, index_column{0}, arma::Col<double>{1.0}, true, 1);
  upper->addLogScale(scale.get());
  const arma::Mat<double> p = upper->predicted(three.data);
  ASSERT_EQ(p.n_rows, three.data.n_rows);
  for (arma::uword i = 0; i < p.n_rows; ++i) {
    const double expected = 0.4 + three.data(5 * (i / 5), 2);
    ASSERT_NEAR(p[i], expected, 1e-12) << i;
  }
}

// The coefficient proposal with the mean unit variance: 1 / x'x at v = 1,
// twice that at v = 2.
TEST(OrdinalScaleOutputs, TheCoefficientProposalScalesWithTheMeanVariance) {
  ordinal_world w({}, 40, {0.0, 0.5});
  normal_setup s;
  s.predictors = index_column{0, 2};
  auto m = make_scale(w, s);
  const double xx = arma::dot(w.data.col(2), w.data.col(2));
  for (const double v : {1.0, 2.0}) {
    auto scale = variance_model(w, index_column{0}, arma::Col<double>{std::log(v)});
    m->variance_model = scale.get();
    EXPECT_NEAR(m->betaCovB(w.data, 1), v / xx, 1e-12) << v;
  }
}

// Starting values: covariances, coefficients and thresholds (no residual
// variance); y* around the intercept's start on scale 1 whatever the variance
// model gives: within its category for an observed unit, free for a missing one.
TEST(OrdinalScaleOutputs, StartingLatentValuesLieOnScaleOne) {
  const unsigned n = 800;
  ordinal_world w({}, n, {0.0, 0.8});
  normal_setup s;
  for (unsigned i = 0; i < n; i += 2) s.missing.insert_rows(s.missing.n_elem, index_column{i});
  auto m = make_scale(w, s);
  auto scale = variance_model(w, index_column{0}, arma::Col<double>{std::log(100.0)});
  m->addLogScale(scale.get());
  EXPECT_EQ(thrown([&] { m->addStarts(arma::Col<double>{0.5, 0.0, 0.0, 0.0, 0.9, 1.0}); }),
            "internal error: Starting values have 6 elements; the ordinal model needs 5.");
  m->addStarts(arma::Col<double>{0.5, 0.0, 0.0, 0.0, 0.9});
  EXPECT_TRUE(arma::approx_equal(m->thresholds, arma::Col<double>{0.0, 0.9}, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(m->threshold_stats.cumulative.mean, m->thresholds, "absdiff", 0.0));
  const arma::Col<double> missing = m->latent_values.elem(s.missing);
  // 400 draws of N(0.5, 1): mean within 4 SE 0.05, variance within 4 SE 0.07.
  EXPECT_NEAR(arma::mean(missing), 0.5, 0.2);
  EXPECT_NEAR(arma::var(missing), 1.0, 0.3);
  for (arma::uword k = 0; k < m->category_rows.size(); ++k) {
    for (const arma::uword i : m->category_rows[k]) {
      ASSERT_EQ(m->categorize(m->latent_values[i]), m->categories[k]) << i;
    }
  }
}

// The refusals, byte for byte; a sweep without a variance model or a block
// stops before it changes anything.
TEST(OrdinalScaleOutputs, RefusalTexts) {
  ordinal_world w({}, 20, {0.0, 0.8});
  normal_setup s;
  s.missing = index_column{2};
  auto m = make_scale(w, s);
  const arma::Mat<double> before = w.data;
  const arma::Col<double> latent = m->latent_values, thresholds = m->thresholds;
  EXPECT_EQ(thrown([&] { m->draw(w.data); }), "internal error: No LogScale link.");
  EXPECT_TRUE(arma::approx_equal(w.data, before, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(m->latent_values, latent, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(m->thresholds, thresholds, "absdiff", 0.0));
  EXPECT_EQ(m->thresh_tune.total, 0u);

  struct row {
    const char* what;
    std::function<void()> call;
    std::string text;
  };
  const evaluate::pair transform = [] {
    evaluate::pair p;
    p.identity = false;
    return p;
  }();
  const std::vector<row> rows = {
      {"null variance model", [&] { m->addLogScale(nullptr); },
       "internal error: Cannot set null LogScale model."},
      {"variances without a link", [&] { m->residVar_convert(w.data); },
       "internal error: No LogScale link."},
      {"named random effects",
       [&] { m->addIndicator(index_column{7}, sem::estimator::indicator_random); },
       "ERROR: Labeled random effects not allowed in models with variance models.\n"
       "       Use LATENT command instead."},
      {"transformation", [&] { m->addTransform(transform); },
       "ERROR: Cannot perform transformations on Ordinal Variables."},
      {"unknown constraint", [&] { m->constraint(sem::param_correlation, 0, 0); },
       "internal error: Unrecognized constraint for Ordinal model."},
      {"variance factor", [&] { m->distributionFunc(sem::scalar_parameter); },
       "internal error: Cannot obtain distribution for Ordinal variables."},
      {"other factor", [&] { m->distributionFunc(sem::variance_parameter, sem::autosolver::solution(), 0); },
       "internal error: Unable to get autosolver function for Ordinal."},
      {"solver of another kind", [&] { m->addDist(nullptr, sem::computed_predictor); },
       "internal error: Unable to set autosolver for Ordinal."},
      {"latent column list", [&] { m->addIndicator(index_column{4, 5}, sem::estimator::indicator_missing); },
       "internal error: Improper indicator length!"},
  };
  for (const row& r : rows) EXPECT_EQ(thrown(r.call), r.text) << r.what;
  EXPECT_EQ(m->variance_model, nullptr);
}

// The core's size refusals hold for this class: too few units for the model,
// too few clusters for the random-effect prior in use.
TEST(OrdinalScaleOutputs, TooLittleDataIsRefused) {
  ordinal_world units({}, 2, {0.0});
  units.data.col(1) = arma::Col<double>{1.0, 2.0};
  EXPECT_EQ(thrown([&] { make_scale(units); }),
            "ERROR: A model at level-1 has only 2 units.\n"
            "       At least three units are needed to estimate it.");
  ordinal_world clusters({6}, 2, {0.0});
  normal_setup s;
  s.levels = {index_column{0}};
  const std::string text = thrown([&] { make_scale(clusters, s); });
  EXPECT_EQ(text.rfind("ERROR: Too few level-2 clusters (2) for the covariance matrix of the random "
                       "effects.\n       The random-effect prior in use needs at least ",
                       0),
            0u)
      << text;
}

}  // namespace
}  // namespace velto
