/*
 * Checks what a normal model hands to samplers that run outside its own sweep: constraint records,
 * the proposal variance of a coefficient and the likelihood of the residual variance. The tests
 * build a small data set and a model over it, write parameter values straight into the model's
 * fields, and compare what the model returns with a closed form or with Boost.Math. A record holds
 * pointers into those fields, so a draw through it changes the model itself. The last two tests
 * merge the records of two models and compare the shared draws with the exact pooled posterior.
 */
#include <gtest/gtest.h>

#include <armadillo>
#include <boost/math/distributions/inverse_gamma.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/debug_text.hpp"
#include "core/ks_statistic.hpp"
#include "core/error.hpp"
#include "sem/framework/auto_constraint.hpp"
#include "sem/framework/autosolver/inv_gamma.hpp"
#include "sem/framework/autosolver/solver.hpp"
#include "sem/framework/constraint.hpp"
#include "sem/models/normal/normal.hpp"
#include "sem/models/normal/normal_fixtures.hpp"
#include "sem/models/normal/normal_sweep_probe.hpp"

namespace velto {
namespace {

using sem::parameter_type;
using sem_test::normal_setup;
using sem_test::normal_world;

/// y on an intercept and x1 with a random intercept over 6 clusters of 5
/// rows; a phantom variable (column 4) at the own level and one on the
/// random intercepts.
normal_setup phantom_setup() {
  normal_setup s;
  s.predictors = {0, 2};
  s.levels = {{0}};
  s.phantoms = {{4}, {4}};
  return s;
}

TEST(NormalConstraint, EveryKindTakesItsSlotValueProposalAndLikelihoods) {
  normal_world w({5}, 6);  // N = 30 rows, 6 clusters
  const auto m = w.make(phantom_setup());
  m->beta = {0.5, -1.25};
  m->resid_var = 1.7;
  m->level_covariances[0](0, 0) = 0.8;
  m->phantom_corr[0] = 0.2;
  m->level_phantom_corr[0](0, 0) = -0.3;

  // One call of constraint(kind, i, j) and what its record must hold. Rows with sampled false
  // carry NaN as variance, which is not compared, because NaN equals nothing, itself included.
  struct row {
    int kind;
    unsigned i, j;
    const double* slot;  ///< null: no parameter record
    double value;
    bool sampled;
    double variance;
    std::size_t functions;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The sampled rows expect a proposal variance of 1 / (n - 2), with n the units at the
  // parameter's level: 30 rows give 1/28, 6 clusters give 1/4. For kind 4, j picks the level: 0
  // the model's own rows, 1 the clusters. For kind 5 there is no slot, so i = 7 points at nothing
  // and j alone decides whether a function comes along.
  const std::vector<row> table = {
      {0, 1, 0, &m->beta[1], -1.25, true, 1.0 / 28.0, 1},
      {0, 0, 1, &m->beta[0], 0.5, true, 1.0 / 28.0, 0},  // a block member
      {1, 0, 0, &m->level_covariances[0](0, 0), 0.8, false, nan, 0},
      {2, 0, 0, &m->resid_var, 1.7, true, 1.0 / 28.0, 1},
      {4, 0, 0, &m->phantom_corr[0], 0.2, true, 1.0 / 28.0, 1},
      {4, 0, 1, &m->level_phantom_corr[0](0, 0), -0.3, true, 1.0 / 4.0, 1},
      {5, 7, 0, nullptr, nan, false, nan, 1},
      {5, 7, 1, nullptr, nan, false, nan, 0},
      {6, 0, 0, &m->fixed_variance, 1.0, false, nan, 0},
      {7, 0, 0, &m->total_variance, 1.0, false, nan, 0},
      {8, 0, 0, &m->slope_variance_sum, 1.0, false, nan, 0},
      {9, 0, 0, &m->intercept_variance_sum, 1.0, false, nan, 0},
  };
  for (const row& r : table) {
    SCOPED_TRACE("kind " + std::to_string(r.kind) + ", j " + std::to_string(r.j));
    // This call has to come before the slot is read: for kinds 6 to 9 it is the call itself that
    // sets the field to the expected 1.0.
    const sem::estimator::constraint c =
        m->constraint(static_cast<parameter_type>(r.kind), r.i, r.j);
    EXPECT_EQ(c.rng, m->rng);
    if (r.slot == nullptr) {
      EXPECT_TRUE(c.param.slots.empty());
      EXPECT_EQ(c.param.occurrences, 0u);
    } else {
      ASSERT_EQ(c.param.slots.size(), 1u);
      // Compares addresses, not values: a record pointing at a copy would leave the model
      // unchanged when a draw writes through it.
      EXPECT_EQ(c.param.slots[0], r.slot);
      EXPECT_EQ(c.param.occurrences, 1u);
      EXPECT_EQ(c.param.value, r.value);
      EXPECT_EQ(*r.slot, r.value);
    }
    EXPECT_EQ(c.contributions, r.sampled ? 1u : 0u);
    if (r.sampled) {
      EXPECT_DOUBLE_EQ(c.variance, r.variance);
    }
    EXPECT_EQ(c.funcs.size(), r.functions);
  }
}

TEST(NormalConstraint, SummaryKindsOverwriteTheirFieldWithOne) {
  normal_world w({5}, 6);
  const auto m = w.make(phantom_setup());
  // The fields are NaN until a draw's variance summary.
  const std::vector<std::pair<int, double*>> fields = {{6, &m->fixed_variance},
                                                       {7, &m->total_variance},
                                                       {8, &m->slope_variance_sum},
                                                       {9, &m->intercept_variance_sum}};
  for (const auto& f : fields) {
    // Shows that the 1.0 found afterwards was written by the call and was not there before.
    ASSERT_TRUE(std::isnan(*f.second));
    m->constraint(static_cast<parameter_type>(f.first), 0, 0);
    EXPECT_EQ(*f.second, 1.0) << "kind " << f.first;
  }
}

TEST(NormalConstraint, RefusesKindsItDoesNotShareAndImproperProposals) {
  normal_world w({5}, 6);
  const auto m = w.make(phantom_setup());
  for (const int kind : {3, 10, 11}) {
    EXPECT_EQ(test::debug_text([&] { m->constraint(static_cast<parameter_type>(kind), 0, 0); }),
              "Unrecognized constraint for Normal model.")
        << "kind " << kind;
  }
  // Positions beyond the model's members are internal faults, not slots.
  for (const auto& bad : std::vector<std::array<unsigned, 3>>{
           {0, 2, 0}, {1, 1, 0}, {1, 0, 1}, {4, 1, 0}, {4, 1, 1}, {4, 0, 2}}) {
    // Each triple is kind, i, j and lies just past the end. The model has two coefficients, so i =
    // 2 fails; one random effect, so its covariance is 1 by 1; one phantom variable per level; and
    // two levels, so j = 2 fails. The wording of the error is left open, it just may not be empty.
    EXPECT_NE(test::debug_text([&] {
                m->constraint(static_cast<parameter_type>(bad[0]), bad[1], bad[2]);
              }),
              "")
        << "kind " << bad[0] << " i " << bad[1] << " j " << bad[2];
  }

  // Two clusters make 1 / (n - 2) infinite for a phantom correlation of that level.
  normal_world two({5}, 2);
  normal_setup s = phantom_setup();
  s.priors = {2, 1};
  const auto small = two.make(s);
  // j = 1 asks for the cluster level, where n = 2 gives 1 / 0. The own level has 10 rows and would
  // give 1/8.
  EXPECT_EQ(test::debug_text([&] { small->constraint(sem::param_loading, 0, 1); }),
            "Invalid starting values.");
}

TEST(NormalConstraint, ARandomEffectVarianceIsReadNotPinned) {
  // A Metropolis record of proposal variance 0 would write its stored value
  // back at every step while the covariance step moved the precision on.
  normal_world w({5}, 12);
  normal_setup s;
  s.levels = {{0}};
  const auto m = sem_test::sweep_probe::make(w, s);
  sem::estimator::constraint c = m->constraint(sem::param_random_variance, 0, 0);
  ASSERT_EQ(c.contributions, 0u);
  double* const slot = c.ptr();

  // The loop below calls the covariance step by itself, outside a full sweep, so the design and
  // the starting residual are set up here by hand.
  m->assemble_design(w.data);
  m->start_residual(w.data);
  std::vector<double> seen;
  for (int i = 0; i < 20; ++i) {
    m->draw_level_covariances();
    const double drawn = m->level_covariances[0](0, 0);
    c.draw(w.data);
    // The record's draw must leave the new variance as it is, and the next check asks that the
    // matrix still lives at the same address, since the record keeps its pointer over all 20
    // steps.
    EXPECT_EQ(*slot, drawn);
    EXPECT_EQ(slot, &m->level_covariances[0](0, 0));
    // With one random effect both matrices are 1 by 1, so the precision is the reciprocal of the
    // variance. A variance put back to an older value would break this product.
    EXPECT_NEAR(m->level_precisions[0](0, 0) * drawn, 1.0, 1e-12);
    seen.push_back(drawn);
  }
  // No Metropolis step was counted, so the record really was passive.
  EXPECT_EQ(c.tuner.total, 0u);
  // Guards the loop against passing trivially: had the covariance step returned one constant, the
  // equalities above would hold even for a pinned value.
  EXPECT_GT(arma::stddev(arma::Col<double>(seen)), 0.0);
}

TEST(NormalBetaCovB, IsTheResidualVarianceOverTheColumnsSumOfSquares) {
  normal_world w({}, 20);
  normal_setup s;
  s.predictors = {2};
  s.has_intercept = false;
  const auto m = w.make(s);
  m->resid_var = 2.0;
  const arma::Col<double> x = w.data.col(2);
  // The second argument is a position among the predictors, not a data column: position 0 is
  // column 2 here. Position 1 is past the end and is refused below.
  EXPECT_NEAR(m->betaCovB(w.data, 0), 2.0 / arma::dot(x, x), 1e-14);

  // A column of zeros has no proposal.
  arma::Mat<double> zeros = w.data;
  zeros.col(2).zeros();
  EXPECT_THROW(m->betaCovB(zeros, 0), std::runtime_error);
  EXPECT_NE(test::debug_text([&] { m->betaCovB(w.data, 1); }), "");
}

TEST(NormalBetaCovB, UsesTheUnitRowsOfAHigherLevelModel) {
  // A level-2 model reads one row per cluster: x of the first row of each.
  normal_world w({4}, 10);
  normal_setup s;
  s.predictors = {0, 3};
  s.own_level = 1;
  const auto m = w.make(s);
  m->resid_var = 0.5;
  double ss = 0.0;
  // Row 4c is the first row of cluster c, so cluster 3 is read at row 12. The sum has 10 terms,
  // not 40.
  for (arma::uword c = 0; c < 10; ++c) ss += w.data(4 * c, 3) * w.data(4 * c, 3);
  EXPECT_NEAR(m->betaCovB(w.data, 1), 0.5 / ss, 1e-14);
}

/// Log-likelihood of residuals `e` under a normal of variance v, by Boost.Math.
double log_normal_likelihood(const std::vector<double>& e, const double& v) {
  // Boost takes the standard deviation, hence the square root of v.
  const boost::math::normal_distribution<double> density(0.0, std::sqrt(v));
  double sum = 0.0;
  // The log is taken after the density, so a residual some 39 standard deviations out would
  // underflow to 0 and give minus infinity. Keep test residuals moderate.
  for (const double x : e) sum += std::log(boost::math::pdf(density, x));
  return sum;
}

// The residual variance's function is the likelihood alone, the same under
// every prior kind: a variance shared by several models takes its prior once,
// with the label, so a prior inside each model would count it once per model.
TEST(NormalResidVarAR, IsTheNormalLikelihoodOfTheResidualsUnderEveryPriorKind) {
  normal_world w({5}, 6);
  normal_setup s;
  s.predictors = {0, 2};
  s.levels = {{0}};
  s.phantoms = {{4}, {}};
  for (const int kind : {1, 2, 3}) {
    SCOPED_TRACE("prior kind " + std::to_string(kind));
    s.priors = {kind, 2};
    const auto m = w.make(s);
    m->beta = {0.3, -0.7};
    m->random_effects[0] = arma::linspace(-1.0, 1.5, 6);
    // A loading other than 0, so that subtracting the phantom part would change the residuals and
    // fail the comparison.
    m->phantom_loadings = {0.9};
    m->resid_var = 1.4;

    // The phantom part stays in the residual.
    std::vector<double> e;
    // Integer division maps a row to its cluster: row 12 belongs to cluster 2.
    for (arma::uword r = 0; r < 30; ++r)
      e.push_back(w.data(r, 1) - 0.3 + 0.7 * w.data(r, 2) - m->random_effects[0](r / 5, 0));
    // The first argument has no effect on the result: 99.0 is passed, yet the value is the
    // likelihood at the stored resid_var of 1.4.
    EXPECT_NEAR(m->residVarAR(99.0, w.data), log_normal_likelihood(e, 1.4), 1e-9);

    // The stored value decides here too: it is negative, so the result is minus infinity although
    // the argument 1.4 would be a valid variance.
    m->resid_var = -0.1;
    EXPECT_EQ(m->residVarAR(1.4, w.data), -std::numeric_limits<double>::infinity());
  }
}

TEST(NormalResidVarAR, ReadsOneRowPerUnitOfAHigherLevelModel) {
  normal_world w({3}, 12);
  normal_setup s;
  s.predictors = {0, 2};
  s.own_level = 1;
  s.priors = {3, 2};
  const auto m = w.make(s);
  m->beta = {0.2, 1.1};
  m->resid_var = 0.9;
  std::vector<double> e;
  for (arma::uword c = 0; c < 12; ++c) e.push_back(w.data(3 * c, 1) - 0.2 - 1.1 * w.data(3 * c, 2));
  EXPECT_NEAR(m->residVarAR(0.0, w.data), log_normal_likelihood(e, 0.9), 1e-9);
}

/// Mean and its Monte Carlo standard error by batch means (50 batches).
std::pair<double, double> batch_mean(const std::vector<double>& x) {
  // Draws of a chain are correlated, so the error is taken from the spread of batch means, which
  // are nearly independent when batches are long. 40000 draws give 50 batches of 800. A remainder
  // is dropped, and fewer than 50 values would make the size 0 and the result NaN.
  const std::size_t batches = 50, size = x.size() / batches;
  arma::Col<double> means(batches);
  for (std::size_t b = 0; b < batches; ++b) {
    double sum = 0.0;
    for (std::size_t i = b * size; i < (b + 1) * size; ++i) sum += x[i];
    means[b] = sum / static_cast<double>(size);
  }
  return {arma::mean(means), arma::stddev(means) / std::sqrt(static_cast<double>(batches))};
}

/// Two one-predictor models without intercept over one data set: y on x1
/// and x2 on x3, 40 rows.
struct two_models {
  // Declared before the models, so it is built before the constructor body uses it and destroyed
  // after them.
  normal_world w{{}, 40};
  std::shared_ptr<sem::Normal> first, second;
  two_models() {
    normal_setup s;
    s.has_intercept = false;
    s.predictors = {2};
    first = w.make(s);
    s.outcome = 3;
    s.predictors = {4};
    second = w.make(s);
  }
};

TEST(NormalSharedParameters, ACoefficientOfTwoModelsHasThePooledNormalPosterior) {
  two_models t;
  t.first->resid_var = 0.8;
  t.second->resid_var = 2.5;
  // Merged as the outcome set merges a labelled coefficient.
  sem::estimator::constraint shared = t.first->constraint(sem::param_coefficient, 0, 0);
  // Replaces the general 1 / (n - 2) proposal with one scaled to the data, before the records are
  // merged.
  shared.variance = t.first->betaCovB(t.w.data, 0);
  sem::estimator::constraint other = t.second->constraint(sem::param_coefficient, 0, 0);
  other.variance = t.second->betaCovB(t.w.data, 0);
  shared += other;
  ASSERT_EQ(shared.param.slots.size(), 2u);
  ASSERT_EQ(shared.funcs.size(), 2u);

  const arma::Col<double> x1 = t.w.data.col(2), y = t.w.data.col(1);
  const arma::Col<double> x3 = t.w.data.col(4), x2 = t.w.data.col(3);
  // Both residual variances stay fixed, so the posterior is normal with a flat prior: each model
  // adds its x'x / variance to the precision and its x'y / variance to the weighted mean.
  const double precision = arma::dot(x1, x1) / 0.8 + arma::dot(x3, x3) / 2.5;
  const double mean = (arma::dot(x1, y) / 0.8 + arma::dot(x3, x2) / 2.5) / precision;

  std::vector<double> draws;
  for (int i = 0; i < 1000; ++i) shared.draw(t.w.data);  // burn-in
  for (int i = 0; i < 40000; ++i) {
    shared.draw(t.w.data);
    draws.push_back(t.first->beta[0]);
    // Exact equality, because one accepted value is written to both slots.
    ASSERT_EQ(t.second->beta[0], t.first->beta[0]);
  }
  const auto m = batch_mean(draws);
  EXPECT_NEAR(m.first, mean, 4.0 * m.second);
  std::vector<double> squares;
  // Deviations are taken from the exact mean, not the sample mean, so their average estimates 1 /
  // precision directly.
  for (const double d : draws) squares.push_back((d - mean) * (d - mean));
  const auto v = batch_mean(squares);
  EXPECT_NEAR(v.first, 1.0 / precision, 4.0 * v.second);
}

TEST(NormalSharedParameters, AResidualVarianceOfTwoModelsHasThePooledInverseGammaConditional) {
  two_models t;
  t.first->beta = {0.4};
  t.second->beta = {-0.3};
  t.first->resid_var = t.second->resid_var = 1.0;
  // Merged for its slots alone: the solver below gets records.param, while the densities come from
  // its own list of factors.
  sem::estimator::constraint records = t.first->constraint(sem::param_residual_variance, 0, 0);
  records += t.second->constraint(sem::param_residual_variance, 0, 0);

  // The prior's factor first, then each model's.
  auto solver = std::make_shared<sem::autosolver::solver<sem::autosolver::inv_gamma>>(
      &t.w.owner.generator);
  solver->factors.push_back([](const arma::Mat<double>& d, const sem::autosolver::inv_gamma& in) {
    return sem::autosolver::inv_gamma::_prior(d, in, 2.0, 1.5);
  });
  solver->factors.push_back(t.first->distributionFunc(sem::variance_parameter));
  solver->factors.push_back(t.second->distributionFunc(sem::variance_parameter));
  sem::estimator::auto_constraint<sem::autosolver::inv_gamma> shared(solver, records.param,
                                                                    "s2");

  const arma::Col<double> e1 = t.w.data.col(1) - 0.4 * t.w.data.col(2);
  const arma::Col<double> e2 = t.w.data.col(3) + 0.3 * t.w.data.col(4);
  // Each model adds half its 40 rows to the shape, 20 + 20 on top of the prior's 2, and half its
  // residual sum of squares to the scale. The prior enters once.
  const double shape = 2.0 + 40.0;
  const double scale = 1.5 + 0.5 * (arma::dot(e1, e1) + arma::dot(e2, e2));

  std::vector<double> draws;
  double sum = 0.0;
  for (int i = 0; i < 5000; ++i) {
    shared.draw(t.w.data);
    ASSERT_EQ(t.first->resid_var, t.second->resid_var);
    draws.push_back(t.first->resid_var);
    sum += t.first->resid_var;
  }
  const boost::math::inverse_gamma_distribution<double> target(shape, scale);
  EXPECT_LT(test::ks_statistic(draws, [&](double x) { return boost::math::cdf(target, x); }),
            test::ks_critical(draws.size()));
  // The plain standard error, without batches or burn-in, treats the 5000 draws as independent,
  // which fits direct draws from a conditional whose coefficients do not move. The variance is
  // finite because the shape, 42, is above 2.
  const double sd = std::sqrt(boost::math::variance(target) / 5000.0);
  EXPECT_NEAR(sum / 5000.0, boost::math::mean(target), 4.0 * sd);
}

}  // namespace
}  // namespace velto
