// The one-element Metropolis step of the residual covariance matrices: the
// admissible intervals against the smallest eigenvalue of the matrix along
// the element, the truncation correction against direct normal masses, the
// step's stationary law on a bounded interval with few tries (where the
// correction matters most), and its random draws when no candidate lands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/batch_means.hpp"
#include "core/random.hpp"
#include "sem/framework/tune.hpp"
#include "sem/models/block/multi_element_step.hpp"

namespace velto {
namespace {

using sem::admissible_interval;
using sem::element_geometry;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

double smallest_eigenvalue(const arma::Mat<double>& M) {
  return arma::eig_sym(arma::symmatu(M)).min();
}

/// M with element (i, j) at x; for a variance (i == j) the covariances with
/// fixed correlations (finite entries of `fixed`) follow as fixed[k] sqrt(x M(k, k)).
arma::Mat<double> with_element(arma::Mat<double> M, arma::uword i, arma::uword j, double x,
                               const arma::Col<double>& fixed) {
  M(i, j) = M(j, i) = x;
  if (i == j) {
    for (arma::uword k = 0; k < M.n_rows; ++k)
      if (k != i && std::isfinite(fixed[k])) M(i, k) = M(k, i) = fixed[k] * std::sqrt(x * M(k, k));
  }
  return M;
}

struct interval_case {
  const char* name;
  arma::Mat<double> M;
  arma::uword i, j;
  std::vector<double> fixed;  ///< per member; NaN free (variances only)
  bool bounded_above;
};

std::vector<interval_case> interval_cases() {
  const arma::Mat<double> three = {{2.0, 0.6, -0.5}, {0.6, 1.5, 0.4}, {-0.5, 0.4, 1.0}};
  const arma::Mat<double> four = {{2.0, 0.6, -0.5, 0.3},
                                  {0.6, 1.5, 0.4, -0.2},
                                  {-0.5, 0.4, 1.0, 0.1},
                                  {0.3, -0.2, 0.1, 0.8}};
  // Member 0 correlated 0.9 (fixed) with member 1, which is correlated 0.7
  // with member 2: the fixed part alone is not positive definite, so only a
  // bounded range of variances of member 0 keeps its free covariance valid.
  const double s0 = 1.3, s2 = 0.9;
  const arma::Mat<double> tight = {{s0, 0.9 * std::sqrt(s0), 0.6 * std::sqrt(s0 * s2)},
                                   {0.9 * std::sqrt(s0), 1.0, 0.7 * std::sqrt(s2)},
                                   {0.6 * std::sqrt(s0 * s2), 0.7 * std::sqrt(s2), s2}};
  const arma::Mat<double> chain = {{1.0, 0.7, 0.0}, {0.7, 2.0, 0.7 * std::sqrt(2.0)},
                                   {0.0, 0.7 * std::sqrt(2.0), 1.0}};
  return {
      {"two members", {{1.0, 0.3}, {0.3, 2.0}}, 0, 1, {}, true},
      {"covariance (0, 2) of three", three, 0, 2, {}, true},
      {"covariance (1, 2) of four", four, 1, 2, {}, true},
      {"variance of three, all free", three, 1, 1, {nan, nan, nan}, false},
      {"variance of four, all free", four, 3, 3, {nan, nan, nan, nan}, false},
      {"variance with one fixed correlation", three, 0, 0, {nan, 0.3, nan}, false},
      {"variance with two fixed of four", four, 1, 1, {-0.2, nan, 0.25, nan}, false},
      {"variance with every correlation fixed", chain, 1, 1, {0.7, nan, 0.7}, false},
      {"variance bounded by its fixed correlation", tight, 0, 0, {nan, 0.9, nan}, true},
  };
}

admissible_interval interval_of(element_geometry& g, const interval_case& c) {
  if (c.i != c.j) return g.covariance(c.M, c.i, c.j);
  return g.variance(c.M, c.i, arma::Col<double>(c.fixed));
}

TEST(ElementGeometry, TheIntervalIsWhereTheMatrixStaysPositiveDefinite) {
  element_geometry g;
  for (const interval_case& c : interval_cases()) {
    SCOPED_TRACE(c.name);
    const arma::Col<double> fixed =
        c.fixed.empty() ? arma::Col<double>(c.M.n_rows, arma::fill::value(nan))
                        : arma::Col<double>(c.fixed);
    const admissible_interval A = interval_of(g, c);
    ASSERT_LT(A.lower, A.upper);
    EXPECT_TRUE(A.contains(c.M(c.i, c.j)));  // the current value
    EXPECT_EQ(std::isfinite(A.upper), c.bounded_above);
    // The matrix is singular at each finite end.
    for (const double end : {A.lower, A.upper}) {
      if (!std::isfinite(end) || (c.i == c.j && end == 0.0)) continue;
      EXPECT_NEAR(smallest_eigenvalue(with_element(c.M, c.i, c.j, end, fixed)), 0.0, 1e-9)
          << end;
    }
    // Inside: positive definite; outside: not.
    const double lo = std::isfinite(A.lower) ? A.lower : -10.0;
    const double hi = std::isfinite(A.upper) ? A.upper : A.lower + 10.0;
    const double width = hi - lo;
    for (double f = -0.5; f <= 1.5; f += 0.01) {
      const double x = lo + f * width;
      if (c.i == c.j && x <= 0.0) continue;
      if (std::fabs(f) < 1e-6 || std::fabs(f - 1.0) < 1e-6) continue;
      EXPECT_EQ(A.contains(x), smallest_eigenvalue(with_element(c.M, c.i, c.j, x, fixed)) > 0.0)
          << "x = " << x;
    }
  }
}

TEST(ElementGeometry, AMatrixNotPositiveDefiniteElsewhereGivesNoInterval) {
  element_geometry g;
  // Members 1 and 2 correlated beyond 1: nothing about member 0 mends that.
  const arma::Mat<double> M = {{1.0, 0.1, 0.1}, {0.1, 1.0, 1.2}, {0.1, 1.2, 1.0}};
  EXPECT_FALSE(g.covariance(M, 0, 1).contains(0.1));
  EXPECT_FALSE(g.variance(M, 0, arma::Col<double>(3, arma::fill::value(nan))).contains(1.0));
}

/// Phi(x) directly.
double Phi(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

TEST(TruncationCorrection, MatchesTheNormalMassesAndTheChanceOfACandidate) {
  struct row {
    double c, x, s, lower, upper;
    std::int32_t max_iter;
  };
  const std::vector<row> rows = {
      {0.1, 0.5, 0.3, 0.0, inf, 1000},  {0.5, 0.1, 0.3, 0.0, inf, 1000},
      {-0.9, 0.2, 0.5, -1.0, 1.0, 3},   {0.2, 0.95, 2.0, -1.0, 1.0, 2},
      {0.4, -0.3, 0.05, -0.5, 0.5, 10}, {3.0, 2.9, 0.01, 2.8, 3.1, 1000},
  };
  for (const row& r : rows) {
    const admissible_interval A{r.lower, r.upper};
    const auto Z = [&](double m) { return Phi((r.upper - m) / r.s) - Phi((r.lower - m) / r.s); };
    const auto g = [&](double m) { return 1.0 - std::pow(1.0 - Z(m), r.max_iter - 1); };
    const double expected =
        std::log(Z(r.c)) - std::log(Z(r.x)) + std::log(g(r.x)) - std::log(g(r.c));
    EXPECT_NEAR(sem::truncation_correction(r.c, r.x, r.s, A, r.max_iter), expected, 1e-10)
        << r.c << " -> " << r.x;
  }
}

TEST(TruncationCorrection, IsNegativeFromNearABoundToInside) {
  // With a single tested candidate per step (two tries) Z and g cancel.
  EXPECT_NEAR(sem::truncation_correction(0.05, 1.0, 0.5, admissible_interval{0.0, inf}, 2), 0.0,
              1e-15);
  for (const std::int32_t M : {3, 5, 1000}) {
    const admissible_interval A{0.0, inf};
    EXPECT_LT(sem::truncation_correction(0.05, 1.0, 0.5, A, M), 0.0) << M;
    EXPECT_GT(sem::truncation_correction(1.0, 0.05, 0.5, A, M), 0.0) << M;
    EXPECT_NEAR(sem::truncation_correction(1.0, 1.3, 0.01, A, M), 0.0, 1e-12) << M;
  }
  // Far in a tail the masses stay finite.
  const admissible_interval narrow{0.0, 1e-3};
  EXPECT_TRUE(std::isfinite(sem::truncation_correction(5e-4, 2e-4, 50.0, narrow, 1000)));
  // A mass below the double's resolution of 1 still counts: Z = 4e-19 near
  // the centre, g = (M - 1) Z, so the correction is log 1 = 0 for two points
  // of nearly equal mass, and not NaN.
  const admissible_interval tiny{0.0, 1e-18};
  EXPECT_NEAR(sem::truncation_correction(5e-19, 4e-19, 1.0, tiny, 1000), 0.0, 1e-12);
  EXPECT_NEAR(sem::log_candidate_chance(5e-19, 1.0, tiny, 1000),
              std::log(999 * 1e-18 / std::sqrt(2 * arma::datum::pi)), 1e-9);
}

// A flat target on (0, 1) under proposals of scale 0.3: without the
// correction the chain's law is the target times Z / g, which piles up in
// the middle (E[(x - 1/2)^2] = 0.076 with two tested candidates per step,
// 0.071 with many, instead of 1/12); without the g terms alone it is the
// target over g (0.089 with two).
TEST(ElementStep, KeepsAFlatTargetOnABoundedInterval) {
  for (const std::int32_t M : {3, 1000}) {
    SCOPED_TRACE(M);
    Random rng(2024, 7);
    sem::tune_obj record;
    const admissible_interval A{0.0, 1.0};
    const arma::uword n = 200000;
    arma::Col<double> x(n), d2(n);
    double value = 0.9;
    for (arma::uword t = 0; t < n; ++t) {
      sem::element_step(rng, record, value, 0.3, A, M, [](double) { return 0.0; }, value);
      x[t] = value;
      d2[t] = (value - 0.5) * (value - 0.5);
    }
    EXPECT_NEAR(arma::mean(x), 0.5, 4 * test::batch_se(x));
    EXPECT_NEAR(arma::mean(d2), 1.0 / 12.0, 4 * test::batch_se(d2));
    EXPECT_EQ(record.total, n);
  }
}

TEST(ElementStep, GivesUpAfterItsTriesWithoutAUniform) {
  const admissible_interval none{1.0, 1.0};
  for (const std::int32_t M : {0, 1, 2, 7, 1000}) {
    Random rng(11, 3), replay(11, 3);
    sem::tune_obj record;
    record.accepted = 4;
    record.total = 9;
    double value = 0.5;
    bool asked = false;
    const bool accepted = sem::element_step(
        rng, record, 0.5, 1.0, none, M,
        [&](double) {
          asked = true;
          return 0.0;
        },
        value);
    EXPECT_FALSE(accepted);
    EXPECT_FALSE(asked);
    EXPECT_EQ(value, 0.5);
    EXPECT_EQ(record.total, 10u) << M;
    EXPECT_EQ(record.accepted, 4u) << M;
    // max(M, 1) normals were drawn, and nothing else.
    for (std::int32_t k = 0; k < std::max<std::int32_t>(M, 1); ++k) replay.rnorm();
    EXPECT_EQ(rng.rnorm(), replay.rnorm()) << M;
    EXPECT_EQ(rng.runif(), replay.runif()) << M;
  }
}

TEST(ElementStep, DrawsOneNormalPerTryAndOneUniformForATestedCandidate) {
  // Only positive candidates are admissible: from 0 with scale 1 the first
  // normal that is positive is the candidate.
  Random rng(5, 1), replay(5, 1);
  sem::tune_obj record;
  double value = 0.0;
  double seen = nan;
  sem::element_step(
      rng, record, 0.0, 1.0, admissible_interval{0.0, inf}, 1000,
      [&](double x) {
        seen = x;
        return -inf;
      },
      value);
  double z = replay.rnorm();
  while (!(z > 0.0)) z = replay.rnorm();
  EXPECT_EQ(seen, z);
  replay.runif();
  EXPECT_EQ(rng.rnorm(), replay.rnorm());
  EXPECT_EQ(value, 0.0);  // a log ratio of -inf always rejects
  EXPECT_EQ(record.total, 1u);
  EXPECT_EQ(record.accepted, 0u);
}

}  // namespace
}  // namespace velto
