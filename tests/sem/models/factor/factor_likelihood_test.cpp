#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/debug_text.hpp"
#include "core/error.hpp"
#include "sem/framework/likelihood.hpp"
#include "sem/models/core/dense_marginal.hpp"
#include "sem/models/factor/factor_fixtures.hpp"
#include "sem/models/core/fake_multi.hpp"
#include "sem/models/core/linear_transform.hpp"

namespace velto {
namespace {

using sem_test::dense_marginal;
using sem_test::expect_relative;
using sem_test::index_column;
using sem_test::make_factor;
using sem_test::normal_setup;
using sem_test::normal_world;

const double log_2pi = std::log(2.0 * arma::datum::pi);
const double minus_inf = -std::numeric_limits<double>::infinity();

/// The model's rows of `data`: the data rows, or one row per unit above them.
arma::Mat<double> unit_rows(const sem::Factor& m, const arma::Mat<double>& data) {
  return m.own_level == 0 ? data : arma::Mat<double>(data.rows(*m.clusters.rows));
}

/// X beta + sum_l Z_l u_l of the model's rows, written out row by row.
arma::Col<double> fixed_and_random(const sem::Factor& m, const arma::Mat<double>& rows) {
  arma::Col<double> mu = rows.cols(m.predictor_columns) * m.beta;
  for (unsigned l = 0; l < m.n_levels; ++l) {
    const index_column& z = m.level_columns[l];
    const arma::Col<arma::uword>& cluster = *m.clusters.parents[l];
    for (arma::uword i = 0; i < rows.n_rows; ++i)
      for (arma::uword k = 0; k < z.n_elem; ++k)
        mu[i] += rows(i, z[k]) * m.random_effects[l](cluster[i], k);
  }
  return mu;
}

/// Normal log density of every element of e with variance v.
arma::Col<double> log_normal(const arma::Col<double>& e, const double& v) {
  return -0.5 * (log_2pi + std::log(v)) - 0.5 * (e % e) / v;
}

/// Random coefficients, random effects and a residual variance of 1.3.
void set_parameters(sem::Factor& m) {
  Random values(77, 2);
  m.beta = values.randn(static_cast<int>(m.beta.n_elem), 1);
  for (auto& u : m.random_effects) u = values.randn(static_cast<int>(u.n_rows), static_cast<int>(u.n_cols));
  m.resid_var = 1.3;
}

struct conditional_case {
  const char* name;
  std::vector<unsigned> per_cluster;
  unsigned top;
  unsigned own_level;
  std::vector<index_column> levels;
  bool phantom;    ///< a phantom variable (column 4) at the own level, rho 0.2
  bool transform;  ///< the factor enters as 2 f + 1
};

// Per record the normal log density of the (transformed) factor less its
// linear predictor, at the residual variance in force; per cluster of every
// level above, the sum over its records.
TEST(FactorLikelihood, RecordDensitiesAndTheirClusterSums) {
  const conditional_case cases[] = {
      {"one level", {}, 30, 0, {}, false, false},
      {"random intercept and slope", {4}, 8, 0, {index_column{0, 2}}, false, false},
      {"two random levels", {2, 3}, 5, 0, {index_column{0, 2}, index_column{0}}, false, false},
      {"own-level phantom", {4}, 8, 0, {index_column{0}}, true, false},
      {"transformed", {4}, 8, 0, {index_column{0}}, false, true},
      {"units of level 2", {3, 2}, 6, 1, {index_column{0}}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    normal_world w(c.per_cluster, c.top);
    normal_setup s;
    s.predictors = {0, 2};
    if (c.own_level == 1) s.predictors = {0};
    s.own_level = c.own_level;
    s.levels = c.levels;
    if (c.phantom) s.phantoms = {index_column{4}, index_column{}};
    const auto m = make_factor(w, s);
    set_parameters(*m);
    double v = m->resid_var;
    if (c.phantom) {
      m->phantom_corr = {0.2};
      m->compute_LL_correlation(0.0, w.data);
      v = 1.3 - 0.2 * 1.3;
    }
    if (c.transform) m->addTransform(sem_test::linear_transform(2.0, 1.0));

    const arma::Mat<double> rows = unit_rows(*m, w.data);
    arma::Col<double> y = rows.col(1);
    if (c.transform) y = 2.0 * y + 1.0;
    arma::Col<double> mu = fixed_and_random(*m, rows);
    if (c.phantom) mu += std::sqrt(0.2 * 1.3) * rows.col(4);
    const arma::Col<double> per_unit = log_normal(y - mu, v);

    const int own = static_cast<int>(c.own_level);
    EXPECT_TRUE(arma::approx_equal(m->logLiklihood(w.data, own), per_unit, "absdiff", 1e-11));
    EXPECT_NEAR(m->logLiklihood(w.data), arma::accu(per_unit), 1e-9);
    EXPECT_NEAR(m->compute_LL_node(123.0, w.data), arma::accu(per_unit), 1e-9);
    EXPECT_TRUE(arma::approx_equal(m->likelihoodFunc(sem::estimator::likelihood_data)(w.data, own),
                                   per_unit, "absdiff", 1e-11));
    for (unsigned l = 0; l < m->n_levels; ++l) {
      const arma::Col<arma::uword>& cluster = *m->clusters.parents[l];
      arma::Col<double> sums(*m->clusters.counts[l], arma::fill::zeros);
      for (arma::uword i = 0; i < per_unit.n_elem; ++i) sums[cluster[i]] += per_unit[i];
      EXPECT_TRUE(arma::approx_equal(m->logLiklihood(w.data, own + 1 + static_cast<int>(l)), sums,
                                     "absdiff", 1e-10))
          << "level " << l;
    }
    EXPECT_TRUE(arma::approx_equal(m->compute_residual(rows), y - mu, "absdiff", 1e-12));
  }
}

// The random effects integrated out: per top cluster the density of its
// records under the dense covariance whose level terms join only records of
// one cluster of that level (also the lower clusters of one top cluster
// stay uncorrelated).
TEST(FactorLikelihood, MarginalIsTheDenseBlockDiagonalNormal) {
  struct marginal_case {
    const char* name;
    std::vector<unsigned> per_cluster;
    std::vector<index_column> levels;
    std::vector<index_column> phantoms;
  };
  const marginal_case cases[] = {
      {"one random level", {4}, {index_column{0, 2}}, {}},
      {"two random levels", {2, 3}, {index_column{0, 2}, index_column{0}}, {}},
      {"phantom columns", {4}, {index_column{0}}, {index_column{4}, index_column{3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    normal_world w(c.per_cluster, 5);
    normal_setup s;
    s.predictors = {0, 2};
    s.levels = c.levels;
    s.phantoms = c.phantoms;
    if (!s.phantoms.empty()) s.phantoms.resize(w.n_data_levels());
    const auto m = make_factor(w, s);
    set_parameters(*m);
    m->level_covariances[0] = arma::Mat<double>(1, 1, arma::fill::value(0.9));
    if (c.levels[0].n_elem == 2) m->level_covariances[0] = {{0.9, 0.2}, {0.2, 0.5}};
    m->level_precisions[0] = arma::inv(m->level_covariances[0]);
    if (!c.phantoms.empty()) {
      m->phantom_corr = {0.3};
      m->level_phantom_corr[0] = arma::Mat<double>(1, 1, arma::fill::value(0.4));
      m->compute_LL_correlation(0.0, w.data);
      m->compute_LL_correlation_L(0.0, w.data, 1);
      EXPECT_NEAR(m->residVar(), 1.3 * 0.7, 1e-14);
      EXPECT_NEAR(m->Sigma_s(0)(0, 0), 0.9 * 0.6, 1e-14);
    }
    expect_relative(m->marginal_logLiklihood(w.data), dense_marginal(*m, w.data));
  }

  // Without random levels, and with no level above, the conditional per record.
  normal_world single({}, 25);
  const auto m = make_factor(single);
  set_parameters(*m);
  EXPECT_TRUE(arma::approx_equal(m->marginal_logLiklihood(single.data),
                                 m->logLiklihood(single.data, 0), "absdiff", 0.0));
}

// The normal likelihood of the residuals at sigma^2, whose phantom loading
// sqrt(c) sigma and unique variance sigma^2 (1 - c) follow the written value,
// whatever sigma the loadings were last refreshed at; no prior, which a
// shared label adds once.
TEST(FactorLikelihood, ResidualVarianceLikelihoodAtTheWrittenValue) {
  normal_world w({5}, 6);
  normal_setup s;
  s.predictors = {0, 2};
  s.levels = {index_column{0}};
  s.phantoms = {index_column{4}, index_column{}};
  const auto m = make_factor(w, s);
  set_parameters(*m);
  m->phantom_corr = {0.5};
  m->compute_LL_correlation(0.0, w.data);
  const arma::Col<double> e = w.data.col(1) - fixed_and_random(*m, w.data);
  for (const double s2 : {0.4, 1.3, 6.0}) {
    m->resid_var = s2;
    const arma::Col<double> unique = e - std::sqrt(0.5 * s2) * w.data.col(4);
    EXPECT_NEAR(m->residVarAR(99.0, w.data), arma::accu(log_normal(unique, 0.5 * s2)), 1e-9)
        << s2;
  }
  m->resid_var = -0.1;
  EXPECT_EQ(m->residVarAR(0.0, w.data), minus_inf);
}

// rho = +-0.5 of a variance 2 loads +-1 and leaves 1; 0.9 and 0.5 of a
// variance 1 leave -0.4, which no proposal may take. The loadings follow
// the correlations also for a value of 0, which returns 0; NaN is no 0.
TEST(FactorLikelihood, ResidualCorrelationsRefreshLoadingsAndLeftVariance) {
  struct correlation_case {
    const char* name;
    arma::Col<double> rho;
    double variance;
    double value;
    arma::Col<double> loadings;
    double left;
    bool infinite;
    bool zero;
  };
  const correlation_case cases[] = {
      {"positive", {0.5}, 2.0, 0.5, {1.0}, 1.0, false, false},
      {"negative", {-0.5}, 2.0, -0.5, {-1.0}, 1.0, false, false},
      {"too much loaded", {0.9, 0.5}, 1.0, 0.9, {std::sqrt(0.9), std::sqrt(0.5)}, -0.4, true, false},
      {"value 0", {0.5}, 2.0, 0.0, {1.0}, 1.0, false, true},
      {"value NaN", {0.5}, 2.0, arma::datum::nan, {1.0}, 1.0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    normal_world w({}, 20);
    normal_setup s;
    s.predictors = {0, 2};
    s.phantoms = {c.rho.n_elem == 1 ? index_column{4} : index_column{3, 4}};
    const auto m = make_factor(w, s);
    set_parameters(*m);
    m->resid_var = c.variance;
    m->phantom_corr = c.rho;
    const double got = m->compute_LL_correlation(c.value, w.data);
    EXPECT_TRUE(arma::approx_equal(m->phantom_loadings, c.loadings, "absdiff", 1e-14));
    EXPECT_NEAR(m->unique_var, c.left, 1e-14);
    if (c.infinite) {
      EXPECT_EQ(got, minus_inf);
    } else if (c.zero) {
      EXPECT_EQ(got, 0.0);
    } else {
      const arma::Col<double> mu =
          fixed_and_random(*m, w.data) + w.data.cols(s.phantoms[0]) * c.loadings;
      EXPECT_NEAR(got, arma::accu(log_normal(w.data.col(1) - mu, c.left)), 1e-9);
    }
  }
}

// A phantom variable on the random intercepts gives each cluster's effect
// the mean loading x phantom value at the cluster's first record.
TEST(FactorLikelihood, RandomEffectDensityCentresOnTheFirstRecordsPhantom) {
  normal_world w({4}, 6);
  normal_setup s;
  s.predictors = {0, 2};
  s.levels = {index_column{0}};
  s.phantoms = {index_column{}, index_column{4}};
  const auto m = make_factor(w, s);
  set_parameters(*m);
  m->level_covariances[0] = arma::Mat<double>(1, 1, arma::fill::value(4.0));
  m->level_precisions[0] = arma::Mat<double>(1, 1, arma::fill::value(0.25));
  // Loading sqrt(0.25 * 4) = 1, leaving a variance of 3.
  m->level_phantom_corr[0] = arma::Mat<double>(1, 1, arma::fill::value(0.25));
  EXPECT_EQ(m->compute_LL_correlation_L(0.0, w.data, 1), 0.0);
  arma::Col<double> want(6);
  for (arma::uword k = 0; k < 6; ++k) {
    const double x = m->random_effects[0](k, 0) - 1.0 * w.data(4 * k, 4);
    want[k] = -0.5 * (log_2pi + std::log(3.0)) - 0.5 * x * x / 3.0;
  }
  EXPECT_TRUE(arma::approx_equal(m->compute_Us_LL(w.data, 1), want, "absdiff", 1e-12));
  EXPECT_TRUE(arma::approx_equal(m->likelihoodFunc(sem::estimator::likelihood_random)(w.data, 1),
                                 want, "absdiff", 1e-12));
  EXPECT_NEAR(m->compute_LL_correlation_L(1.0, w.data, 1), arma::accu(want), 1e-10);

  // A left covariance that is no covariance rejects the proposal.
  m->level_phantom_corr[0] = arma::Mat<double>(1, 1, arma::fill::value(1.5));
  EXPECT_EQ(m->compute_LL_correlation_L(1.5, w.data, 1), minus_inf);

  // Only the random level above the model has a density.
  for (const int level : {0, 2}) {
    EXPECT_NE(test::debug_text([&] { m->compute_Us_LL(w.data, level); }), "") << level;
  }
  EXPECT_EQ(test::debug_text([&] { m->compute_Us_LL(w.data, 0); }), "ERROR level not correct.");
}

// The block answers for the joint likelihood of its members.
TEST(FactorLikelihood, ABlockMemberContributesZeros) {
  normal_world w({2, 3}, 5);  // 30 rows, 15 and 5 clusters
  normal_setup s;
  s.levels = {index_column{0}, index_column{0}};
  const auto m = make_factor(w, s);
  m->addMulti(std::make_shared<sem_test::FakeMulti>(&w.owner));
  const arma::uword sizes[] = {30, 15, 5};
  for (int level = 0; level < 3; ++level) {
    const arma::Col<double> ll = m->logLiklihood(w.data, level);
    EXPECT_EQ(ll.n_elem, sizes[level]) << level;
    EXPECT_TRUE(arma::all(ll == 0.0)) << level;
  }
  const arma::Col<double> marginal = m->marginal_logLiklihood(w.data);
  EXPECT_EQ(marginal.n_elem, 5u);
  EXPECT_TRUE(arma::all(marginal == 0.0));
  EXPECT_EQ(m->logLiklihood(w.data), 0.0);
  EXPECT_EQ(m->residVar(), 0.75);
}

// The factor's column first, untransformed, then each level's random
// effects at every record.
TEST(FactorLikelihood, LatentValuesAreTheColumnThenTheRandomEffects) {
  normal_world w({2, 3}, 5);
  normal_setup s;
  s.levels = {index_column{0}, index_column{0, 2}};
  const auto m = make_factor(w, s);
  m->addTransform(sem_test::linear_transform(2.0, 1.0));
  const arma::Mat<double> l = m->latent(w.data);
  ASSERT_EQ(arma::size(l), arma::size(30, 4));
  EXPECT_TRUE(arma::approx_equal(arma::Col<double>(l.col(0)), arma::Col<double>(w.data.col(1)),
                                 "absdiff", 0.0));
  for (arma::uword i = 0; i < 30; ++i) {
    EXPECT_EQ(l(i, 1), m->random_effects[0]((*m->clusters.parents[0])[i], 0));
    EXPECT_EQ(l(i, 3), m->random_effects[1]((*m->clusters.parents[1])[i], 1));
  }

  normal_world single({}, 10);
  EXPECT_EQ(make_factor(single)->compute_latent(single.data).n_cols, 1u);

  // A factor of level-2 units gives each record its unit's value.
  normal_setup upper;
  upper.own_level = 1;
  upper.predictors = {0};
  upper.levels = {index_column{0}};
  const auto u = make_factor(w, upper);
  arma::Mat<double> data = w.data;
  data.col(1) = arma::regspace(1.0, 30.0);
  const arma::Mat<double> e = u->latent(data);
  ASSERT_EQ(arma::size(e), arma::size(30, 2));
  const arma::Col<arma::uword>& unit = *u->clusters.row_index[0];
  const arma::Col<arma::uword>& first = *u->clusters.rows;
  const arma::Col<arma::uword>& top = *u->clusters.parents[0];
  for (arma::uword i = 0; i < 30; ++i) {
    EXPECT_EQ(e(i, 0), data(first[unit[i]], 1));
    EXPECT_EQ(e(i, 1), u->random_effects[0](top[unit[i]], 0));
  }
  // So do its residuals and predicted values.
  u->beta = {0.4};
  const arma::Mat<double> r = u->residual(data);
  const arma::Mat<double> p = u->predicted(data);
  ASSERT_EQ(arma::size(r), arma::size(30, 1));
  ASSERT_EQ(arma::size(p), arma::size(30, 1));
  for (arma::uword i = 0; i < 30; ++i) {
    const double mu = 0.4 + u->random_effects[0](top[unit[i]], 0);
    EXPECT_NEAR(p(i, 0), mu, 1e-14);
    EXPECT_NEAR(r(i, 0), data(first[unit[i]], 1) - mu, 1e-13);
  }
}

TEST(FactorLikelihood, TakesTheDataTermsAndRefusesRandomEffectTerms) {
  normal_world w({}, 10);
  const auto m = make_factor(w);
  auto* terms = new sem::estimator::likelihood();
  m->addLL(terms, sem::estimator::likelihood_data);
  EXPECT_EQ(m->data_likelihood, terms);
  EXPECT_EQ(test::debug_text([&] {
              m->addLL(new sem::estimator::likelihood(), sem::estimator::likelihood_random);
            }),
            "Unable to set randomEffect optimization for Factor.");
  EXPECT_EQ(m->data_likelihood, terms);
  EXPECT_EQ(m->random_likelihood, nullptr);
}

}  // namespace
}  // namespace velto
