// The location-scale ordinal sweep: with every unit's variance 1 and no
// variance step it is the ordinal sweep without its coefficient prior, draw
// for draw; under held unit variances the coefficient and the threshold
// follow their posteriors given the categories; the variance model's step on
// the latent residuals gives its coefficient's posterior. References by
// Gauss-Hermite quadrature of the category likelihood.
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

#include "core/batch_means.hpp"
#include "core/ks_statistic.hpp"
#include "sem/framework/log_scale.hpp"
#include "sem/models/ordinal/ordinal_scale_fixtures.hpp"
#include "sem/models/core/quadrature.hpp"

namespace velto {
namespace {

using sem::LogScale;
using sem_test::expect_moments;
using sem_test::index_column;
using sem_test::make_scale;
using sem_test::variance_model;
using sem_test::normal_setup;
using sem_test::ordinal_world;

double Phi(const double& x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

/// log P(category c | t, eta, v): the categories 0 ... T cut at t on the
/// unit's scale sqrt(v).
double log_mass(const double& eta, const double& v, const arma::uword& c,
                const arma::Col<double>& t) {
  const double s = std::sqrt(v);
  const double upper = c < t.n_elem ? Phi((t[c] - eta) / s) : 1.0;
  const double lower = c > 0 ? Phi((t[c - 1] - eta) / s) : 0.0;
  return std::log(upper - lower);
}

/// Category 0, 1, ... of every row from the ordinal world's values 1, 2, ...
arma::Col<arma::uword> category_of(const ordinal_world& w) {
  return arma::conv_to<arma::Col<arma::uword>>::from(w.data.col(1) - 1.0);
}

// Every unit's variance exp(0) = 1 and the variance model held: from the same
// state and stream the sweep draws what the ordinal sweep draws under a flat
// coefficient prior, over a random intercept, a missing unit and a moving
// threshold.
TEST(OrdinalScaleSweep, UnitVariancesOfOneGiveTheOrdinalSweepWithoutItsPrior) {
  const double prior = sem::Ordinal::priBeta;
  sem::Ordinal::priBeta = 1e300;  // a prior precision of 1e-300: none
  normal_setup s;
  s.levels = {index_column{0}};
  s.missing = index_column{3, 17};
  ordinal_world a({4}, 15, {-0.5, 0.4}, 23), b({4}, 15, {-0.5, 0.4}, 23);
  auto plain = a.make_ordinal(s);
  auto scale = make_scale(b, s);
  auto unit = variance_model(b, index_column{0}, arma::Col<double>{0.0});
  scale->addLogScale(unit.get());
  for (int it = 0; it < 20; ++it) {
    plain->draw(a.data);
    scale->draw(b.data);
    ASSERT_TRUE(arma::approx_equal(scale->beta, plain->beta, "absdiff", 1e-9)) << it;
    ASSERT_TRUE(arma::approx_equal(scale->thresholds, plain->thresholds, "absdiff", 1e-9)) << it;
    ASSERT_TRUE(arma::approx_equal(scale->latent_values, plain->latent_values, "absdiff", 1e-9));
    ASSERT_TRUE(arma::approx_equal(scale->random_effects[0], plain->random_effects[0], "absdiff",
                                   1e-9));
    ASSERT_TRUE(arma::approx_equal(scale->level_covariances[0], plain->level_covariances[0],
                                   "absdiff", 1e-9));
    ASSERT_TRUE(arma::approx_equal(b.data, a.data, "absdiff", 0.0)) << it;
  }
  EXPECT_EQ(scale->thresh_tune.total, plain->thresh_tune.total);
  EXPECT_EQ(scale->mean_resid_var, 1.0);
  sem::Ordinal::priBeta = prior;
}

struct held_case {
  const char* name;
  arma::Col<double> gamma;  ///< of the variance model over the intercept and x1
};

void PrintTo(const held_case& c, std::ostream* os) { *os << c.name; }

class OrdinalScaleHeld : public ::testing::TestWithParam<held_case> {};

// A binary probit with an intercept and a slope under a flat prior and held
// unit variances v_i = exp(g0 + g1 x1_i): the coefficients' posterior
// Pi_i Phi(+-eta_i / sqrt(v_i)). Doubling a unit's variance halves its weight
// in the coefficient step; a step that ignored v_i would miss the reference.
TEST_P(OrdinalScaleHeld, CoefficientsFollowTheirPosterior) {
  const held_case& c = GetParam();
  const arma::uword n = 80;
  ordinal_world w({}, static_cast<unsigned>(n), {0.0}, 51);
  const arma::Col<double> v = arma::exp(c.gamma[0] + c.gamma[1] * w.data.col(2));
  for (arma::uword i = 0; i < n; ++i) {
    const double y = 0.3 + 0.8 * w.data(i, 3) + std::sqrt(v[i]) * w.data(i, 4);
    w.data(i, 1) = y > 0.0 ? 2.0 : 1.0;
  }
  const arma::Col<arma::uword> category = category_of(w);
  const arma::Col<double> t{0.0};
  const auto log_post = [&](const arma::Col<double>& theta) {
    double sum = 0.0;
    for (arma::uword i = 0; i < n; ++i)
      sum += log_mass(theta[0] + theta[1] * w.data(i, 3), v[i], category[i], t);
    return sum;
  };
  const test::posterior_moments expected = test::gauss_hermite_moments(
      log_post, [](const arma::Col<double>& theta) { return theta; }, arma::Col<double>(2, arma::fill::zeros), 16);

  normal_setup s;
  s.predictors = index_column{0, 3};
  auto m = make_scale(w, s);
  auto scale = variance_model(w, index_column{0, 2}, c.gamma);
  m->addLogScale(scale.get());
  const arma::uword burn = 1000, iterations = 40000;
  arma::Mat<double> chain(iterations, 2);
  for (arma::uword r = 0; r < burn + iterations; ++r) {
    m->draw(w.data);
    if (r >= burn) chain.row(r - burn) = m->beta.t();
  }
  expect_moments(chain.col(0), expected.mean[0], expected.sd[0], "intercept");
  expect_moments(chain.col(1), expected.mean[1], expected.sd[1], "slope");
  // The summaries are those of the held variances.
  EXPECT_NEAR(m->mean_resid_var, arma::mean(v), 1e-12);
}

// Coefficients held and three categories: the free threshold follows its
// posterior Pi_i P(c_i | t, eta_i, v_i) (flat on t1 > 0), the move weighing
// every unit on its own scale; v = 4 for every unit, then unit variances.
TEST_P(OrdinalScaleHeld, TheThresholdFollowsItsPosterior) {
  const held_case& c = GetParam();
  const arma::uword n = 120;
  ordinal_world w({}, static_cast<unsigned>(n), {0.0}, 61);
  const arma::Col<double> gamma = c.gamma + arma::Col<double>{std::log(4.0), 0.0};
  const arma::Col<double> v = arma::exp(gamma[0] + gamma[1] * w.data.col(2));
  const arma::Col<double> beta{0.3, 0.8};
  arma::Col<double> eta(n);
  for (arma::uword i = 0; i < n; ++i) {
    eta[i] = beta[0] + beta[1] * w.data(i, 3);
    const double y = eta[i] + std::sqrt(v[i]) * w.data(i, 4);
    w.data(i, 1) = 1.0 + (y > 0.0 ? 1.0 : 0.0) + (y > 1.5 ? 1.0 : 0.0);
  }
  const arma::Col<arma::uword> category = category_of(w);
  // t1 = exp(theta) with its Jacobian.
  const auto log_post = [&](const arma::Col<double>& theta) {
    const arma::Col<double> t{0.0, std::exp(theta[0])};
    double sum = theta[0];
    for (arma::uword i = 0; i < n; ++i) sum += log_mass(eta[i], v[i], category[i], t);
    return sum;
  };
  const test::posterior_moments expected = test::gauss_hermite_moments(
      log_post, [](const arma::Col<double>& theta) { return arma::Col<double>(arma::exp(theta)); },
      arma::Col<double>{0.3}, 16);

  normal_setup s;
  s.predictors = index_column{0, 3};
  auto m = make_scale(w, s);
  m->addIndicator(index_column{}, sem::estimator::indicator_coefficients);
  m->beta = beta;
  auto scale = variance_model(w, index_column{0, 2}, gamma);
  m->addLogScale(scale.get());
  const arma::uword burn = 500, iterations = 30000;
  arma::Col<double> t1(iterations);
  for (arma::uword r = 0; r < burn + iterations; ++r) {
    m->draw(w.data);
    if (r < burn && r % 100 == 99) m->tune();
    if (r >= burn) t1[r - burn] = m->thresholds[1];
  }
  EXPECT_TRUE(arma::all(m->beta == beta));
  expect_moments(t1, expected.mean[0], expected.sd[0], "t1");
}

INSTANTIATE_TEST_SUITE_P(Variances, OrdinalScaleHeld,
                         ::testing::Values(held_case{"equal", {0.0, 0.0}},
                                           held_case{"per unit", {0.2, 0.7}}),
                         [](const ::testing::TestParamInfo<held_case>& info) {
                           return info.param.name[0] == 'e' ? "Equal" : "PerUnit";
                         });

// Coefficients held on a binary outcome and the variance model's slope g1
// free (flat prior): the variance step, fed the latent residuals, together
// with the latent draws follows Pi_i Phi(+-eta_i exp(-g1 x1_i / 2)).
TEST(OrdinalScaleSweep, TheVarianceStepFollowsItsCoefficientsPosterior) {
  const arma::uword n = 100;
  ordinal_world w({}, static_cast<unsigned>(n), {0.0}, 71);
  const double g1 = 0.9;
  const arma::Col<double> beta{0.4, 1.2};
  arma::Col<double> eta(n);
  for (arma::uword i = 0; i < n; ++i) {
    eta[i] = beta[0] + beta[1] * w.data(i, 3);
    const double y = eta[i] + std::exp(0.5 * g1 * w.data(i, 2)) * w.data(i, 4);
    w.data(i, 1) = y > 0.0 ? 2.0 : 1.0;
  }
  const arma::Col<arma::uword> category = category_of(w);
  const arma::Col<double> t{0.0};
  const auto log_post = [&](const arma::Col<double>& theta) {
    double sum = 0.0;
    for (arma::uword i = 0; i < n; ++i)
      sum += log_mass(eta[i], std::exp(theta[0] * w.data(i, 2)), category[i], t);
    return sum;
  };
  const test::posterior_moments expected = test::gauss_hermite_moments(
      log_post, [](const arma::Col<double>& theta) { return theta; }, arma::Col<double>{0.5}, 20);

  normal_setup s;
  s.predictors = index_column{0, 3};
  auto m = make_scale(w, s);
  m->addIndicator(index_column{}, sem::estimator::indicator_coefficients);
  m->beta = beta;
  auto scale = variance_model(w, index_column{2}, arma::Col<double>{0.0}, false);
  scale->tunes.front().second.multiplier = 0.3;
  m->addLogScale(scale.get());
  const arma::uword burn = 2000, iterations = 40000;
  arma::Col<double> chain(iterations);
  for (arma::uword r = 0; r < burn + iterations; ++r) {
    m->draw(w.data);
    if (r < burn && r % 100 == 99) scale->tune();
    if (r >= burn) chain[r - burn] = scale->coefficients[0];
  }
  expect_moments(chain, expected.mean[0], expected.sd[0], "variance slope");
}

// A normal y2 = g y* + e (g, tau^2 fixed) reads the latent responses through
// their data column. With the coefficients and unit variances v_i held, unit
// i's y* follows the normal with precision 1 / v_i + g^2 / tau^2 and mean
// V (eta / v_i + g y2 / tau^2), truncated to its category's interval, or
// untruncated for a missing unit: on the solver's road, and on the Metropolis
// road, where the model weighs its own density with each unit's variance.
TEST(OrdinalScaleSweep, LatentValuesReadByANormalModelFollowTheirConditional) {
  const double g = 0.8, tau2 = 0.5, b0 = 0.4;
  for (const bool by_solver : {false, true}) {
    SCOPED_TRACE(by_solver ? "solver" : "Metropolis");
    ordinal_world w({}, 40, {0.0}, 53);
    normal_setup s;
    s.predictors = index_column{0};
    s.missing = index_column{5};
    auto m = make_scale(w, s);
    m->beta[0] = b0;
    m->addIndicator(index_column{}, sem::estimator::indicator_coefficients);
    m->addIndicator(index_column{4}, sem::estimator::indicator_missing);
    auto scale = variance_model(w, index_column{0, 2}, arma::Col<double>{0.3, 0.6});
    m->addLogScale(scale.get());
    const std::shared_ptr<sem::Normal> y2 = sem_test::attach_reader(*m, w, s, g, tau2, by_solver);

    const arma::Col<double> v = scale->variances(w.data);
    const auto variance_of = [&](const arma::uword& i) { return 1.0 / (1.0 / v[i] + g * g / tau2); };
    const auto mean_of = [&](const arma::uword& i) {
      return variance_of(i) * (b0 / v[i] + g * w.data(i, 3) / tau2);
    };
    // One unit of each category and the missing unit.
    const arma::uword low = m->category_rows[0][0], high = m->category_rows[1][0], gap = 5;
    const arma::uword units[] = {low, high, gap};
    const arma::uword burn = 500, iterations = 40000;
    arma::Mat<double> draws(iterations, 3);
    for (arma::uword r = 0; r < burn + iterations; ++r) {
      m->draw(w.data);
      ASSERT_EQ(w.data(low, 4), m->latent_values[low]);
      if (r < burn) continue;
      for (int j = 0; j < 3; ++j) draws(r - burn, j) = m->latent_values[units[j]];
    }
    const arma::uvec thin = arma::regspace<arma::uvec>(0, 20, iterations - 1);
    const double below = mean_of(low), above = mean_of(high);
    const double sd_low = std::sqrt(variance_of(low)), sd_high = std::sqrt(variance_of(high));
    const arma::Col<double> first = draws.col(0), second = draws.col(1);
    const auto sample = [&](const arma::Col<double>& c) {
      return arma::conv_to<std::vector<double>>::from(c.rows(thin));
    };
    EXPECT_LT(test::ks_statistic(sample(first),
                          [&](double x) {
                            return Phi((x - below) / sd_low) / Phi(-below / sd_low);
                          }),
              0.05);
    EXPECT_LT(test::ks_statistic(sample(second),
                          [&](double x) {
                            return (Phi((x - above) / sd_high) - Phi(-above / sd_high)) /
                                   Phi(above / sd_high);
                          }),
              0.05);
    expect_moments(draws.col(2), mean_of(gap), std::sqrt(variance_of(gap)), "missing unit");
    if (!by_solver) {
      EXPECT_GT(m->latent_tune.accepted, 0u);
      EXPECT_GT(m->impute_tune.accepted, 0u);
    }
  }
}

// The missing unit's latent value against the models that use the outcome:
// with a term a * (category value) beside the model's own in the list, its
// target is N(y; eta, v) exp(a c(y)), so the unit lies above 0 with
// probability w_2 / (w_1 + w_2), w_1 = Phi(-eta/s) e^a, w_2 = Phi(eta/s) e^2a,
// and its mean mixes the two truncated means. The model weighs its own
// density on the unit's scale s = sqrt(v_u).
TEST(OrdinalScaleSweep, AMissingUnitImputedAgainstItsUsersFollowsItsTarget) {
  const double a = 0.7, b0 = 0.3;
  ordinal_world w({}, 30, {0.0}, 57);
  normal_setup s;
  s.predictors = index_column{0};
  s.missing = index_column{5};
  auto m = make_scale(w, s);
  m->beta[0] = b0;
  m->addIndicator(index_column{}, sem::estimator::indicator_coefficients);
  auto scale = variance_model(w, index_column{0, 2}, arma::Col<double>{0.8, 0.5});
  m->addLogScale(scale.get());
  auto* list = new sem::estimator::likelihood;
  list->push_back(m->likelihoodFunc(sem::estimator::likelihood_data));
  list->push_back([a](const arma::Mat<double>& d, const int&) { return arma::Col<double>(a * d.col(1)); });
  m->addLL(list, sem::estimator::likelihood_data);

  const double sd = std::sqrt(scale->variances(w.data)[5]);
  const double z = b0 / sd;
  const double w1 = Phi(-z) * std::exp(a), w2 = Phi(z) * std::exp(2.0 * a);
  const double phi_z = std::exp(-0.5 * z * z) / std::sqrt(2.0 * arma::datum::pi);
  const double below = b0 - sd * phi_z / Phi(-z), above = b0 + sd * phi_z / Phi(z);
  const double p_above = w2 / (w1 + w2);
  const double mean = (w1 * below + w2 * above) / (w1 + w2);

  const arma::uword burn = 500, iterations = 40000;
  arma::Col<double> y(iterations), up(iterations);
  for (arma::uword r = 0; r < burn + iterations; ++r) {
    m->draw(w.data);
    if (r < burn && r % 100 == 99) m->tune();
    ASSERT_EQ(w.data(5, 1), m->latent_values[5] > 0.0 ? 2.0 : 1.0);
    if (r < burn) continue;
    y[r - burn] = m->latent_values[5];
    up[r - burn] = m->latent_values[5] > 0.0 ? 1.0 : 0.0;
  }
  EXPECT_NEAR(arma::mean(up), p_above, 4.0 * test::batch_se(up));
  EXPECT_NEAR(arma::mean(y), mean, 4.0 * test::batch_se(y));
  EXPECT_GT(m->impute_tune.accepted, 0u);
}


// Three categories, the coefficient held and the threshold t1 free, a missing
// unit imputed against a term a * (category value) beside the model's own in
// the list: the joint target of t1 and the unit's category c is
// Pi_obs P(c_i | t1) P(c | t1) e^(a c) (flat on t1 > 0), by quadrature on a
// grid of t1. The threshold move counts the unit in its current category;
// the unit's latent value must then lie in that category under the moved
// threshold, or its imputation starts from a state the target does not hold.
// On the unit scale (the plain model) and on the units' own scales.
template <class Model>
void expect_imputed_category_and_threshold(Model& m, ordinal_world& w, const arma::Col<double>& v,
                                           const double& b0, const double& a,
                                           const arma::uword& gap) {
  const arma::uword n = w.data.n_rows;
  const arma::Col<arma::uword> category = category_of(w);
  // The grid's joint weights of (t1, c).
  const arma::Col<double> grid = arma::regspace<arma::Col<double>>(1e-4, 2e-4, 6.0);
  arma::Mat<double> log_w(grid.n_elem, 3);
  for (arma::uword g = 0; g < grid.n_elem; ++g) {
    const arma::Col<double> t{0.0, grid[g]};
    double log_obs = 0.0;
    for (arma::uword i = 0; i < n; ++i)
      if (i != gap) log_obs += log_mass(b0, v[i], category[i], t);
    for (arma::uword c = 0; c < 3; ++c)
      log_w(g, c) = log_obs + log_mass(b0, v[gap], c, t) + a * static_cast<double>(c + 1);
  }
  const arma::Mat<double> weight = arma::exp(log_w - log_w.max());
  const double total = arma::accu(weight);
  const double t_sum = arma::accu(weight.each_col() % grid);
  arma::Col<double> p_c = arma::sum(weight, 0).t();
  p_c /= total;
  const double t_mean = t_sum / total;

  auto* list = new sem::estimator::likelihood;
  list->push_back(m.likelihoodFunc(sem::estimator::likelihood_data));
  list->push_back(
      [a](const arma::Mat<double>& d, const int&) { return arma::Col<double>(a * d.col(1)); });
  m.addLL(list, sem::estimator::likelihood_data);
  const arma::uword burn = 1000, iterations = 60000;
  arma::Col<double> t1(iterations);
  arma::Mat<double> in(iterations, 3);
  for (arma::uword r = 0; r < burn + iterations; ++r) {
    m.draw(w.data);
    if (r < burn && r % 100 == 99) m.tune();
    if (r < burn) continue;
    t1[r - burn] = m.thresholds[1];
    for (arma::uword c = 0; c < 3; ++c)
      in(r - burn, c) = w.data(gap, 1) == static_cast<double>(c + 1) ? 1.0 : 0.0;
  }
  EXPECT_NEAR(arma::mean(t1), t_mean, 4.0 * test::batch_se(t1)) << "t1";
  for (arma::uword c = 0; c < 3; ++c) {
    const arma::Col<double> hits = in.col(c);
    EXPECT_NEAR(arma::mean(hits), p_c[c], 4.0 * test::batch_se(hits)) << "category " << c;
  }
  EXPECT_GT(m.impute_tune.accepted, 0u);
}

TEST(OrdinalScaleSweep, AMovingThresholdAndAMissingCategoryImputedAgainstItsUsers) {
  const double a = 1.2, b0 = 0.4;
  const arma::uword gap = 5;
  normal_setup s;
  s.predictors = index_column{0};
  s.missing = index_column{gap};
  // Without a latent column the missing step imputes; with one (read by no
  // other model here) the Metropolis draws of the latent responses do.
  for (const bool latent_column : {false, true}) {
    SCOPED_TRACE(latent_column ? "latent column" : "no latent column");
    {
      SCOPED_TRACE("unit scale");
      ordinal_world w({}, 24, {0.0, 0.9}, 59);
      auto m = w.make_ordinal(s);
      m->beta[0] = b0;
      m->addIndicator(index_column{}, sem::estimator::indicator_coefficients);
      if (latent_column) m->addIndicator(index_column{4}, sem::estimator::indicator_missing);
      expect_imputed_category_and_threshold(*m, w, arma::Col<double>(24, arma::fill::ones), b0,
                                            a, gap);
    }
    {
      SCOPED_TRACE("units' own scales");
      ordinal_world w({}, 24, {0.0, 0.9}, 59);
      auto m = make_scale(w, s);
      m->beta[0] = b0;
      m->addIndicator(index_column{}, sem::estimator::indicator_coefficients);
      if (latent_column) m->addIndicator(index_column{4}, sem::estimator::indicator_missing);
      auto scale = variance_model(w, index_column{0, 2}, arma::Col<double>{0.2, 0.5});
      m->addLogScale(scale.get());
      expect_imputed_category_and_threshold(*m, w, scale->variances(w.data), b0, a, gap);
    }
  }
}

// Everything free at once on three categories: the intercept, the slope, the
// threshold t1 and the variance model's slope g1, its intercept held at 0 as
// the probit scale needs. The sweep's marginal moments against an
// independent random-walk Metropolis sampler of the category likelihood
// Pi_i P(c_i | t, eta_i, exp(g1 z_i)) (flat priors, t1 = exp(theta) with its
// Jacobian), the tolerance from both chains' Monte Carlo errors.
TEST(OrdinalScaleSweep, AllStepsTogetherFollowTheJointPosterior) {
  const arma::uword n = 150;
  ordinal_world w({}, static_cast<unsigned>(n), {0.0}, 83);
  for (arma::uword i = 0; i < n; ++i) {
    const double y = 0.3 + 0.9 * w.data(i, 3) + std::exp(0.35 * w.data(i, 2)) * w.data(i, 4);
    w.data(i, 1) = 1.0 + (y > 0.0 ? 1.0 : 0.0) + (y > 1.0 ? 1.0 : 0.0);
  }
  const arma::Col<arma::uword> category = category_of(w);
  // theta = (b0, b1, log t1, g1).
  const auto log_post = [&](const arma::Col<double>& theta) {
    const arma::Col<double> t{0.0, std::exp(theta[2])};
    double sum = theta[2];
    for (arma::uword i = 0; i < n; ++i) {
      sum += log_mass(theta[0] + theta[1] * w.data(i, 3), std::exp(theta[3] * w.data(i, 2)),
                      category[i], t);
    }
    return sum;
  };
  // The reference: a pilot run for the proposal covariance, then the chain.
  std::mt19937_64 engine(4242);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const auto rwm = [&](arma::Col<double> theta, const arma::Mat<double>& L,
                       const arma::uword& length) {
    arma::Mat<double> out(length, 4);
    double lp = log_post(theta);
    arma::Col<double> z(4);
    for (arma::uword r = 0; r < length; ++r) {
      for (double& x : z) x = normal(engine);
      const arma::Col<double> next = theta + L * z;
      const double lq = log_post(next);
      if (std::log(uniform(engine)) <= lq - lp) {
        theta = next;
        lp = lq;
      }
      out.row(r) = theta.t();
    }
    return out;
  };
  const arma::Col<double> start{0.3, 0.9, 0.0, 0.3};
  const arma::Mat<double> pilot = rwm(start, 0.05 * arma::eye(4, 4), 20000);
  const arma::Mat<double> L =
      arma::chol(arma::cov(pilot.rows(5000, 19999)), "lower") * (2.38 / std::sqrt(4.0));
  arma::Mat<double> reference = rwm(pilot.row(19999).t(), L, 150000);
  reference.col(2) = arma::exp(reference.col(2));

  normal_setup s;
  s.predictors = index_column{0, 3};
  auto m = make_scale(w, s);
  auto scale = variance_model(w, index_column{0, 2}, arma::Col<double>{0.0, 0.0});
  scale->addIndicator(index_column{1}, sem::estimator::indicator_coefficients);
  m->addLogScale(scale.get());
  const arma::uword burn = 2000, iterations = 40000;
  arma::Mat<double> chain(iterations, 4);
  for (arma::uword r = 0; r < burn + iterations; ++r) {
    m->draw(w.data);
    if (r < burn && r % 100 == 99) {
      m->tune();
      scale->tune();
    }
    if (r >= burn) {
      chain.row(r - burn) =
          arma::Row<double>{m->beta[0], m->beta[1], m->thresholds[1], scale->coefficients[1]};
    }
  }
  EXPECT_EQ(scale->coefficients[0], 0.0);
  const char* names[] = {"intercept", "slope", "t1", "variance slope"};
  for (arma::uword j = 0; j < 4; ++j) {
    const arma::Col<double> a = chain.col(j), b = reference.col(j);
    const double se = std::hypot(test::batch_se(a), test::batch_se(b));
    EXPECT_NEAR(arma::mean(a), arma::mean(b), 4.0 * se) << names[j] << " mean";
    const arma::Col<double> sa = arma::square(a - arma::mean(a)), sb = arma::square(b - arma::mean(b));
    const double sd_a = std::sqrt(arma::mean(sa)), sd_b = std::sqrt(arma::mean(sb));
    const double se_sd =
        std::hypot(test::batch_se(sa) / (2.0 * sd_a), test::batch_se(sb) / (2.0 * sd_b));
    EXPECT_NEAR(sd_a, sd_b, 4.0 * se_sd) << names[j] << " SD";
  }
}

}  // namespace
}  // namespace velto
