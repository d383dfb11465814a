// The logistic model's likelihoods, reported values, residuals, starting
// values, shared parameters, tuning and refusals.
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <string>
#include <vector>

#include "model/model_list_test_support.hpp"
#include "sem/models/logit/logistic_fixtures.hpp"

namespace velto {
namespace {

using model_test::thrown;
using sem_test::normal_setup;
using sem_test::normal_world;

const double nan = arma::datum::nan;
const double log2 = std::log(2.0);

/// An intercept-only model of y in `w`, its one coefficient set to `b0`.
std::shared_ptr<sem::Logistic> intercept_model(normal_world& w, const double& b0) {
  normal_setup s;
  s.predictors = {0};
  auto model = sem_test::make_logistic(w, s);
  model->beta[0] = b0;
  return model;
}

// y eta - log(1 + e^eta) per row: -log 2 at eta = 0 whatever y, and finite
// (0 or -|eta|) far beyond the range where e^eta overflows.
TEST(LogisticLikelihood, PerRowValuesStayFiniteForAnyLinearPredictor) {
  struct row {
    double eta;
    arma::Col<double> expected;  ///< for y = 1, 0, 1, 0
  };
  const std::vector<row> rows = {
      {0.0, {-log2, -log2, -log2, -log2}},
      {800.0, {0.0, -800.0, 0.0, -800.0}},
      {-800.0, {-800.0, 0.0, -800.0, 0.0}},
      {2.0, {2.0 - std::log1p(std::exp(2.0)), -std::log1p(std::exp(2.0)),
             2.0 - std::log1p(std::exp(2.0)), -std::log1p(std::exp(2.0))}},
  };
  for (const row& r : rows) {
    normal_world w({}, 4);
    w.data.col(1) = arma::Col<double>{1, 0, 1, 0};
    auto model = intercept_model(w, r.eta);
    const arma::Col<double> ll = model->logLiklihood(w.data, 0);
    EXPECT_TRUE(arma::approx_equal(ll, r.expected, "absdiff", 1e-12)) << "eta " << r.eta;
    EXPECT_NEAR(model->logLiklihood(w.data), arma::accu(r.expected), 1e-9) << "eta " << r.eta;
  }
}

// Asked for a level above its own the model sums its rows per cluster; its
// marginal likelihood is NaN when it sees clusters above it and its own
// likelihood otherwise.
TEST(LogisticLikelihood, ClusterSumsAndTheMarginalForm) {
  normal_world w({2}, 3);
  w.data.col(1) = arma::Col<double>{1, 0, 0, 0, 1, 1};
  auto model = intercept_model(w, 0.4);
  const arma::Col<double> rows = model->logLiklihood(w.data, 0);
  const arma::Col<double> sums = model->logLiklihood(w.data, 1);
  EXPECT_TRUE(arma::approx_equal(
      sums, arma::Col<double>{rows[0] + rows[1], rows[2] + rows[3], rows[4] + rows[5]}, "absdiff",
      1e-12));
  const arma::Col<double> marginal = model->marginal_logLiklihood(w.data);
  EXPECT_EQ(marginal.n_elem, 3u);
  EXPECT_TRUE(arma::all(marginal != marginal));

  normal_world one({}, 5);
  one.data.col(1) = arma::Col<double>{1, 0, 0, 1, 1};
  auto single = intercept_model(one, -0.3);
  EXPECT_TRUE(arma::approx_equal(single->marginal_logLiklihood(one.data),
                                 single->logLiklihood(one.data, 0), "absdiff", 0));
}

// Probabilities of any linear predictor, at every data row of a level-2 model.
TEST(LogisticOutputs, PredictedProbabilitiesStayInTheUnitInterval) {
  struct row {
    double eta;
    double p;
  };
  const std::vector<row> rows = {{1000.0, 1.0}, {-1000.0, 0.0}, {0.0, 0.5},
                                 {1.5, 1.0 / (1.0 + std::exp(-1.5))}};
  for (const row& r : rows) {
    normal_world w({2}, 4);
    normal_setup s;
    s.own_level = 1;
    s.predictors = {0};
    auto model = sem_test::make_logistic(w, s);
    model->beta[0] = r.eta;
    const arma::Mat<double> p = model->predicted(w.data);
    ASSERT_EQ(p.n_rows, w.data.n_rows);
    EXPECT_TRUE(arma::approx_equal(p, arma::Mat<double>(8, 1, arma::fill::value(r.p)), "absdiff",
                                   1e-15))
        << "eta " << r.eta;
    const arma::Col<double> units = model->compute_predicted_prob(w.data.rows(arma::uvec{0, 2, 4, 6}));
    EXPECT_TRUE(arma::approx_equal(units, arma::Col<double>(4, arma::fill::value(r.p)), "absdiff",
                                   1e-15));
  }
}

// The residual is the sweep's own working residual
// (y - 1/2) / sqrt(omega) - sqrt(omega) eta, on one scale.
TEST(LogisticOutputs, TheResidualIsTheSweepsWorkingResidual) {
  normal_world w({}, 4);
  w.data.col(1) = arma::Col<double>{1, 0, 1, 0};
  normal_setup s;
  s.predictors = {0, 2};
  auto model = sem_test::make_logistic(w, s);
  model->beta = arma::Col<double>{0.5, -1.0};
  const arma::Col<double> eta = 0.5 - w.data.col(2);
  const arma::Col<double> kappa{0.5, -0.5, 0.5, -0.5};
  // Before the first sweep every weight is 1.
  EXPECT_TRUE(arma::approx_equal(arma::Col<double>(model->compute_residual(w.data)), kappa - eta,
                                 "absdiff", 1e-14));
  model->pg_omega = arma::Col<double>{0.25, 0.04, 1.0, 0.16};
  const arma::Col<double> root{0.5, 0.2, 1.0, 0.4};
  const arma::Col<double> expected = kappa / root - root % eta;
  EXPECT_TRUE(arma::approx_equal(arma::Col<double>(model->residual(w.data)), expected, "absdiff",
                                 1e-13));
}

// The shares of the total latent variance come from the unweighted designs,
// the latent variance pi^2 / 3 in the residual's place; the report is the odds
// ratios and those shares, which sum to 1.
TEST(LogisticOutputs, VarianceSharesAndOddsRatiosFromTheUnweightedDesigns) {
  normal_world w({10}, 20, 3);
  sem_test::binary_outcome(w, arma::Col<double>{0.3, 0.8, -0.4}, 0.8);
  normal_setup s;
  s.levels = {{0, 2}};
  auto model = sem_test::make_logistic(w, s);

  const arma::Mat<double> before = model->postDraw(w.data);
  ASSERT_EQ(before.n_elem, 3u + 1u + 2u + 1u);
  EXPECT_TRUE(arma::approx_equal(before.rows(0, 2), arma::exp(model->beta), "absdiff", 0));
  EXPECT_TRUE(arma::all(arma::vectorise(before.rows(3, 6)) != arma::vectorise(before.rows(3, 6))));

  for (int t = 0; t < 5; ++t) model->draw(w.data);
  const arma::Mat<double> X = w.data.cols(arma::uvec{2, 3});
  const arma::Mat<double> Z = w.data.col(2);
  const arma::Col<double> slopes = model->beta.tail(2);
  const double fixed = arma::as_scalar(slopes.t() * arma::cov(X) * slopes);
  const arma::Mat<double>& S = model->level_covariances[0];
  const double m = arma::mean(Z.col(0));
  const double intercept = S(0, 0) + 2 * m * S(1, 0) + m * S(1, 1) * m;
  const double slope = S(1, 1) * arma::var(Z.col(0));
  const double total = fixed + intercept + slope + sem::Logistic::latent_variance;
  EXPECT_NEAR(model->fixed_variance, fixed, 1e-10);
  EXPECT_NEAR(model->total_variance, total, 1e-10);

  const arma::Col<double> values = arma::vectorise(model->postDraw(w.data));
  const arma::Col<double> expected{std::exp(model->beta[0]), std::exp(model->beta[1]),
                                   std::exp(model->beta[2]), fixed / total, intercept / total,
                                   slope / total, sem::Logistic::latent_variance / total};
  EXPECT_TRUE(arma::approx_equal(values, expected, "reldiff", 1e-9));
  EXPECT_NEAR(arma::accu(values.tail(4)), 1.0, 1e-12);
  // params(data): the parameters, then the report.
  const arma::Col<double> all = model->params(w.data);
  EXPECT_TRUE(arma::approx_equal(all.tail(7), values, "absdiff", 0));
}

// Starting values as generated for a binary ordinal outcome (one threshold
// last) or for a nominal sub-model (none): the residual entry is skipped and
// the working variance stays 1. The parameters have no residual entry.
TEST(LogisticStarts, BothLayoutsAreReadAndOtherLengthsRefused) {
  struct row {
    const char* what;
    arma::Col<double> starts;
    std::string error;
  };
  const std::vector<row> rows = {
      {"with a threshold", {2.0, 0.5, 1.5, 9.0, 0.1, 0.2, 0.3, 0.0}, "no error"},
      {"without a threshold", {2.0, 0.5, 1.5, 9.0, 0.1, 0.2, 0.3}, "no error"},
      {"one short", {2.0, 0.5, 1.5, 0.1, 0.2, 0.3},
       "internal error: Starting values have 6 elements; the logistic model reads 7, or 8 with "
       "a threshold."},
      {"two thresholds", {2.0, 0.5, 1.5, 9.0, 0.1, 0.2, 0.3, 0.0, 0.4},
       "internal error: Starting values have 9 elements; the logistic model reads 7, or 8 with "
       "a threshold."},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    normal_world w({5}, 6);
    normal_setup s;
    s.levels = {{0, 2}};
    auto model = sem_test::make_logistic(w, s);
    ASSERT_EQ(thrown([&] { model->addStarts(r.starts); }), r.error);
    EXPECT_EQ(model->resid_var, 1.0);
    const arma::Col<double> params = model->params();
    ASSERT_EQ(params.n_elem, static_cast<arma::uword>(model->n_params));
    ASSERT_EQ(params.n_elem, 6u);
    if (r.error != "no error") continue;
    EXPECT_TRUE(arma::approx_equal(params, arma::Col<double>{2.0, 0.5, 1.5, 0.1, 0.2, 0.3},
                                   "absdiff", 0));
    EXPECT_TRUE(arma::approx_equal(model->level_precisions[0],
                                   arma::inv(arma::Mat<double>{{2.0, 0.5}, {0.5, 1.5}}), "absdiff",
                                   1e-12));
  }
}

// Construction: the parameter count has no residual slot, the imputation
// record is the never-tuned kind with the given proposal probability, and
// the core's size checks apply.
TEST(LogisticConstruction, CountsRecordsAndSizeChecks) {
  normal_world w({5}, 6);
  normal_setup s;
  s.levels = {{0, 2}};
  s.missing = {4};
  auto model = sem_test::make_logistic(w, s, 0.3);
  EXPECT_EQ(model->n_params, 3 + 3);
  EXPECT_EQ(model->n_estimated(), 3u + 3u);
  EXPECT_TRUE(model->impute);
  EXPECT_EQ(model->data_type, 1);
  EXPECT_EQ(model->impute_tune.multiplier, 0.3);
  EXPECT_EQ(model->impute_tune.kind, sem::tune_logistic);
  EXPECT_TRUE(std::isnan(model->impute_tune.target));
  EXPECT_TRUE(arma::all(model->pg_omega == 1.0));
  EXPECT_EQ(model->pg_omega.n_elem, 30u);
  model->addIndicator(sem::estimator::index_column{0, 2}, sem::estimator::indicator_coefficients);
  EXPECT_EQ(model->n_estimated(), 2u + 3u);

  normal_world two({}, 2);
  EXPECT_EQ(thrown([&] { sem_test::make_logistic(two); }),
            "ERROR: A model at level-1 has only 2 units.\n"
            "       At least three units are needed to estimate it.");
  normal_world few({3}, 4);
  normal_setup random;
  random.levels = {{0, 2}};
  random.priors = {2, 2};
  EXPECT_EQ(thrown([&] { sem_test::make_logistic(few, random); }),
            "ERROR: Too few level-2 clusters (4) for the covariance matrix of the random "
            "effects.\n"
            "       The random-effect prior in use needs at least 5; use prior1raneff in OPTIONS.");
}

// Every shared-parameter kind: the slot, the proposal variance (1 / (n - 2)
// over units, 1 / (c - 2) over clusters), the likelihood terms; kinds the
// model cannot share are refused.
TEST(LogisticConstraints, KindsZeroToNineAndTheRefusals) {
  normal_world w({4}, 7);  // 28 units, 7 clusters
  normal_setup s;
  s.levels = {{0}};
  s.phantoms = {{4}, {4}};
  auto model = sem_test::make_logistic(w, s);
  struct row {
    int kind;
    unsigned index, second;
    const double* slot;
    double variance;  ///< NaN: not sampled
    std::size_t functions;
  };
  const std::vector<row> rows = {
      {0, 1, 0, &model->beta[1], 1.0 / 26, 1},
      {0, 1, 1, &model->beta[1], 1.0 / 26, 0},
      {1, 0, 0, &model->level_covariances[0](0, 0), nan, 0},
      {2, 0, 0, &model->resid_var, 1.0 / 26, 1},
      {4, 0, 0, &model->phantom_corr[0], 1.0 / 26, 1},
      {4, 0, 1, &model->level_phantom_corr[0][0], 1.0 / 5, 1},
      {5, 0, 0, nullptr, nan, 1},
      {6, 0, 0, &model->fixed_variance, nan, 0},
      {7, 0, 0, &model->total_variance, nan, 0},
      {8, 0, 0, &model->slope_variance_sum, nan, 0},
      {9, 0, 0, &model->intercept_variance_sum, nan, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE("kind " + std::to_string(r.kind) + " second " + std::to_string(r.second));
    const sem::estimator::constraint c =
        model->constraint(static_cast<sem::parameter_type>(r.kind), r.index, r.second);
    if (r.slot != nullptr) {
      ASSERT_EQ(c.param.slots.size(), 1u);
      EXPECT_EQ(c.param.slots[0], r.slot);
    }
    if (std::isnan(r.variance)) {
      EXPECT_EQ(c.contributions, 0u);
    } else {
      EXPECT_EQ(c.contributions, 1u);
      EXPECT_DOUBLE_EQ(c.variance, r.variance);
    }
    EXPECT_EQ(c.funcs.size(), r.functions);
  }
  const sem::estimator::constraint residual =
      model->constraint(static_cast<sem::parameter_type>(2), 0, 0);
  EXPECT_EQ(thrown([&] { residual.funcs[0](1.0, w.data); }),
            "internal error: Logistic Model doesn't have residual variance to draw!");
  for (const int kind : {3, 10}) {
    EXPECT_EQ(thrown([&] { model->constraint(static_cast<sem::parameter_type>(kind), 0, 0); }),
              "internal error: Unrecognized constraint for Logistic model.")
        << "kind " << kind;
  }
}

// Interface operations a logistic model refuses, with their fixed texts.
TEST(LogisticConstraints, RefusedOperationsGiveTheirTexts) {
  normal_world w({}, 5);
  auto model = sem_test::make_logistic(w);
  const std::string distribution =
      "internal error: ERROR: Cannot obtain distribution for Logistic variables.";
  const auto kind = static_cast<sem::distribution_type>(0);
  EXPECT_EQ(thrown([&] { model->distributionFunc(kind, sem::autosolver::solution(), 0); }),
            distribution);
  EXPECT_EQ(thrown([&] { model->distributionFunc(kind, sem::autosolver::solution()); }),
            distribution);
  EXPECT_EQ(thrown([&] { model->distributionFunc(kind); }), distribution);
  EXPECT_EQ(thrown([&] { model->addDist(nullptr, kind); }),
            "internal error: ERROR: Cannot add distribution for Logistic variables.");
  EXPECT_EQ(thrown([&] { model->addMulti(nullptr); }),
            "internal error: ERROR: Cannot Set multivariate link in Logistic variables.");
}

// Tuning adapts only the random-effect records of levels other models read;
// the imputation record never changes.
TEST(LogisticTune, OnlyNamedRandomEffectRecordsAdapt) {
  struct row {
    const char* what;
    bool named;
    double scale;
  };
  // Rate 0.9 above the target 0.5: the scale grows by 2 - 0.1 / 0.5.
  const std::vector<row> rows = {{"named", true, 1.5 * (2.0 - 0.1 / 0.5)},
                                 {"not named", false, 1.5}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    normal_world w({5}, 6);
    normal_setup s;
    s.levels = {{0}};
    s.missing = {1};
    auto model = sem_test::make_logistic(w, s, 0.4);
    if (r.named)
      model->addIndicator(sem::estimator::index_column{4}, sem::estimator::indicator_random);
    model->level_tunes[0].accepted = 9;
    model->level_tunes[0].total = 10;
    model->impute_tune.accepted = 1;
    model->impute_tune.total = 10;
    model->addLL(new sem::estimator::likelihood{}, sem::estimator::likelihood_data);
    model->tune();
    EXPECT_DOUBLE_EQ(model->level_tunes[0].multiplier, r.scale);
    EXPECT_EQ(model->impute_tune.multiplier, 0.4);
    const sem::tune_results results = model->tuneResults();
    ASSERT_EQ(results.records.size(), 2u);
    EXPECT_EQ(results.records[0].kind, sem::tune_logistic);
    EXPECT_EQ(results.records[1].kind, sem::tune_random_effect);
  }
}

}  // namespace
}  // namespace velto
