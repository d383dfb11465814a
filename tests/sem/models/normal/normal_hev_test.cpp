#include <gtest/gtest.h>

#include <armadillo>
#include <boost/math/distributions/gamma.hpp>
#include <boost/math/distributions/inverse_gamma.hpp>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/densities.hpp"
#include "core/ks_statistic.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/normal_1D.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/framework/likelihood.hpp"
#include "model/model_list_test_support.hpp"
#include "sem/models/core/fixed_solution.hpp"
#include "sem/models/normal/normal_fixtures.hpp"
#include "sem/models/normal/normal_hev.hpp"
#include "sem/models/core/phantom_share_fixtures.hpp"

namespace velto {
namespace {

using model_test::thrown;
using sem_test::index_column;
using sem_test::solution_of;
using sem_test::normal_setup;
using sem_test::normal_world;

/// A heterogeneous-variance model that opens its sweep phases to the tests.
class hev_probe : public sem::NormalHev {
 public:
  using NormalHev::cluster_phantom_offset;
  using NormalHev::draw_cluster_variances;
  using RegressionCore::assemble_design;
  using RegressionCore::start_residual;
  using RegressionCore::hot;
  using RegressionCore::work;

  /// `s` completed as `normal_world::make` completes it.
  static std::shared_ptr<hev_probe> make(normal_world& w, normal_setup s = {}) {
    s = w.completed(s);
    return std::shared_ptr<hev_probe>(new hev_probe(w, s, w.levels_above(s)));
  }

 private:
  hev_probe(normal_world& w, const normal_setup& s, const unsigned& L)
      : Outcome(&w.owner, 0, index_column{s.outcome}, s.predictors, s.predictor_computes, s.levels,
                s.level_computes, s.phantoms, L, s.own_level, !s.missing.is_empty()),
        NormalHev(&w.owner, s.missing, s.outcome, s.predictors, s.predictor_computes, s.levels,
                  s.level_computes, s.phantoms, L, s.own_level, w.view(s.own_level),
                  s.priors.data(), s.draw_resid, s.has_intercept, s.random_intercepts) {}
};

/// The cluster of row i of balanced clusters of `size` rows.
arma::uword cluster_of(arma::uword i, arma::uword size) { return i / size; }

/// Kolmogorov-Smirnov test of probability-integral transforms against U(0, 1).
void expect_uniform(const std::vector<double>& u, const char* what) {
  EXPECT_LT(test::ks_statistic(u, [](double x) { return std::min(1.0, std::max(0.0, x)); }),
            test::ks_critical(u.size()))
      << what;
}

// ---- the cluster variances and their hyperparameters ----------------------------------

// With r, a and b fixed before each step: sigma^2_j from IG(n_j/2 + 1/(2a),
// SS_j/2 + b/(2a)); b from the gamma of shape J/(2a) + 1 and rate
// sum_j (1/sigma^2_j) / (2a) at the new sigma^2_j; a from 1 / Gamma(J/2 - 1,
// 2 / (J D)) at the new values, D = mean(t - log t - 1), t = b / sigma^2_j.
TEST(NormalHevVarianceStep, ClusterVariancesAndHyperparametersFollowTheirStatedConditionals) {
  normal_world w({6}, 8);
  normal_setup s;
  s.levels = {{}};
  auto m = hev_probe::make(w, s);
  m->beta = {0.2, 0.9, -0.5};
  m->assemble_design(w.data);
  m->start_residual(w.data);
  m->work.r -= m->work.X * m->beta;
  const arma::Col<double> r = m->work.r;
  const double a0 = 0.4, b0 = 1.7;
  const double J = 8.0;

  const int N = 20000;
  std::vector<double> first, last, u_b, u_a;
  double sum_first = 0.0;
  for (int t = 0; t < N; ++t) {
    m->heterogeneity_index = a0;
    m->common_var = b0;
    m->draw_cluster_variances();
    const arma::Col<double> v = m->cluster_resid_var;
    first.push_back(v[0]);
    last.push_back(v[7]);
    sum_first += v[0];
    const double h = arma::mean(1.0 / v);
    const boost::math::gamma_distribution<double> b_conditional(J / (2.0 * a0) + 1.0,
                                                                2.0 * a0 / (J * h));
    u_b.push_back(boost::math::cdf(b_conditional, m->common_var));
    const double b = m->common_var;
    const double D = arma::mean(b / v - arma::log(b / v) - 1.0);
    const boost::math::gamma_distribution<double> w_conditional(J / 2.0 - 1.0, 2.0 / (J * D));
    u_a.push_back(boost::math::cdf(w_conditional, 1.0 / m->heterogeneity_index));
  }
  const auto sigma2 = [&](arma::uword j) {
    const arma::Col<double> rj = r.subvec(6 * j, 6 * j + 5);
    return boost::math::inverse_gamma_distribution<double>(
        6.0 / 2.0 + 1.0 / (2.0 * a0), arma::dot(rj, rj) / 2.0 + b0 / (2.0 * a0));
  };
  const auto first_law = sigma2(0);
  EXPECT_NEAR(sum_first / N, boost::math::mean(first_law),
              4.0 * boost::math::standard_deviation(first_law) / std::sqrt(N));
  EXPECT_LT(test::ks_statistic(first, [&](double x) { return boost::math::cdf(first_law, x); }),
            test::ks_critical(first.size()));
  const auto last_law = sigma2(7);
  EXPECT_LT(test::ks_statistic(last, [&](double x) { return boost::math::cdf(last_law, x); }),
            test::ks_critical(last.size()));
  expect_uniform(u_b, "b");
  expect_uniform(u_a, "a");
}

// Under a phantom share c each cluster's loading is sqrt(c) sigma_j and its
// unique variance sigma^2_j (1 - c): with P, r, a and b fixed, sigma^2_j
// follows v^(-n_j/2) exp(-sum_i (r_i - sqrt(c v) P_i)^2 / (2 v (1 - c)))
// times the prior of v, 1 / v ~ Gamma(1 / (2a), rate b / (2a)); here by
// quadrature. The inverse gamma of r ignores P.
TEST(NormalHevVarianceStep, ClusterVariancesFollowTheirConditionalsGivenThePhantom) {
  const arma::uword size = 20;
  const double c = 0.6;
  normal_world w({static_cast<unsigned>(size)}, 8, 606);
  for (arma::uword i = 0; i < w.data.n_rows; ++i)
    w.data(i, 1) = std::sqrt(2.0 * c) * w.data(i, 4) + std::sqrt(2.0 * (1.0 - c)) * w.data(i, 2);
  normal_setup s;
  s.predictors = {};
  s.has_intercept = false;
  s.levels = {{}};
  s.phantoms = {{4}, {}};
  auto m = hev_probe::make(w, s);
  m->cluster_resid_var.fill(2.0);
  m->phantom_corr[0] = c;
  m->compute_LL_correlation(0.0, w.data);
  m->assemble_design(w.data);
  m->cluster_phantom_offset(w.data);
  m->start_residual(w.data);
  m->work.r += m->work.o;
  const arma::Col<double> r = m->work.r;
  const double a0 = 0.4, b0 = 1.7;

  const int N = 20000;
  arma::Mat<double> chain(N, 2);
  for (int t = 0; t < N; ++t) {
    m->heterogeneity_index = a0;
    m->common_var = b0;
    m->draw_cluster_variances();
    chain(t, 0) = m->cluster_resid_var[0];
    chain(t, 1) = m->cluster_resid_var[7];
  }
  const arma::uword clusters[2] = {0, 7};
  for (arma::uword k = 0; k < 2; ++k) {
    const arma::uword j = clusters[k];
    const arma::Col<double> rj = r.subvec(size * j, size * j + size - 1);
    const arma::Col<double> pj = w.data.col(4).subvec(size * j, size * j + size - 1);
    const arma::Col<double> v = arma::linspace(0.05, 15.0, 60001);
    arma::Col<double> lp(v.n_elem);
    for (arma::uword g = 0; g < v.n_elem; ++g) {
      const arma::Col<double> e = rj - std::sqrt(c * v[g]) * pj;
      lp[g] = -0.5 * size * std::log(v[g]) - arma::dot(e, e) / (2.0 * v[g] * (1.0 - c)) -
              (1.0 / (2.0 * a0) + 1.0) * std::log(v[g]) - b0 / (2.0 * a0 * v[g]);
    }
    const arma::Col<double> e = arma::exp(lp - lp.max());
    const arma::Col<double> wt = e / arma::accu(e);
    const double ref_mean = arma::dot(wt, v);
    const double ref_sd = std::sqrt(arma::dot(wt, arma::square(v - ref_mean)));
    sem_test::expect_moments(chain.col(k), ref_mean, ref_sd, "cluster " + std::to_string(j));
  }
  // The loadings, unique variances and offset follow the drawn variances.
  for (arma::uword j = 0; j < 8; ++j) {
    EXPECT_NEAR(m->cluster_phantom_loadings(0, j), std::sqrt(c * m->cluster_resid_var[j]), 1e-12);
    EXPECT_NEAR(m->cluster_unique_var[j], (1.0 - c) * m->cluster_resid_var[j], 1e-12);
    EXPECT_NEAR(m->work.o[size * j], m->cluster_phantom_loadings(0, j) * w.data(size * j, 4),
                1e-12);
  }
}

// D of the index's step must be positive and finite for its gamma draw; an
// infinite residual sum of squares makes it infinite, and a keeps its value.
TEST(NormalHevVarianceStep, TheIndexKeepsItsValueWhenDIsNotFinite) {
  normal_world w({6}, 8);
  normal_setup s;
  s.levels = {{}};
  auto m = hev_probe::make(w, s);
  m->assemble_design(w.data);
  m->start_residual(w.data);
  m->work.r[0] = 1e200;  // its square overflows
  m->heterogeneity_index = 0.7;
  m->draw_cluster_variances();
  EXPECT_EQ(m->heterogeneity_index, 0.7);
  EXPECT_TRUE(std::isinf(m->cluster_resid_var[0]));
}

TEST(NormalHevVarianceStep, WithoutDrawingTheModelKeepsItsVariancesAndHyperparameters) {
  normal_world w({4}, 5);
  normal_setup s;
  s.levels = {{0}};
  s.draw_resid = false;
  auto m = hev_probe::make(w, s);
  m->cluster_resid_var = {0.5, 1.0, 1.5, 2.0, 2.5};
  m->heterogeneity_index = 0.3;
  m->common_var = 1.4;
  for (int t = 0; t < 5; ++t) m->draw(w.data);
  EXPECT_TRUE(arma::approx_equal(m->cluster_resid_var,
                                 arma::Col<double>{0.5, 1.0, 1.5, 2.0, 2.5}, "absdiff", 0.0));
  EXPECT_EQ(m->heterogeneity_index, 0.3);
  EXPECT_EQ(m->common_var, 1.4);
}

// ---- the other phases with cluster variances ----------------------------------------------

// Equal s_j make the sweep that of the plain model with sigma^2 = s.
TEST(NormalHevDraw, EqualClusterVariancesGiveThePlainModelsCoefficientsAndRandomEffects) {
  normal_world plain_world({5}, 6);
  normal_world hev_world({5}, 6);
  normal_setup s;
  s.levels = {{0}};
  s.draw_resid = false;
  auto plain = plain_world.make(s);
  auto hev = hev_probe::make(hev_world, s);
  plain->resid_var = 2.0;
  hev->cluster_resid_var.fill(2.0);
  for (int t = 0; t < 20; ++t) {
    plain->draw(plain_world.data);
    hev->draw(hev_world.data);
    ASSERT_TRUE(arma::approx_equal(plain->beta, hev->beta, "both", 1e-10, 1e-10)) << t;
    ASSERT_TRUE(arma::approx_equal(plain->random_effects[0], hev->random_effects[0], "both",
                                   1e-10, 1e-10)) << t;
    ASSERT_NEAR(plain->level_covariances[0](0, 0), hev->level_covariances[0](0, 0), 1e-10) << t;
  }
}

// The coefficients' conditional weighs each cluster's rows by 1 / s_j.
TEST(NormalHevDraw, CoefficientsFollowThePrecisionWeightedConditional) {
  normal_world w({5}, 6);
  normal_setup s;
  s.levels = {{}};
  s.draw_resid = false;
  auto m = hev_probe::make(w, s);
  m->cluster_resid_var = {0.25, 4.0, 1.0, 0.5, 2.0, 1.5};
  const arma::Mat<double> X = w.data.cols(arma::uvec{0, 2, 3});
  arma::Col<double> precision(30);
  for (arma::uword i = 0; i < 30; ++i) precision[i] = 1.0 / m->cluster_resid_var[cluster_of(i, 5)];
  const arma::Mat<double> A = X.t() * arma::diagmat(precision) * X;
  const arma::Col<double> mean = arma::solve(A, X.t() * (precision % w.data.col(1)));
  const arma::Mat<double> V = arma::inv(A);
  const int N = 20000;
  arma::Mat<double> draws(N, 3);
  for (int t = 0; t < N; ++t) {
    m->draw(w.data);
    draws.row(t) = m->beta.t();
  }
  const arma::Row<double> sample_mean = arma::mean(draws);
  const arma::Mat<double> sample_cov = arma::cov(draws);
  for (arma::uword a = 0; a < 3; ++a) {
    EXPECT_NEAR(sample_mean[a], mean[a], 4.0 * std::sqrt(V(a, a) / N)) << a;
    for (arma::uword b = 0; b < 3; ++b) {
      EXPECT_NEAR(sample_cov(a, b), V(a, b),
                  4.0 * std::sqrt((V(a, a) * V(b, b) + V(a, b) * V(a, b)) / N)) << a << b;
    }
  }
}

// A missing value is drawn around its mean with its own cluster's variance.
TEST(NormalHevDraw, AMissingValueIsImputedWithItsOwnClustersVariance) {
  normal_world w({5}, 4);
  normal_setup s;
  s.levels = {{}};
  s.draw_resid = false;
  s.missing = {2, 16};  // clusters 0 and 3
  auto m = hev_probe::make(w, s);
  m->addIndicator(index_column(), sem::estimator::indicator_coefficients);  // beta held
  m->beta = {0.5, 1.0, -1.0};
  m->cluster_resid_var = {4.0, 1.0, 1.0, 0.25};
  const int N = 20000;
  arma::Mat<double> draws(N, 2);
  for (int t = 0; t < N; ++t) {
    m->draw(w.data);
    draws(t, 0) = w.data(2, 1);
    draws(t, 1) = w.data(16, 1);
  }
  const arma::Col<double> eta = w.data.cols(arma::uvec{0, 2, 3}) * m->beta;
  const double variance[2] = {4.0, 0.25};
  const double mean[2] = {eta[2], eta[16]};
  for (arma::uword k = 0; k < 2; ++k) {
    const arma::Col<double> x = draws.col(k);
    EXPECT_NEAR(arma::mean(x), mean[k], 4.0 * std::sqrt(variance[k] / N)) << k;
    EXPECT_NEAR(arma::var(x), variance[k], 4.0 * variance[k] * std::sqrt(2.0 / N)) << k;
  }
}

// ---- reported values and counts ----------------------------------------------------------

TEST(NormalHevReport, ParametersSummariseTheClusterVariancesByQuartilesAndMean) {
  normal_world w({3}, 4);
  normal_setup s;
  s.levels = {{0}};
  s.draw_resid = false;  // fewer than six clusters: variances held
  auto m = hev_probe::make(w, s);
  // Freshly built: the identity, a = 1, four ones, p zeros; n_params + 4 values.
  const arma::Col<double> fresh = m->params();
  ASSERT_EQ(fresh.n_elem, static_cast<arma::uword>(m->n_params) + 4);
  EXPECT_TRUE(arma::approx_equal(
      fresh, arma::Col<double>{1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0}, "absdiff", 0.0));

  // Type-5 quartiles of {1, 2, 3, 4}: 1.5, 2.5; mean 2.5; 3.5.
  m->cluster_resid_var = {1.0, 2.0, 3.0, 4.0};
  m->heterogeneity_index = 0.6;
  EXPECT_TRUE(arma::approx_equal(m->variance_summary(), arma::Col<double>{1.5, 2.5, 2.5, 3.5},
                                 "absdiff", 1e-14));
  EXPECT_TRUE(arma::approx_equal(m->params().subvec(1, 5),
                                 arma::Col<double>{0.6, 1.5, 2.5, 2.5, 3.5}, "absdiff", 1e-14));

  // Starting values: b and every sigma^2_j take the residual variance.
  m->addStarts({4.0, 2.0, 0.1, 0.2, 0.3});
  EXPECT_EQ(m->common_var, 2.0);
  EXPECT_TRUE(arma::approx_equal(m->cluster_resid_var, arma::Col<double>(4, arma::fill::value(2.0)),
                                 "absdiff", 0.0));
}

TEST(NormalHevReport, EstimatedCountsEveryClusterVarianceWhetherDrawnOrNot) {
  normal_world w({2}, 20);
  for (const bool drawn : {true, false}) {
    normal_setup s;
    s.levels = {{0}};
    s.draw_resid = drawn;
    EXPECT_EQ(hev_probe::make(w, s)->n_estimated(), 3u + 1u + 20u) << drawn;
  }
}

TEST(NormalHevReport, TotalVarianceTakesTheMeanClusterVarianceAndTheResidualShareTheCommonOne) {
  normal_world w({4}, 3);
  normal_setup s;
  s.predictors = {0};
  s.levels = {{}};
  s.draw_resid = false;
  auto m = hev_probe::make(w, s);
  m->cluster_resid_var = {1.0, 2.0, 3.0};
  m->common_var = 0.5;
  m->draw(w.data);
  EXPECT_DOUBLE_EQ(m->total_variance, 2.0);
  const arma::Mat<double> shares = m->postDraw(w.data);
  ASSERT_EQ(shares.n_elem, 2u);
  EXPECT_DOUBLE_EQ(shares[0], 0.0);
  EXPECT_DOUBLE_EQ(shares[1], 0.25);
}

// ---- likelihoods ----------------------------------------------------------------------------

TEST(NormalHevLikelihood, ConditionalAndMarginalTermsUseEachClustersVariance) {
  normal_world w({4}, 5);
  normal_setup s;
  s.levels = {{0, 2}};
  s.draw_resid = false;  // fewer than six clusters: variances held
  auto m = hev_probe::make(w, s);
  m->beta = {0.3, -0.2, 0.8};
  m->cluster_resid_var = {0.5, 1.0, 2.0, 0.8, 1.2};
  m->level_covariances[0] = arma::Mat<double>{{0.9, 0.2}, {0.2, 0.4}};
  m->level_precisions[0] = arma::inv(m->level_covariances[0]);
  const arma::Mat<double> X = w.data.cols(arma::uvec{0, 2, 3});
  const arma::Mat<double> Z = w.data.cols(arma::uvec{0, 2});
  const arma::Col<double> fixed = w.data.col(1) - X * m->beta;

  // Conditional, per row and summed per cluster.
  const arma::Col<double> per_row = m->logLiklihood(w.data, 0);
  const arma::Col<double> per_cluster = m->logLiklihood(w.data, 1);
  ASSERT_EQ(per_row.n_elem, 20u);
  ASSERT_EQ(per_cluster.n_elem, 5u);
  const arma::Col<double> marginal = m->marginal_logLiklihood(w.data);
  ASSERT_EQ(marginal.n_elem, 5u);
  for (arma::uword j = 0; j < 5; ++j) {
    const arma::uvec rows = arma::regspace<arma::uvec>(4 * j, 4 * j + 3);
    const double s2 = m->cluster_resid_var[j];
    const arma::Col<double> e =
        fixed.elem(rows) - Z.rows(rows) * m->random_effects[0].row(j).t();
    const arma::Col<double> ll = -0.5 * std::log(2.0 * arma::datum::pi * s2) - e % e / (2.0 * s2);
    EXPECT_TRUE(arma::approx_equal(per_row.elem(rows), ll, "absdiff", 1e-12)) << j;
    EXPECT_NEAR(per_cluster[j], arma::accu(ll), 1e-12) << j;
    // Marginal: the dense density with V = s_j I + Z_j Sigma Z_j'.
    const arma::Mat<double> V =
        s2 * arma::eye(4, 4) + Z.rows(rows) * m->level_covariances[0] * Z.rows(rows).t();
    EXPECT_NEAR(marginal[j], dmvnorm(arma::Row<double>(fixed.elem(rows).t()), V), 1e-9) << j;
  }
  EXPECT_NEAR(m->logLiklihood(w.data), arma::accu(per_row), 1e-10);
}

// ---- conjugate factors ---------------------------------------------------------------------------

TEST(NormalHevFactors, EveryRowOrClusterTakesItsOwnVarianceInThePlainFormulas) {
  normal_world w({3}, 4);
  normal_setup s;
  s.levels = {{}};
  s.draw_resid = false;  // fewer than six clusters: variances held
  auto m = hev_probe::make(w, s);
  m->beta = {0.5, 1.5, -0.8};
  const arma::Col<double> h{0.5, 1.0, 2.0, 4.0};
  m->cluster_resid_var = h;
  const arma::Col<double> y = w.data.col(1);
  const arma::Col<double> x = w.data.col(2);
  const arma::Col<double> o = w.data.cols(arma::uvec{0, 3}) * arma::Col<double>{0.5, -0.8};
  const auto s2 = [&](arma::uword i) { return h[cluster_of(i, 3)]; };

  // Prior factor: the prediction with each row's variance.
  const auto own = m->distributionFunc(sem::plain_predictor, sem::autosolver::solution(), 0);
  const sem::autosolver::normal prior = own(w.data, sem::autosolver::normal());
  for (arma::uword i = 0; i < 12; ++i) {
    EXPECT_NEAR(prior.mean[i], o[i] + 1.5 * x[i], 1e-12);
    EXPECT_NEAR(prior.variance[i], s2(i), 1e-15);
  }

  // x at the model's level: per row with s^2_i.
  const sem::autosolver::normal rows_in(arma::linspace(-1.0, 1.0, 12), arma::linspace(0.5, 2.0, 12));
  const auto row_factor =
      m->distributionFunc(sem::plain_predictor, solution_of({}, {}, 1), 0)(w.data, rows_in);
  for (arma::uword i = 0; i < 12; ++i) {
    const double v = rows_in.variance[i];
    const double d = v * 1.5 * 1.5 + s2(i);
    EXPECT_NEAR(row_factor.mean[i], (v * 1.5 * (y[i] - o[i]) + rows_in.mean[i] * s2(i)) / d, 1e-12);
    EXPECT_NEAR(row_factor.variance[i], v * s2(i) / d, 1e-12);
  }

  // x of level 2: per cluster with h_c and the row count.
  const sem::autosolver::normal clusters_in(arma::Col<double>{0.1, -0.2, 0.3, 0.0},
                                            arma::Col<double>{0.5, 1.0, 2.0, 4.0});
  const auto cluster_factor =
      m->distributionFunc(sem::plain_predictor, solution_of({}, {}, 1), 1)(w.data, clusters_in);
  for (arma::uword c = 0; c < 4; ++c) {
    double S = 0.0;
    for (arma::uword i = 3 * c; i < 3 * c + 3; ++i) S += 1.5 * (y[i] - o[i]);
    const double v = clusters_in.variance[c];
    const double d = v * 3.0 * 1.5 * 1.5 + h[c];
    EXPECT_NEAR(cluster_factor.mean[c], (v * S + clusters_in.mean[c] * h[c]) / d, 1e-12) << c;
    EXPECT_NEAR(cluster_factor.variance[c], v * h[c] / d, 1e-12) << c;
  }

  // A coefficient label (x1's), flat and with a prior.
  const arma::Col<double> b = -1.5 * x;
  const auto param = m->distributionFunc(sem::scalar_parameter, solution_of(x, b, 0));
  double T1 = 0.0, T2 = 0.0;
  for (arma::uword i = 0; i < 12; ++i) {
    T1 += x[i] * (y[i] - o[i]) / s2(i);
    T2 += x[i] * x[i] / s2(i);
  }
  const sem::autosolver::normal_1D flat = param(w.data, sem::autosolver::normal_1D());
  EXPECT_NEAR(flat.mean, T1 / T2, 1e-12);
  EXPECT_NEAR(flat.variance, 1.0 / T2, 1e-12);
  const sem::autosolver::normal_1D with_prior = param(w.data, sem::autosolver::normal_1D(0.4, 2.0));
  EXPECT_NEAR(with_prior.variance, 2.0 / (2.0 * T2 + 1.0), 1e-12);
  EXPECT_NEAR(with_prior.mean, (0.4 / 2.0 + T1) * 2.0 / (2.0 * T2 + 1.0), 1e-12);
}

// ---- refusals and the number of clusters -----------------------------------------------------

TEST(NormalHevInterface, RefusalsGiveTheirFixedTexts) {
  normal_world w({3}, 4);
  normal_setup s;
  s.levels = {{0}};
  s.draw_resid = false;  // fewer than six clusters: variances held
  auto m = hev_probe::make(w, s);
  EXPECT_EQ(thrown([&] { m->addMulti(nullptr); }),
            "ERROR: Cannot Set multivariate link in NormalHev variables.");
  EXPECT_EQ(thrown([&] { m->constraint(sem::param_residual_variance, 0, 0); }),
            "ERROR: Cannot Set Variance constraints with heterogenous variances.");
  EXPECT_EQ(thrown([&] { m->constraint(sem::param_correlation, 0, 0); }),
            "internal error: Unrecognized constraint for Normal Hev model.");
  EXPECT_EQ(thrown([&] { m->residVarAR(1.0, w.data); }),
            "ERROR: Constraint of variance with HEV is not possible.");
  for (const auto kind : {sem::plain_predictor, sem::variance_parameter}) {
    EXPECT_EQ(thrown([&] { m->distributionFunc(kind); }),
              "internal error: ERROR: Cannot obtain distribution for NormalHev variables.");
  }
  EXPECT_EQ(thrown([&] { m->distributionFunc(sem::scalar_parameter, sem::autosolver::solution(), 0); }),
            "internal error: Unable to get autosolver function for NormalHev.");
  EXPECT_EQ(thrown([&] { m->addDist(nullptr, sem::scalar_parameter); }),
            "internal error: Unable to set autosolver for Normal.");
}

// The a-step's 1 / Gamma(J/2 - 1, .) has no finite mean for J <= 4 and runs
// away for J = 5: fewer than six clusters are refused, with their count.
TEST(NormalHevInterface, DrawingVariancesNeedsAtLeastSixLevelTwoClusters) {
  for (const unsigned J : {2u, 3u, 4u, 5u, 6u}) {
    normal_world w({5}, J);
    normal_setup s;
    s.levels = {{}};
    const std::string refusal =
        "ERROR: Too few level-2 clusters (" + std::to_string(J) +
        ") for heterogeneous residual variances.\n"
        "       They need at least 6; remove the heterogeneous variance option from OPTIONS.";
    EXPECT_EQ(thrown([&] { hev_probe::make(w, s); }), J < 6 ? refusal : "no error") << J;
    s.draw_resid = false;  // nothing to draw, nothing refused
    EXPECT_EQ(thrown([&] { hev_probe::make(w, s); }), "no error") << J;
  }
}

// ---- named random effects ---------------------------------------------------------------------

// The Metropolis step runs on the core's step with scaled rows and leaves
// the design and the variances as they were.
TEST(NormalHevDraw, NamedRandomEffectsAreDrawnByMetropolisAndTheirColumnsKeptCurrent) {
  normal_world w({4}, 6);
  normal_setup s;
  s.levels = {{0}};
  auto m = hev_probe::make(w, s);
  m->addIndicator({4}, sem::estimator::indicator_random);
  auto* list = new sem::estimator::likelihood();
  list->push_back([](const arma::Mat<double>&, const int&) { return arma::Col<double>(6, arma::fill::zeros); });
  m->addLL(list, sem::estimator::likelihood_random);
  for (int t = 0; t < 3; ++t) m->draw(w.data);
  EXPECT_EQ(m->level_tunes[0].total, 18u);
  for (arma::uword i = 0; i < 24; ++i) EXPECT_EQ(w.data(i, 4), m->random_effects[0](i / 4, 0));
  EXPECT_TRUE(arma::approx_equal(m->work.Z[0], arma::Mat<double>(w.data.col(0)), "absdiff", 0.0));
  EXPECT_EQ(m->resid_var, arma::mean(m->cluster_resid_var));
}

// The step runs on rows scaled by the cluster precisions, which change every
// sweep: cluster cross-products cached over scaled rows must not outlive it.
TEST(NormalHevDraw, NamedRandomEffectsLeaveNoCrossProductsOfScaledRows) {
  normal_world w({4}, 6);
  normal_setup s;
  s.levels = {{0}};
  auto m = hev_probe::make(w, s);
  m->addIndicator({4}, sem::estimator::indicator_random);
  auto* list = new sem::estimator::likelihood();
  list->push_back([](const arma::Mat<double>&, const int&) { return arma::Col<double>(6, arma::fill::zeros); });
  m->addLL(list, sem::estimator::likelihood_random);
  for (int t = 0; t < 2; ++t) {
    m->draw(w.data);
    if (!m->hot.ztz_ready) continue;
    const arma::Mat<double>& Z = m->work.Z[0];
    for (arma::uword j = 0; j < 6; ++j) {
      const double zz = arma::accu(arma::square(Z.rows(4 * j, 4 * j + 3)));
      EXPECT_DOUBLE_EQ(zz, m->hot.ztz[0](0, j)) << "cluster " << j << ", sweep " << t;
    }
  }
}

}  // namespace
}  // namespace velto
