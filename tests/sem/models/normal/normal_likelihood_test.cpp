#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "sem/framework/likelihood.hpp"
#include "sem/models/normal/normal.hpp"
#include "sem/models/normal/normal_fixtures.hpp"

namespace velto {
namespace {

using sem_test::index_column;
using sem_test::normal_setup;
using sem_test::normal_world;

const double log_2pi = std::log(2.0 * arma::datum::pi);

double log_normal(const double& x, const double& variance) {
  return -0.5 * (log_2pi + std::log(variance)) - 0.5 * x * x / variance;
}

/// Bivariate normal log density with mean zero, written out through the
/// closed-form inverse and determinant of a 2 x 2 covariance.
double log_normal2(const double& x1, const double& x2, const arma::Mat<double>& S) {
  const double det = S(0, 0) * S(1, 1) - S(0, 1) * S(1, 0);
  const double quadratic = (S(1, 1) * x1 * x1 - 2.0 * S(0, 1) * x1 * x2 + S(0, 0) * x2 * x2) / det;
  return -log_2pi - 0.5 * std::log(det) - 0.5 * quadratic;
}

/// The data row of the first unit of every cluster, found from the
/// identifier column: clusters are numbered by ascending identifier.
std::vector<arma::uword> first_rows(const arma::Col<double>& ids) {
  const arma::Col<double> clusters = arma::unique(ids);
  std::vector<arma::uword> rows;
  for (const double id : clusters) rows.push_back(arma::uvec(arma::find(ids == id, 1))[0]);
  return rows;
}

std::string thrown_text(const std::function<void()>& call) {
  try {
    call();
  } catch (const error_debug& e) {
    return e.what();
  }
  return "nothing thrown";
}

TEST(NormalCovarianceAccessors, TakeThePhantomReducedMatricesOnlyWherePhantomsLoad) {
  // Random intercepts at levels 2 and 3; phantom variables load on level 3.
  normal_world w({2, 2}, 3);
  normal_setup s;
  s.levels = {{0}, {0}};
  s.phantoms = {{}, {}, {4}};
  const auto m = w.make(s);

  // Before any correlation is evaluated the reduced matrices are the
  // construction-time copies.
  EXPECT_TRUE(arma::approx_equal(m->Sigma_s(1), arma::eye(1, 1), "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(m->iSigma_s(1), arma::eye(1, 1), "absdiff", 0.0));

  m->level_covariances = {arma::Mat<double>{2.0}, arma::Mat<double>{3.0}};
  m->level_precisions = {arma::Mat<double>{0.5}, arma::Mat<double>{1.0 / 3.0}};
  m->level_covariances_unique = {arma::Mat<double>{5.0}, arma::Mat<double>{0.5}};
  m->level_precisions_unique = {arma::Mat<double>{0.2}, arma::Mat<double>{2.0}};
  EXPECT_EQ(m->Sigma_s(0)(0, 0), 2.0);
  EXPECT_EQ(m->iSigma_s(0)(0, 0), 0.5);
  EXPECT_EQ(m->Sigma_s(1)(0, 0), 0.5);
  EXPECT_EQ(m->iSigma_s(1)(0, 0), 2.0);

  // A copy: changing it leaves the model alone.
  arma::Mat<double> copy = m->Sigma_s(0);
  copy(0, 0) = 9.0;
  EXPECT_EQ(m->level_covariances[0](0, 0), 2.0);

  for (const int l : {-1, 2}) {
    EXPECT_THROW(m->Sigma_s(l), error_debug) << l;
    EXPECT_THROW(m->iSigma_s(l), error_debug) << l;
  }
}

// q = 1 at level 2 of a two-level model: the densities of the held random
// effects, of named columns read at each cluster's first unit, and of either
// less its phantom mean under the reduced variance.
TEST(NormalRandomEffectDensity, OneRandomEffectMatchesUnivariateNormalDensities) {
  struct Case {
    bool named;
    bool phantom;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    SCOPED_TRACE(std::string(c.named ? "named" : "held") + (c.phantom ? ", phantom" : ""));
    normal_world w({3}, 4);
    // Column 6: a copy of the random effects that differs from row to row,
    // so that only the first unit of a cluster gives the right value;
    // column 7: a phantom variable.
    w.data.resize(w.data.n_rows, 8);
    w.data.col(6) = arma::regspace<arma::Col<double>>(0, 11) * 0.25 - 1.0;
    w.data.col(7) = arma::regspace<arma::Col<double>>(11, -1, 0) * 0.1;
    normal_setup s;
    s.levels = {{0}};
    if (c.phantom) s.phantoms = {{}, {7}};
    const auto m = w.make(s);
    m->random_effects[0] = arma::Mat<double>{0.3, -1.2, 0.8, 2.0}.t();
    m->level_covariances[0] = arma::Mat<double>{2.5};
    if (c.phantom) {
      m->level_covariances_unique[0] = arma::Mat<double>{1.7};
      m->level_phantom_loadings[0] = arma::Mat<double>{0.6};
    }
    if (c.named) m->random_effect_columns = {index_column{6}};

    const arma::Col<double> ll = m->compute_Us_LL(w.data, 1);
    const std::vector<arma::uword> first = first_rows(w.data.col(normal_world::id_column));
    ASSERT_EQ(ll.n_elem, 4u);
    for (arma::uword i = 0; i < 4; ++i) {
      const arma::uword r = first[i];
      const double value = c.named ? w.data(r, 6) : m->random_effects[0](i, 0);
      const double mean = c.phantom ? 0.6 * w.data(r, 7) : 0.0;
      EXPECT_NEAR(ll[i], log_normal(value - mean, c.phantom ? 1.7 : 2.5), 1e-12) << i;
    }
  }
}

TEST(NormalRandomEffectDensity, TwoRandomEffectsMatchTheBivariateDensity) {
  const arma::Mat<double> S{{2.0, 0.6}, {0.6, 1.5}};
  const arma::Mat<double> S_unique{{1.2, -0.3}, {-0.3, 0.9}};
  const arma::Mat<double> loadings{{0.4, -0.7}};
  for (const bool phantom : {false, true}) {
    SCOPED_TRACE(phantom ? "phantom" : "no phantom");
    normal_world w({2}, 5);
    normal_setup s;
    s.levels = {{0, 2}};
    if (phantom) s.phantoms = {{}, {3}};
    const auto m = w.make(s);
    m->random_effects[0] = {{0.5, -1.0}, {1.5, 0.2}, {-0.7, 0.9}, {0.0, 0.0}, {2.2, -1.3}};
    m->level_covariances[0] = S;
    if (phantom) {
      m->level_covariances_unique[0] = S_unique;
      m->level_phantom_loadings[0] = loadings;
    }

    const arma::Col<double> ll = m->compute_Us_LL(w.data, 1);
    ASSERT_EQ(ll.n_elem, 5u);
    for (arma::uword i = 0; i < 5; ++i) {
      const double f = phantom ? w.data(2 * i, 3) : 0.0;  // first row of cluster i
      const double x1 = m->random_effects[0](i, 0) - f * loadings(0, 0);
      const double x2 = m->random_effects[0](i, 1) - f * loadings(0, 1);
      EXPECT_NEAR(ll[i], log_normal2(x1, x2, phantom ? S_unique : S), 1e-12) << i;
    }
  }
}

// A level-2 model in three levels: its random effects sit at level 3, whose
// clusters' first units are level-2 units standing for data rows.
TEST(NormalRandomEffectDensity, LevelTwoModelGivesOneValuePerLevelThreeCluster) {
  normal_world w({2, 2}, 3);  // 12 rows, 6 level-2 units, 3 level-3 clusters
  w.data.resize(w.data.n_rows, 8);
  w.data.col(7) = arma::regspace<arma::Col<double>>(1, 12) * -0.3 + 2.0;
  normal_setup s;
  s.own_level = 1;
  s.levels = {{0}};
  const auto m = w.make(s);
  m->level_covariances[0] = arma::Mat<double>{1.3};

  const arma::Col<double> held = m->compute_Us_LL(w.data, 2);
  ASSERT_EQ(held.n_elem, 3u);
  for (arma::uword i = 0; i < 3; ++i)
    EXPECT_NEAR(held[i], log_normal(m->random_effects[0](i, 0), 1.3), 1e-12);

  m->random_effect_columns = {index_column{7}};
  const arma::Col<double> named = m->compute_Us_LL(w.data, 2);
  const std::vector<arma::uword> first = first_rows(w.data.col(normal_world::id_column + 1));
  ASSERT_EQ(named.n_elem, 3u);
  for (arma::uword i = 0; i < 3; ++i) {
    EXPECT_EQ(first[i], 4 * i);
    EXPECT_NEAR(named[i], log_normal(w.data(first[i], 7), 1.3), 1e-12);
  }

  // Level 1 would address random-effect level -1, level 3 one above the model.
  for (const int level : {-1, 0, 1, 3}) {
    EXPECT_EQ(thrown_text([&] { m->compute_Us_LL(w.data, level); }), "ERROR level not correct.")
        << level;
  }
}

TEST(NormalRandomEffectDensity, LevelWithoutRandomEffectsAddsNothing) {
  // A random intercept at level 3 only: level 2 is skipped.
  normal_world w({2, 2}, 3);
  normal_setup s;
  s.levels = {{}, {0}};
  const auto m = w.make(s);
  m->level_covariances[1] = arma::Mat<double>{0.8};

  const arma::Col<double> level2 = m->compute_Us_LL(w.data, 1);
  EXPECT_EQ(level2.n_elem, 6u);
  EXPECT_TRUE(arma::all(level2 == 0.0));
  const arma::Col<double> level3 = m->compute_Us_LL(w.data, 2);
  ASSERT_EQ(level3.n_elem, 3u);
  for (arma::uword i = 0; i < 3; ++i)
    EXPECT_NEAR(level3[i], log_normal(m->random_effects[1](i, 0), 0.8), 1e-12);
  for (const int level : {0, 3}) {
    EXPECT_EQ(thrown_text([&] { m->compute_Us_LL(w.data, level); }), "ERROR level not correct.");
  }
}

TEST(NormalRandomEffectDensity, CovarianceThatIsNotPositiveDefiniteFails) {
  normal_world w({2}, 5);
  normal_setup one;
  one.levels = {{0}};
  const auto m1 = w.make(one);
  m1->level_covariances[0] = arma::Mat<double>{0.0};
  EXPECT_THROW(m1->compute_Us_LL(w.data, 1), std::runtime_error);

  normal_setup two;
  two.levels = {{0, 2}};
  const auto m2 = w.make(two);
  m2->level_covariances[0] = {{1.0, 2.0}, {2.0, 1.0}};
  EXPECT_THROW(m2->compute_Us_LL(w.data, 1), std::runtime_error);
}

/// A normal model whose outcome likelihood answers with a marker, to show
/// which operation a likelihood term reaches.
class MarkedNormal : public sem::Normal {
 public:
  MarkedNormal(normal_world& w, const normal_setup& s)
      : Outcome(&w.owner, 0, index_column{s.outcome}, s.predictors, s.predictor_computes,
                s.levels, s.level_computes, s.phantoms, 1, 0, false),
        Normal(&w.owner, s.missing, s.outcome, s.predictors, s.predictor_computes, s.levels,
               s.level_computes, s.phantoms, 1, 0, w.view(0), s.priors.data(), s.draw_resid,
               s.has_intercept, {1}) {}

  arma::Col<double> logLiklihood(const arma::Mat<double>&, const int& level) const override {
    return arma::Col<double>{100.0 + level};
  }
  using sem::Normal::logLiklihood;
};

TEST(NormalLikelihoodTerms, RandomEffectTypeGivesTheDensityAndEveryOtherTheOutcomeLikelihood) {
  normal_world w({2}, 4);
  normal_setup s;
  s.levels = {{0}};
  s.level_computes.resize(1);
  const MarkedNormal m(w, s);

  const auto random = m.likelihoodFunc(sem::estimator::likelihood_random);
  EXPECT_TRUE(arma::approx_equal(random(w.data, 1), m.compute_Us_LL(w.data, 1), "absdiff", 0.0));
  for (const int type : {0, 2, 7}) {
    const auto term = m.likelihoodFunc(static_cast<sem::estimator::likelihood_type>(type));
    const arma::Col<double> value = term(w.data, 1);
    ASSERT_EQ(value.n_elem, 1u) << type;
    EXPECT_EQ(value[0], 101.0) << type;
  }
}

TEST(NormalLikelihoodTerms, AddLLKeepsOneListPerTypeAndFreesTheOneItReplaces) {
  normal_world w({2}, 4);
  normal_setup s;
  s.levels = {{0}};
  auto m = w.make(s);

  // Each list holds a term that shares a token; the token expires when the
  // list is freed.
  const auto list_with = [](std::weak_ptr<int>& watch) {
    auto token = std::make_shared<int>(0);
    watch = token;
    auto* list = new sem::estimator::likelihood;
    list->push_back([token](const arma::Mat<double>&, const int&) { return arma::Col<double>(); });
    return list;
  };
  std::weak_ptr<int> data1, data2, random1, random2;
  sem::estimator::likelihood* first = list_with(data1);
  m->addLL(first, sem::estimator::likelihood_data);
  EXPECT_EQ(m->data_likelihood, first);
  EXPECT_EQ(m->random_likelihood, nullptr);

  sem::estimator::likelihood* second = list_with(data2);
  m->addLL(second, sem::estimator::likelihood_data);
  EXPECT_EQ(m->data_likelihood, second);
  EXPECT_TRUE(data1.expired());
  EXPECT_FALSE(data2.expired());

  m->addLL(list_with(random1), sem::estimator::likelihood_random);
  m->addLL(list_with(random2), sem::estimator::likelihood_random);
  EXPECT_TRUE(random1.expired());
  EXPECT_FALSE(random2.expired());
  EXPECT_EQ(m->data_likelihood, second);

  // Handing over the list already kept keeps it.
  m->addLL(second, sem::estimator::likelihood_data);
  EXPECT_FALSE(data2.expired());

  m.reset();
  EXPECT_TRUE(data2.expired());
  EXPECT_TRUE(random2.expired());
}

}  // namespace
}  // namespace velto
