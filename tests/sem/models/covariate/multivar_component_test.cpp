// A level of several latent columns with a full covariance: its start, the
// matrix-normal coefficients and the inverse-Wishart covariance.

#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "allocation_count.hpp"
#include "core/error.hpp"
#include "core/random.hpp"
#include "sem/models/covariate/multivar_component.hpp"

namespace velto {
namespace {

using sem::Component;
using sem::MultivarComponent;

// Every call builds a fresh generator, so two components never share a stream unless the same
// pointer is passed on. Dispersion sets the start scale: the first test pairs 0, 1 and -1 with 1,
// 2 and 0.5, which fits 2 to that power.
std::shared_ptr<Random> chain_rng(int seed, double dispersion = 0.0) {
  return std::make_shared<Random>(seed, 1, dispersion);
}

// n units with three latent columns that are not collinear.
arma::Mat<double> latent_scores(arma::uword n) {
  // The values are deterministic, so a test can work out its expected moments from the same matrix
  // it hands to the component.
  arma::Mat<double> s(n, 3);
  for (arma::uword i = 0; i < n; ++i)
    for (arma::uword c = 0; c < 3; ++c)
      s(i, c) = std::sin(0.7 * static_cast<double>(i * (c + 1)) + static_cast<double>(c));
  return s;
}

// An intercept and a cosine column. They must stay linearly independent, because the coefficient
// test inverts X'X.
arma::Mat<double> design(arma::uword n) {
  arma::Mat<double> X(n, 2);
  for (arma::uword i = 0; i < n; ++i) {
    X(i, 0) = 1.0;
    X(i, 1) = std::cos(1.1 * static_cast<double>(i));
  }
  return X;
}

TEST(MultivarComponent, StartsAtTheScaledPatternWithItsPrior) {
  const arma::Mat<double> pattern = {{1.0, 0.5, 0.5}, {0.5, 1.0, 0.5}, {0.5, 0.5, 1.0}};
  struct row {
    int prior_code;
    double dispersion;
    double scale;  // start-value scale of the chain
    double df;
    bool identity;
  };
  // With k = 3 columns, code 1 gives df k + 1 = 4 and an identity scale, code 2 gives -(k + 1) =
  // -4 and a zero scale, and code 0 adds nothing.
  const std::vector<row> rows = {{1, 0.0, 1.0, 4.0, true},
                                 {2, 1.0, 2.0, -4.0, false},
                                 {0, -1.0, 0.5, 0.0, false}};
  for (const row& r : rows) {
    const MultivarComponent c(latent_scores(8), chain_rng(1, r.dispersion), 2, r.prior_code, 3.0);
    EXPECT_TRUE(arma::approx_equal(c.SigmaE(), r.scale * pattern, "absdiff", 1e-15)) << r.prior_code;
    EXPECT_EQ(c.sigma2(), 1.0);
    EXPECT_EQ(c.covariance_prior_df, r.df);
    const arma::Mat<double> scale =
        r.identity ? arma::Mat<double>(3, 3, arma::fill::eye) : arma::Mat<double>(3, 3, arma::fill::zeros);
    EXPECT_TRUE(arma::approx_equal(c.covariance_prior_scale, scale, "absdiff", 0.0));
    // The symmetric 3 x 3 covariance has 3 * 4 / 2 = 6 distinct entries.
    EXPECT_EQ(c.n_estimated(), 6u + 6u);  // three variances, three covariances, 2 x 3 coefficients
  }
}

TEST(MultivarComponent, RefusesTheOrdinalMembers) {
  MultivarComponent c(latent_scores(5), chain_rng(1), 1, 0, 1.0);
  Component& base = c;
  EXPECT_THROW(base.tune(), error_debug);
  EXPECT_THROW(base.thresholds(), error_debug);
  EXPECT_THROW(base.pnorm(0.0, 1.0), error_debug);
  EXPECT_EQ(base.SigmaE().n_rows, 3u);
}

// Without design columns every draw is independent: the covariance's mean is
// S / (df - k - 1), with S and df set by the prior code.
TEST(MultivarComponent, TheCovarianceHasTheInverseWishartMean) {
  const arma::uword n = 20, k = 3;
  const arma::Mat<double> scores = latent_scores(n);
  const arma::Mat<double> offset(n, k, arma::fill::value(0.1));
  const arma::Mat<double> D = scores - offset;
  struct row {
    int prior_code;
    double df;
    bool identity;
  };
  // These are posterior df, the 20 rows plus the prior's 0, 4 or -4. A change to n must change
  // them too.
  for (const row& r : std::vector<row>{{0, 20.0, false}, {1, 24.0, true}, {2, 16.0, false}}) {
    MultivarComponent c(scores, chain_rng(50 + r.prior_code), 0, r.prior_code, 1.0);
    arma::Mat<double> S = D.t() * D;
    // Code 1 has the identity as its prior scale, which adds to the residual cross-products.
    if (r.identity) S.diag() += 1.0;
    // For code 0, d = 20 - 3 = 17, so the mean is S / 16.
    const double d = r.df - static_cast<double>(k);
    const arma::Mat<double> mean = S / (d - 1.0);
    const int N = 20000;
    arma::Mat<double> sum(k, k, arma::fill::zeros);
    for (int t = 0; t < N; ++t) {
      // A design of zero columns leaves no coefficients to subtract, so the residuals stay at D
      // and successive draws are independent. That is why plain N is right in the error bound.
      c.draw(arma::Mat<double>(n, 0), offset);
      sum += c.covariance;
    }
    sum /= N;
    for (arma::uword i = 0; i < k; ++i)
      for (arma::uword j = 0; j < k; ++j) {
        // Variance of an inverse-Wishart entry, finite only for d > 3; the smallest d here is 16 -
        // 3 = 13. On the diagonal it reduces to 2 S(i, i)^2 / ((d - 1)^2 (d - 3)).
        const double var = ((d + 1.0) * S(i, j) * S(i, j) + (d - 1.0) * S(i, i) * S(j, j)) /
                           (d * (d - 1.0) * (d - 1.0) * (d - 3.0));
        EXPECT_NEAR(sum(i, j), mean(i, j), 4.0 * std::sqrt(var / N))
            << "code " << r.prior_code << " (" << i << ", " << j << ")";
      }
  }
}

// Given the held covariance Sigma the coefficients are matrix normal: mean
// (X'X)^-1 X'D, Cov(B(a, c), B(b, e)) = V0(a, b) Sigma(c, e).
TEST(MultivarComponent, CoefficientsAreMatrixNormalGivenTheHeldCovariance) {
  const arma::uword n = 15;
  const arma::Mat<double> scores = latent_scores(n);
  const arma::Mat<double> X = design(n);
  const arma::Mat<double> offset(n, 3, arma::fill::value(-0.2));
  // No prior precision is added to X'X, so the coefficients have a flat prior.
  const arma::Mat<double> V0 = arma::inv_sympd(X.t() * X);
  const arma::Mat<double> M = V0 * X.t() * (scores - offset);
  const arma::Mat<double> Sigma = {{0.8, 0.3, -0.1}, {0.3, 1.2, 0.2}, {-0.1, 0.2, 0.5}};
  MultivarComponent c(scores, chain_rng(60), 2, 0, 1.0);

  const int N = 20000;
  arma::Mat<double> draws(6, N);
  for (int t = 0; t < N; ++t) {
    // draw() also replaces the covariance, so it is put back before each call. Without this the
    // coefficients would be conditioned on the previous draw and their spread would not match
    // Sigma.
    c.covariance = Sigma;
    c.draw(X, offset);
    // Stacking by columns puts B(a, c) at index a + 2c; M[u] below reads the mean matrix in the
    // same order.
    draws.col(t) = arma::vectorise(c.coefficients);
  }
  const arma::Col<double> m = arma::mean(draws, 1);
  const arma::Mat<double> C = arma::cov(draws.t());
  // Entry (a + 2c, b + 2e) is Sigma(c, e) V0(a, b). For example, entry (3, 0) pairs B(1, 1) with
  // B(0, 0) and equals 0.3 V0(1, 0).
  const arma::Mat<double> expected = arma::kron(Sigma, V0);  // covariance of vec(B)
  for (arma::uword u = 0; u < 6; ++u) {
    EXPECT_NEAR(m[u], M[u], 4.0 * std::sqrt(expected(u, u) / N)) << u;
    for (arma::uword v = 0; v <= u; ++v) {
      const double se =
          std::sqrt((expected(u, u) * expected(v, v) + expected(u, v) * expected(u, v)) / N);
      EXPECT_NEAR(C(u, v), expected(u, v), 4.0 * se) << u << ", " << v;
    }
  }
}

TEST(MultivarComponent, DrawsAllocateNothingOnceSized) {
  if (!VELTO_COUNTS_ALLOCATIONS) GTEST_SKIP() << "the sanitizer owns the allocation functions";
  const arma::Mat<double> scores = latent_scores(40);
  const arma::Mat<double> X = design(40);
  const arma::Mat<double> offset(40, 3, arma::fill::zeros);
  MultivarComponent c(scores, chain_rng(70), 2, 1, 1.0);
  // The first draw may size work buffers, so it runs before counting starts.
  c.draw(X, offset);
  EXPECT_EQ(counting::allocations_of([&] {
              for (int t = 0; t < 100; ++t) c.draw(X, offset);
            }),
            0);
}

}  // namespace
}  // namespace velto
