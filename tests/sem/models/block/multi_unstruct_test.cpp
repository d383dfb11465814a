// The inverse-Wishart draw of the unstructured residual blocks on fake
// members with fixed residuals: the degrees of freedom and scale of every
// prior code against the closed forms of the inverse-Wishart law, the law of
// a covariance against the direct construction, fixed variances and weights.
// Fixed seeds; tolerances of four Monte Carlo standard errors or KS at 0.1%.
#include <gtest/gtest.h>

#include <boost/math/special_functions/gamma.hpp>

#include <cmath>
#include <memory>
#include <vector>

#include "core/densities.hpp"
#include "core/ks_statistic.hpp"
#include "core/random.hpp"
#include "sem/models/block/multi_fixtures.hpp"
#include "sem/models/block/multi_unstruct.hpp"
#include "sem/models/block/multi_weighted_unstruct.hpp"

namespace velto {
namespace {

using sem::MultiUnstruct;
using sem::MultiWeightedUnstruct;
using sem::estimator::index_column;
using sem_test::block_members;
using sem_test::FakeEstimator;
using sem_test::member;

constexpr arma::uword p = 3;

/// n rows of outcomes, correlated residuals and predictions for 3 members.
arma::Mat<double> residual_data(arma::uword n) {
  const arma::Mat<double> L = {{1.0, 0.0, 0.0}, {0.6, 0.8, 0.0}, {-0.3, 0.4, 1.2}};
  return sem_test::correlated_residuals(n, L, 5);
}

struct unstruct_block {
  FakeEstimator owner;
  int prior;
  std::vector<std::shared_ptr<sem::estimator::Outcome>> members;
  sem::estimator::cluster view;
  std::shared_ptr<MultiUnstruct> block;

  unstruct_block(int code, arma::uword n, int seed, const index_column& fixed = {},
                 const arma::Col<double>& values = {})
      : owner(seed), prior(code), members(block_members(&owner, {1.0, 1.0, 1.0})) {
    view.n_units = static_cast<int>(n);
    block = std::make_shared<MultiUnstruct>(&owner, members, 0u, view, &prior, fixed, values);
  }
};

struct code_row {
  int code;
  double df;      ///< at the test's n
  bool identity;  ///< the identity is added to the scale
};

TEST(MultiUnstruct, EachPriorCodeDrawsItsDegreesOfFreedomAndScale) {
  // n = 10 rows of 3 members: 14, 6 and 10 degrees of freedom. The first
  // variance of an inverse Wishart (nu, S) is inverse gamma
  // ((nu - p + 1)/2, S_11/2), which pins both nu and the scale.
  const arma::uword n = 10;
  arma::Mat<double> data = residual_data(n);
  const arma::Mat<double> E = data.cols(p, 2 * p - 1);
  const std::vector<code_row> rows = {{1, 14, true}, {2, 6, false}, {3, 10, false}};
  const int draws = 4000;
  for (const code_row& r : rows) {
    SCOPED_TRACE(r.code);
    unstruct_block b(r.code, n, 101 + r.code);
    const double s11 = arma::dot(E.col(0), E.col(0)) + (r.identity ? 1.0 : 0.0);
    const double shape = (r.df - p + 1) / 2, scale = s11 / 2;
    std::vector<double> x(draws);
    for (int k = 0; k < draws; ++k) {
      b.block->draw(data);
      x[k] = b.block->sigma(0, 0);
    }
    EXPECT_LT(test::ks_statistic(x, [&](double v) { return boost::math::gamma_q(shape, scale / v); }),
              test::ks_critical(x.size()));
  }
}

TEST(MultiUnstruct, MeanDrawIsTheScaleOverItsDegreesOfFreedom) {
  const arma::uword n = 30;
  arma::Mat<double> data = residual_data(n);
  const arma::Mat<double> E = data.cols(p, 2 * p - 1);
  const std::vector<code_row> rows = {{1, 34, true}, {2, 26, false}, {3, 30, false}};
  const int draws = 20000;
  for (const code_row& r : rows) {
    SCOPED_TRACE(r.code);
    unstruct_block b(r.code, n, 211 + r.code);
    const arma::Mat<double> S =
        E.t() * E + (r.identity ? arma::Mat<double>(arma::eye(p, p)) : arma::Mat<double>(p, p, arma::fill::zeros));
    const double nu = r.df;
    arma::Mat<double> sum(p, p, arma::fill::zeros);
    for (int k = 0; k < draws; ++k) {
      b.block->draw(data);
      sum += b.block->sigma;
      ASSERT_TRUE(arma::approx_equal(b.block->sigma, b.block->sigma.t(), "absdiff", 0.0));
    }
    const arma::Mat<double> mean = sum / draws;
    for (arma::uword i = 0; i < p; ++i)
      for (arma::uword j = i; j < p; ++j) {
        const double variance =
            ((nu - p + 1) * S(i, j) * S(i, j) + (nu - p - 1) * S(i, i) * S(j, j)) /
            ((nu - p) * (nu - p - 1) * (nu - p - 1) * (nu - p - 3));
        EXPECT_NEAR(mean(i, j), S(i, j) / (nu - p - 1), 4 * std::sqrt(variance / draws))
            << i << "," << j;
      }
  }
}

TEST(MultiUnstruct, ACovarianceFollowsTheDirectInverseWishartLaw) {
  const arma::uword n = 12;
  arma::Mat<double> data = residual_data(n);
  const arma::Mat<double> E = data.cols(p, 2 * p - 1);
  unstruct_block b(2, n, 307);
  Random direct(311, 1);
  const int draws = 6000;
  std::vector<double> x(draws), y(draws);
  for (int k = 0; k < draws; ++k) {
    b.block->draw(data);
    x[k] = b.block->sigma(0, 1);
    y[k] = direct.riwish(static_cast<int>(n - p - 1), E.t() * E)(0, 1);
  }
  EXPECT_LT(test::ks_two_sample(x, y), test::ks_two_sample_critical(x.size(), y.size()));
}

TEST(MultiUnstruct, FixedVariancesRescaleTheDrawAndKeepItsCorrelations) {
  const arma::uword n = 15;
  arma::Mat<double> data = residual_data(n);
  unstruct_block loose(2, n, 401);
  unstruct_block fixed(2, n, 401, index_column{0, 2}, arma::Col<double>{1.0, 2.5});
  for (int k = 0; k < 5; ++k) {
    loose.block->draw(data);
    fixed.block->draw(data);
    const arma::Mat<double>& S = loose.block->sigma;
    const arma::Col<double> f = {1.0 / std::sqrt(S(0, 0)), 1.0, std::sqrt(2.5 / S(2, 2))};
    EXPECT_TRUE(arma::approx_equal(fixed.block->sigma, arma::diagmat(f) * S * arma::diagmat(f),
                                   "reldiff", 1e-12));
    EXPECT_DOUBLE_EQ(fixed.block->sigma(0, 0), 1.0);
    EXPECT_DOUBLE_EQ(fixed.block->sigma(2, 2), 2.5);
    EXPECT_DOUBLE_EQ(member(fixed.members, 0).resid_var, 1.0);
    EXPECT_DOUBLE_EQ(member(fixed.members, 2).resid_var, 2.5);
    EXPECT_TRUE(arma::approx_equal(fixed.block->correlation, loose.block->correlation, "absdiff",
                                   0.0));
    EXPECT_TRUE(arma::approx_equal(arma::Mat<double>(cov2cor(fixed.block->sigma)).diag(1),
                                   arma::Mat<double>(loose.block->correlation).diag(1), "absdiff",
                                   1e-12));
  }
}

TEST(MultiUnstruct, DrawsKeepTheAddressesOfTheMatrixElements) {
  // Five members: the matrices outgrow Armadillo's in-object storage, and a
  // correlation record holds the address of its element across draws.
  const arma::uword n = 30, q = 5;
  arma::Mat<double> data(n, 3 * q);
  for (arma::uword r = 0; r < n; ++r)
    for (arma::uword c = 0; c < 3 * q; ++c) data(r, c) = std::cos(0.3 * r * (c + 1) + c);
  FakeEstimator owner(701);
  int prior = 2;
  sem::estimator::cluster view;
  view.n_units = static_cast<int>(n);
  MultiUnstruct block(&owner, block_members(&owner, std::vector<double>(q, 1.0)), 0u, view,
                      &prior, index_column{0}, arma::Col<double>{2.0});
  const sem::estimator::constraint record = block.constraint(sem::param_correlation, 7, 0);
  const double* sigma = block.sigma.memptr();
  for (int k = 0; k < 3; ++k) {
    block.draw(data);
    EXPECT_EQ(record.param.slots[0], &block.correlation(2, 1));
    EXPECT_EQ(block.sigma.memptr(), sigma);
    EXPECT_EQ(*record.param.slots[0], block.correlation(2, 1));
  }
}

TEST(MultiWeightedUnstruct, WeightsOfOneDrawAsTheUnweightedBlock) {
  const arma::uword n = 15;
  arma::Mat<double> data = residual_data(n);
  const arma::Col<double> ones(n, arma::fill::ones);
  sem::estimator::weight w;
  w.level_weights.push_back(&ones);
  w.combined = &ones;
  unstruct_block plain(2, n, 503);
  FakeEstimator owner(503);
  int prior = 2;
  auto members = block_members(&owner, {1.0, 1.0, 1.0});
  auto weighted = std::make_shared<MultiWeightedUnstruct>(&owner, members, 0u, plain.view, &prior,
                                                          index_column{}, arma::Col<double>{}, w);
  for (int k = 0; k < 5; ++k) {
    plain.block->draw(data);
    weighted->draw(data);
    // The same scatter up to the order of the sums, and the same random values.
    EXPECT_TRUE(arma::approx_equal(weighted->sigma, plain.block->sigma, "reldiff", 1e-12)) << k;
  }
}

TEST(MultiWeightedUnstruct, WeightsScaleTheScatterButNotTheDegreesOfFreedom) {
  // Code 3 with weights w: inverse Wishart (n, E' W E); a row of weight 0
  // leaves the scatter and still counts in n.
  const arma::uword n = 12;
  arma::Mat<double> data = residual_data(n);
  const arma::Mat<double> E = data.cols(p, 2 * p - 1);
  arma::Col<double> w = arma::linspace(0.5, 1.5, n);
  w[3] = 0.0;
  sem::estimator::weight view;
  view.level_weights.push_back(&w);
  view.combined = &w;
  FakeEstimator owner(601);
  int prior = 3;
  sem::estimator::cluster units;
  units.n_units = static_cast<int>(n);
  MultiWeightedUnstruct block(&owner, block_members(&owner, {1.0, 1.0, 1.0}), 0u, units, &prior,
                              index_column{}, arma::Col<double>{}, view);
  const arma::Mat<double> S = E.t() * (E.each_col() % w);
  const double nu = static_cast<double>(n);
  const double shape = (nu - p + 1) / 2, scale = S(1, 1) / 2;
  const int draws = 4000;
  std::vector<double> x(draws);
  for (int k = 0; k < draws; ++k) {
    block.draw(data);
    x[k] = block.sigma(1, 1);
  }
  EXPECT_LT(test::ks_statistic(x, [&](double v) { return boost::math::gamma_q(shape, scale / v); }),
            test::ks_critical(x.size()));
}

}  // namespace
}  // namespace velto
