// The missingness model's layouts, starting values, attachments, shared
// parameters, reported values, likelihoods and refusals.
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/densities.hpp"
#include "core/error.hpp"
#include "evaluate/pair.hpp"
#include "sem/framework/covariate_link.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/normal_1D.hpp"
#include "sem/framework/autosolver/solver.hpp"
#include "sem/framework/likelihood.hpp"
#include "sem/models/core/fixed_solution.hpp"
#include "sem/models/latent/rstar_fixtures.hpp"

namespace velto {
namespace {

using sem::parameter_type;
using sem_test::normal_setup;
using sem_test::rstar_world;

/// "error: <text>" for a user error, "debug: <text>" for an internal one,
/// "other: <text>" for anything else, "none" without an exception.
std::string thrown(const std::function<void()>& f) {
  try {
    f();
  } catch (const error_debug& e) {
    return std::string("debug: ") + e.what();
  } catch (const error& e) {
    return std::string("error: ") + e.what();
  } catch (const std::exception& e) {
    return std::string("other: ") + e.what();
  }
  return "none";
}

/// Three levels: 60 rows, 15 level-2 and 5 level-3 clusters; random
/// intercept and slope on x1 at level 2, random intercept at level 3, and
/// three coefficients.
std::shared_ptr<sem_test::rstar_probe> two_level_model(rstar_world& w) {
  normal_setup s;
  s.levels = {{0, 2}, {0}};
  return w.make_rstar(s);
}

TEST(Rstar, LayoutsOfParametersAndEstimatedCounts) {
  {
    SCOPED_TRACE("y.missing ~ 1");
    rstar_world w({}, 40);
    normal_setup s;
    s.predictors = {0};
    auto m = w.make_rstar(s);
    m->beta[0] = -0.4;
    EXPECT_EQ(m->n_params, 2);
    EXPECT_TRUE(arma::all(m->params() == arma::Col<double>{1.0, -0.4}));
    EXPECT_EQ(m->n_estimated(), 1u);
    EXPECT_TRUE(arma::all(arma::vectorise(m->postDraw(w.data)) != arma::vectorise(m->postDraw(w.data))))
        << "NaN before the first draw";
    m->draw(w.data);
    EXPECT_TRUE(arma::all(arma::vectorise(m->postDraw(w.data)) == arma::Col<double>{0.0, 1.0}));
    EXPECT_EQ(m->params(w.data).n_elem, 4u);
  }
  {
    SCOPED_TRACE("v = (2, 1), three coefficients");
    rstar_world w({4, 3}, 5);
    auto m = two_level_model(w);
    m->level_covariances[0] = arma::Mat<double>{{2.0, 0.3}, {0.3, 1.5}};
    m->level_covariances[1] = arma::Mat<double>(1, 1, arma::fill::value(0.7));
    m->beta = arma::Col<double>{0.1, 0.2, 0.3};
    EXPECT_EQ(m->n_params, 8);
    EXPECT_TRUE(arma::all(m->params() == arma::Col<double>{2.0, 0.3, 1.5, 0.7, 1.0, 0.1, 0.2, 0.3}));
    EXPECT_EQ(m->n_estimated(), 7u);
    m->addIndicator(sem::estimator::index_column{1}, sem::estimator::indicator_coefficients);
    EXPECT_EQ(m->n_estimated(), 5u);
  }
}

// The construction draw (means 0): R* below 0 on observed units, above on
// missing ones, one value per unit of the model's level.
TEST(Rstar, ConstructionDrawsRStarOnTheIndicatorsSides) {
  rstar_world w({4}, 10);
  for (const unsigned level : {0u, 1u}) {
    SCOPED_TRACE(level);
    normal_setup s;
    s.own_level = level;
    s.predictors = {0};
    auto m = w.make_rstar(s);
    ASSERT_EQ(m->latent_values.n_elem, level == 0 ? 40u : 10u);
    EXPECT_TRUE(m->impute);
    EXPECT_EQ(m->data_type, 6);
    for (const auto i : m->observed_rows) EXPECT_LT(m->latent_values[i], 0.0);
    for (const auto i : m->missing_rows) EXPECT_GT(m->latent_values[i], 0.0);
  }
}

TEST(Rstar, StartingValuesFillTheLayoutAndRescaleTheRandomEffects) {
  rstar_world w({4, 3}, 5);
  auto m = two_level_model(w);
  const arma::Mat<double> U0 = m->random_effects[0];
  const arma::Mat<double> U1 = m->random_effects[1];
  m->addStarts(arma::Col<double>{2.0, 0.5, 1.5, 0.7, 9.0, -0.1, 0.2, 0.3});
  const arma::Mat<double> S0{{2.0, 0.5}, {0.5, 1.5}};
  EXPECT_LT(arma::abs(m->random_effects[0] - U0 * arma::chol(S0)).max(), 1e-12);
  EXPECT_LT(arma::abs(m->random_effects[1] - U1 * std::sqrt(0.7)).max(), 1e-12);
  EXPECT_LT(arma::abs(m->level_precisions[0] - arma::inv(S0)).max(), 1e-12);
  EXPECT_NEAR(m->level_precisions[1](0, 0), 1.0 / 0.7, 1e-12);
  EXPECT_EQ(m->resid_var, 1.0);  // the latent scale is fixed
  EXPECT_TRUE(arma::all(m->beta == arma::Col<double>{-0.1, 0.2, 0.3}));
  EXPECT_EQ(thrown([&] { m->addStarts(arma::Col<double>(3, arma::fill::zeros)); }),
            "debug: Starting values have 3 elements; the model needs 8.");
}

TEST(Rstar, IndicatorsSetDrawnCoefficientsAndRStarColumns) {
  rstar_world w({}, 30);
  auto m = w.make_rstar();
  m->addIndicator({0, 1, 2}, sem::estimator::indicator_coefficients);
  EXPECT_TRUE(m->drawn_betas.is_empty());
  EXPECT_TRUE(m->held_betas.is_empty());
  m->addIndicator({9}, sem::estimator::indicator_random);  // ignored
  EXPECT_TRUE(m->random_effect_columns.empty());
  m->addIndicator({7, 8}, sem::estimator::indicator_missing);
  EXPECT_TRUE(arma::all(m->rstar_columns == sem::estimator::index_column{7, 8}));
  EXPECT_EQ(thrown([&] { m->addIndicator({3}, sem::estimator::indicator_coefficients); }),
            "debug: Coefficient positions must ascend and lie below 3; position 3 at entry 0 "
            "does not.");

  // Only position 1 drawn: beta_0 and beta_2 keep their starts.
  auto k = w.make_rstar();
  k->addStarts(arma::Col<double>{1.0, 0.25, 0.0, -0.75});
  k->addIndicator({1}, sem::estimator::indicator_coefficients);
  for (int t = 0; t < 5; ++t) k->draw(w.data);
  EXPECT_EQ(k->beta[0], 0.25);
  EXPECT_EQ(k->beta[2], -0.75);
  EXPECT_NE(k->beta[1], 0.0);
}

TEST(Rstar, SharedParameterRecordsByKind) {
  rstar_world w({5}, 6);
  normal_setup s;
  s.predictors = {0, 2};
  s.levels = {{0}};
  auto m = w.make_rstar(s);
  m->beta = {0.5, -1.25};
  m->level_covariances[0](0, 0) = 0.8;
  struct row {
    int kind;
    unsigned i, j;
    const double* slot;  ///< null: no parameter record
    double value;
    std::size_t functions;
    bool generator;
  };
  const std::vector<row> rows = {
      {0, 1, 0, &m->beta[1], -1.25, 1, true},
      {0, 0, 1, &m->beta[0], 0.5, 0, true},
      {1, 0, 0, &m->level_covariances[0](0, 0), 0.8, 0, true},
      {5, 3, 0, nullptr, 0.0, 1, false},
      {5, 3, 1, nullptr, 0.0, 0, false},
      {6, 0, 0, &m->fixed_variance, 1.0, 0, true},
      {7, 0, 0, &m->total_variance, 1.0, 0, true},
      {8, 0, 0, &m->slope_variance_sum, 1.0, 0, true},
      {9, 0, 0, &m->intercept_variance_sum, 1.0, 0, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE("kind " + std::to_string(r.kind) + ", second " + std::to_string(r.j));
    const sem::estimator::constraint c = m->constraint(static_cast<parameter_type>(r.kind), r.i, r.j);
    EXPECT_EQ(c.rng, r.generator ? m->rng : nullptr);
    EXPECT_EQ(c.contributions, 0u);  // sampled only once merged
    EXPECT_EQ(c.funcs.size(), r.functions);
    if (r.slot == nullptr) {
      EXPECT_TRUE(c.param.slots.empty());
      continue;
    }
    ASSERT_EQ(c.param.slots.size(), 1u);
    EXPECT_EQ(c.param.slots[0], r.slot);
    EXPECT_EQ(c.param.value, r.value);
    EXPECT_EQ(*r.slot, r.value);
  }
  // The random-effect variance's record only lets others read the value: a
  // Metropolis step of proposal variance 0 over it would write the value of
  // its creation back over every later draw of the covariance step.
  sem::estimator::constraint variance = m->constraint(sem::param_random_variance, 0, 0);
  m->draw(w.data);
  const double drawn = m->level_covariances[0](0, 0);
  ASSERT_NE(drawn, 0.8);
  variance.draw(w.data);
  EXPECT_EQ(m->level_covariances[0](0, 0), drawn);
  // The likelihood callable is the model's total log-likelihood.
  const sem::estimator::constraint c = m->constraint(sem::param_coefficient, 1, 0);
  EXPECT_DOUBLE_EQ(c.funcs[0](0.0, w.data), m->logLiklihood(w.data));

  const std::vector<std::pair<int, const char*>> refused = {
      {2, "debug: ERROR: Cannot constraint missing indicator variance!"},
      {4, "debug: ERROR: Cannot correlate at this time!"},
      {3, "debug: Unrecognized constraint for Missing model."},
      {10, "debug: Unrecognized constraint for Missing model."},
      {11, "debug: Unrecognized constraint for Missing model."},
  };
  for (const auto& r : refused)
    EXPECT_EQ(thrown([&] { m->constraint(static_cast<parameter_type>(r.first), 0, 0); }), r.second)
        << "kind " << r.first;
}

// Six units in three clusters of two, x1 = 1 ... 6 (mean 3.5, sample
// variance 3.5), beta = (0.5, 2) held, a random intercept and slope on x1:
// coefficient variance 2^2 3.5 = 14; the intercept's variance at the slope's
// mean 3.5 is S00 + 7 S10 + 12.25 S11 and the slope's S11 3.5.
TEST(Rstar, VarianceSharesOfASmallDesignWorkedByHand) {
  rstar_world w({2}, 3);
  w.data.col(2) = arma::Col<double>{1, 2, 3, 4, 5, 6};
  normal_setup s;
  s.predictors = {0, 2};
  s.levels = {{0, 2}};
  s.priors = {2, 1};
  auto m = w.make_rstar(s);
  m->beta = {0.5, 2.0};
  m->addIndicator(sem::estimator::index_column(), sem::estimator::indicator_coefficients);
  m->draw(w.data);
  const arma::Mat<double>& S = m->level_covariances[0];
  const double intercept = S(0, 0) + 7.0 * S(1, 0) + 12.25 * S(1, 1);
  const double slope = 3.5 * S(1, 1);
  const double total = 14.0 + intercept + slope + 1.0;
  EXPECT_DOUBLE_EQ(m->fixed_variance, 14.0);
  EXPECT_NEAR(m->intercept_variance_sum, intercept, 1e-12);
  EXPECT_NEAR(m->slope_variance_sum, slope, 1e-12);
  EXPECT_NEAR(m->total_variance, total, 1e-12);
  const arma::Col<double> shares = arma::vectorise(m->postDraw(w.data));
  const arma::Col<double> expected{2.0 * std::sqrt(3.5 / total), 14.0 / total, intercept / total,
                                   slope / total, 1.0 / total};
  ASSERT_EQ(shares.n_elem, 5u);
  EXPECT_LT(arma::abs(shares - expected).max(), 1e-12);
  EXPECT_NEAR(arma::accu(shares.tail(4)), 1.0, 1e-12);
  EXPECT_NEAR(m->betaCovB(w.data, 1), 1.0 / 91.0, 1e-15);
  arma::Mat<double> zero = w.data;
  zero.col(2).zeros();
  EXPECT_EQ(thrown([&] { m->betaCovB(zero, 1); }), "other: inv(): matrix is singular");
}

TEST(Rstar, LikelihoodsResidualsAndLatentValuesReadRStar) {
  rstar_world w({5}, 8);
  const unsigned column = static_cast<unsigned>(w.data.n_cols);
  w.data.insert_cols(column, 1);
  normal_setup s;
  s.predictors = {0, 2};
  s.levels = {{0}};
  auto m = w.make_rstar(s);
  m->beta = {-0.2, 0.7};
  const arma::Col<double> mu = arma::vectorise(m->compute_predicted(w.data));

  // Without r-star columns: latent_values.
  EXPECT_LT(arma::abs(arma::vectorise(m->compute_residual(w.data)) - (m->latent_values - mu)).max(),
            1e-12);
  const arma::Col<double> ll = m->logLiklihood(w.data, 0);
  EXPECT_LT(arma::abs(ll - logNormPDF(m->latent_values - mu, 1.0)).max(), 1e-12);
  // Per cluster of the level above, the sum over its units.
  const arma::Col<double> per_cluster = m->logLiklihood(w.data, 1);
  ASSERT_EQ(per_cluster.n_elem, 8u);
  EXPECT_NEAR(per_cluster[2], arma::accu(ll.subvec(10, 14)), 1e-10);
  EXPECT_NEAR(m->logLiklihood(w.data), arma::accu(ll), 1e-9);
  // With levels above the model there is no marginal likelihood.
  const arma::Col<double> marginal = m->marginal_logLiklihood(w.data);
  ASSERT_EQ(marginal.n_elem, 8u);
  EXPECT_TRUE(marginal.has_nan());

  // With an r-star column the column is R*.
  m->addIndicator({column}, sem::estimator::indicator_missing);
  w.data.col(column) = arma::linspace(-1.0, 1.0, w.data.n_rows);
  EXPECT_LT(arma::abs(arma::vectorise(m->compute_residual(w.data)) - (w.data.col(column) - mu)).max(),
            1e-12);
  const arma::Mat<double> latent = m->latent(w.data);
  ASSERT_EQ(latent.n_cols, 2u);
  EXPECT_TRUE(arma::all(latent.col(0) == w.data.col(column)));
  EXPECT_TRUE(arma::all(latent.col(1) == arma::Col<double>(m->random_effects[0].col(0)).elem(w.tables.row_cluster[1])));
  EXPECT_EQ(m->getMissingPercents(), std::vector<double>{0.0});

  // One level: the marginal likelihood is the conditional one.
  rstar_world one({}, 20);
  auto k = one.make_rstar();
  EXPECT_TRUE(arma::all(k->marginal_logLiklihood(one.data) == k->logLiklihood(one.data, 0)));
}

// A model above the data rows reports one row per data row, its unit's.
TEST(Rstar, UnitLevelModelExpandsToTheDataRows) {
  rstar_world w({4}, 10);
  const unsigned column = static_cast<unsigned>(w.data.n_cols);
  w.data.insert_cols(column, 1);
  normal_setup s;
  s.own_level = 1;
  s.predictors = {0};
  auto m = w.make_rstar(s);
  m->addIndicator({column}, sem::estimator::indicator_missing);
  m->draw(w.data);
  const arma::Col<arma::uword>& unit = w.tables.row_cluster[1];
  const arma::Col<double> expected = m->latent_values.elem(unit);
  EXPECT_TRUE(arma::all(w.data.col(column) == expected));
  EXPECT_TRUE(arma::all(m->latent(w.data).col(0) == expected));
  EXPECT_EQ(m->residual(w.data).n_rows, w.data.n_rows);
}

TEST(Rstar, AddingLikelihoodTermsTwiceKeepsTheSecondAndFreesTheFirst) {
  rstar_world w({}, 20);
  auto m = w.make_rstar();
  auto token = std::make_shared<int>(1);
  auto* first = new sem::estimator::likelihood;
  first->push_back([token](const arma::Mat<double>&, const int&) { return arma::Col<double>(); });
  m->addLL(first, sem::estimator::likelihood_data);
  EXPECT_EQ(token.use_count(), 2);
  auto* second = new sem::estimator::likelihood;
  m->addLL(second, sem::estimator::likelihood_random);  // the type is not looked at
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_EQ(m->data_likelihood, second);
}

TEST(Rstar, RefusalsAndWiringChecksByText) {
  rstar_world w({}, 20);
  auto m = w.make_rstar();
  evaluate::pair identity;
  evaluate::pair transformed;
  transformed.identity = false;
  const arma::Col<double> ones(20, arma::fill::ones);
  const sem::autosolver::normal incoming(ones, ones);
  const auto empty_factor =
      m->distributionFunc(sem::plain_predictor, sem::autosolver::solution(), 0);
  const std::vector<std::pair<std::function<void()>, std::string>> rows = {
      {[&] { m->addTransform(identity); }, "none"},
      {[&] { m->addTransform(transformed); },
       "error: ERROR: Cannot perform transformations on missing data indicators."},
      {[&] { m->setCentering(new sem::estimator::covariate_link); },
       "error: ERROR: Cannot center or use latent means for missing data indicator."},
      {[&] { m->distributionFunc(sem::variance_parameter); },
       "error: ERROR: Cannot draw variances for missingness models."},
      {[&] { m->distributionFunc(sem::plain_predictor); },
       "error: ERROR: Cannot draw variances for missingness models."},
      {[&] { m->addMulti(nullptr); },
       "debug: ERROR: Cannot Set multivariate link in Rstar variables."},
      {[&] { m->likelihoodFunc(sem::estimator::likelihood_random); },
       "debug: ERROR: Cannot do this at this time."},
      {[&] { m->distributionFunc(sem::phantom_predictor, sem::autosolver::solution(), 0); },
       "debug: Unable to get autosolver function for Rstar."},
      {[&] { m->distributionFunc(sem::scalar_parameter, sem::autosolver::solution(), 0); },
       "debug: Unable to get autosolver function for Rstar."},
      {[&] { m->distributionFunc(sem::plain_predictor, sem::autosolver::solution()); },
       "debug: Unable to get autosolver function for Rstar."},
      {[&] { m->addDist(nullptr, sem::computed_predictor); },
       "debug: Unable to set autosolver for Rstar."},
      {[&] { empty_factor(w.data, incoming); },
       "debug: A predictor factor without a coefficient position was handed a non-empty "
       "conditional."},
  };
  for (const auto& r : rows) EXPECT_EQ(thrown(r.first), r.second);

  // The own factor: mean x'beta and variance 1 per unit.
  m->beta = {0.3, -0.5, 0.25};
  const sem::autosolver::normal own = empty_factor(w.data, sem::autosolver::normal());
  EXPECT_LT(arma::abs(own.mean - arma::vectorise(m->compute_predicted(w.data))).max(), 1e-14);
  EXPECT_TRUE(arma::all(own.variance == 1.0));

  // A scalar parameter theta enters unit i's mean as a_i theta, and b_i
  // added to the prediction P removes its current part: with
  // r_i = (R*_i - P_i - b_i) a_i, a flat incoming factor gives
  // N(sum r / a'a, 1 / a'a), and N(m, v) the normal-normal update.
  const arma::Col<double> a = arma::linspace(0.5, 2.0, 20), b = arma::linspace(-1.0, 1.0, 20);
  const auto param = m->distributionFunc(sem::scalar_parameter, sem_test::solution_of(a, b));
  const arma::Col<double> r =
      (m->latent_values - arma::vectorise(m->compute_predicted(w.data)) - b) % a;
  const double aa = arma::dot(a, a);
  for (const double flat : {arma::datum::inf, arma::datum::nan}) {
    const sem::autosolver::normal_1D ls = param(w.data, sem::autosolver::normal_1D(0.0, flat));
    EXPECT_NEAR(ls.mean, arma::accu(r) / aa, 1e-12);
    EXPECT_NEAR(ls.variance, 1.0 / aa, 1e-15);
  }
  const sem::autosolver::normal_1D up = param(w.data, sem::autosolver::normal_1D(0.3, 2.0));
  EXPECT_NEAR(up.mean, (2.0 * arma::accu(r) + 0.3) / (2.0 * aa + 1.0), 1e-12);
  EXPECT_NEAR(up.variance, 2.0 / (2.0 * aa + 1.0), 1e-15);
}

// Too few clusters for a random-effect covariance under the prior in use
// are refused by the constructor: 3 for one effect and 2v + 1 for v under
// kind 2, v under kind 3.
TEST(Rstar, TooFewClustersForTheCovarianceAreRefused) {
  struct row {
    unsigned clusters;
    int prior;
    bool slope;
    const char* refusal;  ///< null: accepted
  };
  const std::vector<row> rows = {
      {2, 2, false,
       "error: ERROR: Too few level-2 clusters (2) for the covariance matrix of the random "
       "effects.\n       The random-effect prior in use needs at least 3; use prior1raneff in "
       "OPTIONS."},
      {3, 2, false, nullptr},
      {4, 2, true,
       "error: ERROR: Too few level-2 clusters (4) for the covariance matrix of the random "
       "effects.\n       The random-effect prior in use needs at least 5; use prior1raneff in "
       "OPTIONS."},
      {5, 2, true, nullptr},
      {1, 3, true,
       "error: ERROR: Too few level-2 clusters (1) for the covariance matrix of the random "
       "effects.\n       The random-effect prior in use needs at least 2; use prior1raneff in "
       "OPTIONS."},
      {2, 1, true, nullptr},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.clusters) + " clusters, kind " + std::to_string(r.prior));
    rstar_world w({6}, r.clusters);
    normal_setup s;
    s.levels = {r.slope ? sem::estimator::index_column{0, 2} : sem::estimator::index_column{0}};
    s.priors = {2, r.prior};
    EXPECT_EQ(thrown([&] { w.make_rstar(s); }), r.refusal ? r.refusal : "none");
  }
}

}  // namespace
}  // namespace velto
