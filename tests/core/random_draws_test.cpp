// Goodness of fit of the draw routines of Random. Every check uses a fixed
// seed and a threshold at the 0.1% level (KS or chi-square), or four Monte
// Carlo standard errors for moments.
#include "core/error.hpp"
#include "core/random.hpp"
#include "core/ks_statistic.hpp"

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/negative_binomial.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace velto {
namespace {

const double inf = std::numeric_limits<double>::infinity();
const double pi = 3.141592653589793;

double Phi(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }
double Q(double z) { return 0.5 * std::erfc(z / std::sqrt(2.0)); }

using test::ks_critical;
using test::ks_statistic;

// Pearson chi-square of counts against probabilities (which sum to 1).
::testing::AssertionResult ChiSquareFits(const std::vector<double>& counts,
                                         const std::vector<double>& prob) {
  double n = 0;
  for (double c : counts) n += c;
  double stat = 0;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    const double e = n * prob[k];
    stat += (counts[k] - e) * (counts[k] - e) / e;
  }
  const boost::math::chi_squared dist(static_cast<double>(counts.size() - 1));
  const double critical = boost::math::quantile(dist, 0.999);
  if (stat <= critical) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "chi-square " << stat << " > " << critical;
}

// Sets a run-wide iteration limit for one test.
class LimitGuard {
 public:
  LimitGuard(std::uint32_t& limit, std::uint32_t value) : limit_(limit), saved_(limit) {
    limit_ = value;
  }
  ~LimitGuard() { limit_ = saved_; }

 private:
  std::uint32_t& limit_;
  std::uint32_t saved_;
};

// The ziggurat normal, in the body and in the tails beyond its last layer
// (|z| > 3.44), and a copy continuing the same values.
TEST(RandomDraws, ZigguratNormalFitsTheStandardNormal) {
  Random rng(17, 4);
  std::vector<double> x(200000);
  for (double& v : x) v = rng.rnorm_ziggurat();
  EXPECT_LT(ks_statistic(x, Phi), ks_critical(x.size()));
  double tail = 0;
  for (double v : x) tail += std::fabs(v) > 3.44;
  const double p = 2.0 * Q(3.44);
  EXPECT_NEAR(tail / x.size(), p, 4.0 * std::sqrt(p * (1 - p) / x.size()));
  Random copy = rng;
  for (int i = 0; i < 10; ++i) EXPECT_EQ(copy.rnorm_ziggurat(), rng.rnorm_ziggurat());
}

// The 53-bit uniform: uniform by KS, on its grid, below 1, and a copy
// continuing the same values.
TEST(RandomDraws, BitsUniformFitsTheUnitUniform) {
  Random rng(23, 2);
  std::vector<double> x(200000);
  for (double& v : x) v = rng.runif_bits();
  EXPECT_LT(ks_statistic(x, [](double v) { return v; }), ks_critical(x.size()));
  for (double v : x) {
    ASSERT_GE(v, 0.0);
    ASSERT_LT(v, 1.0);
    ASSERT_EQ(std::ldexp(v, 53), std::floor(std::ldexp(v, 53)));
  }
  Random copy = rng;
  for (int i = 0; i < 10; ++i) EXPECT_EQ(copy.runif_bits(), rng.runif_bits());
}

TEST(RandomDraws, GammaBelowAndAboveShapeOne) {
  for (double shape : {0.3, 1.0, 3.5}) {
    Random rng(42, 1);
    const double scale = 2.0;
    std::vector<double> x(20000);
    for (double& v : x) v = rng.rgamma(shape, scale);
    const double d =
        ks_statistic(x, [&](double v) { return boost::math::gamma_p(shape, v / scale); });
    EXPECT_LT(d, ks_critical(x.size())) << "shape " << shape;
  }
}

TEST(RandomDraws, GammaLeavesTheNormalCacheAlone) {
  Random a(5, 1), b(5, 1);
  a.rnorm();
  b.rnorm();
  // Drawing a gamma (which uses normals internally) between two normal draws
  // must still hand back the cached second value of the pair.
  const double cached = b.rnorm();
  a.rgamma(3.0, 1.0);
  EXPECT_EQ(a.rnorm(), cached);
}

TEST(RandomDraws, NegativeBinomialCounts) {
  Random rng(7, 2);
  const double size = 2.5, p = 0.4;
  const arma::vec counts = rng.rnbin(size, arma::vec(20000).fill(p));
  ASSERT_EQ(counts.n_elem, 20000u);
  const boost::math::negative_binomial nb(size, p);
  const int top = 15;  // the last bin collects k >= top
  std::vector<double> observed(top + 1, 0.0), prob(top + 1, 0.0);
  for (double c : counts) {
    ASSERT_EQ(c, std::floor(c));
    ++observed[std::min(static_cast<int>(c), top)];
  }
  for (int k = 0; k < top; ++k) prob[k] = boost::math::pdf(nb, k);
  prob[top] = boost::math::cdf(boost::math::complement(nb, top - 1));
  EXPECT_TRUE(ChiSquareFits(observed, prob));
}

// Probability 1 means no failures before the successes. The gamma and Poisson
// draws would get a scale and a mean of 0, which the standard library refuses
// (checked in the sanitizer build).
TEST(RandomDraws, NegativeBinomialAtProbabilityOneIsZero) {
  Random rng(7, 2);
  const arma::vec certain = rng.rnbin(2.0, arma::vec{1.0, 1.0});
  EXPECT_EQ(certain[0], 0.0);
  EXPECT_EQ(certain[1], 0.0);
  // Next to certain successes the other elements still draw counts.
  const arma::vec mixed = rng.rnbin(50.0, arma::vec{1.0, 0.05, 1.0});
  EXPECT_EQ(mixed[0], 0.0);
  EXPECT_GT(mixed[1], 0.0);
  EXPECT_EQ(mixed[2], 0.0);
  // A gamma draw that underflows to 0 gives a count of 0 as well.
  const arma::vec tiny = rng.rnbin(1e-300, arma::vec(50).fill(0.5));
  EXPECT_TRUE(arma::all(tiny == 0.0));
}

// Probability 0 (infinite odds) or a mean beyond exact doubles would give a
// wrapped, negative count: refused instead; the in-place form draws the same.
TEST(RandomDraws, NegativeBinomialRefusesProbabilitiesWithoutACount) {
  Random rng(7, 2);
  for (const double p : {0.0, -0.2, arma::datum::nan}) {
    EXPECT_THROW(rng.rnbin(2.0, arma::vec{0.5, p}), error_debug) << p;
  }
  EXPECT_THROW(rng.rnbin(2.0, arma::vec{1e-300}), error_debug);
  Random a(3, 4), b(3, 4);
  const arma::vec p = {0.3, 1.0, 0.8};
  arma::vec counts(3);
  a.rnbin(1.5, p, counts);
  EXPECT_TRUE(arma::approx_equal(counts, b.rnbin(1.5, p), "absdiff", 0));
}

TEST(RandomDraws, MultinomialCategories) {
  Random rng(9, 3);
  const arma::rowvec p = {0.2, 0.3, 0.5};
  std::vector<double> observed(3, 0.0);
  for (int i = 0; i < 30000; ++i) {
    const std::uint32_t k = rng.rmnom(p);
    ASSERT_LT(k, 3u);
    ++observed[k];
  }
  EXPECT_TRUE(ChiSquareFits(observed, {0.2, 0.3, 0.5}));

  const arma::rowvec skewed = {0.01, 0.0, 0.6, 0.09, 0.3};
  std::vector<double> seen(5, 0.0);
  for (int i = 0; i < 30000; ++i) ++seen[rng.rmnom(skewed)];
  EXPECT_EQ(seen[1], 0.0);
  seen.erase(seen.begin() + 1);
  EXPECT_TRUE(ChiSquareFits(seen, {0.01, 0.6, 0.09, 0.3}));

  // Many categories, probabilities rising with the index.
  const arma::rowvec many = arma::regspace<arma::rowvec>(1, 40) / 820.0;
  std::vector<double> counts(40, 0.0);
  for (int i = 0; i < 40000; ++i) ++counts[rng.rmnom(many)];
  EXPECT_TRUE(ChiSquareFits(counts, arma::conv_to<std::vector<double>>::from(many)));

  for (int i = 0; i < 10; ++i) EXPECT_EQ(rng.rmnom(arma::rowvec{1.0}), 0u);

  // A row that does not sum to 1 is not normalised: scaled by n, both of
  // (0.1, 0.3) stay below 1, keep acceptance 1 and are picked evenly (not in
  // the proportion 1 : 3 of a normalised row).
  std::vector<double> uneven(2, 0.0);
  for (int i = 0; i < 20000; ++i) ++uneven[rng.rmnom(arma::rowvec{0.1, 0.3})];
  EXPECT_TRUE(ChiSquareFits(uneven, {0.5, 0.5}));
}

// CDF of a normal (mean, sd) truncated to [lower, upper], evaluated in the
// tail the interval lies in.
std::function<double(double)> truncated_cdf(double mean, double sd, double lower, double upper) {
  const double a = (lower - mean) / sd, b = (upper - mean) / sd;
  if (a > 0) {
    return [=](double x) { return (Q(a) - Q((x - mean) / sd)) / (Q(a) - Q(b)); };
  }
  return [=](double x) { return (Phi((x - mean) / sd) - Phi(a)) / (Phi(b) - Phi(a)); };
}

struct TruncCase {
  double mean, sd, lower, upper;
};

// One-sided draws are stated as intervals with an infinite end.
const TruncCase one_sided[] = {
    {0.0, 1.0, 1.5, inf},     // above, bound above the mean
    {1.0, 2.0, -1.0, inf},    // above, bound below the mean
    {0.0, 1.0, 10.0, inf},    // far tail
    {-3.0, 0.5, 8.0, inf},    // far tail in standard deviations: h = 22
    {0.0, 1.0, -inf, -1.5},   // below, bound below the mean
    {2.0, 3.0, -inf, 4.0},    // below, bound above the mean
    {0.0, 1.0, -inf, -12.0},  // far tail below
};

// Draws 20000 values for each one-sided case with a fresh generator: none may
// leave the region, and together they must fit the truncated normal.
template <typename Draw>
void ExpectOneSidedFits(int seed, int stream, Draw draw) {
  for (const TruncCase& c : one_sided) {
    const bool below = std::isinf(c.lower);
    const double bound = below ? c.upper : c.lower;
    Random rng(seed, stream);
    std::vector<double> x(20000);
    for (double& v : x) v = draw(rng, c.mean, bound, c.sd, below);
    const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
    if (below)
      EXPECT_LE(*hi, bound);
    else
      EXPECT_GE(*lo, bound);
    EXPECT_LT(ks_statistic(x, truncated_cdf(c.mean, c.sd, c.lower, c.upper)), ks_critical(x.size()))
        << "mean " << c.mean << " sd " << c.sd << " bound " << bound << (below ? " below" : " above");
  }
}

TEST(RandomDraws, OneSidedTruncatedNormal) {
  ExpectOneSidedFits(11, 4, [](Random& rng, double mean, double bound, double sd, bool below) {
    return rng.trNorm(mean, bound, sd, below);
  });
}

TEST(RandomDraws, TwoSidedTruncatedNormal) {
  const TruncCase cases[] = {
      {0.0, 1.0, -1.0, 2.0},   // interval around the mean
      {0.0, 1.0, 1.5, 3.0},    // above the mean
      {0.5, 2.0, -7.0, -5.0},  // below the mean
      {0.0, 1.0, 8.0, 9.0},    // far tail
      {0.0, 1.0, -9.0, -8.5},  // far tail below
  };
  for (const TruncCase& c : cases) {
    Random rng(13, 5);
    std::vector<double> x(20000);
    for (double& v : x) v = rng.trNorm(c.mean, c.lower, c.upper, c.sd);
    const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
    EXPECT_GE(*lo, c.lower);
    EXPECT_LE(*hi, c.upper);
    EXPECT_LT(ks_statistic(x, truncated_cdf(c.mean, c.sd, c.lower, c.upper)), ks_critical(x.size()))
        << "mean " << c.mean << " sd " << c.sd << " on [" << c.lower << ", " << c.upper << "]";
  }
}

TEST(RandomDraws, InPlaceTruncatedNormalsDrawAsTheirValueForms) {
  Random a(17, 6), b(17, 6);
  for (int i = 0; i < 200; ++i) {
    double x = 0.3;
    a.trNormT(x, 1.0, 2.0, i % 2 == 0);
    EXPECT_EQ(x, b.trNorm(0.3, 1.0, 2.0, i % 2 == 0));
    double y = -0.2;
    a.trNormM(y, -1.0, 0.5, 0.7);
    EXPECT_EQ(y, b.trNorm(-0.2, -1.0, 0.5, 0.7));
  }
}

TEST(RandomDraws, TruncatedNormalFallbacksAfterTheLimit) {
  LimitGuard guard(Random::trunc_norm_max_niter, 0);
  Random rng(19, 7), copy(19, 7);
  EXPECT_EQ(rng.trNorm(0.0, 10.0, 1.0, false), 10.01);
  EXPECT_EQ(rng.trNorm(0.0, -10.0, 1.0, true), -10.01);
  EXPECT_EQ(rng.trNorm(0.0, 5.0, 6.0, 1.0), 6.0);
  EXPECT_EQ(rng.trNorm(0.0, -6.0, -5.0, 1.0), -6.0);
  EXPECT_EQ(rng.trNorm(0.0, -1.0, 1.0, 1.0), 1.0);
  // Each of them still drew its two uniforms.
  copy.runif(10);
  EXPECT_EQ(rng.runif(), copy.runif());
}

// After the limit the in-place one-sided draw is still an exact draw from the
// truncated normal: inside the region and with the given scale.
TEST(RandomDraws, InPlaceOneSidedFallbackIsExact) {
  LimitGuard guard(Random::trunc_norm_max_niter, 0);
  ExpectOneSidedFits(23, 8, [](Random& rng, double mean, double bound, double sd, bool below) {
    double x = mean;
    rng.trNormT(x, bound, sd, below);
    return x;
  });
  // Beyond the range of erfc: E[Z | Z > 40] = 40.02496885 with standard
  // deviation 0.02495332 (mpmath, 30 digits).
  Random rng(29, 9);
  arma::vec x(5000);
  for (double& v : x) {
    v = 1.0;
    rng.trNormT(v, 81.0, 2.0, false);
  }
  EXPECT_GE(x.min(), 81.0);
  EXPECT_NEAR(arma::mean(x), 1.0 + 2.0 * 40.02496885, 4 * 2.0 * 0.02495332 / std::sqrt(5000.0));
}

// CDF of the inverse Gaussian with mean mu and shape 1 truncated to (0, t].
std::function<double(double)> truncated_ig_cdf(double mu, double t) {
  auto cdf = [mu](double x) {
    const double s = std::sqrt(1 / x);
    if (std::isinf(mu)) return 2 * Phi(-s);
    return Phi(s * (x / mu - 1)) + std::exp(2 / mu) * Phi(-s * (x / mu + 1));
  };
  const double total = cdf(t);
  return [=](double x) { return cdf(x) / total; };
}

TEST(RandomDraws, TruncatedInverseGaussianOnBothBranches) {
  const double t = 2 / pi;
  for (double mu : {0.2, 0.5, t, 0.7, 4.0, inf}) {
    Random rng(31, 10);
    std::vector<double> x(20000);
    for (double& v : x) v = rng.rtignorm(mu, t);
    EXPECT_LE(*std::max_element(x.begin(), x.end()), t) << "mu " << mu;
    EXPECT_GT(*std::min_element(x.begin(), x.end()), 0.0) << "mu " << mu;
    EXPECT_LT(ks_statistic(x, truncated_ig_cdf(mu, t)), ks_critical(x.size())) << "mu " << mu;
  }
}

TEST(RandomDraws, TruncatedInverseGaussianFailsAtTheLimit) {
  LimitGuard guard(Random::pg_max_niter, 0);
  Random rng(37, 11);
  EXPECT_THROW(rng.rtignorm(4.0, 2 / pi), error_debug);
  EXPECT_THROW(rng.rtignorm(0.3, 2 / pi), error_debug);
}

TEST(RandomDraws, PolyaGammaSeriesTable) {
  ASSERT_EQ(Random::pg_vec.n_elem, 200u);
  EXPECT_DOUBLE_EQ(Random::pg_vec[0], pi * pi);
  EXPECT_DOUBLE_EQ(Random::pg_vec[199], 4 * pi * pi * 199.5 * 199.5);
  EXPECT_DOUBLE_EQ(Random::pg_vec[1], 4 * pi * pi * 2.25);
  EXPECT_EQ(Random::pg_terms(0).n_elem, 0u);
  ASSERT_EQ(Random::pg_terms(1).n_elem, 1u);
  EXPECT_DOUBLE_EQ(Random::pg_terms(1)[0], pi * pi);
}

// The series draw 2 sum_k g_k / (pg_vec[k] + c^2), g_k ~ Gamma(b, 1), against
// the closed-form mean b tanh(c/2) / (2c) of PG(b, c) (b/4 at c = 0). The 200
// terms drop a tail of the mean below 2.6e-4 b.
TEST(RandomDraws, PolyaGammaSeriesMean) {
  for (const auto& bc : {std::pair{1.0, 0.0}, std::pair{1.0, 2.5}, std::pair{3.0, 0.7}}) {
    const double b = bc.first, c = bc.second;
    Random rng(41, 12);
    arma::vec w(4000);
    for (double& v : w) {
      double sum = 0;
      for (double term : Random::pg_vec) sum += rng.rgamma(b, 1.0) / (term + c * c);
      v = 2 * sum;
    }
    const double exact = c == 0 ? b / 4 : b * std::tanh(c / 2) / (2 * c);
    const double se = arma::stddev(w) / std::sqrt(static_cast<double>(w.n_elem));
    EXPECT_NEAR(arma::mean(w), exact, 4 * se + 2.6e-4 * b) << "b " << b << " c " << c;
  }
}

TEST(RandomDraws, WishartMeanAndVariance) {
  const arma::mat S = {{2.0, 0.6, -0.3}, {0.6, 1.0, 0.2}, {-0.3, 0.2, 0.5}};
  const int df = 7, n = 20000;
  Random rng(43, 13);
  arma::mat sum(3, 3, arma::fill::zeros);
  arma::vec w01(n);
  for (int i = 0; i < n; ++i) {
    const arma::mat W = rng.rwish(df, S);
    sum += W;
    w01[i] = W(0, 1);
  }
  const arma::mat mean = sum / n;
  for (arma::uword i = 0; i < 3; ++i)
    for (arma::uword j = 0; j < 3; ++j) {
      // Var(W_ij) = df (S_ij^2 + S_ii S_jj).
      const double exact_var = df * (S(i, j) * S(i, j) + S(i, i) * S(j, j));
      EXPECT_NEAR(mean(i, j), df * S(i, j), 4 * std::sqrt(exact_var / n)) << i << "," << j;
    }
  // The variance of W_01, with the standard error of a sample variance taken
  // from the sample's fourth moment.
  const arma::vec sq = arma::square(w01 - arma::mean(w01));
  const double exact_var = df * (S(0, 1) * S(0, 1) + S(0, 0) * S(1, 1));
  EXPECT_NEAR(arma::var(w01), exact_var, 4 * arma::stddev(sq) / std::sqrt(n * 1.0));
}

TEST(RandomDraws, InverseWishartMeanAndVariance) {
  const arma::mat S = {{2.0, 0.5}, {0.5, 1.0}};
  const int df = 12, p = 2, n = 20000;
  Random rng(47, 14);
  arma::vec d00(n), d01(n);
  for (int i = 0; i < n; ++i) {
    const arma::mat W = rng.riwish(df, S);
    d00[i] = W(0, 0);
    d01[i] = W(0, 1);
  }
  const double k = df - p - 1;
  const double exact_var00 = 2 * S(0, 0) * S(0, 0) / (k * k * (df - p - 3));
  EXPECT_NEAR(arma::mean(d00), S(0, 0) / k, 4 * std::sqrt(exact_var00 / n));
  EXPECT_NEAR(arma::mean(d01), S(0, 1) / k, 4 * arma::stddev(d01) / std::sqrt(n * 1.0));
  // Standard error of the sample variance from the sample's fourth moment.
  const arma::vec sq = arma::square(d00 - arma::mean(d00));
  EXPECT_NEAR(arma::var(d00), exact_var00, 4 * arma::stddev(sq) / std::sqrt(n * 1.0));
}

TEST(RandomDraws, WishartFailuresAreTheLibrarysRuntimeErrors) {
  Random rng(53, 15);
  const arma::mat indefinite = {{1.0, 2.0}, {2.0, 1.0}};
  EXPECT_THROW(rng.rwish(5, indefinite), std::runtime_error);
  EXPECT_THROW(rng.riwish(5, arma::zeros(2, 2)), std::runtime_error);
}

}  // namespace
}  // namespace velto
