// The location-scale factor model over the nested data of the normal-model
// tests: column 1 stands for the factor's current values, column 2 is the
// variance model's predictor, column 3 a dependant's values.
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/batch_means.hpp"
#include "core/variable_type.hpp"
#include "model/model_list_test_support.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/framework/autosolver/solver.hpp"
#include "sem/framework/estimator.hpp"
#include "sem/framework/likelihood.hpp"
#include "sem/framework/log_scale.hpp"
#include "sem/models/factor/factor_fixtures.hpp"
#include "sem/models/factor/factor_scale.hpp"
#include "sem/models/core/fake_multi.hpp"
#include "sem/models/normal/normal_fixtures.hpp"

namespace velto {
namespace {

using model_test::thrown;
using sem::LogScale;
using sem_test::FakeMulti;
using sem_test::holding;
using sem_test::index_column;
using sem_test::normal_setup;
using sem_test::normal_world;
using test::batch_se;

std::shared_ptr<sem::FactorScale> make_scale(normal_world& w, normal_setup s = {}) {
  s = w.completed(s);
  const unsigned L = w.n_data_levels() - 1 - s.own_level;
  return std::make_shared<sem::FactorScale>(&w.owner, s.outcome, s.predictors, s.predictor_computes,
                                            s.levels, s.level_computes, s.phantoms, L, s.own_level,
                                            w.view(s.own_level), s.priors.data(), s.draw_resid,
                                            s.has_intercept, s.random_intercepts);
}

/// A variance model of level 0 over `columns` whose coefficients `gamma`
/// stay where they are: its Metropolis steps have size 0.
std::unique_ptr<LogScale> held_variances(normal_world& w, const index_column& columns,
                                         const arma::Col<double>& gamma) {
  auto m = std::make_unique<LogScale>(&w.owner, columns, std::vector<sem::estimator::compute>{}, 0,
                                      0, w.view(0));
  m->coefficients = gamma;
  for (auto& record : m->tunes) record.second.multiplier = 0.0;
  return m;
}

/// Sets the slice-sampling switch for a scope.
class slice_setting {
 public:
  explicit slice_setting(const bool& on) : was_(sem::estimator::Outcome::ess_sampler) {
    sem::estimator::Outcome::ess_sampler = on;
  }
  ~slice_setting() { sem::estimator::Outcome::ess_sampler = was_; }

 private:
  bool was_;
};

const double lambda = 0.9, theta = 0.6;

/// log N(y_i; lambda f_i, theta), y in column 3: one indicator of the factor.
arma::Col<double> indicator_ll(const arma::Mat<double>& data) {
  const arma::Col<double> e = data.col(3) - lambda * data.col(1);
  return -0.5 * std::log(2.0 * arma::datum::pi * theta) - e % e / (2.0 * theta);
}

/// Draws of every unit's score after a tuned burn-in, against
/// f_i ~ N(s_i (mu_i / v_i + lambda y_i / theta), s_i), s_i = 1 / (1 / v_i + lambda^2 / theta).
void expect_scores(sem::FactorScale& m, arma::Mat<double>& data, const arma::Col<double>& mu,
                   const arma::Col<double>& v) {
  for (int t = 1; t <= 1000; ++t) {
    m.draw(data);
    if (t < 500 && t % 100 == 0) m.tune();
  }
  const arma::uword n = data.n_rows, N = 20000;
  arma::Mat<double> f(N, n);
  for (arma::uword t = 0; t < N; ++t) {
    m.draw(data);
    f.row(t) = data.col(1).t();
  }
  for (arma::uword i = 0; i < n; ++i) {
    const double s = 1.0 / (1.0 / v[i] + lambda * lambda / theta);
    const double mean = s * (mu[i] / v[i] + lambda * data(i, 3) / theta);
    const arma::Col<double> fi = f.col(i);
    EXPECT_NEAR(arma::mean(fi), mean, 4.0 * batch_se(fi)) << "unit " << i;
    const arma::Col<double> sq = arma::square(fi - mean);
    EXPECT_NEAR(arma::mean(sq), s, 4.0 * batch_se(sq)) << "unit " << i;
  }
}

// With v_i = exp(gamma_0 + gamma_1 x_i) held and the mean held at 0, the
// scores on the slice and Metropolis roads follow their closed form with
// v_i in place of the one residual variance.
TEST(FactorScaleDraw, ScoresFollowTheClosedFormWithEachUnitsVariance) {
  for (const bool slice : {true, false}) {
    SCOPED_TRACE(slice ? "slice" : "metropolis");
    slice_setting setting(slice);
    normal_world w({}, 8, 61);
    normal_setup s;
    s.predictors = {0};
    auto m = make_scale(w, s);
    m->addIndicator({}, sem::estimator::indicator_coefficients);
    m->beta.zeros();
    const arma::Col<double> gamma{0.2, 0.5};
    auto scale = held_variances(w, {0, 2}, gamma);
    m->addLogScale(scale.get());
    // The factor's own density and its indicator's.
    m->addLL(new sem::estimator::likelihood{m->likelihoodFunc(sem::estimator::likelihood_data),
                                            [](const arma::Mat<double>& data, const int&) {
                                              return indicator_ll(data);
                                            }},
             sem::estimator::likelihood_data);
    const arma::Col<double> v = arma::exp(gamma[0] + gamma[1] * w.data.col(2));
    expect_scores(*m, w.data, arma::zeros(8), v);
    EXPECT_TRUE(arma::approx_equal(scale->coefficients, gamma, "absdiff", 0.0));
    EXPECT_EQ(m->latent_tune.total > 0, !slice);
  }
}

// The conjugate road: the model's own factor (its mean and each unit's
// variance) folded with the indicator's gives the same closed form.
TEST(FactorScaleDraw, ScoresOnTheSolverRoadFollowTheClosedFormWithEachUnitsVariance) {
  normal_world w({}, 8, 61);
  normal_setup s;
  s.predictors = {0};
  auto m = make_scale(w, s);
  m->addIndicator({}, sem::estimator::indicator_coefficients);
  m->beta.zeros();
  const arma::Col<double> gamma{0.2, 0.5};
  auto scale = held_variances(w, {0, 2}, gamma);
  m->addLogScale(scale.get());
  auto solver = std::make_shared<sem::autosolver::solver<sem::autosolver::normal>>(m->rng);
  solver->factors.push_back(
      m->distributionFunc(sem::plain_predictor, sem::autosolver::solution(), 0));
  // y = lambda f + e as a factor of f: N(f; y / lambda, theta / lambda^2).
  solver->factors.push_back([](const arma::Mat<double>& rows, const sem::autosolver::normal& in) {
    const double v2 = theta / (lambda * lambda);
    const arma::Col<double> v = 1.0 / (1.0 / in.variance + 1.0 / v2);
    return sem::autosolver::normal(arma::Col<double>(v % (in.mean / in.variance +
                                                          rows.col(3) / lambda / v2)),
                                   v);
  });
  m->impute_solver = solver;
  const arma::Col<double> v = arma::exp(gamma[0] + gamma[1] * w.data.col(2));
  expect_scores(*m, w.data, arma::zeros(8), v);
  EXPECT_EQ(m->latent_tune.total, 0u);
}

// In a block the slice sampler's prior ellipse and its threshold both take
// the block-shifted mean mu = x'beta + A: the target stays right.
TEST(FactorScaleDraw, InABlockTheSliceRoadTakesTheBlockShiftedMean) {
  slice_setting setting(true);
  normal_world w({}, 8, 67);
  normal_setup s;
  s.predictors = {0};
  auto m = make_scale(w, s);
  auto block = std::make_shared<FakeMulti>(&w.owner);
  m->addMulti(block);
  m->addIndicator({}, sem::estimator::indicator_coefficients);
  m->beta.zeros();
  const double a = block->conditional_mean, v = block->conditional_variance;
  // The block's conditional density of the member and the indicator's.
  m->addLL(new sem::estimator::likelihood{[a, v](const arma::Mat<double>& data, const int&) {
             const arma::Col<double> e = data.col(1) - a;
             return arma::Col<double>(-0.5 * std::log(2.0 * arma::datum::pi * v) - e % e / (2.0 * v) +
                                      indicator_ll(data));
           }},
           sem::estimator::likelihood_data);
  expect_scores(*m, w.data, arma::Col<double>(8, arma::fill::value(a)),
                arma::Col<double>(8, arma::fill::value(v)));
  EXPECT_EQ(m->latent_tune.total, 0u);
  // The block's summaries stand for the variance model's.
  EXPECT_EQ(m->mean_resid_var, v);
}

// Every unit's variance sigma^2 and the column held: the coefficient
// conditional of the plain factor, N((X'X)^-1 X'y, sigma^2 (X'X)^-1).
TEST(FactorScaleDraw, EqualVariancesGiveThePlainFactorsCoefficientConditional) {
  normal_world w({}, 50, 43);
  auto m = make_scale(w);
  const double sigma2 = 0.7;
  auto scale = held_variances(w, {0}, {std::log(sigma2)});
  m->addLogScale(scale.get());
  m->addLL(holding(w.data.col(1), 1), sem::estimator::likelihood_data);
  const arma::Mat<double> X = w.data.cols(arma::uvec{0, 2, 3});
  const arma::Mat<double> XtX = X.t() * X;
  const arma::Col<double> mean = arma::solve(XtX, X.t() * w.data.col(1));
  const arma::Mat<double> V = sigma2 * arma::inv(XtX);
  const arma::uword N = 20000;
  arma::Mat<double> draws(N, 3);
  for (arma::uword t = 0; t < N; ++t) {
    m->draw(w.data);
    draws.row(t) = m->beta.t();
  }
  const arma::Row<double> got = arma::mean(draws);
  const arma::Mat<double> cov = arma::cov(draws);
  for (arma::uword k = 0; k < 3; ++k) {
    EXPECT_NEAR(got[k], mean[k], 4.0 * std::sqrt(V(k, k) / N)) << k;
    EXPECT_NEAR(cov(k, k), V(k, k), 4.0 * V(k, k) * std::sqrt(2.0 / N)) << k;
  }
  // The summaries: every unit's variance is sigma^2.
  EXPECT_NEAR(m->mean_resid_var, sigma2, 1e-12);
  EXPECT_TRUE(arma::approx_equal(m->variance_quantiles, arma::Col<double>(3, arma::fill::value(sigma2)),
                                 "absdiff", 1e-12));
}

TEST(FactorScaleInterface, ReportsCountsAndAttachments) {
  normal_world w({}, 12, 47);
  auto m = make_scale(w);
  EXPECT_EQ(m->data_type, data::latent);
  EXPECT_EQ(m->getMissingPercent(), 100.0);
  EXPECT_TRUE(std::isnan(m->mean_resid_var));
  // No residual variance among the estimated values.
  EXPECT_EQ(m->n_estimated(), 3u);
  EXPECT_EQ(thrown([&] { m->draw(w.data); }), "internal error: No LogScale link.");
  EXPECT_TRUE(arma::all(m->beta == 0.0));

  // Log variances below -6 are floored there.
  auto scale = held_variances(w, {2}, {40.0});
  m->addLogScale(scale.get());
  const arma::Col<double> v = m->residVar(w.data);
  for (arma::uword i = 0; i < v.n_elem; ++i) {
    if (w.data(i, 2) * 40.0 < -6.0) {
      EXPECT_DOUBLE_EQ(v[i], std::exp(-6.0)) << i;
    }
    EXPECT_GE(v[i], std::exp(-6.0)) << i;
  }
  m->beta = {0.1, 0.2, 0.3};
  m->addLL(new sem::estimator::likelihood{m->likelihoodFunc(sem::estimator::likelihood_data)},
           sem::estimator::likelihood_data);
  m->draw(w.data);
  // Q25, Q50, mean, Q75, then the coefficients: n_params + 3 values.
  const arma::Col<double> p = m->params();
  ASSERT_EQ(p.n_elem, static_cast<arma::uword>(m->n_params) + 3u);
  EXPECT_EQ(p[0], m->variance_quantiles[0]);
  EXPECT_EQ(p[1], m->variance_quantiles[1]);
  EXPECT_EQ(p[2], m->mean_resid_var);
  EXPECT_EQ(p[3], m->variance_quantiles[2]);
  EXPECT_TRUE(arma::approx_equal(p.tail(3), m->beta, "absdiff", 0.0));

  // A second variance model replaces the first and its callback.
  auto other = held_variances(w, {0}, {0.3});
  other->constraint_function = [](const double&, const arma::Mat<double>&) { return 42.0; };
  m->addLogScale(other.get());
  EXPECT_EQ(m->variance_model, other.get());
  EXPECT_DOUBLE_EQ(other->constraint_function(0.0, w.data), m->logLiklihood(w.data));

  // Random-effect terms are taken; code 2 gives an empty record.
  auto* terms = new sem::estimator::likelihood();
  m->addLL(terms, sem::estimator::likelihood_random);
  EXPECT_EQ(m->random_likelihood, terms);
  const sem::estimator::constraint none = m->constraint(sem::param_residual_variance, 0, 0);
  EXPECT_TRUE(none.funcs.empty());
}

TEST(FactorScaleInterface, InABlockTheVarianceModelGoesToTheBlockAndBothLikelihoodsAreZero) {
  normal_world w({3}, 4, 53);
  normal_setup s;
  s.levels = {{0}};
  auto m = make_scale(w, s);
  auto block = std::make_shared<FakeMulti>(&w.owner);
  m->addMulti(block);
  auto scale = held_variances(w, {0}, {0.0});
  m->addLogScale(scale.get());
  EXPECT_EQ(m->variance_model, nullptr);
  ASSERT_FALSE(block->asked.empty());
  EXPECT_EQ(block->asked.back(), 1u);
  const arma::Col<double> rows = m->logLiklihood(w.data, 0);
  const arma::Col<double> clusters = m->logLiklihood(w.data, 1);
  const arma::Col<double> marginal = m->marginal_logLiklihood(w.data);
  EXPECT_TRUE(rows.n_elem == 12 && arma::all(rows == 0.0));
  EXPECT_TRUE(clusters.n_elem == 4 && arma::all(clusters == 0.0));
  EXPECT_TRUE(marginal.n_elem == 4 && arma::all(marginal == 0.0));
}

TEST(FactorScaleInterface, EachRefusalHasItsText) {
  normal_world w({}, 12, 59);
  auto m = make_scale(w);
  struct row {
    const char* what;
    std::function<void()> call;
    const char* text;
  };
  const std::vector<row> rows = {
      {"null variance model", [&] { m->addLogScale(nullptr); },
       "internal error: Cannot set null LogScale model."},
      {"variances without a link", [&] { m->residVar(w.data); },
       "internal error: No LogScale link."},
      {"a phantom correlation", [&] { m->compute_LL_correlation(0.3, w.data); },
       "ERROR: Scale models do not support phantom variables."},
      {"a variance factor", [&] { m->distributionFunc(sem::variance_parameter); },
       "internal error: ERROR: Cannot obtain distribution for FactorScale variables."},
      {"a phantom factor without a conditional",
       [&] {
         m->distributionFunc(sem::phantom_predictor, sem::autosolver::solution(), 0)(
             w.data, sem::autosolver::normal());
       },
       "internal error: Cannot be null distribution for FactorScale solving Phantom."},
      {"an unserved factor code",
       [&] { m->distributionFunc(sem::variance_parameter, sem::autosolver::solution(), 0); },
       "internal error: Unable to get autosolver function for FactorScale."},
      {"a solver of another kind", [&] { m->addDist(nullptr, sem::computed_predictor); },
       "internal error: Unable to set autosolver for FactorScale."},
      {"an unserved constraint", [&] { m->constraint(sem::param_correlation, 0, 0); },
       "internal error: Unrecognized constraint for FactorScale model."},
  };
  for (const row& r : rows) EXPECT_EQ(thrown(r.call), r.text) << r.what;
  EXPECT_EQ(m->variance_model, nullptr);
  // Named random effects are not a factor's: ignored.
  m->addIndicator({4}, sem::estimator::indicator_random);
  m->variance_quantiles.set_size(2);
  EXPECT_EQ(thrown([&] { m->params(); }), "internal error: Incorrect proportion size.");
}

}  // namespace
}  // namespace velto
