/*
 * Checks how addStarts spreads one flat vector of starting values over a normal regression model
 * with random effects. The vector is read in order: the covariance values of the levels, without
 * mirrored elements, then the residual variance, then the coefficients. The call also brings
 * derived quantities into line: precisions, phantom loadings, unique variances and the random
 * effects, which are rescaled from their present values. The tests that follow the effects
 * therefore copy them between building the model and calling addStarts, and phantom correlations
 * have to be set before the call.
 */
#include <gtest/gtest.h>

#include <armadillo>
#include <cmath>
#include <vector>

#include "core/error.hpp"
#include "sem/models/normal/normal.hpp"
#include "sem/models/normal/normal_fixtures.hpp"

namespace velto {
namespace {

using sem_test::index_column;
using sem_test::normal_setup;
using sem_test::normal_world;

/// A 1 x 1 covariance matrix.
arma::Mat<double> scalar(double value) { return arma::Mat<double>(1, 1, arma::fill::value(value)); }

// The starting vector has the layout of the reported values, so reporting
// right after it gives it back; the random effects take the starting scale.
TEST(NormalStarts, FourTimesTheIdentityDoublesEveryRandomEffectAndIsReportedBack) {
  normal_world world({2, 3}, 5);
  normal_setup s;
  s.levels = {index_column{0, 2}, index_column{0}};
  const auto m = world.make(s);
  // Copies, not references: addStarts overwrites the effects, and a reference would compare the
  // new values with themselves.
  const arma::Mat<double> u0 = m->random_effects[0];
  const arma::Mat<double> u1 = m->random_effects[1];

  // Level 0 has two effects and takes 4, 0, 4 as s00, s10, s11; level 1 has one and takes the next
  // 4. Then 1.5 is the residual variance and 0.25, -1, 2 are the coefficients.
  const arma::Col<double> starts{4, 0, 4, 4, 1.5, 0.25, -1, 2};
  m->addStarts(starts);

  // A variance of 4 is a standard deviation of 2, hence the factor 2 and not 4.
  EXPECT_TRUE(arma::approx_equal(m->random_effects[0], 2.0 * u0, "absdiff", 1e-12));
  EXPECT_TRUE(arma::approx_equal(m->random_effects[1], 2.0 * u1, "absdiff", 1e-12));
  EXPECT_TRUE(arma::approx_equal(m->level_covariances[0], 4.0 * arma::eye(2, 2), "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(m->level_precisions[0], 0.25 * arma::eye(2, 2), "absdiff", 1e-15));
  EXPECT_TRUE(arma::approx_equal(m->level_precisions[1], scalar(0.25), "absdiff", 1e-15));
  EXPECT_EQ(m->resid_var, 1.5);
  EXPECT_TRUE(arma::approx_equal(m->beta, arma::Col<double>{0.25, -1, 2}, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(m->params(), starts, "absdiff", 1e-15));
}

TEST(NormalStarts, IdentityLeavesTheRandomEffectsAsDrawn) {
  normal_world world({3}, 5);
  normal_setup s;
  s.levels = {index_column{0, 2}};
  const auto m = world.make(s);
  const arma::Mat<double> u = m->random_effects[0];
  // Three covariance values, a residual variance of 1 and three zero coefficients; a unit scale
  // must leave the effects where they were.
  m->addStarts(arma::Col<double>{1, 0, 1, 1, 0, 0, 0});
  EXPECT_TRUE(arma::approx_equal(m->random_effects[0], u, "absdiff", 1e-15));
}

// Each row (a, b) of standard normals becomes (a sqrt(s00), a s10 / sqrt(s00)
// + b sqrt(s11 - s10^2 / s00)), whose covariance is S.
TEST(NormalStarts, TwoRandomEffectsGetASymmetricCovarianceItsInverseAndCorrelatedEffects) {
  normal_world world({3}, 5);
  normal_setup s;
  s.levels = {index_column{0, 2}};
  const auto m = world.make(s);
  const arma::Mat<double> u = m->random_effects[0];

  m->addStarts(arma::Col<double>{2, 0.6, 1, 1, 0, 0, 0});

  const arma::Mat<double>& S = m->level_covariances[0];
  EXPECT_EQ(S(0, 0), 2.0);
  EXPECT_EQ(S(1, 0), 0.6);
  EXPECT_EQ(S(0, 1), 0.6);
  EXPECT_EQ(S(1, 1), 1.0);
  EXPECT_TRUE(arma::approx_equal(m->level_precisions[0] * S, arma::eye(2, 2), "absdiff", 1e-12));
  EXPECT_TRUE(
      arma::approx_equal(m->level_precisions[0], m->level_precisions[0].t(), "absdiff", 1e-12));

  // With s00 = 2, s10 = 0.6 and s11 = 1, r00 is about 1.414, r01 about 0.424 and r11 = sqrt(0.82),
  // about 0.906. Then r00 r01 = 0.6 and r01^2 + r11^2 = 0.18 + 0.82 = 1, which gives S back.
  const double r00 = std::sqrt(2.0), r01 = 0.6 / r00, r11 = std::sqrt(1.0 - 0.36 / 2.0);
  arma::Mat<double> expected(u.n_rows, 2);
  expected.col(0) = u.col(0) * r00;
  expected.col(1) = u.col(0) * r01 + u.col(1) * r11;
  EXPECT_TRUE(arma::approx_equal(m->random_effects[0], expected, "absdiff", 1e-12));
}

TEST(NormalStarts, ALevelWithoutRandomEffectsReadsNoValues) {
  normal_world world({2, 3}, 5);
  normal_setup s;
  s.levels = {index_column{}, index_column{0}};
  const auto m = world.make(s);
  const arma::Mat<double> u1 = m->random_effects[1];
  // The empty level 0 takes nothing from the vector, so 9 is already the variance of level 1 and
  // scales its effects by 3. Were a place kept for level 0, every later value would shift.
  m->addStarts(arma::Col<double>{9, 3, 1, 2, 4});
  EXPECT_TRUE(m->level_covariances[0].is_empty());
  EXPECT_TRUE(arma::approx_equal(m->random_effects[1], 3.0 * u1, "absdiff", 1e-12));
  EXPECT_EQ(m->resid_var, 3.0);
  EXPECT_TRUE(arma::approx_equal(m->beta, arma::Col<double>{1, 2, 4}, "absdiff", 0.0));

  normal_world one_level({}, 5);
  const auto plain = one_level.make({});
  // Without levels above the rows the vector begins with the residual variance.
  plain->addStarts(arma::Col<double>{0.5, 1, 2, 3});
  EXPECT_EQ(plain->resid_var, 0.5);
  EXPECT_TRUE(arma::approx_equal(plain->beta, arma::Col<double>{1, 2, 3}, "absdiff", 0.0));
}

TEST(NormalStarts, PhantomMembersFollowTheStartsAndTheCorrelations) {
  normal_world world({3}, 4);
  normal_setup s;
  s.levels = {index_column{0}};
  s.phantoms = {index_column{7, 8}, index_column{9}};

  // Zero correlations: nothing is explained by the phantom variables.
  const auto zero = world.make(s);
  // Here 2 is the level variance and 4 the residual variance. With zero correlations the unique
  // parts equal these totals, and the unique precision is 1 / 2.
  zero->addStarts(arma::Col<double>{2, 4, 0, 0, 0});
  EXPECT_EQ(zero->unique_var, 4.0);
  EXPECT_TRUE(arma::all(zero->phantom_loadings == 0.0));
  EXPECT_TRUE(arma::approx_equal(zero->level_covariances_unique[0], scalar(2), "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(zero->level_precisions_unique[0], scalar(0.5), "absdiff", 1e-15));
  EXPECT_TRUE(arma::all(arma::vectorise(zero->level_phantom_loadings[0]) == 0.0));

  // Loadings sign(r) sqrt(|r| variance); the rest is the unique part.
  const auto loaded = world.make(s);
  // The correlations go in before addStarts, which turns them into loadings using the new
  // variances.
  loaded->phantom_corr = {0.25, -0.5};
  loaded->level_phantom_corr[0] = scalar(0.5);
  loaded->addStarts(arma::Col<double>{2, 4, 0, 0, 0});
  // The shares of the residual variance 4 are 0.25 * 4 = 1 and 0.5 * 4 = 2, so the loadings are 1
  // and -sqrt(2), the sign coming from the correlation. What remains is 4 - 1 - 2 = 1. At the
  // level, 0.5 * 2 = 1 is explained and 1 is left.
  EXPECT_TRUE(arma::approx_equal(loaded->phantom_loadings, arma::Col<double>{1, -std::sqrt(2.0)},
                                 "absdiff", 1e-15));
  EXPECT_NEAR(loaded->unique_var, 1.0, 1e-14);
  EXPECT_TRUE(arma::approx_equal(loaded->level_phantom_loadings[0], scalar(1), "absdiff", 1e-15));
  EXPECT_TRUE(arma::approx_equal(loaded->level_covariances_unique[0], scalar(1), "absdiff", 1e-15));
  EXPECT_TRUE(arma::approx_equal(loaded->level_precisions_unique[0], scalar(1), "absdiff", 1e-15));
  // The totals stay as given; the phantom share is taken off in the separate unique members.
  EXPECT_EQ(loaded->level_covariances[0](0, 0), 2.0);
  EXPECT_EQ(loaded->resid_var, 4.0);
}

TEST(NormalStarts, AVectorOfAnotherLengthIsAnInternalFailureAndChangesNothing) {
  normal_world world({3}, 4);
  normal_setup s;
  s.levels = {index_column{0}};
  // The model needs 1 + 1 + 3 = 5 values, so these lengths are empty, one short and one too long.
  for (const arma::uword n : {0u, 4u, 6u}) {
    SCOPED_TRACE(n);
    const auto m = world.make(s);
    const arma::Col<double> before = m->params();
    const arma::Mat<double> u = m->random_effects[0];
    // A fill of 4 would double the effects if the level variance were applied before the length
    // was checked, so a partial update shows in the exact comparisons below.
    EXPECT_THROW(m->addStarts(arma::Col<double>(n, arma::fill::value(4.0))), error_debug);
    EXPECT_TRUE(arma::approx_equal(m->params(), before, "absdiff", 0.0));
    EXPECT_TRUE(arma::approx_equal(m->random_effects[0], u, "absdiff", 0.0));
  }
}

}  // namespace
}  // namespace velto
