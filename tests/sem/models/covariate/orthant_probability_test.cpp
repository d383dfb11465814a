// Orthant probabilities of multivariate normals: the exact rules up to three
// limits against closed forms and a 1-D quadrature, the Monte Carlo rule
// from four limits on against closed forms within its own error estimate.

#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/densities.hpp"
#include "core/error.hpp"
#include "core/random.hpp"
#include "sem/models/covariate/orthant_probability.hpp"

namespace velto {
namespace {

constexpr double pi = 3.14159265358979323846;

arma::Mat<double> equicorrelated(arma::uword m, double r) {
  arma::Mat<double> S(m, m);
  S.fill(r);
  S.diag().ones();
  return S;
}

// Composite Simpson of phi(t) Phi((k - r t) / sqrt(1 - r^2)) over t up to h.
double bivariate_by_quadrature(double h, double k, double r) {
  const double lo = -12.0;
  const int n = 40000;
  const double step = (h - lo) / n;
  const double s = std::sqrt(1.0 - r * r);
  const auto f = [&](double t) {
    return std::exp(-0.5 * t * t) / std::sqrt(2.0 * pi) * phi((k - r * t) / s);
  };
  double sum = f(lo) + f(h);
  for (int i = 1; i < n; ++i) sum += f(lo + i * step) * (i % 2 == 1 ? 4.0 : 2.0);
  return sum * step / 3.0;
}

double probability(const arma::Col<double>& a, const arma::Mat<double>& S, Random& rng,
                   double* err = nullptr, int* n = nullptr) {
  return sem::orthantProbability(a, S, rng, err, n);
}

TEST(OrthantProbability, UpToThreeLimitsItIsExactAndDrawsNoUniform) {
  Random rng(5, 1), untouched(5, 1);
  double err = -1.0;
  int n = -1;
  for (const double a : {-2.5, -0.3, 0.0, 1.7}) {
    for (const double S : {0.25, 1.0, 4.0}) {
      EXPECT_NEAR(probability(arma::Col<double>{a}, arma::Mat<double>(1, 1, arma::fill::value(S)), rng, &err, &n),
                  phi(a / std::sqrt(S)), 1e-15);
      EXPECT_EQ(err, 0.0);
      EXPECT_EQ(n, 0);
    }
  }
  for (double r = -0.95; r < 0.96; r += 0.05) {
    SCOPED_TRACE(r);
    EXPECT_NEAR(probability(arma::zeros(2), equicorrelated(2, r), rng),
                0.25 + std::asin(r) / (2.0 * pi), 1e-10);
    if (r > -0.5) {
      EXPECT_NEAR(probability(arma::zeros(3), 2.0 * equicorrelated(3, r), rng, &err, &n),
                  0.125 + 3.0 * std::asin(r) / (4.0 * pi), 1e-10);
    }
    EXPECT_EQ(err, 0.0);
  }
  EXPECT_EQ(rng.runif(), untouched.runif());
}

TEST(OrthantProbability, BivariateLimitsOffZeroMatchAOneDimensionalQuadrature) {
  Random rng(6, 1);
  struct row {
    double h, k, r;
  };
  // Correlations on both sides of the rules' bounds 0.3, 0.75 and 0.925.
  for (const row& c : std::vector<row>{{0.5, -1.2, 0.3}, {-2.0, -2.5, 0.9}, {1.5, 0.0, -0.7},
                                       {0.0, 2.0, 0.6}, {-0.4, 3.0, -0.95}, {2.5, 2.5, 0.99},
                                       {-1.1, 0.7, 0.29}, {3.2, -0.2, -0.74}, {0.9, 1.9, 0.76},
                                       {-1.7, -0.3, -0.92}, {1.2, -1.4, 0.93}, {-3.5, 4.0, 0.5}}) {
    SCOPED_TRACE(testing::Message() << c.h << " " << c.k << " " << c.r);
    const double reference = bivariate_by_quadrature(c.h, c.k, c.r);
    EXPECT_NEAR(sem::bivariateNormal(c.h, c.k, c.r), reference, 1e-10);
    // Scaled limits and variances give the same probability.
    const arma::Mat<double> S = {{4.0, 2.0 * 0.5 * c.r}, {2.0 * 0.5 * c.r, 0.25}};
    EXPECT_NEAR(probability(arma::Col<double>{2.0 * c.h, 0.5 * c.k}, S, rng), reference, 1e-10);
  }
}

// A trivariate probability as the integral over x1 of phi(x1) times the
// conditional bivariate probability of the other two.
TEST(OrthantProbability, TrivariateLimitsMatchAnIntegralOfTheBivariate) {
  Random rng(7, 1);
  const arma::Mat<double> R = {{1.0, 0.6, -0.3}, {0.6, 1.0, 0.2}, {-0.3, 0.2, 1.0}};
  const arma::Col<double> a = {0.4, -0.8, 1.1};
  const double s2 = std::sqrt(1.0 - R(0, 1) * R(0, 1));
  const double s3 = std::sqrt(1.0 - R(0, 2) * R(0, 2));
  const double r23 = (R(1, 2) - R(0, 1) * R(0, 2)) / (s2 * s3);
  const double lo = -12.0;
  const int n = 4000;
  const double step = (a[0] - lo) / n;
  const auto f = [&](double t) {
    return std::exp(-0.5 * t * t) / std::sqrt(2.0 * pi) *
           sem::bivariateNormal((a[1] - R(0, 1) * t) / s2, (a[2] - R(0, 2) * t) / s3, r23);
  };
  double sum = f(lo) + f(a[0]);
  for (int i = 1; i < n; ++i) sum += f(lo + i * step) * (i % 2 == 1 ? 4.0 : 2.0);
  const double reference = sum * step / 3.0;
  EXPECT_NEAR(probability(a, R, rng), reference, 1e-10);
  // Every order of the variables gives the same probability.
  const arma::Col<arma::uword> order = {2, 0, 1};
  EXPECT_NEAR(probability(a.elem(order), R(order, order), rng), reference, 1e-10);
}

TEST(OrthantProbability, FourLimitsByMonteCarloLieWithinTheirErrorEstimate) {
  Random rng(8, 1);
  struct row {
    const char* what;
    arma::Col<double> a;
    arma::Mat<double> S;
    double exact;
  };
  const std::vector<row> rows = {
      // Equicorrelated 1/2: the orthant is the chance that one of m + 1
      // exchangeable normals is the largest.
      {"equicorrelated", arma::zeros(4), equicorrelated(4, 0.5), 0.2},
      {"independent", arma::Col<double>{0.3, -0.5, 1.0, 0.0}, arma::diagmat(arma::Col<double>{1, 2, 0.5, 3}),
       phi(0.3) * phi(-0.5 / std::sqrt(2.0)) * phi(1.0 / std::sqrt(0.5)) * 0.5},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    for (int call = 0; call < 20; ++call) {
      double err = 0.0;
      int n = 0;
      const double p = probability(r.a, r.S, rng, &err, &n);
      EXPECT_GE(n, 100);
      EXPECT_LT(n, 50000);
      // The estimate is 1.5 standard errors.
      EXPECT_LE(std::fabs(p - r.exact), 3.0 * err + 1e-12);
    }
  }
}

// The Monte Carlo rule at two limits: the rule is tested from 100 samples on,
// so two agreeing samples no longer end the call with a wide error.
TEST(OrthantProbability, TheMonteCarloRuleNeverStopsBeforeAHundredSamples) {
  Random rng(9, 1);
  int wide = 0;
  const arma::Mat<double> S = {{2.0, 1.0}, {1.0, 2.0}};  // D W0 D' with W0 = I
  for (int call = 0; call < 2000; ++call) {
    const arma::Col<double> a = {rng.rnorm(), rng.rnorm()};
    int n = 0;
    const double p = sem::orthantMonteCarlo(a, S, rng, nullptr, &n);
    EXPECT_GE(n, 100);
    if (std::fabs(p - sem::bivariateNormal(a[0] / std::sqrt(2.0), a[1] / std::sqrt(2.0), 0.5)) > 0.01)
      ++wide;
  }
  EXPECT_LE(wide, 10);
}

// Limits so high that every sample is the same value: the variance estimate
// can come out just below 0, which must count as 0 and end the call.
TEST(OrthantProbability, AVarianceEstimateBelowZeroStopsTheMonteCarloRule) {
  Random rng(10, 1);
  int longest = 0;
  for (int i = 0; i < 200; ++i) {
    const double x = 1.0 + 0.01 * i;
    const arma::Col<double> a = {x, x + 0.5, x + 1.0, x + 1.5};
    int n = 0;
    double err = -1.0;
    sem::orthantMonteCarlo(a, arma::eye(4, 4), rng, &err, &n);
    EXPECT_FALSE(std::isnan(err));
    longest = std::max(longest, n);
  }
  EXPECT_EQ(longest, 100);
}

TEST(OrthantProbability, RefusesLimitsThatAreNotNumbersAndIndefiniteCovariances) {
  Random rng(11, 1);
  for (const arma::uword m : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(m);
    arma::Col<double> a(m, arma::fill::zeros);
    a[m - 1] = arma::datum::nan;
    EXPECT_THROW(probability(a, arma::eye(m, m), rng), error_debug);
    arma::Mat<double> S = equicorrelated(m, 0.5);
    S(0, 0) = m == 1 ? -1.0 : 0.1;
    try {
      probability(arma::zeros(m), S, rng);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "chol(): decomposition failed");
    }
  }
  EXPECT_THROW(probability(arma::zeros(2), arma::eye(3, 3), rng), error_debug);
}

}  // namespace
}  // namespace velto
