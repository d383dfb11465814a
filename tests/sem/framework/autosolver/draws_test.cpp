// Direct draws against their closed-form conditionals: fixed seeds, moments
// within four Monte Carlo standard errors, KS at the 0.1% level.
#include <gtest/gtest.h>

#include <armadillo>
#include <boost/math/special_functions/gamma.hpp>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "core/random.hpp"
#include "sem/framework/auto_constraint.hpp"
#include "sem/framework/autosolver/inv_gamma.hpp"
#include "sem/framework/autosolver/normal_1D.hpp"
#include "sem/framework/autosolver/solver.hpp"
#include "sem/framework/autosolver/truncate.hpp"
#include "sem/framework/autosolver/statistics.hpp"

namespace velto {
namespace sem {
namespace autosolver {
namespace {

using test::FitsCdf;
using test::MomentsMatch;
using test::normal_cdf;

const double inf = std::numeric_limits<double>::infinity();
const int draws = 20000;

// A factor that multiplies in N(mean of data column j, variance / rows), the
// likelihood of a normal mean with known variance.
solver<normal_1D>::factor mean_factor(arma::uword j, double variance) {
  return [j, variance](const arma::mat& data, const normal_1D& acc) {
    return acc * normal_1D(arma::mean(data.col(j)), variance / data.n_rows);
  };
}

TEST(DirectDraws, ScalarNormalFoldMatchesThePrecisionWeightedPosterior) {
  Random rng(101, 1);
  const arma::mat data = {{2.0, -1.5}, {4.0, 0.5}, {3.0, -1.0}};  // means 3 and -2/3
  solver<normal_1D> s(&rng);
  s.factors.push_back([](const arma::mat&, const normal_1D& acc) {
    return acc * normal_1D(1.0, 4.0);  // the prior
  });
  s.factors.push_back(mean_factor(0, 6.0));  // N(3, 2)
  s.factors.push_back(mean_factor(1, 3.0));  // N(-2/3, 1)

  const double precision = 1 / 4.0 + 1 / 2.0 + 1 / 1.0;
  const double variance = 1 / precision;
  const double mean = variance * (1.0 / 4.0 + 3.0 / 2.0 - 2.0 / 3.0);
  std::vector<double> x(draws);
  for (double& v : x) v = s.draw_scalar(data);
  EXPECT_TRUE(MomentsMatch(x, mean, variance));
  EXPECT_TRUE(FitsCdf(x, [&](double v) { return normal_cdf((v - mean) / std::sqrt(variance)); }));
}

TEST(DirectDraws, TruncatedScalarNormalStaysInsideAndFollowsTheTruncatedLaw) {
  const double m = 0.5, sd = std::sqrt(2.0);
  const struct {
    unsigned kind;
    double lower, upper;
  } cases[] = {
      {0, -inf, 1.0},  // upper only
      {1, -1.0, 0.2},  // both
      {2, 1.5, inf},   // lower only, in the tail
      {3, -inf, inf},  // no bound
  };
  Random rng(102, 1);
  for (const auto& c : cases) {
    solver<normal_1D> s(&rng);
    const auto cut = std::make_shared<_truncate<double>>(c.lower, c.upper, c.kind);
    s.factors.push_back([cut](const arma::mat&, const normal_1D& acc) {
      return acc * normal_1D(-1.0, 4.0, cut);  // a truncated prior
    });
    s.factors.push_back([](const arma::mat&, const normal_1D& acc) {
      return acc * normal_1D(2.0, 4.0);  // with the prior: N(0.5, 2), truncated
    });
    std::vector<double> x(draws);
    for (double& v : x) v = s.draw_scalar(arma::mat());
    const double below = normal_cdf((c.lower - m) / sd), above = normal_cdf((c.upper - m) / sd);
    int outside = 0;
    for (double v : x) outside += !(v >= c.lower && v <= c.upper);
    EXPECT_EQ(outside, 0) << "kind " << c.kind;
    EXPECT_TRUE(FitsCdf(x, [&](double v) {
      return (normal_cdf((v - m) / sd) - below) / (above - below);
    })) << "kind "
        << c.kind;
  }
}

TEST(DirectDraws, InverseGammaDrawFollowsTheInverseGammaLaw) {
  const struct {
    double prior_shape, prior_scale;
    arma::vec data;  // adds rows / 2 to the shape, half the sum of squares to the scale
    bool has_mean;
  } cases[] = {
      {4.0, 7.0, {1.0, 1.0, 2.0, 0.0}, true},  // shape 6, scale 10: mean 2, variance 1
      {0.0, 0.5, {1.0}, false},                       // shape 0.5, scale 1: no mean
  };
  for (const auto& c : cases) {
    Random rng(103, 1);
    auto s = std::make_shared<solver<inv_gamma>>(&rng);
    const double a0 = c.prior_shape, b0 = c.prior_scale;
    s->factors.push_back([a0, b0](const arma::mat& d, const inv_gamma& acc) {
      return inv_gamma::_prior(d, acc, a0, b0);
    });
    s->factors.push_back([](const arma::mat& d, const inv_gamma& acc) {
      return inv_gamma(acc.shape + d.n_rows / 2.0, acc.scale + 0.5 * arma::accu(d % d));
    });
    const arma::mat data(c.data);
    double value = 0;
    estimator::auto_constraint<inv_gamma> k(s, estimator::parameterT<double>(1.0, 1, {&value}),
                                            "sigma");
    const double a = a0 + data.n_rows / 2.0, b = b0 + 0.5 * arma::accu(data % data);
    std::vector<double> x(draws);
    for (double& v : x) {
      k.draw(data);
      v = value;
      ASSERT_GT(v, 0.0);
    }
    if (c.has_mean) {
      const double variance = b * b / ((a - 1) * (a - 1) * (a - 2));
      double mean = 0;
      for (double v : x) mean += v;
      mean /= draws;
      EXPECT_NEAR(mean, b / (a - 1), 4 * std::sqrt(variance / draws));
    }
    // P(1/G <= v) = P(G >= 1/v), G ~ Gamma(a, 1/b).
    EXPECT_TRUE(FitsCdf(x, [&](double v) { return boost::math::gamma_q(a, b / v); }))
        << "shape " << a;
  }
}

}  // namespace
}  // namespace autosolver
}  // namespace sem
}  // namespace velto
