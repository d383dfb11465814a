/*
 * Checks the likelihoods, predictions, latent values and starting values of the ordinal probit
 * model against results worked out independently. Some tests pair it with a normal model whose
 * outcome column holds the same latent values; others write values straight into the model's
 * fields and rebuild densities, probabilities or dense covariances beside it. The starting-value
 * tests call addStarts, and the layout cases replay its draws from a copy of the owner's generator
 * taken before the call. A tolerance of 0.0 asks for exact equality, so those replays fail if
 * draws change in number or order.
 */
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/random.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/models/core/dense_marginal.hpp"
#include "sem/models/core/fake_multi.hpp"
#include "sem/models/normal/normal_sweep_probe.hpp"
#include "sem/models/ordinal/ordinal_fixtures.hpp"

namespace velto {
namespace {

using sem_test::index_column;
using sem_test::normal_setup;
using sem_test::ordinal_world;

// About 0.9189, the constant term of a normal log density; the expected values are built from it
// without calling the model.
const double log_sqrt_2pi = 0.5 * std::log(2.0 * arma::datum::pi);

/// An ordinal model with latent values, coefficients and random effects set
/// apart from its construction, and a normal model over the same data whose
/// outcome column holds those latent values and whose parameters are the
/// same: every quantity the core computes from the regressed outcome must
/// agree between the two.
struct twins {
  ordinal_world world;
  std::shared_ptr<sem_test::ordinal_probe> ordinal;
  std::shared_ptr<sem_test::sweep_probe> normal;
  arma::Mat<double> normal_data;

  twins(const std::vector<unsigned>& per_cluster, unsigned top, normal_setup s)
      : world(per_cluster, top) {
    s = world.completed(s);
    ordinal = world.make_ordinal(s);
    // One generator supplies the latent values first and then each level's effects, so the fixed
    // seed gives every run the same twins.
    Random values(99, 4);
    ordinal->latent_values = values.randn(static_cast<int>(ordinal->latent_values.n_elem), 1);
    ordinal->beta = {0.3, -0.7, 1.1};
    for (auto& u : ordinal->random_effects) u = values.randn(static_cast<int>(u.n_rows), static_cast<int>(u.n_cols));

    normal_data = world.data;
    // The ordinal twin must exist and hold its latent values by now, because expanded() reads its
    // own_level, its cluster index and those values.
    normal_data.col(1) = expanded(ordinal->latent_values);
    normal = sem_test::sweep_probe::make(world, s);
    normal->beta = ordinal->beta;
    normal->random_effects = ordinal->random_effects;
  }

  /// Per-unit values carried to every data row.
  arma::Col<double> expanded(const arma::Col<double>& per_unit) const {
    if (ordinal->own_level == 0) return per_unit;
    // row_index[0] gives the unit of each data row, so elem() repeats a unit's value over all of
    // its rows.
    return per_unit.elem(*ordinal->clusters.row_index[0]);
  }
  /// The model's rows of `data`.
  arma::Mat<double> rows(const arma::Mat<double>& data) const {
    // At own level 0 each data row is a unit; above it, clusters.rows selects the rows that stand
    // for the units, which keeps the result as long as latent_values.
    if (ordinal->own_level == 0) return data;
    return data.rows(*ordinal->clusters.rows);
  }
};

struct twin_case {
  const char* name;
  std::vector<unsigned> per_cluster;
  unsigned top;
  unsigned own_level;
  std::vector<index_column> levels;
};

// The sweep's outcome, the conditional and marginal likelihoods, the
// residuals and the conjugate factors all read y*, at the data rows and
// above them.
TEST(OrdinalLikelihood, TheCoreRegressesTheLatentResponses) {
  // The cases cover units that are data rows, units nested in clusters with two random effects,
  // and units that are themselves clusters of rows.
  const twin_case cases[] = {
      {"one level", {}, 40, 0, {}},
      {"random intercept and slope", {4}, 10, 0, {index_column{0, 2}}},
      {"units of level 2", {3, 2}, 6, 1, {index_column{0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    normal_setup s;
    s.own_level = c.own_level;
    s.levels = c.levels;
    twins t(c.per_cluster, c.top, s);
    const arma::Mat<double> o_rows = t.rows(t.world.data);
    const arma::Mat<double> n_rows = t.rows(t.normal_data);
    const int own = static_cast<int>(c.own_level);

    // The design has to be assembled before work.y is read; the zero tolerance then demands an
    // exact copy of the latent values.
    t.ordinal->assemble_design(t.world.data);
    EXPECT_TRUE(arma::approx_equal(t.ordinal->work.y, t.ordinal->latent_values, "absdiff", 0.0));

    // compute_residual takes the unit rows picked by rows(), whereas residual further down takes
    // the full data. For units above level 1 the two calls therefore exercise different row
    // handling.
    EXPECT_TRUE(arma::approx_equal(t.ordinal->compute_residual(o_rows),
                                   t.normal->compute_residual(n_rows), "absdiff", 1e-12));
    EXPECT_TRUE(arma::approx_equal(t.ordinal->logLiklihood(t.world.data, own),
                                   t.normal->logLiklihood(t.normal_data, own), "absdiff", 1e-10));
    EXPECT_NEAR(t.ordinal->logLiklihood(t.world.data), t.normal->logLiklihood(t.normal_data), 1e-9);
    EXPECT_TRUE(arma::approx_equal(t.ordinal->marginal_logLiklihood(t.world.data),
                                   t.normal->marginal_logLiklihood(t.normal_data), "absdiff",
                                   1e-9));
    EXPECT_TRUE(arma::approx_equal(t.ordinal->residual(t.world.data),
                                   t.normal->residual(t.normal_data), "absdiff", 1e-12));

    // Both twins receive the same incoming distribution with 0.5 for every unit, so a difference
    // in the results can come only from the outcome each one regresses.
    const sem::autosolver::normal in(arma::Col<double>(o_rows.n_rows, arma::fill::value(0.5)), 2.0);
    const sem::autosolver::normal a = t.ordinal->_dist_fixed(o_rows, in, 1, own);
    const sem::autosolver::normal b = t.normal->_dist_fixed(n_rows, in, 1, own);
    EXPECT_TRUE(arma::approx_equal(a.mean, b.mean, "absdiff", 1e-12));
    EXPECT_TRUE(arma::approx_equal(a.variance, b.variance, "absdiff", 1e-12));
  }
}

// Log densities of y* - mu under the variance the draws use: 1.0, the one
// left after own-level phantom loadings, or the residual block's.
TEST(OrdinalLikelihood, LogDensitiesUseTheLatentVarianceInForce) {
  struct variance_case {
    const char* name;
    bool phantom;
    bool block;
    double variance;
  };
  // Each variance differs from the others, so a model that picks the wrong source fails at least
  // one case.
  const variance_case cases[] = {
      {"probit scale", false, false, 1.0},
      {"own-level phantom", true, false, 0.5},
      {"residual block", false, true, 0.75},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ordinal_world w({}, 30);
    normal_setup s;
    if (c.phantom) s.phantoms = {index_column{4}};
    const auto m = w.make_ordinal(s);
    m->latent_values = arma::linspace(-2.0, 3.0, 30);
    m->beta = {0.2, 0.5, -0.4};
    // Set in all three cases, though only the phantom case expects 0.5. The probit case must still
    // use 1.0 and the block case the block's 0.75.
    m->unique_var = 0.5;
    if (c.block) m->multi = std::make_shared<sem_test::FakeMulti>(&w.owner);
    // The linear predictor is written out from the data columns, so the check does not lean on the
    // model's own prediction code.
    arma::Col<double> mu = m->beta[0] + 0.5 * w.data.col(2) - 0.4 * w.data.col(3);
    if (c.phantom) mu += m->phantom_loadings[0] * w.data.col(4);
    const arma::Col<double> z = (m->latent_values - mu) / std::sqrt(c.variance);
    // With variance 0.5 and z = 0 this gives -(0 + 0.9189 - 0.3466) = -0.5723. Leaving out the
    // half log variance would shift every unit by the same amount.
    const arma::Col<double> expected = -(0.5 * z % z + log_sqrt_2pi + 0.5 * std::log(c.variance));
    EXPECT_TRUE(arma::approx_equal(m->compute_logLiklihood(w.data, 0), expected, "absdiff", 1e-12));
    // compute_logLiklihood has just returned real densities for the block member too; only
    // logLiklihood turns them into zeros.
    if (c.block) {
      // The block answers for its members' joint likelihood.
      EXPECT_TRUE(arma::all(m->logLiklihood(w.data, 0) == 0.0));
    } else {
      EXPECT_NEAR(m->logLiklihood(w.data), arma::accu(expected), 1e-10);
    }
  }
}

TEST(OrdinalLikelihood, PredictedProbabilitiesOfTheCategoriesThenTheLinearPredictor) {
  // Standard normal distribution function through erfc, which keeps its precision in the lower
  // tail; Phi(0) is 0.5 * erfc(0) = 0.5.
  const auto Phi = [](const double& x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); };
  ordinal_world binary_world({}, 20, {0.0});
  const auto binary = binary_world.make_ordinal();
  binary->beta = {0.3, 1.0, 0.0};
  const arma::Mat<double> b = binary->compute_predicted_prob(binary_world.data);
  // One threshold makes two categories, and the linear predictor adds the third column.
  ASSERT_EQ(b.n_cols, 3u);
  for (arma::uword i = 0; i < b.n_rows; ++i) {
    const double mu = 0.3 + binary_world.data(i, 2);
    // The single threshold is 0, so the lower category has mass Phi(0 - mu); at mu = 0 both
    // categories get 0.5.
    EXPECT_NEAR(b(i, 0), Phi(-mu), 1e-15);
    EXPECT_NEAR(b(i, 1), 1.0 - Phi(-mu), 1e-15);
    EXPECT_NEAR(b(i, 2), mu, 1e-15);
  }

  ordinal_world w({}, 30);
  const auto m = w.make_ordinal();
  m->thresholds = {0.0, 0.4, 1.5};
  m->beta = {0.1, 2.0, -1.0};
  arma::Mat<double> data = w.data;
  // This makes mu about 80 in row 0, where every threshold lies so far below that the lower
  // categories' probabilities vanish in double precision.
  data(0, 2) = 40.0;  // far above the last threshold
  const arma::Mat<double> p = m->compute_predicted_prob(data);
  ASSERT_EQ(p.n_cols, 5u);
  const arma::Col<double> sums = arma::sum(p.cols(0, 3), 1);
  EXPECT_TRUE(arma::approx_equal(sums, arma::ones(30), "absdiff", 1e-14));
  for (arma::uword i = 0; i < 30; ++i) {
    const double mu = 0.1 + 2.0 * data(i, 2) - data(i, 3);
    // The tolerance is wider than in the binary part because doubles near 80 are already about
    // 1.4e-14 apart.
    EXPECT_NEAR(p(i, 4), mu, 1e-13);
    // A middle category is the difference of two distribution values; with mu = 0.1 it is Phi(0.3)
    // - Phi(-0.1), about 0.158.
    EXPECT_NEAR(p(i, 1), Phi(0.4 - mu) - Phi(-mu), 1e-14);
    EXPECT_NEAR(p(i, 2), Phi(1.5 - mu) - Phi(0.4 - mu), 1e-14);
  }
  EXPECT_NEAR(p(0, 3), 1.0, 1e-15);
}

TEST(OrdinalLikelihood, LatentValuesComeFirstThenTheRandomEffects) {
  ordinal_world w({3}, 10);
  normal_setup s;
  s.levels = {index_column{0, 2}};
  const auto m = w.make_ordinal(s);
  // Running numbers give each unit a different value, so a swapped or shifted row shows up.
  m->latent_values = arma::regspace(1.0, 30.0);
  const arma::Mat<double> l = m->latent(w.data);
  ASSERT_EQ(arma::size(l), arma::size(30, 3));
  EXPECT_TRUE(arma::approx_equal(arma::Col<double>(l.col(0)), m->latent_values, "absdiff", 0.0));
  // parents[0] gives the cluster of each unit, which is the row of random_effects[0] that the
  // unit's effects come from.
  const arma::Col<arma::uword>& cluster = *m->clusters.parents[0];
  for (arma::uword i = 0; i < 30; ++i) EXPECT_EQ(l(i, 2), m->random_effects[0](cluster[i], 1));

  // A model of level-2 units carries each unit's value to its records.
  normal_setup upper;
  upper.own_level = 1;
  upper.predictors = {0};
  const auto u = w.make_ordinal(upper);
  // Ten units serve thirty records here, and with no random effects the latent value is the only
  // column.
  u->latent_values = arma::regspace(1.0, 10.0);
  const arma::Mat<double> e = u->latent(w.data);
  ASSERT_EQ(arma::size(e), arma::size(30, 1));
  const arma::Col<arma::uword>& unit = *u->clusters.row_index[0];
  for (arma::uword i = 0; i < 30; ++i) EXPECT_EQ(e(i, 0), u->latent_values[unit[i]]);
}

// Model fit: y* with every level's random effects integrated out, against
// the dense covariance over each top cluster in which a level's term joins
// only rows of one of its own clusters.
TEST(OrdinalLikelihood, MarginalIsTheDenseBlockDiagonalNormalOfTheLatentResponses) {
  struct marginal_case {
    const char* name;
    std::vector<unsigned> per_cluster;
    unsigned top;
    unsigned own_level;
    std::vector<index_column> levels;
    std::vector<arma::Mat<double>> covariances;
    bool phantom;
  };
  // The last case lists an empty covariance matrix but no level, and the loop below runs over the
  // levels, so that matrix is never assigned.
  const marginal_case cases[] = {
      {"random intercept", {6}, 8, 0, {index_column{0}}, {arma::Mat<double>{1.9}}, false},
      {"random slope and own phantom", {7}, 5, 0, {index_column{0, 2}},
       {arma::Mat<double>{{1.2, -0.35}, {-0.35, 0.6}}}, true},
      {"three levels", {4, 3}, 4, 0, {index_column{0, 3}, index_column{0}},
       {arma::Mat<double>{{0.8, 0.2}, {0.2, 0.5}}, arma::Mat<double>{1.6}}, false},
      {"level-2 units in level-3 clusters", {3, 5}, 6, 1, {index_column{0, 2}},
       {arma::Mat<double>{{1.1, 0.3}, {0.3, 0.4}}}, false},
      {"no random effects", {4}, 5, 0, {}, {arma::Mat<double>()}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ordinal_world w(c.per_cluster, c.top);
    normal_setup s;
    s.own_level = c.own_level;
    s.levels = c.levels;
    // Entry 0 belongs to the model's own level and entry 1 to the level above; here only the own
    // level has a phantom, column 4.
    if (c.phantom) s.phantoms = {index_column{4}, index_column{}};
    const auto m = w.make_ordinal(s);
    Random values(5, 2);
    m->latent_values = values.randn(static_cast<int>(m->latent_values.n_elem), 1) + 0.4;
    m->beta = {0.3, -0.6, 0.9};
    for (std::size_t l = 0; l < c.levels.size(); ++l) m->level_covariances[l] = c.covariances[l];
    // Loading and remaining variance are set together by hand: 0.6 squared is 0.36, which leaves
    // 0.64 of the probit scale's 1.0. Changing one alone would give a total variance other than 1.
    if (c.phantom) {
      m->phantom_loadings = {0.6};
      m->unique_var = 1.0 - 0.36;
    }
    // The dense reference works on one row per unit, while the model itself is handed the full
    // data.
    const arma::Mat<double> units = c.own_level == 0 ? w.data : w.data.rows(*m->clusters.rows);
    const arma::Col<double> want = sem_test::dense_marginal(*m, units, m->latent_values);
    const arma::Col<double> got = m->marginal_logLiklihood(w.data);
    ASSERT_EQ(got.n_elem, want.n_elem);
    // The tolerance is relative because a cluster's log density grows in size with its number of
    // units.
    for (arma::uword i = 0; i < want.n_elem; ++i)
      EXPECT_NEAR(got[i], want[i], 1e-9 * std::abs(want[i])) << "cluster " << i;
  }

  // In a residual block the block answers: one zero per top cluster.
  ordinal_world w({4, 2}, 3);
  normal_setup s;
  s.levels = {index_column{0}, index_column{0}};
  const auto m = w.make_ordinal(s);
  m->multi = std::make_shared<sem_test::FakeMulti>(&w.owner);
  const arma::Col<double> zeros = m->marginal_logLiklihood(w.data);
  EXPECT_EQ(zeros.n_elem, 3u);
  EXPECT_TRUE(arma::all(zeros == 0.0));
}

// ---- starting values --------------------------------------------------------------

struct layout_case {
  const char* name;
  std::vector<unsigned> per_cluster;
  std::vector<index_column> levels;
  std::vector<double> cuts;
  // Order: each level's covariance triangle, the residual variance, the coefficients, the
  // thresholds. In the last case 2.0, 0.5, 1.5 are the triangle, 1.0 the residual variance, 0.4,
  // 0.1, -0.2 the coefficients and 0.0, 0.5, 1.4 the thresholds.
  arma::Col<double> starts;
};

// The vector lays out like `params()`; the threshold summaries restart at
// the new thresholds; y* is drawn around the intercept's start: observed
// units within their categories, missing ones free at the model's SD.
TEST(OrdinalStarts, InstallTheLayoutAndDrawTheLatentResponsesAroundTheIntercept) {
  const layout_case cases[] = {
      {"binary, one level", {}, {}, {0.0}, {1.0, 0.8, 0.1, -0.2, 0.0}},
      {"four categories, one level", {}, {}, {-0.5, 0.3, 1.0}, {1.0, -0.6, 0.1, -0.2, 0.0, 0.5, 1.4}},
      {"four categories, two random effects",
       {3},
       {index_column{0, 2}},
       {-0.5, 0.3, 1.0},
       {2.0, 0.5, 1.5, 1.0, 0.4, 0.1, -0.2, 0.0, 0.5, 1.4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ordinal_world w(c.per_cluster, c.per_cluster.empty() ? 40 : 20, c.cuts);
    normal_setup s;
    s.levels = c.levels;
    s.missing = {1, 7};
    const auto m = w.make_ordinal(s);
    // Copied before addStarts, which rescales the random effects in place.
    const arma::Mat<double> u = m->random_effects.empty() ? arma::Mat<double>() : m->random_effects[0];
    // The copy must be taken after construction and before addStarts, so that both generators
    // begin the latent draws in the same state.
    Random replay = w.owner.generator;

    m->addStarts(c.starts);
    EXPECT_TRUE(arma::approx_equal(m->params(), c.starts, "absdiff", 0.0));
    const arma::uword T = m->thresholds.n_elem;
    EXPECT_TRUE(arma::approx_equal(m->threshold_stats.cumulative.mean, m->thresholds, "absdiff", 0.0));
    EXPECT_EQ(m->threshold_stats.cumulative.count, 1u);
    EXPECT_EQ(m->threshold_stats.single, T == 1);
    if (!c.levels.empty()) {
      const arma::Mat<double> S = {{2.0, 0.5}, {0.5, 1.5}};
      // arma::chol returns the upper factor R with R'R = S, so rows with identity covariance get
      // covariance S after multiplication from the right.
      EXPECT_TRUE(arma::approx_equal(m->random_effects[0], u * arma::chol(S), "absdiff", 1e-12));
      EXPECT_TRUE(arma::approx_equal(m->iSigma_s(0), arma::inv_sympd(S), "absdiff", 1e-12));
    }

    const double intercept = m->beta[0];
    arma::Col<double> expected(m->latent_values.n_elem, arma::fill::zeros);
    const auto within = [&](const arma::uword& k, const double& lower, const double& upper) {
      for (const auto i : m->category_rows[k]) {
        // The element goes in holding the intercept as the centre and comes back holding the draw.
        expected[i] = intercept;
        if (lower == -arma::datum::inf) {
          replay.trNormT(expected[i], upper, 1.0, true);
        } else if (upper == arma::datum::inf) {
          replay.trNormT(expected[i], lower, 1.0, false);
        } else {
          replay.trNormM(expected[i], lower, upper, 1.0);
        }
      }
    };
    // The replay must follow the model's order: lowest category, highest category, those between,
    // then the missing units. With one threshold the middle loop does not run.
    within(0, -arma::datum::inf, m->thresholds[0]);
    within(T, m->thresholds[T - 1], arma::datum::inf);
    for (arma::uword k = 1; k < T; ++k) within(k, m->thresholds[k - 1], m->thresholds[k]);
    for (const arma::uword i : {1u, 7u}) expected[i] = intercept + replay.rnorm();
    EXPECT_TRUE(arma::approx_equal(m->latent_values, expected, "absdiff", 0.0));
  }
}

TEST(OrdinalStarts, WithoutAnInterceptTheLatentResponsesCentreOnZero) {
  ordinal_world w({}, 400, {0.0});
  normal_setup s;
  s.has_intercept = false;
  // Half of the 400 units are missing and drawn without bounds. The allowed gap is four standard
  // errors of their mean, 4 / sqrt(200) = 0.28, far less than the coefficient 3.
  s.missing = arma::regspace<index_column>(0, 199);
  const auto m = w.make_ordinal(s);
  m->addStarts({1.0, 3.0, 0.0, 0.0, 0.0});
  // 200 free draws around 0, not around the first coefficient 3.
  EXPECT_NEAR(arma::mean(arma::Col<double>(m->latent_values.head(200))), 0.0, 4.0 / std::sqrt(200.0));
}

TEST(OrdinalStarts, PhantomLoadingsFollowTheStartingVariances) {
  ordinal_world w({3}, 10);
  normal_setup s;
  s.levels = {index_column{0}};
  s.phantoms = {index_column{4}, index_column{3}};
  const auto m = w.make_ordinal(s);
  // Both correlations must be in place before addStarts, which derives the loadings from them and
  // the starting variances. A negative value gives a negative loading: -sqrt(0.36 * 1) = -0.6,
  // leaving 1 - 0.36 = 0.64.
  m->phantom_corr[0] = -0.36;
  m->level_phantom_corr[0](0, 0) = 0.25;
  m->addStarts({4.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.5, 1.0});
  EXPECT_NEAR(m->phantom_loadings[0], -0.6, 1e-15);
  EXPECT_NEAR(m->unique_var, 0.64, 1e-15);
  EXPECT_NEAR(m->level_phantom_loadings[0](0, 0), 1.0, 1e-15);  // sqrt(0.25 * 4)
  // The phantom takes 1.0 squared from the level's starting variance of 4, which leaves 3.
  EXPECT_NEAR(m->Sigma_s(0)(0, 0), 3.0, 1e-15);
}

TEST(OrdinalStarts, RefusesAVectorOfAnotherLength) {
  ordinal_world w({}, 20);
  const auto m = w.make_ordinal();
  const arma::Col<double> before = m->params();
  try {
    // Seven are needed: one residual variance, three coefficients and three thresholds. The
    // parameters are compared afterwards to show that the refusal comes before any of them is
    // written.
    m->addStarts({1.0, 0.0, 0.0, 0.0, 0.0, 0.5});
    ADD_FAILURE() << "a short vector accepted";
  } catch (const error_debug& e) {
    EXPECT_EQ(std::string(e.what()), "Starting values have 6 elements; the ordinal model needs 7.");
  }
  EXPECT_TRUE(arma::approx_equal(m->params(), before, "absdiff", 0.0));
}

}  // namespace
}  // namespace velto
