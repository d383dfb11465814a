/*
 * Checks how a factor model installs starting values, describes its parameters to a constraint
 * shared with other models, and scales the proposal for a coefficient. Each test builds a small
 * data world, makes a factor on it, sets fields by hand and compares the result with numbers
 * worked out independently. The world owns the data and the estimator that the factor refers to,
 * so it is declared first and outlives the factor. Fields are set before the call under test,
 * because that call reads the current values. Refusals are tested through the debug text they
 * leave.
 */
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/debug_text.hpp"
#include "core/error.hpp"
#include "sem/framework/constraint.hpp"
#include "sem/models/factor/factor_fixtures.hpp"
#include "sem/models/core/fake_multi.hpp"

namespace velto {
namespace {

using sem::parameter_type;
using sem_test::index_column;
using sem_test::make_factor;
using sem_test::normal_setup;
using sem_test::normal_world;

// ---- starting values --------------------------------------------------------------

// The layout of `params()`: per level the lower triangle of its covariance,
// sigma^2, the coefficients. The random effects take the covariance through
// its upper Cholesky factor.
TEST(FactorStarts, InstallTheLayoutOfTheParameters) {
  // `per_cluster` and `levels` describe the nesting, `starts` is the flat vector handed in, and
  // `covariances` holds the matrices expected back, one per level.
  struct layout_case {
    const char* name;
    std::vector<unsigned> per_cluster;
    std::vector<index_column> levels;
    arma::Col<double> starts;
    std::vector<arma::Mat<double>> covariances;
  };
  // In the second case 2.0, 0.5, 1.5 fill the lower triangle, 2.5 is sigma^2 and the last three
  // are the coefficients. The third case puts the second level's single variance, 0.8, between the
  // first triangle and sigma^2.
  const layout_case cases[] = {
      {"no random levels", {}, {}, {2.5, 0.1, -0.2, 0.3}, {}},
      {"one level of two effects",
       {5},
       {index_column{0, 2}},
       {2.0, 0.5, 1.5, 2.5, 0.1, -0.2, 0.3},
       {arma::Mat<double>{{2.0, 0.5}, {0.5, 1.5}}}},
      {"two levels",
       {2, 3},
       {index_column{0, 2}, index_column{0}},
       {2.0, 0.5, 1.5, 0.8, 2.5, 0.1, -0.2, 0.3},
       {arma::Mat<double>{{2.0, 0.5}, {0.5, 1.5}}, arma::Mat<double>(1, 1, arma::fill::value(0.8))}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without cluster sizes the second argument counts records, otherwise top-level clusters: {5}
    // with 5 gives 25 records, the empty case 20.
    normal_world w(c.per_cluster, c.per_cluster.empty() ? 20 : 5);
    normal_setup s;
    s.levels = c.levels;
    const auto m = make_factor(w, s);
    // A copy, taken first because addStarts rescales the effects in place.
    const std::vector<arma::Mat<double>> before = m->random_effects;
    m->addStarts(c.starts);
    EXPECT_TRUE(arma::approx_equal(m->params(), c.starts, "absdiff", 0.0));
    EXPECT_EQ(m->resid_var, 2.5);
    for (std::size_t l = 0; l < c.covariances.size(); ++l) {
      const arma::Mat<double>& S = c.covariances[l];
      // Rows times the upper factor R take covariance R'R = S. For the first matrix R is about
      // {{1.414, 0.354}, {0, 1.173}}, so the second effect becomes 0.354 b1 + 1.173 b2; the lower
      // factor would mix the columns the other way.
      EXPECT_TRUE(arma::approx_equal(m->random_effects[l], before[l] * arma::chol(S), "absdiff", 1e-12));
      EXPECT_TRUE(arma::approx_equal(m->level_precisions[l], arma::inv(S), "absdiff", 1e-12));
    }

    // Exactly the layout's length.
    for (const arma::uword n : {c.starts.n_elem - 1, c.starts.n_elem + 1}) {
      // The shortest case has four values, so lengths 3 and 5 must both be refused with a message.
      EXPECT_NE(test::debug_text([&] { m->addStarts(arma::zeros(n)); }), "") << n;
    }
  }
}

// rho = (0.25, -0.09) of a residual variance 4 load (1, -0.6) and leave
// 4 - 1 - 0.36; a level's loading takes the level's variance.
TEST(FactorStarts, PhantomLoadingsFollowTheStartingVariances) {
  normal_world w({4}, 6);
  normal_setup s;
  s.predictors = {0};
  s.levels = {index_column{0}};
  s.phantoms = {index_column{3, 4}, index_column{2}};
  const auto m = make_factor(w, s);
  // The correlations must be in place before addStarts, which turns them into loadings. The starts
  // vector carries just the level variance 2, the residual variance 4 and the coefficient 0.3.
  m->phantom_corr = {0.25, -0.09};
  m->level_phantom_corr[0] = arma::Mat<double>(1, 1, arma::fill::value(0.5));
  m->addStarts({2.0, 4.0, 0.3});
  // A loading is the signed root of |rho| times the variance: 4 * 0.25 = 1 gives 1, and 4 * 0.09 =
  // 0.36 gives -0.6.
  EXPECT_TRUE(arma::approx_equal(m->phantom_loadings, arma::Col<double>{1.0, -0.6}, "absdiff", 1e-15));
  EXPECT_NEAR(m->unique_var, 2.64, 1e-14);
  EXPECT_NEAR(m->residVar(), 2.64, 1e-14);
  EXPECT_NEAR(m->level_phantom_loadings[0](0, 0), 1.0, 1e-15);  // sqrt(0.5 * 2)
  // The level keeps 2 - 1^2 = 1 once its phantom loading is taken out, so its inverse is 1 too.
  EXPECT_NEAR(m->Sigma_s(0)(0, 0), 1.0, 1e-15);
  EXPECT_NEAR(m->iSigma_s(0)(0, 0), 1.0, 1e-15);
}

// ---- shared parameters ------------------------------------------------------------

TEST(FactorConstraint, EveryKindTakesItsSlotValueProposalAndLikelihoods) {
  normal_world w({5}, 6);  // 30 records, 6 clusters
  normal_setup s;
  s.predictors = {0, 2};
  s.levels = {index_column{0}};
  s.phantoms = {index_column{4}, index_column{4}};
  const auto m = make_factor(w, s);
  // Distinct values make a constraint that picks the wrong slot fail on its value as well as on
  // its address.
  m->beta = {0.5, -1.25};
  m->resid_var = 1.7;
  m->level_covariances[0](0, 0) = 0.8;
  m->phantom_corr[0] = 0.2;
  m->level_phantom_corr[0](0, 0) = -0.3;

  // `slot` points into the model's own storage, so the table is built after the assignments above,
  // which could move that storage.
  struct row {
    int kind;
    unsigned i, j;
    const double* slot;  ///< null: no parameter record
    double value;
    bool sampled;
    double variance;
    std::size_t functions;
  };
  // Marks cells that no check reads. NaN equals nothing, so reading one by mistake fails the test.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Proposal variances are 1 / (units - 2): 1 / 28 from the 30 records, 1 / 4 from the 6 clusters
  // for the level's correlation. Where j is 1 for kinds 0 and 5, no likelihood is attached; for
  // kind 4, j selects the level instead. Kinds 6 to 9 point at variance summaries, which still
  // hold 1.0 because nothing has been drawn.
  const std::vector<row> table = {
      {0, 1, 0, &m->beta[1], -1.25, true, 1.0 / 28.0, 1},
      {0, 0, 1, &m->beta[0], 0.5, true, 1.0 / 28.0, 0},
      {1, 0, 0, &m->level_covariances[0](0, 0), 0.8, false, nan, 0},
      {2, 0, 0, &m->resid_var, 1.7, true, 1.0 / 28.0, 1},
      {4, 0, 0, &m->phantom_corr[0], 0.2, true, 1.0 / 28.0, 1},
      {4, 0, 1, &m->level_phantom_corr[0](0, 0), -0.3, true, 1.0 / 4.0, 1},
      {5, 3, 0, nullptr, nan, false, nan, 1},
      {5, 3, 1, nullptr, nan, false, nan, 0},
      {6, 0, 0, &m->fixed_variance, 1.0, false, nan, 0},
      {7, 0, 0, &m->total_variance, 1.0, false, nan, 0},
      {8, 0, 0, &m->slope_variance_sum, 1.0, false, nan, 0},
      {9, 0, 0, &m->intercept_variance_sum, 1.0, false, nan, 0},
  };
  for (const row& r : table) {
    SCOPED_TRACE("kind " + std::to_string(r.kind) + ", j " + std::to_string(r.j));
    const sem::estimator::constraint c =
        m->constraint(static_cast<parameter_type>(r.kind), r.i, r.j);
    EXPECT_EQ(c.rng, m->rng);
    if (r.slot == nullptr) {
      EXPECT_TRUE(c.param.slots.empty());
    } else {
      // Stops the test here if the slot is absent, since the next line indexes it.
      ASSERT_EQ(c.param.slots.size(), 1u);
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

  // The attached likelihoods are this model's: the coefficient's is the
  // total conditional log-likelihood, the residual variance's that of the
  // residuals at sigma^2.
  const sem::estimator::constraint coefficient = m->constraint(sem::param_coefficient, 1, 0);
  EXPECT_DOUBLE_EQ(coefficient.funcs[0](0.0, w.data), m->logLiklihood(w.data));
  const sem::estimator::constraint residual = m->constraint(sem::param_residual_variance, 0, 0);
  EXPECT_DOUBLE_EQ(residual.funcs[0](0.0, w.data), m->residVarAR(0.0, w.data));

  // 3 is the gap in the table's kinds and 10 lies past its last one.
  for (const int kind : {3, 10}) {
    EXPECT_EQ(test::debug_text([&] { m->constraint(static_cast<parameter_type>(kind), 0, 0); }),
              "Unrecognized constraint for Factor model.")
        << "kind " << kind;
  }
}

// The outcome set shares ".residvar" of every factor after joining it to
// its residual block: a refusal there would end every such run.
TEST(FactorConstraint, TheResidualVarianceOfABlockMemberIsShared) {
  normal_world w({}, 20);
  const auto m = make_factor(w);
  m->addMulti(std::make_shared<sem_test::FakeMulti>(&w.owner));
  const sem::estimator::constraint c = m->constraint(sem::param_residual_variance, 0, 0);
  ASSERT_EQ(c.param.slots.size(), 1u);
  EXPECT_EQ(c.param.slots[0], &m->resid_var);
  EXPECT_EQ(c.contributions, 1u);
  EXPECT_EQ(c.funcs.size(), 1u);
}

TEST(FactorConstraint, ProposalsNeedMoreThanTwoUnitsOrClusters) {
  // Three records: 1 / (3 - 2) is a proposal; two clusters make 1 / 0 for a
  // level's phantom correlation.
  normal_world three({}, 3);
  normal_setup single;
  single.phantoms = {index_column{4}};
  const auto m = make_factor(three, single);
  EXPECT_DOUBLE_EQ(m->constraint(sem::param_coefficient, 0, 0).variance, 1.0);

  // Ten records in two clusters: by records the variance would be 1 / 8, so the refusal has to
  // come from the cluster count.
  normal_world two({5}, 2);
  normal_setup s;
  s.levels = {index_column{0}};
  s.phantoms = {index_column{4}, index_column{4}};
  s.priors = {2, 1};
  const auto small = make_factor(two, s);
  EXPECT_EQ(test::debug_text([&] { small->constraint(sem::param_loading, 0, 1); }),
            "Invalid starting values.");
}

// sigma^2 itself over the column's sum of squares, whatever variance the
// draws use.
TEST(FactorBetaCovB, UsesTheModelsOwnResidualVariance) {
  normal_world w({}, 20);
  normal_setup s;
  s.predictors = {2};
  s.has_intercept = false;
  s.phantoms = {index_column{4}};
  const auto m = make_factor(w, s);
  m->resid_var = 2.0;
  m->phantom_corr = {0.5};
  m->compute_LL_correlation(0.0, w.data);
  m->addMulti(std::make_shared<sem_test::FakeMulti>(&w.owner));
  // Confirms that residVar() now differs from sigma^2 = 2; if they were equal, the next check
  // could not tell which one betaCovB divides.
  ASSERT_EQ(m->residVar(), 0.75);
  const arma::Col<double> x = w.data.col(2);
  EXPECT_NEAR(m->betaCovB(w.data, 0), 2.0 / arma::dot(x, x), 1e-14);

  // A factor of level-2 units reads one row per unit.
  normal_world nested({4}, 10);
  normal_setup upper;
  upper.predictors = {0, 3};
  upper.own_level = 1;
  const auto u = make_factor(nested, upper);
  u->resid_var = 0.5;
  double ss = 0.0;
  // Row 4c is the first record of cluster c, so the sum has 10 terms, not 40. Index 1 in the call
  // below is the second predictor, column 3.
  for (arma::uword c = 0; c < 10; ++c) ss += nested.data(4 * c, 3) * nested.data(4 * c, 3);
  EXPECT_NEAR(u->betaCovB(nested.data, 1), 0.5 / ss, 1e-14);
}

}  // namespace
}  // namespace velto
