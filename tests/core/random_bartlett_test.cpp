// The Wishart and inverse Wishart draws by Bartlett's decomposition: means and
// entry variances against closed forms within four Monte Carlo standard
// errors, and the distribution of one entry against the direct construction
// of `rwish` and `riwish` (two-sample KS at the 0.1% level). Fixed seeds.
#include "core/ks_statistic.hpp"
#include "core/random.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <vector>

namespace velto {
namespace {

using draw_fn = arma::mat (Random::*)(const int&, const arma::mat&);

const arma::mat S = {{2.0, 0.6, -0.3}, {0.6, 1.0, 0.2}, {-0.3, 0.2, 0.5}};
constexpr int p = 3;

struct closed_form {
  const char* what;
  draw_fn draw;
  int df;
  std::function<double(arma::uword, arma::uword)> mean, variance;
};

TEST(RandomBartlett, MeansAndEntryVariancesMatchTheClosedForms) {
  const std::vector<closed_form> rows = {
      {"Wishart", &Random::rwish_bartlett, 7,
       [](arma::uword i, arma::uword j) { return 7 * S(i, j); },
       [](arma::uword i, arma::uword j) { return 7 * (S(i, j) * S(i, j) + S(i, i) * S(j, j)); }},
      {"inverse Wishart", &Random::riwish_bartlett, 12,
       [](arma::uword i, arma::uword j) { return S(i, j) / (12 - p - 1); },
       [](arma::uword i, arma::uword j) {
         const double nu = 12;
         return ((nu - p + 1) * S(i, j) * S(i, j) + (nu - p - 1) * S(i, i) * S(j, j)) /
                ((nu - p) * (nu - p - 1) * (nu - p - 1) * (nu - p - 3));
       }},
  };
  const int n = 20000;
  for (const closed_form& r : rows) {
    Random rng(61, 3);
    arma::cube draws(p, p, n);
    for (int k = 0; k < n; ++k) draws.slice(k) = (rng.*r.draw)(r.df, S);
    for (arma::uword i = 0; i < p; ++i)
      for (arma::uword j = i; j < p; ++j) {
        const arma::vec x = draws.tube(i, j);
        const double exact_var = r.variance(i, j);
        EXPECT_NEAR(arma::mean(x), r.mean(i, j), 4 * std::sqrt(exact_var / n))
            << r.what << " mean " << i << "," << j;
        // The standard error of a sample variance from its fourth moment.
        const arma::vec sq = arma::square(x - arma::mean(x));
        EXPECT_NEAR(arma::var(x), exact_var, 4 * arma::stddev(sq) / std::sqrt(double(n)))
            << r.what << " variance " << i << "," << j;
        EXPECT_DOUBLE_EQ(arma::mean(x), arma::mean(arma::vec(draws.tube(j, i))))
            << r.what << " symmetric " << i << "," << j;
      }
  }
}

TEST(RandomBartlett, WishartMeanAtTheSmallestAndALargeDegreesOfFreedom) {
  // E[W] = nu S, Var[W_ij] = nu (S_ij^2 + S_ii S_jj): at nu = p the last
  // chi-square has one degree of freedom; at nu = 200 the draw costs the
  // same as at p.
  for (const int nu : {p, 200}) {
    SCOPED_TRACE(nu);
    Random rng(79, 7);
    const int n = 20000;
    arma::mat sum(p, p, arma::fill::zeros);
    for (int k = 0; k < n; ++k) sum += rng.rwish_bartlett(nu, S);
    for (arma::uword i = 0; i < p; ++i)
      for (arma::uword j = i; j < p; ++j) {
        const double sd = std::sqrt(nu * (S(i, j) * S(i, j) + S(i, i) * S(j, j)) / n);
        EXPECT_NEAR(sum(i, j) / n, nu * S(i, j), 4 * sd) << i << "," << j;
      }
  }
}

TEST(RandomBartlett, OneEntryIsDistributedAsTheDirectConstruction) {
  struct pair {
    const char* what;
    draw_fn bartlett, direct;
    int df;
  };
  const std::vector<pair> rows = {
      {"Wishart", &Random::rwish_bartlett, &Random::rwish, 5},
      {"inverse Wishart", &Random::riwish_bartlett, &Random::riwish, 9},
  };
  const int n = 8000;
  for (const pair& r : rows) {
    Random a(67, 4), b(71, 5);
    std::vector<double> x(n), y(n);
    for (int k = 0; k < n; ++k) {
      x[k] = (a.*r.bartlett)(r.df, S)(0, 2);
      y[k] = (b.*r.direct)(r.df, S)(0, 2);
    }
    EXPECT_LT(test::ks_two_sample(x, y), test::ks_two_sample_critical(x.size(), y.size()))
        << r.what;
  }
}

TEST(RandomBartlett, RefusesTooFewDegreesOfFreedomAndAnIndefiniteScale) {
  Random rng(73, 6);
  const arma::mat indefinite = {{1.0, 2.0}, {2.0, 1.0}};
  EXPECT_THROW(rng.rwish_bartlett(2, S), std::invalid_argument);
  EXPECT_THROW(rng.riwish_bartlett(2, S), std::invalid_argument);
  EXPECT_THROW(rng.rwish_bartlett(5, indefinite), std::runtime_error);
  EXPECT_THROW(rng.riwish_bartlett(5, indefinite), std::runtime_error);
  // With df = p the last chi-square has one degree of freedom: still a draw.
  EXPECT_TRUE(rng.riwish_bartlett(p, S).is_finite());
}

}  // namespace
}  // namespace velto
