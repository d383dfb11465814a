/*
 * These tests build a factor over generated nested data, whose column 1 holds the factor's values,
 * and check the state it starts with and the rules of its interface. They cover the draws taken at
 * construction, the order of the parameter vector, the split of coefficients into drawn and held
 * ones, the tuning of the latent step and the refusal of too small data. Each case builds its own
 * world before its factor, because the factor draws from that world's generator and reads its
 * columns. The slice-sampling switch is static and shared by all outcomes, so the tuning test puts
 * it back after each case.
 */
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <string>
#include <vector>

#include "core/debug_text.hpp"
#include "core/error.hpp"
#include "core/random.hpp"
#include "model/fixtures.hpp"
#include "model/model.hpp"
#include "model/model_test_support.hpp"
#include "sem/framework/outcome.hpp"
#include "sem/framework/starts.hpp"
#include "sem/models/factor/factor_fixtures.hpp"
#include "sem/models/core/linear_transform.hpp"

namespace velto {
namespace {

using sem_test::index_column;
using sem_test::make_factor;
using sem_test::normal_setup;
using sem_test::normal_world;

// The multiplier a new latent tuning record starts with; the tuning cases below are written as
// multiples of it.
const double sqrt5 = std::sqrt(5.0);

// The missing percentage is 100 although missing_rows is empty: the whole column is latent, so no
// list of single missing rows is kept.
TEST(FactorConstruction, IsALatentColumnWithoutObservedValues) {
  normal_world w({}, 20);
  const auto m = make_factor(w);
  EXPECT_EQ(m->data_type, 7);
  EXPECT_TRUE(m->impute);
  EXPECT_TRUE(m->missing_rows.is_empty());
  EXPECT_TRUE(arma::all(m->outcome_columns == index_column{1}));
  EXPECT_EQ(m->getMissingPercent(), 100.0);
  EXPECT_EQ(m->getMissingPercents(), std::vector<double>{100.0});
  EXPECT_EQ(m->resid_var, 1.0);
  EXPECT_TRUE(arma::all(m->beta == 0.0));

  // The record before any step: zero counts, and a band from 0.45 to 0.55 around the target rate
  // 0.5.
  const sem::tune_obj& t = m->latent_tune;
  EXPECT_EQ(t.multiplier, 2.23606797749979);
  EXPECT_EQ(t.accepted, 0u);
  EXPECT_EQ(t.total, 0u);
  EXPECT_EQ(t.upper, 0.55);
  EXPECT_EQ(t.lower, 0.45);
  EXPECT_EQ(t.target, 0.5);
  EXPECT_EQ(t.kind, 4);
  const sem::tune_results r = m->tuneResults();
  ASSERT_EQ(r.records.size(), 1u);
  EXPECT_EQ(r.records[0].multiplier, t.multiplier);
  EXPECT_EQ(r.records[0].kind, 4);
  EXPECT_TRUE(r.label.empty());
}

// One standard normal per cluster and random effect, level by level, column
// after column, and nothing else from the chain's stream.
TEST(FactorConstruction, DrawsOnlyTheRandomEffectsFromTheChainStream) {
  normal_world w({2, 3}, 5);  // 30 rows, 15 level-2 and 5 level-3 clusters
  normal_setup s;
  s.levels = {index_column{0, 2}, index_column{0}};
  const auto m = make_factor(w, s);
  // A second generator from the same seed replays the construction. The order of the two calls
  // matters: the 15 x 2 matrix of the first random level comes before the 5 x 1 matrix of the
  // second.
  Random replay(w.seed, 1);
  const arma::Mat<double> u0 = replay.randn(15, 2);
  const arma::Mat<double> u1 = replay.randn(5, 1);
  ASSERT_EQ(m->random_effects.size(), 2u);
  EXPECT_TRUE(arma::approx_equal(m->random_effects[0], u0, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(m->random_effects[1], u1, "absdiff", 0.0));
  // The next values agree only if both generators have used up the same number of draws, so one
  // extra draw at construction would show here.
  EXPECT_EQ(w.owner.generator.rnorm(), replay.rnorm());
  for (std::size_t l = 0; l < 2; ++l) {
    // The number of random effects at the level: columns 0 and 2 at the first, column 0 alone at
    // the second.
    const arma::uword q = l == 0 ? 2 : 1;
    // Covariance and precision both start as the identity, so each is the inverse of the other
    // from the outset.
    EXPECT_TRUE(arma::approx_equal(m->level_covariances[l], arma::eye(q, q), "absdiff", 0.0));
    EXPECT_TRUE(arma::approx_equal(m->level_precisions[l], arma::eye(q, q), "absdiff", 0.0));
  }
}

// Per level the lower triangle of its covariance row by row, then the
// residual variance, then the coefficients.
TEST(FactorConstruction, ParamsLayOutCovariancesResidualVarianceCoefficients) {
  struct layout_case {
    const char* name;
    std::vector<unsigned> per_cluster;
    std::vector<index_column> levels;
    std::vector<arma::Mat<double>> covariances;
    arma::Col<double> expected;  ///< with sigma^2 = 1.5 and beta = (0.5, -1, 2)
  };
  // In the second case the rows of the lower triangle give 2.0, then 0.3 and 4.0; the symmetric
  // 0.3 is not repeated. In the third the 1 x 1 covariance 0.7 of the next level follows before
  // the residual variance 1.5.
  const layout_case cases[] = {
      {"no random levels", {}, {}, {}, {1.5, 0.5, -1.0, 2.0}},
      {"one level of two effects",
       {5},
       {index_column{0, 2}},
       {arma::Mat<double>{{2.0, 0.3}, {0.3, 4.0}}},
       {2.0, 0.3, 4.0, 1.5, 0.5, -1.0, 2.0}},
      {"two levels",
       {2, 3},
       {index_column{0, 2}, index_column{0}},
       {arma::Mat<double>{{2.0, 0.3}, {0.3, 4.0}}, arma::Mat<double>(1, 1, arma::fill::value(0.7))},
       {2.0, 0.3, 4.0, 0.7, 1.5, 0.5, -1.0, 2.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    normal_world w(c.per_cluster, c.per_cluster.empty() ? 20 : 5);
    normal_setup s;
    s.levels = c.levels;
    const auto m = make_factor(w, s);
    m->resid_var = 1.5;
    m->beta = {0.5, -1.0, 2.0};
    for (std::size_t l = 0; l < c.covariances.size(); ++l) {
      m->level_covariances[l] = c.covariances[l];
      // The precision is set together with the covariance so that the two stay inverses of each
      // other.
      m->level_precisions[l] = arma::inv(c.covariances[l]);
    }
    EXPECT_TRUE(arma::approx_equal(m->params(), c.expected, "absdiff", 1e-12));
    EXPECT_EQ(m->n_params, static_cast<int>(c.expected.n_elem));
  }
}

TEST(FactorConstruction, ParamsMatchTheLabelsAndStartsOfTheModel) {
  struct label_case {
    const char* name;
    int levels;
    const char* statement;
    std::vector<index_column> random;
  };
  const label_case cases[] = {
      {"one level", 1, "f ~ x", {}},
      {"two levels, random slope", 2, "f ~ x | x", {index_column{2}}},
      {"two levels, intercepts written", 2, "f ~ 1 x | 1 x", {index_column{0, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model_test::variables v = model_test::with_levels(c.levels);
    const Model model = model_test::parse(v, c.statement);
    // Ten clusters of 3 give the same 30 rows as the one-level case.
    normal_world w(c.levels == 1 ? std::vector<unsigned>{} : std::vector<unsigned>{3},
                   c.levels == 1 ? 30 : 10);
    // A factor's statement has no intercept unless it is written.
    normal_setup s;
    // Only the last case, whose random effects are columns 0 and 2, writes its intercept; it takes
    // column 0 as a predictor as well, and the other two take column 2 alone.
    s.predictors = c.random.size() == 1 && c.random[0].n_elem == 2 ? index_column{0, 2}
                                                                    : index_column{2};
    s.has_intercept = s.predictors.n_elem == 2;
    s.levels = c.random;
    const auto m = make_factor(w, s);
    EXPECT_EQ(m->params().n_elem, model.parameters().size());
    // Given the data, params appends the postDraw values to the plain parameter vector.
    EXPECT_EQ(m->params(w.data).n_elem, m->params().n_elem + m->postDraw(w.data).n_elem);

    // The framework's starting values for the statement fit the layout, with
    // the factor's column holding its first draws.
    arma::Mat<double> data(w.data.n_rows, v.next_column, arma::fill::value(arma::datum::nan));
    // The other columns stay NaN, and a starting value that came out as NaN would fail the
    // comparison below.
    data.col(v["f"]->index) = w.data.col(1);
    const arma::Col<double> starts = sem::sem::generateStarts(model, data, w.view(0), 0.0, 1.0);
    m->addStarts(starts);
    // With tolerance 0 the round trip must be exact: addStarts has to read the vector in the same
    // order in which params writes it.
    EXPECT_TRUE(arma::approx_equal(m->params(), starts, "absdiff", 0.0));
  }
}

TEST(FactorConstruction, EstimatedCountsDrawnCoefficientsCovariancesAndResidualVariance) {
  normal_world w({2, 3}, 5);
  normal_setup s;
  s.levels = {index_column{0, 2}, index_column{0}};
  const auto m = make_factor(w, s);
  // Three coefficients, three distinct entries of the 2 x 2 covariance, one of the 1 x 1
  // covariance and the residual variance: 8.
  EXPECT_EQ(m->n_estimated(), 3u + 3u + 1u + 1u);
  m->addIndicator(index_column{1}, sem::estimator::indicator_coefficients);
  // With only position 1 drawn, the two held coefficients drop out of the count: 6.
  EXPECT_EQ(m->n_estimated(), 1u + 3u + 1u + 1u);

  normal_world single({}, 20);
  normal_setup fixed;
  fixed.draw_resid = false;
  const auto f = make_factor(single, fixed);
  // A residual variance that is not drawn is not counted, which leaves the three coefficients.
  EXPECT_EQ(f->n_estimated(), 3u);
  f->addIndicator(index_column{0, 2}, sem::estimator::indicator_coefficients);
  EXPECT_EQ(f->n_estimated(), 2u);
}

// Only coefficient positions concern a factor: it names no random effects
// and has no missingness columns.
TEST(FactorConstruction, IndicatorsSplitTheCoefficientsOnly) {
  normal_world w({5}, 6);
  normal_setup s;
  s.levels = {index_column{0}};
  const auto m = make_factor(w, s);

  m->addIndicator(index_column{7}, sem::estimator::indicator_random);
  m->addIndicator(index_column{8}, sem::estimator::indicator_missing);
  EXPECT_TRUE(m->random_effect_columns.empty());
  EXPECT_TRUE(m->drawn_betas.is_empty());
  EXPECT_TRUE(m->held_betas.is_empty());

  // Listing all three positions holds none back, so both lists stay empty, as they are when no
  // indicator was given.
  m->addIndicator(index_column{0, 1, 2}, sem::estimator::indicator_coefficients);
  EXPECT_TRUE(m->drawn_betas.is_empty());
  EXPECT_TRUE(m->held_betas.is_empty());

  // The values are positions in beta, not data columns: 0 and 2 are drawn and the remaining 1 is
  // held.
  m->addIndicator(index_column{0, 2}, sem::estimator::indicator_coefficients);
  EXPECT_TRUE(arma::all(m->drawn_betas == index_column{0, 2}));
  EXPECT_TRUE(arma::all(m->held_betas == index_column{1}));

  // Every position listed leaves the split as it was.
  m->addIndicator(index_column{0, 1, 2}, sem::estimator::indicator_coefficients);
  EXPECT_TRUE(arma::all(m->held_betas == index_column{1}));

  // An empty list holds every coefficient. The drawn list is empty here as it is without any
  // split, so only the held list tells the two states apart.
  m->addIndicator(index_column{}, sem::estimator::indicator_coefficients);
  EXPECT_TRUE(m->drawn_betas.is_empty());
  EXPECT_TRUE(arma::all(m->held_betas == index_column{0, 1, 2}));
}

// Above the target 0.5 the multiplier grows by 2 - (1 - r) / 0.5, below it
// shrinks by 2 - r / 0.5; a change restarts the counts. Elliptical slice
// sampling of missing values does not stop it: a factor in a residual block
// still takes Metropolis steps.
TEST(FactorConstruction, TuneAdaptsTheLatentRecordWheneverItHasTries) {
  struct tune_case {
    const char* name;
    std::uint64_t accepted, total;
    bool slice;
    double multiplier;
    std::uint64_t total_after;
  };
  // Rate 0.6 gives the factor 2 - 0.4 / 0.5 = 1.2, and rate 0.25 the divisor 2 - 0.25 / 0.5 = 1.5.
  // At 0.5 nothing changes and the 100 tries stay counted; with no tries there is no rate to act
  // on.
  const tune_case cases[] = {
      {"rate 0.6", 60, 100, false, sqrt5 * 1.2, 0},
      {"rate 0.25", 25, 100, false, sqrt5 / 1.5, 0},
      {"at the target", 50, 100, false, sqrt5, 100},
      {"no tries", 0, 0, false, sqrt5, 0},
      {"rate 0.6 under slice sampling", 60, 100, true, sqrt5 * 1.2, 0},
  };
  // The switch is static, so its value is kept here and restored right after each call of tune;
  // otherwise a case would change the sampler for later tests.
  const bool slice = sem::estimator::Outcome::ess_sampler;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    normal_world w({}, 20);
    const auto m = make_factor(w);
    m->latent_tune.accepted = c.accepted;
    m->latent_tune.total = c.total;
    sem::estimator::Outcome::ess_sampler = c.slice;
    m->tune();
    sem::estimator::Outcome::ess_sampler = slice;
    EXPECT_NEAR(m->latent_tune.multiplier, c.multiplier, 1e-14);
    EXPECT_EQ(m->latent_tune.total, c.total_after);
    EXPECT_EQ(m->tuneResults().records[0].multiplier, m->latent_tune.multiplier);
  }
}

TEST(FactorConstruction, TransformedNeedsATransformation) {
  normal_world w({}, 20);
  const auto m = make_factor(w);
  // This must run before addTransform, since the message appears only while no transformation is
  // attached.
  EXPECT_EQ(test::debug_text([&] { m->transformed(w.data); }), "No transformation present.");
  m->addTransform(sem_test::linear_transform(2.0, 1.0));
  // The transformation reads data column 0 of the column it is given.
  EXPECT_TRUE(arma::approx_equal(m->transformed(w.data), 2.0 * w.data.col(1) + 1.0, "absdiff",
                                 1e-14));
}

// Too little data leaves the conditionals of the residual variance or of a
// level's covariance improper: at least three units, and per level as many
// clusters as the random-effect prior needs (kind 2: 2q + 1, kind 3: q,
// kind 1: any).
TEST(FactorConstruction, RefusesTooFewUnitsAndClustersAtTheBoundary) {
  {
    normal_world two({}, 2);
    try {
      make_factor(two);
      ADD_FAILURE() << "two units accepted";
    } catch (const error& e) {
      EXPECT_EQ(std::string(e.what()),
                "ERROR: A model at level-1 has only 2 units.\n"
                "       At least three units are needed to estimate it.");
    }
    // Three units are the smallest number accepted, so this pair of worlds pins the boundary from
    // both sides.
    normal_world three({}, 3);
    EXPECT_NO_THROW(make_factor(three));
  }
  struct cluster_case {
    int prior;
    index_column effects;
    unsigned clusters;
    bool accepted;
  };
  // With kind 2, one effect needs 2 * 1 + 1 = 3 clusters and two effects need 5; with kind 3, two
  // effects need 2. Each limit is tried one below and exactly at it, while kind 1 accepts a single
  // cluster even with two effects.
  const cluster_case cases[] = {
      {2, {0}, 2, false},    {2, {0}, 3, true},    {2, {0, 2}, 4, false},
      {2, {0, 2}, 5, true},  {3, {0, 2}, 1, false}, {3, {0, 2}, 2, true},
      {1, {0, 2}, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("prior " + std::to_string(c.prior) + ", q " + std::to_string(c.effects.n_elem) +
                 ", " + std::to_string(c.clusters) + " clusters");
    // Five rows per cluster keep even the one-cluster case above the three-unit minimum, so a
    // refusal can only concern the clusters.
    normal_world w({5}, c.clusters);
    normal_setup s;
    s.levels = {c.effects};
    // The second entry carries the random-effect prior under test; the first stays the same in all
    // cases.
    s.priors = {2, c.prior};
    if (c.accepted) {
      EXPECT_NO_THROW(make_factor(w, s));
      continue;
    }
    try {
      make_factor(w, s);
      ADD_FAILURE() << "accepted";
    } catch (const error_debug&) {
      // A refusal has to reach the user as an ordinary error, so an internal one fails the test
      // whatever its text.
      ADD_FAILURE() << "an internal error";
    } catch (const error& e) {
      // Kind 1 never gets here because its case is accepted, so two formulas are enough: for two
      // effects, 5 with kind 2 and 2 with kind 3.
      const unsigned needed = c.prior == 2 ? 2 * c.effects.n_elem + 1 : c.effects.n_elem;
      EXPECT_EQ(std::string(e.what()),
                "ERROR: Too few level-2 clusters (" + std::to_string(c.clusters) +
                    ") for the covariance matrix of the random effects.\n"
                    "       The random-effect prior in use needs at least " +
                    std::to_string(needed) + "; use prior1raneff in OPTIONS.");
    }
  }
}

}  // namespace
}  // namespace velto
