/*
 * Tests the autocovariance, effective sample size and Monte Carlo standard error computed from
 * posterior draws. A Summary holds one matrix per chain, with parameters in rows and draws in
 * columns. The small cases can be worked out by hand and cover constant rows, too few draws and
 * chains of unequal length. The last test compares stored autoregressive chains with reference
 * values and with looser theoretical bounds.
 */
#include "results/summary.hpp"

#include "core/error.hpp"
#include "results/summary_settings.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace velto {
namespace {

using testing::thrown;

// The sums are divided by the series length at each lag, not by the number of products. For 1, 2,
// 3 the centred values are -1, 0, 1, so lag 0 gives 2/3, lag 1 gives 0 and lag 2 gives -1/3.
TEST(Autocovariance, BiasedLagSumsOfTheCentredSeries) {
  EXPECT_TRUE(arma::approx_equal(Summary::_autocov(arma::vec{1, 2, 3}),
                                 arma::vec{2.0 / 3, 0, -1.0 / 3}, "absdiff", 1e-14));
  EXPECT_TRUE(arma::approx_equal(Summary::_autocov(arma::vec(7, arma::fill::value(4.2))),
                                 arma::vec(7, arma::fill::zeros), "absdiff", 1e-14));
  // Against the direct sum on a longer, odd-length series (no wrapped lags).
  arma::arma_rng::set_seed(3);
  const arma::vec x = arma::randn(101);
  const arma::vec d = x - arma::mean(x);
  const arma::vec got = Summary::_autocov(x);
  for (arma::uword k : {0u, 1u, 50u, 100u}) {
    const double direct =
        arma::dot(d.head(d.n_elem - k), d.tail(d.n_elem - k)) / static_cast<double>(d.n_elem);
    EXPECT_NEAR(got(k), direct, 1e-12) << "lag " << k;
  }
}

// For three draws the limit on tau takes effect: 1/log10(3) is 2.096, and 3/2.096 is 1.431. For
// four draws the limit is 1.661, below 11/6, so tau stands and 4/(11/6) gives 24/11.
TEST(EffectiveSampleSize, HandExamples) {
  // 1, 2, 3: rho1 = -1/2, tau = 1 raised to 1/log10(3).
  EXPECT_NEAR(Summary(arma::Mat<double>{{1, 2, 3}}, 3).ess()(0), 3 * std::log10(3.0), 1e-12);
  EXPECT_NEAR(Summary(arma::Mat<double>{{1, 2, 3}}, 3).ess()(0), 1.431364, 1e-6);
  // 1, 2, 3, 4: rho1 = -1/12, tau = 11/6.
  const Summary s(arma::Mat<double>{{1, 2, 3, 4}, {5, 5, 5, 5}}, 4);
  const arma::vec n_eff = s.ess();
  EXPECT_NEAR(n_eff(0), 24.0 / 11, 1e-12);
  EXPECT_TRUE(std::isnan(n_eff(1)));  // constant: no variance

  const arma::vec se = s.mcmc_se(s.chains.front());
  // The standard error is the standard deviation over the root of the effective size: the variance
  // of 1 to 4 is 5/3, so about 1.291/1.477, or 0.874.
  EXPECT_NEAR(se(0), std::sqrt(5.0 / 3) / std::sqrt(24.0 / 11), 1e-12);
  EXPECT_TRUE(std::isnan(se(1)));
}

TEST(EffectiveSampleSize, TooFewDrawsOrNoChains) {
  // The second chain has two draws, so two per chain are left after cutting, too few for an
  // estimate. Both parameters become NaN, and a Summary without chains throws instead.
  const Summary two({arma::Mat<double>{{1, 2, 9}, {3, 1, 9}}, arma::Mat<double>{{4, 2}, {0, 1}}}, 2);
  const arma::vec n_eff = two.ess();
  ASSERT_EQ(n_eff.n_elem, 2u);
  EXPECT_TRUE(n_eff.has_nan() && std::isnan(n_eff(0)) && std::isnan(n_eff(1)));
  EXPECT_TRUE(std::isnan(two.mcmc_se(two.chains.front())(1)));
  EXPECT_EQ(thrown<error_debug>([] { Summary().ess(); }), "No data to compute ESS!");
}

TEST(EffectiveSampleSize, ChainsAreCutToTheShortest) {
  arma::arma_rng::set_seed(11);
  const arma::Mat<double> a = arma::randn(2, 40);
  const arma::Mat<double> b = arma::randn(2, 30);
  // Keeps the first 30 draws of a, so the longer chain must lose its end and not its beginning.
  const arma::vec cut = Summary({a.cols(0, 29), b}, 30).ess();
  EXPECT_TRUE(arma::approx_equal(Summary({a, b}, 40).ess(), cut, "reldiff", 1e-14));
}

TEST(EffectiveSampleSize, AgreesWithTheReferenceScriptOnAutoregressiveDraws) {
  // tests/results/reference/psr_neff.R on the stored draws; rows phi = 0, 0.5, 0.9.
  const Summary s(testing::ar1_chains(), 5000);
  const arma::vec n_eff = s.ess();
  const arma::vec reference{19636.075593276542, 6714.7866867008161, 939.85640222043276};
  EXPECT_TRUE(arma::approx_equal(n_eff, reference, "reldiff", 1e-9)) << n_eff;

  // Sanity bounds: coda's effectiveSize and 20000 (1 - phi) / (1 + phi). At
  // phi = 0.9 the estimate's own Monte Carlo error is about 10%, so its
  // distance to the closed form gets 15%.
  const arma::vec coda{20000.000000000004, 6653.5178739313114, 976.33665721522152};
  // Evaluates the closed form for 20000 draws in total. At phi = 0.9 it gives 1052.6, and the
  // reference 939.86 lies about 11% below, within the wider bound but outside the common 10%.
  const arma::vec theory{20000.0, 20000.0 / 3, 20000.0 * 0.1 / 1.9};
  const arma::vec bound{0.10, 0.10, 0.15};
  for (arma::uword p = 0; p < 3; ++p) {
    EXPECT_NEAR(n_eff(p) / coda(p), 1.0, 0.10) << p;
    EXPECT_NEAR(n_eff(p) / theory(p), 1.0, bound(p)) << p;
  }
}

}  // namespace
}  // namespace velto
