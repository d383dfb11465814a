// The structured residual blocks on fake members with fixed residuals: the
// law of the element-wise Metropolis draw against closed forms (the flat
// prior over the positive-definite matrices) and a 2-D quadrature, the
// weighted block against the unweighted one draw for draw, the scatter
// identity of the likelihood, and the records, refusals and invariants of
// the construction and the sweep. Fixed seeds; four Monte Carlo standard
// errors by batch means, KS at 0.1%.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/batch_means.hpp"
#include "core/densities.hpp"
#include "core/error.hpp"
#include "core/ks_statistic.hpp"
#include "core/random.hpp"
#include "sem/models/block/multi_fixtures.hpp"
#include "sem/models/block/multi_struct.hpp"
#include "sem/models/block/multi_weighted_struct.hpp"

namespace velto {
namespace {

using sem::MultiStruct;
using sem::MultiStructBlock;
using sem::MultiWeightedStruct;
using sem::estimator::index_column;
using sem_test::block_members;
using sem_test::FakeEstimator;
using sem_test::member;

/// Restores the run-wide limit of tries when a test changed it.
struct max_iter_guard {
  std::int32_t saved = sem::Multi::max_iter;
  ~max_iter_guard() { sem::Multi::max_iter = saved; }
};

/// n rows whose columns p ... 2p-1 hold correlated residuals.
arma::Mat<double> residual_rows(arma::uword n, arma::uword p, int seed) {
  arma::Mat<double> L(p, p, arma::fill::zeros);
  for (arma::uword i = 0; i < p; ++i)
    for (arma::uword j = 0; j <= i; ++j) L(i, j) = i == j ? 1.0 + 0.2 * i : 0.5 - 0.3 * j;
  return sem_test::correlated_residuals(n, L, seed);
}

struct struct_block {
  FakeEstimator owner;
  int prior = 2;
  std::vector<std::shared_ptr<sem::estimator::Outcome>> members;
  sem::estimator::cluster view;
  std::shared_ptr<MultiStructBlock> block;

  /// A MultiStruct, or with `weights` a MultiWeightedStruct over them.
  struct_block(const std::vector<double>& variances, int units, const index_column& pairs,
               const arma::Col<double>& rhos, int seed, const index_column& fixed = {},
               const arma::Col<double>& values = {}, const arma::Col<double>* weights = nullptr)
      : owner(seed), members(block_members(&owner, variances)) {
    view.n_units = units;
    if (weights == nullptr) {
      block = std::make_shared<MultiStruct>(&owner, members, 0u, view, &prior, fixed, values,
                                            pairs, rhos);
    } else {
      sem::estimator::weight w;
      w.level_weights.push_back(weights);
      w.combined = weights;
      block = std::make_shared<MultiWeightedStruct>(&owner, members, 0u, view, &prior, fixed,
                                                    values, pairs, rhos, w);
    }
  }
  void set_multipliers(double m) {
    for (auto& record : block->tuners) record.multiplier = m;
  }
};

/// CDF of the first coordinate of a point uniform on the unit disc.
double disc_marginal_cdf(double a) {
  if (a <= -1.0) return 0.0;
  if (a >= 1.0) return 1.0;
  return 0.5 + (a * std::sqrt(1.0 - a * a) + std::asin(a)) / arma::datum::pi;
}

// Three members with unit variances fixed and rho_01 fixed at 0, and no
// residual rows: the posterior is the flat prior on the free pair
// (s_02, s_12) over the positive-definite matrices, the unit disc. Without
// the truncation correction E[s_02^2] is about 0.222 at multiplier 0.3 and
// 0.235 at 1.
TEST(MultiStruct, WithoutDataTheFreeCovariancesAreUniformOnTheAdmissibleSet) {
  const arma::Mat<double> data(0, 9);
  for (const double m : {0.3, 1.0}) {
    SCOPED_TRACE(m);
    struct_block b({1.0, 1.0, 1.0}, 100, index_column{0}, arma::Col<double>{0.0}, 2027,
                   index_column{0, 1, 2}, arma::Col<double>{1.0, 1.0, 1.0});
    b.set_multipliers(m);
    const arma::uword draws = 20000, thin = 20;
    std::vector<double> a(draws);
    arma::Col<double> a2(draws);
    for (arma::uword k = 0; k < draws; ++k) {
      for (arma::uword t = 0; t < thin; ++t) b.block->draw(const_cast<arma::Mat<double>&>(data));
      a[k] = b.block->sigma(0, 2);
      a2[k] = a[k] * a[k];
      ASSERT_EQ(b.block->sigma(0, 1), 0.0);
    }
    EXPECT_NEAR(arma::mean(a2), 0.25, 4 * test::batch_se(a2));
    EXPECT_LT(test::ks_statistic(a, disc_marginal_cdf), test::ks_critical(a.size()));
  }
}

/// The 2-D posterior of the variances of two members with correlation rho
/// fixed, flat prior, residual scatter S of n rows: means and SDs by a
/// trapezoid rule on the logarithms of the variances.
struct variance_moments {
  double mean[2], sd[2];
};

variance_moments quadrature_moments(const arma::Mat<double>& S, double n, double rho) {
  const auto log_post = [&](double v1, double v2) {
    const double det = v1 * v2 * (1 - rho * rho);
    const double q = (S(0, 0) / v1 + S(1, 1) / v2 - 2 * rho * S(0, 1) / std::sqrt(v1 * v2)) /
                     (1 - rho * rho);
    return -0.5 * n * std::log(det) - 0.5 * q;
  };
  const double c1 = std::log(S(0, 0) / n), c2 = std::log(S(1, 1) / n);
  const int grid = 700;
  const double lo = -5.0, hi = 14.0, h = (hi - lo) / grid;
  double peak = -std::numeric_limits<double>::infinity();
  for (int a = 0; a <= grid; ++a)
    for (int b = 0; b <= grid; ++b)
      peak = std::max(peak, log_post(std::exp(c1 + lo + a * h), std::exp(c2 + lo + b * h)));
  double mass = 0, m1[2] = {0, 0}, m2[2] = {0, 0};
  for (int a = 0; a <= grid; ++a)
    for (int b = 0; b <= grid; ++b) {
      const double v1 = std::exp(c1 + lo + a * h), v2 = std::exp(c2 + lo + b * h);
      const double w = (a == 0 || a == grid ? 0.5 : 1.0) * (b == 0 || b == grid ? 0.5 : 1.0) *
                       std::exp(log_post(v1, v2) - peak) * v1 * v2;
      mass += w;
      m1[0] += w * v1;
      m1[1] += w * v2;
      m2[0] += w * v1 * v1;
      m2[1] += w * v2 * v2;
    }
  variance_moments out{};
  for (int k = 0; k < 2; ++k) {
    out.mean[k] = m1[k] / mass;
    out.sd[k] = std::sqrt(m2[k] / mass - out.mean[k] * out.mean[k]);
  }
  return out;
}

TEST(MultiStruct, VariancesWithAFixedCorrelationFollowTheirPosterior) {
  const arma::uword n = 10;
  arma::Mat<double> data = residual_rows(n, 2, 41);
  const arma::Mat<double> E = data.cols(2, 3);
  const double rho = 0.6;
  const variance_moments expected = quadrature_moments(E.t() * E, n, rho);

  struct_block b({1.0, 1.0}, static_cast<int>(n), index_column{0}, arma::Col<double>{rho}, 43);
  for (int t = 1; t <= 3000; ++t) {
    b.block->draw(data);
    if (t % 100 == 0) b.block->tune();
  }
  const arma::uword draws = 200000;
  arma::Mat<double> v(draws, 2);
  for (arma::uword k = 0; k < draws; ++k) {
    b.block->draw(data);
    v(k, 0) = b.block->sigma(0, 0);
    v(k, 1) = b.block->sigma(1, 1);
  }
  for (arma::uword c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    const arma::Col<double> x = v.col(c);
    const double mean = arma::mean(x);
    const arma::Col<double> d2 = arma::square(x - mean);
    EXPECT_NEAR(mean, expected.mean[c], 4 * test::batch_se(x));
    // The SD through the mean squared deviation (delta method).
    const double sd = std::sqrt(arma::mean(d2));
    EXPECT_NEAR(sd, expected.sd[c], 4 * test::batch_se(d2) / (2 * sd));
  }
}

// With no pair fixed the sweep moves all six elements, and under the flat
// prior the posterior is inverse Wishart (n - p - 1, S): mean S/(n - 2p - 2).
// Proposals centred on the correlation before the sweep rather than on the
// current covariance miss it once the variances have moved.
TEST(MultiStruct, WithEveryElementFreeTheMatrixIsInverseWishart) {
  const arma::uword n = 30, p = 3;
  arma::Mat<double> data = residual_rows(n, p, 61);
  const arma::Mat<double> E = data.cols(p, 2 * p - 1);
  const arma::Mat<double> expected = E.t() * E / static_cast<double>(n - 2 * p - 2);
  struct_block b({1.0, 1.0, 1.0}, static_cast<int>(n), index_column{}, arma::Col<double>{}, 67);
  for (int t = 1; t <= 3000; ++t) {
    b.block->draw(data);
    if (t % 100 == 0) b.block->tune();
  }
  const arma::uword draws = 100000;
  arma::Mat<double> x(draws, 6);
  for (arma::uword k = 0; k < draws; ++k) {
    b.block->draw(data);
    const arma::Mat<double>& S = b.block->sigma;
    x.row(k) = arma::rowvec{S(0, 0), S(0, 1), S(0, 2), S(1, 1), S(1, 2), S(2, 2)};
  }
  arma::uword c = 0;
  for (arma::uword i = 0; i < p; ++i)
    for (arma::uword j = i; j < p; ++j, ++c) {
      const arma::Col<double> v = x.col(c);
      EXPECT_NEAR(arma::mean(v), expected(i, j), 4 * test::batch_se(v)) << i << "," << j;
    }
}

// The sweep's random draws replayed: a variance's candidate is the current
// variance times e^(m z) (a step on its logarithm); after a variance moved,
// the covariance candidate is the current covariance plus m z times the
// current standard deviations (the correlation before the sweep times them
// is not the current covariance).
TEST(MultiStruct, CovarianceProposalsAreCentredOnTheCurrentCovariance) {
  arma::Mat<double> data(0, 6);
  struct_block b({1.0, 1.0}, 100, index_column{}, arma::Col<double>{}, 71);
  const double m = 0.05;
  b.set_multipliers(m);
  int both = 0;
  for (int t = 0; t < 60; ++t) {
    Random replay = b.owner.generator;
    const arma::Mat<double> before = b.block->sigma;
    b.block->draw(data);
    const arma::Mat<double>& S = b.block->sigma;
    // One normal and one uniform per element (no candidate leaves the
    // admissible set at this scale).
    const double z0 = replay.rnorm();
    replay.runif();
    const double z1 = replay.rnorm();
    if (S(0, 0) != before(0, 0)) {
      EXPECT_DOUBLE_EQ(S(0, 0), std::exp(std::log(before(0, 0)) + m * z0));
    }
    if (S(0, 1) != before(0, 1)) {
      EXPECT_DOUBLE_EQ(S(0, 1),
                       before(0, 1) + m * z1 * std::sqrt(S(0, 0)) * std::sqrt(before(1, 1)));
      if (S(0, 0) != before(0, 0)) ++both;
    }
  }
  EXPECT_GT(both, 20);
}

TEST(MultiStruct, TheScatterLikelihoodEqualsTheSumOverRows) {
  const arma::uword n = 40, p = 3;
  arma::Mat<double> data = residual_rows(n, p, 7);
  const arma::Mat<double> E = data.cols(p, 2 * p - 1);
  const arma::Mat<double> S = {{2.0, 0.3, -0.4}, {0.3, 1.2, 0.5}, {-0.4, 0.5, 0.9}};
  arma::Col<double> w = arma::linspace(0.0, 3.0, n);
  for (const bool weighted : {false, true}) {
    SCOPED_TRACE(weighted);
    struct_block b({1.0, 1.0, 1.0}, static_cast<int>(n), index_column{1},
                   arma::Col<double>{0.2}, 9, {}, {}, weighted ? &w : nullptr);
    b.block->form_scatter(data);
    const arma::Col<double> rows = logMvnrmPDF(E, S);
    const double expected = weighted ? arma::dot(rows, w) : arma::accu(rows);
    EXPECT_NEAR(b.block->scatter_log_likelihood(S), expected, 1e-9 * std::fabs(expected));
    const arma::Mat<double> singular = {{1.0, 1.0, 0.0}, {1.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    EXPECT_EQ(b.block->scatter_log_likelihood(singular), -arma::datum::inf);
  }
}

TEST(MultiStruct, AboveTheRecordsTheScatterTakesOneRowPerUnit) {
  // Three records per unit; the unit's first record carries its residuals.
  const arma::uword units = 8, p = 2;
  const arma::Mat<double> unit_rows = residual_rows(units, p, 29);
  arma::Mat<double> data(3 * units, 3 * p, arma::fill::value(50.0));
  arma::Col<arma::uword> first(units);
  for (arma::uword j = 0; j < units; ++j) {
    first[j] = 3 * j;
    data.row(3 * j) = unit_rows.row(j);
  }
  FakeEstimator owner(3);
  int prior = 2;
  sem::estimator::cluster view;
  view.n_units = static_cast<int>(units);
  view.rows = &first;
  MultiStruct block(&owner, block_members(&owner, {1.0, 1.0}, 1), 1u, view, &prior, {}, {},
                    index_column{0}, arma::Col<double>{0.5});
  const arma::Mat<double> S = {{1.5, 0.4}, {0.4, 0.8}};
  block.form_scatter(data);
  EXPECT_NEAR(block.scatter_log_likelihood(S),
              arma::accu(logMvnrmPDF(unit_rows.cols(p, 2 * p - 1), S)), 1e-9);
}

// Draw for draw: a weighted block against the unweighted block over the rows
// the weights stand for (multipliers equal, one generator seed).
TEST(MultiWeightedStruct, WeightsActAsCopiesOfRows) {
  const arma::uword n = 12, p = 3;
  const arma::Mat<double> data = residual_rows(n, p, 17);
  arma::Mat<double> doubled = arma::join_cols(data, data.row(4));
  const arma::Mat<double> dropped = data.rows(arma::uvec{0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11});
  arma::Col<double> ones(n, arma::fill::ones), two = ones, zero = ones;
  two[4] = 2.0;
  zero[5] = 0.0;
  struct row {
    const char* what;
    const arma::Col<double>* weights;
    const arma::Mat<double>* plain_rows;
  };
  const std::vector<row> rows = {{"weights 1", &ones, &data},
                                 {"weight 2 on a row", &two, &doubled},
                                 {"weight 0 on a row", &zero, &dropped}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    arma::Mat<double> a = data, c = *r.plain_rows;
    struct_block weighted({1.0, 1.5, 0.8}, static_cast<int>(n), index_column{1},
                          arma::Col<double>{0.3}, 23, {}, {}, r.weights);
    struct_block plain({1.0, 1.5, 0.8}, static_cast<int>(n), index_column{1},
                       arma::Col<double>{0.3}, 23);
    weighted.set_multipliers(0.4);
    plain.set_multipliers(0.4);
    for (int k = 0; k < 200; ++k) {
      weighted.block->draw(a);
      plain.block->draw(c);
      ASSERT_TRUE(arma::approx_equal(weighted.block->sigma, plain.block->sigma, "reldiff", 1e-9))
          << k;
    }
    EXPECT_GT(weighted.block->tuners[0].accepted, 20u);
  }
}

TEST(MultiStruct, RecordsAndCounts) {
  struct_block b({1.0, 2.0, 0.5}, 100, index_column{1}, arma::Col<double>{0.25}, 3,
                 index_column{2}, arma::Col<double>{0.5});
  EXPECT_EQ(b.block->n_estimated(), 2u);
  EXPECT_EQ(b.block->n_params, 3);
  ASSERT_EQ(b.block->tuners.size(), 6u);
  // Steps start at the posterior's scale: sqrt(2 / n) for a log variance,
  // 1 / sqrt(n) for a covariance over the standard deviations.
  const std::vector<double> starts = {std::sqrt(0.02), 0.1, 0.1, std::sqrt(0.02), 0.1,
                                      std::sqrt(0.02)};
  for (std::size_t k = 0; k < 6; ++k) {
    const sem::tune_obj& record = b.block->tuners[k];
    EXPECT_DOUBLE_EQ(record.multiplier, starts[k]);
    EXPECT_EQ(record.kind, 7);
    EXPECT_EQ(record.upper, 0.55);
    EXPECT_EQ(record.lower, 0.45);
    EXPECT_EQ(record.target, 0.5);
  }
  // At construction the fixed correlation stands on the members' variances.
  EXPECT_DOUBLE_EQ(b.block->sigma(0, 2), 0.25 * std::sqrt(0.5));
  EXPECT_DOUBLE_EQ(b.block->sigma(0, 1), 0.0);

  arma::Mat<double> data = residual_rows(100, 3, 5);
  for (int t = 0; t < 300; ++t) b.block->draw(data);
  b.block->tune();
  // Elements (0,0) (0,1) (0,2) (1,1) (1,2) (2,2): (0,2) and (2,2) are fixed.
  const std::vector<bool> fixed = {false, false, true, false, false, true};
  const sem::tune_results results = b.block->tuneResults();
  ASSERT_EQ(results.records.size(), 6u);
  EXPECT_EQ(results.label, "");
  for (std::size_t k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    const sem::tune_obj& record = b.block->tuners[k];
    EXPECT_EQ(results.records[k].multiplier, record.multiplier);
    if (fixed[k]) {
      EXPECT_EQ(record.total, 0u);
      EXPECT_DOUBLE_EQ(record.multiplier, starts[k]);
    } else {
      EXPECT_NE(record.multiplier, starts[k]);
    }
  }
  EXPECT_DOUBLE_EQ(b.block->sigma(2, 2), 0.5);
  EXPECT_DOUBLE_EQ(member(b.members, 2).resid_var, 0.5);
}

TEST(MultiStruct, WithoutATestedCandidateAnElementDrawsItsTriesAndNoUniform) {
  // One try per element tests no candidate; limit 0 gives up at once too
  // instead of looping for ever.
  max_iter_guard guard;
  arma::Mat<double> data = residual_rows(20, 2, 3);
  for (const std::int32_t limit : {0, 1}) {
    SCOPED_TRACE(limit);
    sem::Multi::max_iter = limit;
    struct_block b({1.0, 2.0}, 20, index_column{}, arma::Col<double>{}, 31);
    // p = 2 with no pair fixed is no structured block's list, but the sweep is the same.
    Random replay = b.owner.generator;
    const arma::Mat<double> before = b.block->sigma;
    b.block->draw(data);
    EXPECT_TRUE(arma::approx_equal(b.block->sigma, before, "absdiff", 0.0));
    for (const sem::tune_obj& record : b.block->tuners) {
      EXPECT_EQ(record.total, 1u);
      EXPECT_EQ(record.accepted, 0u);
    }
    for (int k = 0; k < 3; ++k) replay.rnorm();
    EXPECT_EQ(b.owner.generator.rnorm(), replay.rnorm());
  }
}

TEST(MultiStruct, FixedCorrelationsStayAndEveryKeptMatrixIsPositiveDefinite) {
  // 0.7 and 0.7 along the chain 0 - 1 - 2: positive definite only while
  // rho_02 stays within 0.49 +- 0.51, which moving variances would break if
  // their fixed covariances lagged behind.
  arma::Mat<double> data = residual_rows(30, 3, 13);
  struct_block b({1.0, 1.0, 1.0}, 30, index_column{0, 2}, arma::Col<double>{0.7, 0.7}, 47);
  b.set_multipliers(0.5);
  arma::Mat<double> factor;
  for (int t = 0; t < 1000; ++t) {
    b.block->draw(data);
    const arma::Mat<double>& S = b.block->sigma;
    ASSERT_TRUE(arma::chol(factor, S)) << t;
    EXPECT_NEAR(b.block->correlation(0, 1), 0.7, 1e-14);
    EXPECT_NEAR(b.block->correlation(1, 2), 0.7, 1e-14);
    EXPECT_EQ(S(0, 1), (0.7 * std::sqrt(S(0, 0))) * std::sqrt(S(1, 1)));
    EXPECT_EQ(S(1, 2), (0.7 * std::sqrt(S(1, 1))) * std::sqrt(S(2, 2)));
    ASSERT_EQ(b.block->params()[0], S(0, 1));
    for (arma::uword i = 0; i < 3; ++i) ASSERT_EQ(member(b.members, i).resid_var, S(i, i));
  }
  for (const arma::uword k : {0u, 2u, 3u, 5u}) EXPECT_GT(b.block->tuners[k].accepted, 100u);
}

TEST(MultiStruct, APairListedTwiceTakesItsFirstValue) {
  struct_block b({1.0, 1.0, 1.0}, 10, index_column{2, 0, 2}, arma::Col<double>{0.4, 0.1, -0.2},
                 5);
  EXPECT_DOUBLE_EQ(b.block->fixed_correlation(1, 2), 0.4);
  EXPECT_DOUBLE_EQ(b.block->fixed_correlation(0, 1), 0.1);
  EXPECT_TRUE(std::isnan(b.block->fixed_correlation(0, 2)));
  EXPECT_DOUBLE_EQ(b.block->sigma(1, 2), 0.4);
  EXPECT_EQ(b.block->n_estimated(), 1u);
  arma::Mat<double> data = residual_rows(10, 3, 2);
  b.block->draw(data);
  EXPECT_NEAR(b.block->correlation(1, 2), 0.4, 1e-14);
}

TEST(MultiStruct, ConstructionRefusals) {
  const std::string units = "ERROR: A model at level-1 has only 2 units.\n"
                            "       At least three units are needed to estimate it.";
  const std::string start =
      "ERROR: The fixed residual correlations of a multivariate block do not give a positive "
      "definite starting matrix.\n       Change the fixed values or fix fewer correlations.";
  struct row {
    const char* what;
    int units;
    index_column pairs;
    arma::Col<double> rhos;
    std::string expected;
  };
  const std::vector<row> rows = {
      {"two units", 2, {0}, {0.3}, units},
      {"three units", 3, {0}, {0.3}, ""},
      {"0.9 and 0.9 along a chain", 50, {0, 2}, {0.9, 0.9}, start},
      {"0.7 and 0.7 along a chain", 50, {0, 2}, {0.7, 0.7}, ""},
      {"a correlation of 1", 50, {1}, {1.0}, start},
      {"lists of unequal length", 50, {0, 1}, {0.3}, "Fixed values not set properly."},
      {"a pair outside the block", 50, {3}, {0.3}, "Fixed values not set properly."},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string message;
    try {
      struct_block b({1.0, 1.0, 1.0}, r.units, r.pairs, r.rhos, 1);
    } catch (const std::exception& e) {
      message = e.what();
    }
    EXPECT_EQ(message, r.expected);
  }
  // The level in the message is the block's.
  FakeEstimator owner;
  int prior = 2;
  sem::estimator::cluster view;
  view.n_units = 2;
  try {
    MultiStruct b(&owner, block_members(&owner, {1.0, 1.0}, 1), 1u, view, &prior, {}, {},
                  index_column{0}, arma::Col<double>{0.2});
    ADD_FAILURE();
  } catch (const error& e) {
    EXPECT_EQ(std::string(e.what()).substr(0, 35), "ERROR: A model at level-2 has only ");
  }
}

TEST(MultiStruct, RefusalsNameTheirClass) {
  for (const bool weighted : {false, true}) {
    arma::Col<double> w(5, arma::fill::ones);
    struct_block b({1.0, 1.0}, 5, index_column{0}, arma::Col<double>{0.2}, 1, {}, {},
                   weighted ? &w : nullptr);
    const std::string name = weighted ? "MultiWeightedStruct" : "MultiStruct";
    const auto text = [&](auto&& call) {
      try {
        call();
      } catch (const std::exception& e) {
        return std::string(e.what());
      }
      return std::string("no error");
    };
    EXPECT_EQ(text([&] { b.block->addMulti(nullptr); }),
              "Cannot Set " + name + "variate link in " + name + " variables.");
    EXPECT_EQ(text([&] { b.block->constraint(sem::param_slope_variance, 0, 0); }),
              "Unrecognized constraint for " + name + " model.");
  }
}

}  // namespace
}  // namespace velto
