/*
 * Checks the weighted probit model against references worked out independently: the binary model
 * run from the same seed, the closed normal conditional with one row repeated, and likelihoods and
 * probabilities computed by hand. A probe class opens the inner coefficient steps and builds the
 * model from a fixture world, which supplies the data matrix and the owner, and from a view of
 * weights held by the test. The tests either run whole sweeps through draw, or write parameters
 * straight into the model and read one result back. The last test pins the messages of refused
 * operations.
 */
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/densities.hpp"
#include "core/error.hpp"
#include "evaluate/pair.hpp"
#include "model/model_list_test_support.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/framework/likelihood.hpp"
#include "sem/models/ordinal/ordinal_fixtures.hpp"
#include "sem/models/ordinal/ordinal_weighted.hpp"
#include "sem/models/core/weight_fixtures.hpp"

namespace velto {
namespace {

using model_test::thrown;
using sem_test::index_column;
using sem_test::expect_normal_draws;
using sem_test::normal_setup;
using sem_test::unit_weights;
using sem_test::weight_columns;
using sem_test::ordinal_world;

/// A weighted probit model that opens its coefficient step to the tests.
class weighted_probe : public sem::OrdinalWeighted {
 public:
  using RegressionCore::assemble_design;
  using RegressionCore::start_residual;
  using WeightedCore::cross_products;
  using WeightedCore::draw_coefficients_weighted;

  static std::shared_ptr<weighted_probe> make(ordinal_world& w, normal_setup s,
                                              const weight_columns& weights) {
    // The setup is taken by value, so completing it leaves the caller's copy alone. It comes first
    // because the level and the outcome below are read from the completed setup.
    s = w.completed(s);
    // Number of levels above the model's own: with two data levels this is 1 for a model of the
    // rows and 0 for a model of the clusters.
    const unsigned L = w.n_data_levels() - 1 - s.own_level;
    // The constructor is private, so std::make_shared could not reach it.
    return std::shared_ptr<weighted_probe>(
        new weighted_probe(w, s, L, w.outcome(s.own_level), weights.view()));
  }

 private:
  // Outcome is a virtual base, so this most derived class must construct it itself; whatever
  // OrdinalWeighted passes to Outcome is ignored here. Both initialisers therefore have to be
  // given matching arguments.
  weighted_probe(ordinal_world& w, const normal_setup& s, const unsigned& L,
                 const arma::Col<double>& outcome, const sem::estimator::weight& view)
      : Outcome(&w.owner, 1, index_column{s.outcome}, s.predictors, s.predictor_computes,
                s.levels, s.level_computes, s.phantoms, L, s.own_level, !s.missing.is_empty()),
        OrdinalWeighted(&w.owner, s.missing, outcome, s.outcome, s.predictors,
                        s.predictor_computes, s.levels, s.level_computes, s.phantoms, L,
                        s.own_level, w.view(s.own_level), s.priors.data(), s.draw_resid,
                        s.has_intercept, s.random_intercepts, view) {}
};

/// The model's own data likelihood as the list of models that use the
/// outcome: its missing categories then take the Metropolis step.
void read_by_itself(sem::estimator::Outcome& m) {
  auto* list = new sem::estimator::likelihood;
  list->push_back(m.likelihoodFunc(sem::estimator::likelihood_data));
  m.addLL(list, sem::estimator::likelihood_data);
}

// ---- unit weights give the binary probit model ----------------------------------------

TEST(OrdinalWeightedDraw, WithUnitWeightsEverySweepEqualsTheBinaryModelsWithTheSameSeed) {
  for (const bool metropolis : {false, true}) {
    SCOPED_TRACE(metropolis ? "imputed against the models that use it" : "imputed directly");
    normal_setup s;
    s.levels = {{0}};
    // With clusters of five rows, rows 1, 6 and 13 lie in clusters 0, 1 and 2, so the last cluster
    // is complete.
    s.missing = {1, 6, 13};
    // Two worlds built alike, one per model: on a shared matrix, the imputations of one model
    // would feed the other.
    ordinal_world plain_world({5}, 4, {0.3});
    ordinal_world weighted_world({5}, 4, {0.3});
    auto plain = plain_world.make_ordinal(s);
    const weight_columns ones = unit_weights(20, 4);  // outlives the model
    auto weighted = weighted_probe::make(weighted_world, s, ones);
    if (metropolis) {
      read_by_itself(*plain);
      read_by_itself(*weighted);
    }
    for (int t = 0; t < 100; ++t) {
      plain->draw(plain_world.data);
      weighted->draw(weighted_world.data);
      // Asserted in every sweep so that the test stops at the first one that differs; later sweeps
      // would differ merely as a consequence.
      ASSERT_TRUE(arma::approx_equal(plain->params(),
                                     weighted->params(), "absdiff", 1e-10))
          << t;
      ASSERT_TRUE(arma::approx_equal(plain->latent_values, weighted->latent_values, "absdiff",
                                     1e-10))
          << t;
    }
    EXPECT_TRUE(arma::approx_equal(plain_world.data, weighted_world.data, "absdiff", 1e-10));
    if (metropolis) {
      // Shows that the Metropolis step really ran. Without this, the second pass could silently
      // repeat the direct imputation and still agree.
      EXPECT_GT(weighted->tuneResults().records.at(2).total, 0u);
    }
  }
}

// ---- a doubled weight is a duplicated unit -------------------------------------------------

TEST(OrdinalWeightedDraw, ADoubledWeightActsAsADuplicatedUnitInTheCoefficientConditional) {
  ordinal_world w({}, 40, {0.3});
  weight_columns weights = unit_weights(40, 0);
  // Both columns are set so that the weights stay consistent; the coefficient step below is handed
  // the combined one.
  weights.rows[6] = weights.combined[6] = 2.0;
  auto m = weighted_probe::make(w, normal_setup{}, weights);
  arma::arma_rng::set_seed(5);
  m->latent_values = arma::randn(40) + 0.5;  // held: only the coefficient step runs

  const arma::Mat<double> X = w.data.cols(arma::uvec{0, 2, 3});
  // Row 6 appended once more gives 41 rows, so its cross product enters Xd'Xd twice, just as a
  // weight of 2 counts it.
  const arma::Mat<double> Xd = arma::join_cols(X, X.row(6));
  const arma::Col<double> yd = arma::join_cols(m->latent_values, m->latent_values.row(6));
  // Conjugate normal result at residual variance 1: the precision is Xd'Xd plus the prior
  // precision 1 / priBeta on the diagonal, the mean solves P mean = Xd'yd, and the covariance is
  // the inverse of P.
  const arma::Mat<double> P = Xd.t() * Xd + arma::eye(3, 3) / sem::Ordinal::priBeta;
  const arma::Col<double> mean = arma::solve(P, Xd.t() * yd);
  const arma::Mat<double> V = arma::inv(P);

  const arma::uword N = 20000;
  arma::Mat<double> draws(N, 3);
  for (arma::uword t = 0; t < N; ++t) {
    // Design and residual are set up again for each draw, because the previous draw changed beta.
    m->assemble_design(w.data);
    m->start_residual(w.data);
    m->draw_coefficients_weighted(weights.combined, 1.0, weighted_probe::cross_products::fixed_weights,
                                  1.0 / sem::Ordinal::priBeta);
    draws.row(t) = m->beta.t();
  }
  expect_normal_draws(draws, mean, V);
}

// ---- likelihoods ----------------------------------------------------------------------------

TEST(OrdinalWeightedLikelihood, OwnLevelValuesAreUnweightedAndClusterSumsWeighted) {
  normal_setup s;
  s.levels = {{0}};
  ordinal_world w({5}, 4, {0.3});
  // The two columns of 20 weights cover different ranges, 0.5 to 2.4 and 0.6 to 1.4, so reading
  // the wrong one would change the results.
  weight_columns weights{arma::linspace(0.5, 2.4, 20), {0.8, 1.2, 0.9, 1.1}, arma::linspace(0.6, 1.4, 20)};
  auto m = weighted_probe::make(w, s, weights);
  auto plain = w.make_ordinal(s);
  for (int t = 0; t < 3; ++t) m->draw(w.data);
  // The plain model is never drawn; it takes over the weighted model's whole state, so any
  // difference in the likelihoods would come from the weighting alone.
  plain->beta = m->beta;
  plain->level_covariances = m->level_covariances;
  plain->level_precisions = m->level_precisions;
  plain->random_effects = m->random_effects;
  plain->latent_values = m->latent_values;

  const arma::Col<double> own = m->logLiklihood(w.data, 0);
  ASSERT_TRUE(arma::approx_equal(own, plain->logLiklihood(w.data, 0), "absdiff", 1e-12));
  const arma::Col<double> sums = m->logLiklihood(w.data, 1);
  ASSERT_EQ(sums.n_elem, 4u);
  for (arma::uword c = 0; c < 4; ++c) {
    // Cluster c owns rows 5c to 5c + 4, for example rows 10 to 14 for c = 2.
    const arma::span rows(5 * c, 5 * c + 4);
    EXPECT_NEAR(sums[c], arma::dot(weights.rows(rows), own(rows)), 1e-10) << c;
  }
  EXPECT_TRUE(m->marginal_logLiklihood(w.data).has_nan());
  EXPECT_EQ(m->marginal_logLiklihood(w.data).n_elem, 4u);

  // The residual variance's density with the weighted sum of squares of the
  // latent residuals, at the value written into `resid_var`.
  m->resid_var = 1.3;
  arma::Col<double> e = m->latent_values - w.data.cols(arma::uvec{0, 2, 3}) * m->beta;
  // Integer division maps a row to its cluster: row 13 gives 13 / 5 = 2.
  for (arma::uword i = 0; i < 20; ++i) e[i] -= m->random_effects[0](i / 5, 0);
  const double ss = arma::dot(weights.combined, e % e);
  // Only the sum of squares carries the weights; the log term counts the 20 rows.
  EXPECT_NEAR(m->residVarAR(0.0, w.data),
              -0.5 * (20.0 * std::log(2.0 * arma::datum::pi * 1.3) + ss / 1.3), 1e-9);
  // A negative variance must give log density minus infinity, not the NaN its logarithm would
  // produce.
  m->resid_var = -1.0;
  EXPECT_EQ(m->residVarAR(0.0, w.data), -arma::datum::inf);
}

// ---- outputs ------------------------------------------------------------------------------

TEST(OrdinalWeightedOutputs, PredictedIsTheUpperCategorysProbabilityOnEveryRowOfAUnit) {
  // At the data rows: Phi(eta), 0.5 where eta = 0.
  {
    ordinal_world w({}, 12, {0.3});
    const weight_columns ones = unit_weights(12, 0);
    auto m = weighted_probe::make(w, normal_setup{}, ones);
    m->beta = {0.0, 0.7, -0.4};
    // With a zero intercept and both predictors of row 3 at zero, eta is exactly 0 there.
    w.data(3, 2) = 0.0;
    w.data(3, 3) = 0.0;
    const arma::Mat<double> p = m->predicted(w.data);
    ASSERT_EQ(p.n_rows, 12u);
    ASSERT_EQ(p.n_cols, 1u);
    EXPECT_NEAR(p(3, 0), 0.5, 1e-15);
    const arma::Col<double> eta = w.data.cols(arma::uvec{0, 2, 3}) * m->beta;
    for (arma::uword i = 0; i < 12; ++i) EXPECT_NEAR(p(i, 0), phi(eta[i]), 1e-14) << i;
  }
  // A model of the clusters: one value per cluster, on each of its rows.
  {
    ordinal_world w({4}, 10, {0.3});
    // Copies the value of each cluster's first row to the whole cluster, since a model of clusters
    // needs one outcome per cluster; row 6 reads row 4 * (6 / 4) = 4. This must precede make,
    // which extracts the outcome.
    for (arma::uword i = 0; i < w.data.n_rows; ++i) w.data(i, 1) = w.data(4 * (i / 4), 1);
    normal_setup s;
    s.own_level = 1;
    s.predictors = {0};
    // One weight per cluster, the model's own unit, not per each of the 40 rows.
    const weight_columns ones = unit_weights(10, 0);
    auto m = weighted_probe::make(w, s, ones);
    m->beta = {0.4};
    const arma::Mat<double> p = m->predicted(w.data);
    ASSERT_EQ(p.n_rows, 40u);
    for (arma::uword i = 0; i < 40; ++i) EXPECT_NEAR(p(i, 0), phi(0.4), 1e-14) << i;
  }
}

TEST(OrdinalWeightedWiring, RefusalsNameTheClass) {
  ordinal_world w({5}, 4, {0.3});
  normal_setup s;
  s.levels = {{0}};
  const weight_columns ones = unit_weights(20, 4);
  auto m = weighted_probe::make(w, s, ones);
  const std::string named = "ERROR: Cannot use named random effects with probability weights.";
  EXPECT_EQ(thrown([&] { m->addIndicator(index_column{5}, sem::estimator::indicator_random); }),
            named);
  // Refused before the model takes the list.
  const auto list = std::make_unique<sem::estimator::likelihood>();
  // The unique_ptr keeps ownership and frees the list, which is right only because the refusal
  // comes before the model takes it.
  EXPECT_EQ(thrown([&] { m->addLL(list.get(), sem::estimator::likelihood_random); }), named);
  evaluate::pair square;
  square.identity = false;
  EXPECT_EQ(thrown([&] { m->addTransform(square); }),
            "ERROR: Cannot perform transformations on OrdinalWeighted Variables.");
  m->addTransform(evaluate::pair{});  // the identity changes nothing
  EXPECT_EQ(thrown([&] { m->distributionFunc(sem::scalar_parameter); }),
            "internal error: Cannot obtain distribution for OrdinalWeighted variables.");
  EXPECT_EQ(thrown([&] { m->constraint(sem::param_yjt, 0, 0); }),
            "internal error: Unrecognized constraint for OrdinalWeighted model.");
  EXPECT_EQ(thrown([&] { m->addDist(nullptr, sem::scalar_parameter); }),
            "internal error: Unable to set autosolver for OrdinalWeighted.");
  EXPECT_EQ(thrown([&] { m->distributionFunc(sem::scalar_parameter, sem::autosolver::solution(), 0); }),
            "internal error: Unable to get autosolver function for OrdinalWeighted.");
  // Unlike the scalar parameter above, the phantom case is also called, with a default-constructed
  // normal; both calls sit inside the lambda, so the error is caught from either.
  EXPECT_EQ(thrown([&] {
              m->distributionFunc(sem::phantom_predictor, sem::autosolver::solution(), 0)(
                  w.data, sem::autosolver::normal());
            }),
            "internal error: Cannot be null distribution for OrdinalWeighted solving Phantom.");
  // Random effects are drawn directly: no level records.
  EXPECT_EQ(m->tuneResults().records.size(), 3u);

  // Three categories: the first draw stops before anything changes.
  ordinal_world three({5}, 4);
  // Construction accepts three categories; the refusal comes with the first draw.
  auto several = weighted_probe::make(three, s, ones);
  const arma::Mat<double> before = three.data;
  EXPECT_EQ(thrown([&] { several->draw(three.data); }),
            "internal error: Only binary variables for probability weights.");
  // Zero tolerance: the matrix must be exactly as it was.
  EXPECT_TRUE(arma::approx_equal(before, three.data, "absdiff", 0.0));
}

}  // namespace
}  // namespace velto
