// The exact PG(1, z) draw: its moments against the closed forms, its law
// against the infinite gamma series, its use of the generator, and its
// refusals. Fixed seeds; moments within four Monte Carlo standard errors,
// distributions at the 0.1% level of the two-sample KS distance.
#include "sem/models/logit/polya_gamma.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "allocation_count.hpp"
#include "core/error.hpp"
#include "core/ks_statistic.hpp"
#include "core/random.hpp"

namespace velto {
namespace {

const double pi = 3.141592653589793;

const std::string undrawn_text =
    "ERROR: The logistic model could not draw its Polya-Gamma weights.\n"
    "       Check its predictors and computed terms for values that are not finite,\n"
    "       or raise pg_max_niter in the DEBUG command.";

class LimitGuard {
 public:
  explicit LimitGuard(std::uint32_t value) : saved_(Random::pg_max_niter) {
    Random::pg_max_niter = value;
  }
  ~LimitGuard() { Random::pg_max_niter = saved_; }

 private:
  std::uint32_t saved_;
};

std::vector<double> draws_at(const double z, const std::size_t n, const int stream) {
  Random rng(2718, stream);
  std::vector<double> w(n);
  for (double& v : w) v = sem::draw_polya_gamma(rng, z);
  return w;
}

// The z values of the checks: the centre, small and moderate predictors, and
// far tails on both sides, where the left piece takes nearly every proposal
// (at 800 every one: the mixing ratio's exponentials overflow).
const std::vector<double> z_values = {0.0, 0.5, 2.0, 10.0, 40.0, -40.0, 800.0};

// PG(b, z): E = b tanh(z/2)/(2z), Var = b (sinh z - z)/(4 z^3 cosh^2(z/2));
// b/4 and b/24 at 0. The variance is taken as b (2 tanh(z/2) -
// z/cosh^2(z/2))/(4 z^3), the same value without sinh z, which overflows at
// 800.
void ExpectClosedFormMoments(const std::vector<double>& w, const double z, const double b = 1) {
  const double n = static_cast<double>(w.size());
  const double a = std::fabs(z);
  const double mean = b * (a == 0 ? 0.25 : std::tanh(a / 2) / (2 * a));
  const double var =
      b * (a == 0 ? 1.0 / 24
                  : (2 * std::tanh(a / 2) - a / (std::cosh(a / 2) * std::cosh(a / 2))) /
                        (4 * a * a * a));
  double m = 0;
  for (double v : w) m += v;
  m /= n;
  double m2 = 0, m4 = 0;
  for (double v : w) {
    const double d = (v - m) * (v - m);
    m2 += d;
    m4 += d * d;
  }
  m2 /= n - 1;
  m4 /= n;
  EXPECT_NEAR(m, mean, 4 * std::sqrt(var / n));
  EXPECT_NEAR(m2, var, 4 * std::sqrt((m4 - m2 * m2) / n));
}

TEST(PolyaGamma, MeanAndVarianceMatchTheClosedForms) {
  int stream = 1;
  for (const double z : z_values) {
    SCOPED_TRACE("z " + std::to_string(z));
    ExpectClosedFormMoments(draws_at(z, 100000, stream++), z);
  }
}

// PG(1, z) = 1/(2 pi^2) sum_k g_k / ((k - 1/2)^2 + z^2/(4 pi^2)), g_k ~ Exp(1),
// drawn with 2,000 terms. The terms left out add their mean (summed to two
// million terms, the rest as 1/k), near 2.5e-5, which is most of a standard
// deviation of PG(1, 800), and a spread of 3.3e-7, about 1% of it.
TEST(PolyaGamma, DistributionMatchesTheGammaSeries) {
  const std::size_t n = 100000, m = 4000;
  const int terms = 2000, tail_terms = 2000000;
  int stream = 11;
  for (const double z : z_values) {
    SCOPED_TRACE("z " + std::to_string(z));
    const std::vector<double> w = draws_at(z, n, stream++);
    std::mt19937_64 engine(static_cast<std::uint64_t>(stream) * 7919);
    std::exponential_distribution<double> exp1;
    const double shift = z * z / (4 * pi * pi);
    double tail = 1.0 / tail_terms;
    for (int k = tail_terms; k > terms; --k) tail += 1 / ((k - 0.5) * (k - 0.5) + shift);
    std::vector<double> series(m);
    for (double& v : series) {
      double sum = tail;
      for (int k = 1; k <= terms; ++k) sum += exp1(engine) / ((k - 0.5) * (k - 0.5) + shift);
      v = sum / (2 * pi * pi);
    }
    EXPECT_LT(test::ks_two_sample(w, series), test::ks_two_sample_critical(n, m));
  }
}

// Beyond about 3,000 most proposals lie where the first series term
// underflows; they are decided all the same. Few attempts are allowed, so a
// sampler that rejects them fails at once instead of stalling.
TEST(PolyaGamma, VeryLargePredictorsAreDrawn) {
  LimitGuard guard(100);
  int stream = 31;
  for (const double z : {8000.0, -20000.0}) {
    SCOPED_TRACE("z " + std::to_string(z));
    std::vector<double> w;
    ASSERT_NO_THROW(w = draws_at(z, 20000, stream++));
    ExpectClosedFormMoments(w, z);
  }
}

// The sampler written out step by step, with the generator's draws in their
// order per attempt: u1 and u2 from its uniform distribution, then either u3
// (the engine's canonical value) for the right piece or the draws of
// `rtignorm` for the left.
struct replay {
  int left = 0, right = 0;

  double draw(Random& g, const double x) {
    const double t = 2 / pi;
    const double z = std::fabs(x) * 0.5;
    const double K = z * z / 2 + pi * pi / 8;
    const double L = std::log(K) + K * t;
    const double Phi1 = 0.5 * std::erfc(-std::sqrt(pi / 2) * (z * t - 1) / std::sqrt(2.0));
    const double Phi2 = 0.5 * std::erfc(std::sqrt(pi / 2) * (z * t + 1) / std::sqrt(2.0));
    const double ratio =
        1 / (1 + 4 / pi * (std::exp(std::log(Phi1) + L - z) + std::exp(std::log(Phi2) + z + L)));
    auto a = [&](int n, double X) {
      const double h = n + 0.5;
      if (X <= t) return pi * h * std::pow(2 / (pi * X), 1.5) * std::exp(-2 * h * h / X);
      return pi * h * std::exp(-h * h * pi * pi * X / 2);
    };
    for (;;) {
      const double u1 = g.uniform(g.engine);
      const double u2 = g.uniform(g.engine);
      double X;
      if (ratio <= u1) {
        X = g.rtignorm(1 / z, t);
        ++left;
      } else {
        X = t - std::log(1 - std::generate_canonical<double, 53>(g.engine)) / K;
        ++right;
      }
      double S = a(0, X);
      const double V = u2 * S;
      for (int n = 1;; ++n) {
        if (n % 2 == 1) {
          S -= a(n, X);
          if (V < S) return X / 4;
        } else {
          S += a(n, X);
          if (V > S) break;
        }
      }
    }
  }
};

TEST(PolyaGamma, DrawsReplayAgainstACopyOfTheGenerator) {
  replay r;
  for (const double x : {0.0, 0.5, -3.0, 1.7, 10.0, 40.0}) {
    SCOPED_TRACE("x " + std::to_string(x));
    Random rng(97, 3);
    rng.rnorm();  // leaves a cached normal value, which rtignorm may use
    Random copy = rng;
    for (int k = 0; k < 200; ++k) ASSERT_EQ(sem::draw_polya_gamma(rng, x), r.draw(copy, x));
    EXPECT_TRUE(rng.engine == copy.engine);
    EXPECT_EQ(rng.rnorm(), copy.rnorm());
  }
  // Both pieces were proposed.
  EXPECT_GT(r.left, 100);
  EXPECT_GT(r.right, 100);
}

TEST(PolyaGamma, DependsOnTheSizeOfThePredictorOnly) {
  Random a(5, 1), b(5, 1);
  for (const double x : {0.3, 2.5, 12.0})
    for (int k = 0; k < 50; ++k) ASSERT_EQ(sem::draw_polya_gamma(a, x), sem::draw_polya_gamma(b, -x));
}

TEST(PolyaGamma, ColumnsAreDrawnInPlaceUnitByUnit) {
  const arma::vec eta = {0.0, 1.5, -2.0, 7.0, -0.25};
  Random rng(13, 4), copy(13, 4);
  arma::vec values = eta;
  arma::mat block(eta.n_elem, 3, arma::fill::zeros);
  block.col(1) = eta;
  const long allocations = counting::allocations_of([&] {
    sem::draw_polya_gamma(rng, values);
    sem::draw_polya_gamma(rng, block.col(1));
  });
  for (arma::uword i = 0; i < eta.n_elem; ++i)
    EXPECT_EQ(values[i], sem::draw_polya_gamma(copy, eta[i])) << "unit " << i;
  for (arma::uword i = 0; i < eta.n_elem; ++i)
    EXPECT_EQ(block(i, 1), sem::draw_polya_gamma(copy, eta[i])) << "unit " << i;
  EXPECT_TRUE(arma::all(block.col(0) == 0.0) && arma::all(block.col(2) == 0.0));
  if (VELTO_COUNTS_ALLOCATIONS) {
    EXPECT_EQ(allocations, 0);
  }
}

// The refusal is the user's `error` with its text, never the internal kind.
template <class Draw>
::testing::AssertionResult RefusedAsUndrawnBy(Draw draw) {
  try {
    const double w = draw();
    return ::testing::AssertionFailure() << "drew " << w;
  } catch (const error_debug& e) {
    return ::testing::AssertionFailure() << "internal error: " << e.what();
  } catch (const error& e) {
    if (e.what() == undrawn_text) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "text: " << e.what();
  }
}

::testing::AssertionResult RefusedAsUndrawn(Random& rng, const double x) {
  return RefusedAsUndrawnBy([&] { return sem::draw_polya_gamma(rng, x); });
}

TEST(PolyaGamma, NonFinitePredictorsAreRefusedBeforeAnyDraw) {
  for (const double x : {std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE("x " + std::to_string(x));
    Random rng(3, 2), copy(3, 2);
    EXPECT_TRUE(RefusedAsUndrawn(rng, x));
    EXPECT_TRUE(rng.engine == copy.engine);
  }
  Random rng(3, 2);
  arma::vec eta = {0.5, std::numeric_limits<double>::quiet_NaN()};
  EXPECT_THROW(sem::draw_polya_gamma(rng, eta), error);
}

TEST(PolyaGamma, NoAttemptLeftIsRefused) {
  LimitGuard guard(0);
  Random rng(3, 2);
  EXPECT_TRUE(RefusedAsUndrawn(rng, 1.0));
}

// With one attempt and one proposal pair, the truncated inverse Gaussian of
// the left piece (mean beyond t at x = 0) often finds no value. Replaying each
// first attempt on a copy finds a seed where it does not; the draw then
// reports the Polya-Gamma refusal in place of the internal one.
TEST(PolyaGamma, ALeftPieceThatFindsNoValueIsRefused) {
  LimitGuard guard(1);
  const double t = 2 / pi;
  const double ratio_at_zero = 0.5801;  // mixing ratio of the two pieces at x = 0
  bool found = false;
  for (int seed = 1; seed <= 200 && !found; ++seed) {
    Random rng(seed, 9), copy(seed, 9);
    if (copy.runif() < ratio_at_zero + 0.01) continue;  // right piece (or too near)
    copy.runif();
    try {
      copy.rtignorm(std::numeric_limits<double>::infinity(), t);
      continue;
    } catch (const error_debug&) {
    }
    found = true;
    EXPECT_TRUE(RefusedAsUndrawn(rng, 0.0)) << "seed " << seed;
  }
  EXPECT_TRUE(found);
}

// --- PG(b, z) ---

std::vector<double> draws_at(const double b, const double z, const std::size_t n,
                             const int stream) {
  Random rng(3141, stream);
  std::vector<double> w(n);
  for (double& v : w) v = sem::draw_polya_gamma(rng, b, z);
  return w;
}

// The mean the series over pg_vec leaves out: b times the terms beyond it of
// the mean tanh(z/2)/(2z) = 2 sum_k 1/(pg_vec[k] + z^2). The series draw adds
// it back.
double series_truncation(const double b, const double z) {
  double kept = 0;
  for (const double term : Random::pg_vec) kept += 2 / (term + z * z);
  return b * ((z == 0 ? 0.25 : std::tanh(std::fabs(z) / 2) / (2 * std::fabs(z))) - kept);
}

// Every range of b. Draws per cell by cost, to keep the table to seconds:
// 100,000 for the sums of PG(1) draws (about 0.1 us each per unit of b),
// 20,000 for the series (200 gamma draws, near 10 us) and 40,000 for the
// alternate and saddle-point draws (1 to 2 us).
TEST(PolyaGammaShape, MeanAndVarianceMatchTheClosedForms) {
  int stream = 100;
  for (const double b : {0.4, 1.0, 2.0, 3.0, 1.7, 6.5, 12.9, 13.1, 40.0, 200.0}) {
    const std::size_t n = b < 1 ? 20000 : b == std::floor(b) && b < 13 ? 100000 : 40000;
    for (const double z : {0.0, 0.5, 2.0, 10.0, 40.0, -40.0}) {
      SCOPED_TRACE("b " + std::to_string(b) + " z " + std::to_string(z));
      ExpectClosedFormMoments(draws_at(b, z, n, stream++), z, b);
    }
  }
}

// The law beyond two moments, where the alternate draws' envelopes and
// series decide and where the saddle-point approximation could stray: against
// the gamma series with 1,000 Gamma(b, 1) terms and the mean of the terms left
// out added. The tangent grid takes predictors up to 4 in size: its cells sit
// at the shapes' ends (just above 1, just below 13) and at its largest
// predictor; beyond it the inverse Gaussian and exponential envelope, whose
// right piece weighs most at small predictors and which adds PG(1) draws from
// a shape of 6; then the saddle point's smallest shape at a large predictor.
TEST(PolyaGammaShape, DistributionMatchesTheGammaSeries) {
  const std::size_t n = 40000, m = 3000;
  const int terms = 1000, tail_terms = 200000;
  int stream = 200;
  for (const auto& [b, z] :
       {std::pair{1.3, 0.0}, std::pair{1.9, 3.0}, std::pair{4.5, 2.0}, std::pair{20.0, 1.0},
        std::pair{5.99, 0.0}, std::pair{1.0001, 4.0}, std::pair{12.99, 0.0},
        std::pair{12.99, -4.0}, std::pair{5.99, 4.01}, std::pair{8.5, 4.5},
        std::pair{13.01, 30.0}}) {
    SCOPED_TRACE("b " + std::to_string(b) + " z " + std::to_string(z));
    const std::vector<double> w = draws_at(b, z, n, stream++);
    std::mt19937_64 engine(static_cast<std::uint64_t>(stream) * 7919);
    std::gamma_distribution<double> gamma(b, 1.0);
    const double shift = z * z / (4 * pi * pi);
    double tail = b / tail_terms;
    for (int k = tail_terms; k > terms; --k) tail += b / ((k - 0.5) * (k - 0.5) + shift);
    std::vector<double> series(m);
    for (double& v : series) {
      double sum = tail;
      for (int k = 1; k <= terms; ++k) sum += gamma(engine) / ((k - 0.5) * (k - 0.5) + shift);
      v = sum / (2 * pi * pi);
    }
    EXPECT_LT(test::ks_two_sample(w, series), test::ks_two_sample_critical(n, m));
  }
}

TEST(PolyaGammaShape, EachRangeHasItsMethod) {
  using method = sem::polya_gamma_method;
  const std::vector<std::pair<double, method>> cases = {
      {0.01, method::series},     {0.4, method::series},      {0.999, method::series},
      {1.0, method::sum_of_ones}, {2.0, method::sum_of_ones}, {12.0, method::sum_of_ones},
      {1.0001, method::alternate}, {1.7, method::alternate},  {12.9, method::alternate},
      {13.0, method::saddle_point}, {13.1, method::saddle_point}, {200.0, method::saddle_point}};
  for (const auto& [b, expected] : cases)
    EXPECT_EQ(sem::polya_gamma_method_for(b), expected) << "b " << b;

  // The draws are those methods: b PG(1) draws in a row, or the series over
  // pg_vec from one gamma distribution.
  Random rng(8, 1), copy(8, 1);
  for (const double z : {0.0, -1.5, 6.0}) {
    const double three = sem::draw_polya_gamma(rng, 3.0, z);
    double sum = 0;
    for (int k = 0; k < 3; ++k) sum += sem::draw_polya_gamma(copy, z);
    EXPECT_EQ(three, sum);

    const double small = sem::draw_polya_gamma(rng, 0.4, z);
    std::gamma_distribution<double> gamma(0.4, 1.0);
    double series = 0;
    for (const double term : Random::pg_vec) series += gamma(copy.engine) / (term + z * z);
    EXPECT_DOUBLE_EQ(small, 2 * series + series_truncation(0.4, z));
  }
  EXPECT_TRUE(rng.engine == copy.engine);

  // The series follows pg_vec as DEBUG pg_n_gamma sets it: one term gives
  // 2 g_0 / (pi^2 + x^2) plus the mean of the rest.
  const arma::vec saved = Random::pg_vec;
  Random::pg_vec = Random::pg_terms(1);
  const double one_term = sem::draw_polya_gamma(rng, 0.4, 2.0);
  Random::pg_vec = saved;
  std::gamma_distribution<double> gamma(0.4, 1.0);
  EXPECT_DOUBLE_EQ(one_term,
                   2 * gamma(copy.engine) / (pi * pi + 4.0) +
                       0.8 * (std::tanh(1.0) / 8.0 - 1 / (pi * pi + 4.0)));
}

TEST(PolyaGammaShape, DependsOnTheSizeOfThePredictorOnly) {
  for (const double b : {0.4, 3.0, 1.7, 8.25, 25.5}) {
    Random a(5, 2), c(5, 2);
    for (const double x : {0.3, 2.5, 12.0})
      for (int k = 0; k < 20; ++k)
        ASSERT_EQ(sem::draw_polya_gamma(a, b, x), sem::draw_polya_gamma(c, b, -x)) << "b " << b;
  }
}

TEST(PolyaGammaShape, ColumnsAreDrawnInPlaceUnitByUnit) {
  const arma::vec eta = {0.0, 1.5, -2.0, 7.0, -0.25, 30.0};
  const arma::vec b = {0.5, 1.0, 4.0, 2.6, 11.5, 30.0};
  Random rng(13, 5), copy(13, 5);
  arma::vec values = eta;
  const long allocations = counting::allocations_of([&] { sem::draw_polya_gamma(rng, b, values); });
  for (arma::uword i = 0; i < eta.n_elem; ++i)
    EXPECT_EQ(values[i], sem::draw_polya_gamma(copy, b[i], eta[i])) << "unit " << i;
  if (VELTO_COUNTS_ALLOCATIONS) {
    EXPECT_EQ(allocations, 0);
  }
}

// A column keeps the grids of the shapes it meets: more shapes than it keeps,
// met again after others pushed them out, and the same shape at predictors on
// both sides of the grid's largest, give the draws of fresh grids.
TEST(PolyaGammaShape, KeptGridsDrawAsFreshOnes) {
  const arma::uword n = 120;
  arma::vec eta(n), b(n);
  for (arma::uword i = 0; i < n; ++i) {
    b[i] = 0.75 + 0.625 * static_cast<double>(i % 23);  // 23 shapes, 0.75 to 14.5
    eta[i] = (i % 3 == 0 ? -1.0 : 1.0) * (i % 5 == 0 ? 4.0 + 1e-9 : 0.03 * static_cast<double>(i));
  }
  Random rng(17, 5), copy(17, 5);
  arma::vec values = eta;
  sem::draw_polya_gamma(rng, b, values);
  for (arma::uword i = 0; i < n; ++i)
    ASSERT_EQ(values[i], sem::draw_polya_gamma(copy, b[i], eta[i])) << "unit " << i;
  EXPECT_TRUE(rng.engine == copy.engine);
}

// The column draw at the grid's edges, through its kept grids, on both sides
// of its largest predictor (4; beyond it the inverse Gaussian envelope) and at
// both ends of its shapes: the closed-form moments, 40,000 draws per cell.
TEST(PolyaGammaShape, ColumnMomentsAtTheGridsEdges) {
  const arma::uword n = 40000;
  int stream = 300;
  for (const double b : {1.0001, 3.3, 12.99}) {
    for (const double z : {4.0, 4.0001, 0.0}) {
      SCOPED_TRACE("b " + std::to_string(b) + " z " + std::to_string(z));
      Random rng(2024, stream++);
      arma::vec values(n, arma::fill::value(z));
      sem::draw_polya_gamma(rng, arma::vec(n, arma::fill::value(b)), values);
      ExpectClosedFormMoments(arma::conv_to<std::vector<double>>::from(values), z, b);
    }
  }
}

TEST(PolyaGammaShape, RefusalsAreThoseOfTheExactDraw) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const double b : {0.4, 2.0, 1.7, 40.0}) {
    for (const double x : {nan, inf, -inf}) {
      Random rng(3, 2), copy(3, 2);
      EXPECT_TRUE(RefusedAsUndrawnBy([&] { return sem::draw_polya_gamma(rng, b, x); }))
          << "b " << b;
      EXPECT_TRUE(rng.engine == copy.engine);
    }
  }
  {
    LimitGuard guard(0);
    Random rng(3, 2);
    EXPECT_TRUE(RefusedAsUndrawnBy([&] { return sem::draw_polya_gamma(rng, 1.7, 1.0); }));
    EXPECT_TRUE(RefusedAsUndrawnBy([&] { return sem::draw_polya_gamma(rng, 40.0, 1.0); }));
  }
  // Shapes the model never forms are internal errors.
  Random rng(3, 2);
  for (const double b : {0.0, -1.0, nan, inf})
    EXPECT_THROW(sem::draw_polya_gamma(rng, b, 1.0), error_debug) << "b " << b;
  arma::vec values(3, arma::fill::zeros);
  EXPECT_THROW(sem::draw_polya_gamma(rng, arma::vec(2, arma::fill::ones), values), error_debug);
}

}  // namespace
}  // namespace velto
