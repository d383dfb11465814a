#include <gtest/gtest.h>

#include <armadillo>
#include <boost/math/distributions/inverse_gamma.hpp>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/batch_means.hpp"
#include "core/ks_statistic.hpp"
#include "sem/framework/codes.hpp"
#include "sem/models/core/fake_multi.hpp"
#include "sem/models/normal/normal_fixtures.hpp"
#include "sem/models/normal/normal_sweep_probe.hpp"
#include "sem/models/core/phantom_share_fixtures.hpp"

namespace velto {
namespace {

using sem_test::index_column;
using sem_test::normal_setup;
using sem_test::normal_world;
using sem_test::sweep_probe;

/// Cluster number of every entry of `ids`, clusters numbered by ascending identifier.
arma::Col<arma::uword> cluster_numbers(const arma::Col<double>& ids) {
  const arma::Col<double> clusters = arma::unique(ids);
  arma::Col<arma::uword> out(ids.n_elem);
  for (arma::uword i = 0; i < ids.n_elem; ++i)
    out[i] = arma::uvec(arma::find(clusters == ids[i], 1))[0];
  return out;
}

using test::batch_se;

/// Mean and covariance of independent draws (one per row) against a normal
/// N(mean, V), each within four Monte Carlo standard errors.
void expect_normal_draws(const arma::Mat<double>& draws, const arma::Col<double>& mean,
                         const arma::Mat<double>& V) {
  const double N = static_cast<double>(draws.n_rows);
  const arma::Row<double> sample_mean = arma::mean(draws);
  const arma::Mat<double> sample_cov = arma::cov(draws);
  for (arma::uword a = 0; a < V.n_rows; ++a) {
    EXPECT_NEAR(sample_mean[a], mean[a], 4.0 * std::sqrt(V(a, a) / N)) << a;
    for (arma::uword b = 0; b < V.n_rows; ++b) {
      const double se = std::sqrt((V(a, a) * V(b, b) + V(a, b) * V(a, b)) / N);
      EXPECT_NEAR(sample_cov(a, b), V(a, b), 4.0 * se) << a << "," << b;
    }
  }
}

double mean_of(const std::vector<double>& x) {
  double s = 0.0;
  for (const double v : x) s += v;
  return s / static_cast<double>(x.size());
}

// ---- design and residual --------------------------------------------------

TEST(NormalSweepDesign, GathersTheModelRowsAndStartsTheResidualWithoutTheRandomAndPhantomParts) {
  // Random intercept and slope on x2 at level 2; x3 is a phantom variable at
  // both the own level and level 2.
  normal_world w({4}, 5);
  normal_setup s;
  s.predictors = {0, 2};
  s.levels = {{0, 3}};
  s.phantoms = {{4}, {4}};
  auto m = sweep_probe::make(w, s);
  m->phantom_loadings = {0.3};
  m->level_phantom_loadings[0] = arma::Mat<double>{{0.2, -0.1}};
  m->random_effects[0] = arma::reshape(arma::linspace(-1.0, 1.0, 10), 5, 2);

  m->assemble_design(w.data);
  m->start_residual(w.data);
  const auto& work = m->work;
  const arma::Mat<double>& d = w.data;
  EXPECT_TRUE(arma::approx_equal(work.X, arma::join_rows(d.col(0), d.col(2)), "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(work.y, arma::Col<double>(d.col(1)), "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(work.Z[0], arma::join_rows(d.col(0), d.col(3)), "absdiff", 0.0));
  const arma::Col<arma::uword> idx = cluster_numbers(d.col(normal_world::id_column));
  ASSERT_EQ(work.idx[0]->n_elem, idx.n_elem);
  EXPECT_TRUE(arma::all(*work.idx[0] == idx));
  EXPECT_TRUE(arma::approx_equal(work.o, arma::Col<double>(0.3 * d.col(4)), "absdiff", 1e-15));
  const arma::Mat<double> M = d.col(4) * arma::Row<double>{0.2, -0.1};
  EXPECT_TRUE(arma::approx_equal(work.M[0], M, "absdiff", 1e-15));

  const arma::Mat<double>& U = m->random_effects[0];
  arma::Col<double> expected(d.n_rows);
  for (arma::uword i = 0; i < d.n_rows; ++i)
    expected[i] = d(i, 1) - U(idx[i], 0) - d(i, 3) * U(idx[i], 1) - 0.3 * d(i, 4);
  EXPECT_TRUE(arma::approx_equal(work.r, expected, "absdiff", 1e-13));

  // A residual block's conditional part leaves the residual too.
  auto block = std::make_shared<sem_test::FakeMulti>(&w.owner);
  m->addMulti(block);
  m->start_residual(w.data);
  EXPECT_TRUE(arma::approx_equal(work.r, arma::Col<double>(expected - block->conditional_mean),
                                 "absdiff", 1e-13));
  EXPECT_EQ(block->asked, std::vector<unsigned>{1u});
}

TEST(NormalSweepDesign, AboveTheDataRowsReadsEachUnitFromItsFirstRow) {
  // A model of level-2 clusters with a random intercept at level 3.
  normal_world w({2, 3}, 4);
  normal_setup s;
  s.own_level = 1;
  s.predictors = {0, 2};
  s.levels = {{0}};
  auto m = sweep_probe::make(w, s);
  m->assemble_design(w.data);
  m->start_residual(w.data);

  const auto& work = m->work;
  const arma::Col<double> level2 = w.data.col(normal_world::id_column);
  const arma::Col<double> level3 = w.data.col(normal_world::id_column + 1);
  const arma::Col<double> units = arma::unique(level2);
  ASSERT_EQ(work.X.n_rows, units.n_elem);
  const arma::Col<arma::uword> top = cluster_numbers(level3);
  for (arma::uword j = 0; j < units.n_elem; ++j) {
    const arma::uword row = arma::uvec(arma::find(level2 == units[j], 1))[0];
    EXPECT_EQ(work.X(j, 1), w.data(row, 2));
    EXPECT_EQ(work.y[j], w.data(row, 1));
    EXPECT_EQ((*work.idx[0])[j], top[row]);
    EXPECT_NEAR(work.r[j], w.data(row, 1) - m->random_effects[0](top[row], 0), 1e-14);
  }
}

// ---- coefficient step -------------------------------------------------------

struct coefficient_case {
  const char* name;
  bool block;  ///< a residual block supplies the variance and a mean part
};

class NormalCoefficientStep : public ::testing::TestWithParam<coefficient_case> {};

TEST_P(NormalCoefficientStep, DrawsMatchTheNormalConditionalInMeanAndCovariance) {
  normal_world w({}, 40);
  normal_setup s;
  s.draw_resid = false;
  auto m = sweep_probe::make(w, s);
  m->resid_var = 0.7;
  double v = 0.7;
  double shift = 0.0;
  if (GetParam().block) {
    auto block = std::make_shared<sem_test::FakeMulti>(&w.owner);
    m->addMulti(block);
    v = block->conditional_variance;
    shift = block->conditional_mean;
  }

  const arma::Mat<double> X = w.data.cols(arma::uvec{0, 2, 3});
  const arma::Col<double> y = w.data.col(1) - shift;
  const arma::Mat<double> V = v * arma::inv(X.t() * X);
  const arma::Col<double> mean = arma::solve(X.t() * X, X.t() * y);

  const int N = 20000;
  arma::Mat<double> draws(N, 3);
  for (int t = 0; t < N; ++t) {
    m->assemble_design(w.data);
    m->start_residual(w.data);
    m->draw_coefficients();
    draws.row(t) = m->beta.t();
  }
  EXPECT_TRUE(arma::approx_equal(m->work.r, arma::Col<double>(y - X * m->beta), "absdiff", 1e-12));
  expect_normal_draws(draws, mean, V);
}

INSTANTIATE_TEST_SUITE_P(Variance, NormalCoefficientStep,
                         ::testing::Values(coefficient_case{"Alone", false},
                                           coefficient_case{"ResidualBlock", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NormalCoefficientStepHeld, KeepsHeldValuesAndDrawsTheOthersGivenThem) {
  normal_world w({}, 40);
  normal_setup s;
  s.draw_resid = false;
  auto m = sweep_probe::make(w, s);
  m->addIndicator(index_column{1, 2}, sem::estimator::indicator_coefficients);
  m->resid_var = 0.7;
  m->beta[0] = 0.4;

  const arma::Mat<double> XF = w.data.cols(arma::uvec{2, 3});
  const arma::Col<double> y = w.data.col(1) - 0.4;
  const arma::Mat<double> V = 0.7 * arma::inv(XF.t() * XF);
  const arma::Col<double> mean = arma::solve(XF.t() * XF, XF.t() * y);

  const int N = 20000;
  arma::Mat<double> draws(N, 2);
  for (int t = 0; t < N; ++t) {
    m->assemble_design(w.data);
    m->start_residual(w.data);
    m->draw_coefficients();
    ASSERT_EQ(m->beta[0], 0.4);
    draws.row(t) = m->beta.tail(2).t();
  }
  // The residual again leaves out every coefficient's part, held ones included.
  const arma::Mat<double> X = w.data.cols(arma::uvec{0, 2, 3});
  EXPECT_TRUE(arma::approx_equal(m->work.r, arma::Col<double>(w.data.col(1) - X * m->beta),
                                 "absdiff", 1e-12));
  expect_normal_draws(draws, mean, V);
}

// ---- residual variance ----------------------------------------------------------

struct variance_case {
  int prior;
  double c;  ///< added to the marginal shape (n - p) / 2
  double d;  ///< added to the residual sum of squares
};

class NormalResidualVariance : public ::testing::TestWithParam<variance_case> {};

// Under the flat coefficient prior the chain's sigma^2 has the marginal
// posterior IG((n - p)/2 + c, (RSS + d)/2).
TEST_P(NormalResidualVariance, ChainMatchesTheMarginalInverseGamma) {
  const variance_case k = GetParam();
  // An odd n: every kind's degrees of freedom are odd, so a halved shape
  // that truncated would show.
  normal_world w({}, 13);
  normal_setup s;
  s.priors = {k.prior, 2};
  auto m = sweep_probe::make(w, s);

  const arma::Mat<double> X = w.data.cols(arma::uvec{0, 2, 3});
  const arma::Col<double> y = w.data.col(1);
  const arma::Col<double> e = y - X * arma::solve(X, y);
  const double shape = (13.0 - 3.0) / 2.0 + k.c;
  const double scale = (arma::dot(e, e) + k.d) / 2.0;
  const boost::math::inverse_gamma_distribution<double> marginal(shape, scale);

  const int burn = 100, N = 50000, thin = 10;
  std::vector<double> chain, thinned;
  for (int t = 0; t < burn + N; ++t) {
    m->assemble_design(w.data);
    m->start_residual(w.data);
    m->draw_coefficients();
    m->draw_residual_variance();
    if (t < burn) continue;
    chain.push_back(m->resid_var);
    if (t % thin == 0) thinned.push_back(m->resid_var);
  }
  EXPECT_NEAR(mean_of(chain), boost::math::mean(marginal), 4.0 * batch_se(chain));
  EXPECT_LT(test::ks_statistic(thinned, [&](double x) { return boost::math::cdf(marginal, x); }),
            test::ks_critical(thinned.size()));
}

INSTANTIATE_TEST_SUITE_P(PriorKinds, NormalResidualVariance,
                         ::testing::Values(variance_case{1, 1.0, 1.0}, variance_case{2, -1.0, 0.0},
                                           variance_case{3, 0.0, 0.0}),
                         [](const auto& info) { return "Kind" + std::to_string(info.param.prior); });

TEST(NormalResidualVarianceAboveDataRows, EveryPriorKindDrawsWithNAndThePlainSumOfSquares) {
  // Nine level-2 units; the residual held fixed while sigma^2 is redrawn.
  std::vector<std::vector<double>> draws;
  double ss = 0.0;
  for (const int prior : {1, 2, 3}) {
    normal_world w({3}, 9);
    normal_setup s;
    s.own_level = 1;
    s.predictors = {0, 2};
    s.priors = {prior, 2};
    auto m = sweep_probe::make(w, s);
    m->assemble_design(w.data);
    m->start_residual(w.data);
    ss = arma::dot(m->work.r, m->work.r);
    std::vector<double> values;
    for (int t = 0; t < 20000; ++t) {
      m->draw_residual_variance();
      values.push_back(m->resid_var);
    }
    draws.push_back(values);
  }
  EXPECT_EQ(draws[0], draws[1]);
  EXPECT_EQ(draws[0], draws[2]);
  // IG(n/2, SS/2) with n = 9: mean SS/7, variance mean^2/2.5.
  const double mean = ss / 7.0;
  EXPECT_NEAR(mean_of(draws[0]), mean, 4.0 * mean / std::sqrt(2.5 * 20000));
}

// ---- level covariances ------------------------------------------------------------

struct covariance_case {
  unsigned q;
  int prior;
  unsigned clusters;
  double df;  ///< of the inverse-Wishart (inverse-gamma for q = 1) conditional
  bool add_identity;
};

class NormalLevelCovariance : public ::testing::TestWithParam<covariance_case> {};

TEST_P(NormalLevelCovariance, MeanIsThePriorAdjustedScaleOverDfLessQLessOne) {
  const covariance_case k = GetParam();
  normal_world w({2}, k.clusters);
  normal_setup s;
  s.levels = {k.q == 1 ? index_column{0} : index_column{0, 2, 3}};
  s.priors = {2, k.prior};
  auto m = sweep_probe::make(w, s);
  Random values(99, 7);
  m->random_effects[0] = values.randn(static_cast<int>(k.clusters), static_cast<int>(k.q));
  const arma::Mat<double>& U = m->random_effects[0];
  arma::Mat<double> scale = U.t() * U;
  if (k.add_identity) scale.diag() += 1.0;
  const arma::Mat<double> mean = scale / (k.df - k.q - 1.0);

  const double* slot = m->level_covariances[0].memptr();
  const int N = 20000;
  arma::Mat<double> draws(N, k.q * k.q);
  for (int t = 0; t < N; ++t) {
    m->draw_level_covariances();
    draws.row(t) = arma::vectorise(m->level_covariances[0]).t();
  }
  EXPECT_EQ(m->level_covariances[0].memptr(), slot);
  EXPECT_TRUE(arma::approx_equal(m->level_precisions[0] * m->level_covariances[0],
                                 arma::eye(k.q, k.q), "absdiff", 1e-9));
  const arma::Row<double> sample_mean = arma::mean(draws);
  const arma::Row<double> sample_sd = arma::stddev(draws);
  for (arma::uword e = 0; e < draws.n_cols; ++e)
    EXPECT_NEAR(sample_mean[e], mean[e], 4.0 * sample_sd[e] / std::sqrt(N)) << e;
}

INSTANTIATE_TEST_SUITE_P(
    PriorKinds, NormalLevelCovariance,
    // Odd degrees of freedom for q = 1: the gamma shape is a half-integer.
    ::testing::Values(covariance_case{1, 1, 21, 23.0, true}, covariance_case{1, 2, 21, 19.0, false},
                      covariance_case{1, 3, 21, 21.0, false},
                      covariance_case{3, 1, 10, 14.0, true},
                      covariance_case{3, 2, 20, 16.0, false},
                      covariance_case{3, 3, 20, 20.0, false}),
    [](const auto& info) {
      return "Q" + std::to_string(info.param.q) + "Kind" + std::to_string(info.param.prior) +
             "Clusters" + std::to_string(info.param.clusters);
    });

// ---- variance summary ---------------------------------------------------------------

TEST(NormalVarianceSummary, DecomposesTheTotalVarianceIntoItsSources) {
  normal_world w({5}, 6);
  const arma::Mat<double>& d = w.data;
  const arma::Mat<double> S{{0.8, 0.3}, {0.3, 0.5}};

  {  // Intercept model; random intercept and a slope on x3 at level 2.
    normal_setup s;
    s.levels = {{0, 4}};
    auto m = sweep_probe::make(w, s);
    m->beta = {0.5, 1.2, -0.7};
    m->level_covariances[0] = S;
    m->resid_var = 1.3;
    m->std_beta[0] = 99.0;
    m->assemble_design(d);
    m->variance_summary();

    const arma::Col<double> xb = d.cols(arma::uvec{2, 3}) * arma::Col<double>{1.2, -0.7};
    const double fixed = arma::var(xb);
    const double mz = arma::mean(d.col(4));
    const double intercept = S(0, 0) + 2.0 * S(0, 1) * mz + S(1, 1) * mz * mz;
    const double slope = S(1, 1) * arma::var(d.col(4));
    const double total = fixed + intercept + slope + 1.3;
    EXPECT_NEAR(m->fixed_variance, fixed, 1e-12);
    ASSERT_EQ(m->intercept_variances.size(), 1u);
    EXPECT_NEAR(m->intercept_variances[0], intercept, 1e-12);
    EXPECT_NEAR(m->slope_variances[0], slope, 1e-12);
    EXPECT_NEAR(m->intercept_variance_sum, intercept, 1e-12);
    EXPECT_NEAR(m->slope_variance_sum, slope, 1e-12);
    EXPECT_NEAR(m->total_variance, total, 1e-12);
    EXPECT_EQ(m->std_beta[0], 99.0);
    EXPECT_NEAR(m->std_beta[1], 1.2 * arma::stddev(d.col(2)) / std::sqrt(total), 1e-12);
    EXPECT_NEAR(m->std_beta[2], -0.7 * arma::stddev(d.col(3)) / std::sqrt(total), 1e-12);
  }
  {  // No intercept anywhere: two random slopes, and every coefficient counts.
    normal_setup s;
    s.predictors = {2, 3};
    s.has_intercept = false;
    s.levels = {{2, 3}};
    auto m = sweep_probe::make(w, s);
    m->beta = {0.5, 1.2};
    m->level_covariances[0] = S;
    m->resid_var = 1.3;
    m->assemble_design(d);
    m->variance_summary();

    const arma::Mat<double> x = d.cols(arma::uvec{2, 3});
    const double fixed = arma::var(arma::Col<double>(x * m->beta));
    const double slope = arma::trace(S * arma::cov(x));
    const double total = fixed + slope + 1.3;
    EXPECT_NEAR(m->fixed_variance, fixed, 1e-12);
    EXPECT_EQ(m->intercept_variances[0], 0.0);
    EXPECT_NEAR(m->slope_variances[0], slope, 1e-12);
    EXPECT_NEAR(m->total_variance, total, 1e-12);
    EXPECT_NEAR(m->std_beta[0], 0.5 * arma::stddev(d.col(2)) / std::sqrt(total), 1e-12);
  }
  {  // The intercept alone, no random effects: nothing but sigma^2.
    normal_world flat({}, 10);
    normal_setup s;
    s.predictors = {0};
    auto m = sweep_probe::make(flat, s);
    m->beta = {2.0};
    m->std_beta[0] = 7.0;
    m->resid_var = 1.3;
    m->assemble_design(flat.data);
    m->variance_summary();
    EXPECT_EQ(m->fixed_variance, 0.0);
    EXPECT_TRUE(m->intercept_variances.empty());
    EXPECT_TRUE(m->slope_variances.empty());
    EXPECT_EQ(m->total_variance, 1.3);
    EXPECT_EQ(m->std_beta[0], 7.0);
  }
}

// ---- whole sweeps ------------------------------------------------------------------

namespace whole {

/// Random intercept and slope at level 2, two of the 24 outcome values missing.
normal_setup two_level_setup() {
  normal_setup s;
  s.levels = {{0, 3}};
  s.missing = {3, 17};
  return s;
}

TEST(NormalDraw, TheSameSeedGivesIdenticalParameterRowsAndData) {
  std::vector<arma::Col<double>> rows[2];
  arma::Mat<double> data[2];
  for (int run = 0; run < 2; ++run) {
    normal_world w({4}, 6);
    auto m = w.make(two_level_setup());
    for (int t = 0; t < 50; ++t) {
      m->draw(w.data);
      rows[run].push_back(m->params(w.data));
    }
    data[run] = w.data;
  }
  for (std::size_t t = 0; t < rows[0].size(); ++t) {
    // Bitwise, NaN included.
    ASSERT_EQ(rows[0][t].n_elem, rows[1][t].n_elem);
    EXPECT_EQ(std::memcmp(rows[0][t].memptr(), rows[1][t].memptr(),
                          rows[0][t].n_elem * sizeof(double)), 0) << t;
  }
  EXPECT_TRUE(arma::approx_equal(data[0], data[1], "absdiff", 0.0));
}

TEST(NormalDraw, LeavesTheResidualWithThePhantomPartInItForTheVarianceStep) {
  normal_world w({4}, 6);
  normal_setup s;
  s.levels = {{0}};
  s.phantoms = {{4}, {}};
  auto m = sweep_probe::make(w, s);
  m->phantom_loadings = {0.4};
  m->draw(w.data);

  // r = y - X beta - Z u: the phantom part is back in before sigma^2 is drawn.
  const arma::Mat<double>& d = w.data;
  const arma::Col<arma::uword> idx = cluster_numbers(d.col(normal_world::id_column));
  const arma::Col<double> xb = d.cols(arma::uvec{0, 2, 3}) * m->beta;
  arma::Col<double> expected(d.n_rows);
  for (arma::uword i = 0; i < d.n_rows; ++i)
    expected[i] = d(i, 1) - xb[i] - m->random_effects[0](idx[i], 0);
  EXPECT_TRUE(arma::approx_equal(m->work.r, expected, "absdiff", 1e-12));
}

TEST(NormalDraw, KeepsSigma2WhenTheModelDoesNotDrawItOrABlockSuppliesIt) {
  for (const bool block : {false, true}) {
    normal_world w({4}, 6);
    normal_setup s = two_level_setup();
    s.draw_resid = block;  // a block overrides even a drawn sigma^2
    auto m = w.make(s);
    if (block) m->addMulti(std::make_shared<sem_test::FakeMulti>(&w.owner));
    m->resid_var = 0.9;
    const arma::Col<double> start = m->beta;
    for (int t = 0; t < 20; ++t) m->draw(w.data);
    EXPECT_EQ(m->resid_var, 0.9) << block;
    EXPECT_FALSE(arma::approx_equal(m->beta, start, "absdiff", 0.0)) << block;
  }
}

}  // namespace whole

// ---- residual variance with a phantom share ----------------------------------

// y = mu + a sigma P + e, e ~ N(0, sigma^2 (1 - c)), a = sqrt(c), P held fixed:
// the draws of sigma^2 must follow its posterior given P (flat priors on mu
// and sigma^2), here by quadrature over sigma^2 with mu integrated out. The
// inverse gamma of the residual with the phantom part put back ignores P and
// is about a third wider.
TEST(NormalSweepPhantomShare, ResidualVarianceFollowsItsPosteriorGivenThePhantom) {
  const arma::uword n = 400;
  const double c = 0.6;
  normal_world w({}, static_cast<unsigned>(n), 5151);
  Random noise(77, 3);
  const arma::Col<double> e = noise.randn(static_cast<int>(n), 1);
  for (arma::uword i = 0; i < n; ++i)
    w.data(i, 1) = 1.0 + std::sqrt(2.0 * c) * w.data(i, 4) + std::sqrt(2.0 * (1.0 - c)) * e[i];
  normal_setup s;
  s.predictors = {0};
  s.phantoms = {{4}};
  const auto m = w.make(s);
  m->phantom_corr[0] = c;
  m->resid_var = 2.0;
  m->compute_LL_correlation(0.0, w.data);

  // Posterior of v = sigma^2 with mu integrated out, unit weights.
  double ref_mean = 0.0, ref_sd = 0.0;
  sem_test::share_posterior(w.data.col(1), w.data.col(4), arma::ones(n), c, ref_mean, ref_sd);

  const arma::Col<double> chain = sem_test::variance_chain(*m, w.data);
  sem_test::expect_moments(chain, ref_mean, ref_sd, "sigma^2");

  // The loadings and the unique variance follow the drawn sigma^2, also with
  // the correlation held where it is.
  EXPECT_NEAR(m->phantom_loadings[0], std::sqrt(c * m->resid_var), 1e-12);
  EXPECT_NEAR(m->residVar(), (1.0 - c) * m->resid_var, 1e-12);
}

}  // namespace
}  // namespace velto
