// The ordinal sampler of the fully conditional engine with random intercepts,
// whose steps move the intercept with the thresholds, rescale the model and
// trade the intercept and the slopes of cluster-level predictors against the
// random intercepts: its posterior
// against an independent sampler of the same model with the random
// intercepts integrated out by quadrature.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/run_draws.hpp"
#include "core/random.hpp"
#include "manifest/mi.hpp"
#include "manifest/ord_var.hpp"
#include "manifest_fixtures.hpp"
#include "ordinal_reference.hpp"

namespace velto {
namespace {

using manifest_test::engine;
using manifest_test::EngineSettings;
using manifest_test::log_category;
using manifest_test::metropolis;
using manifest_test::run_chain;
using testing_support::batch_moments;

// Gauss-Hermite rule of n points (Golub-Welsch): the integral of
// f(u) exp(-u^2) is the sum of weight_q f(node_q).
void gauss_hermite(const arma::uword& n, arma::vec& node, arma::vec& weight) {
  arma::mat J(n, n, arma::fill::zeros);
  for (arma::uword k = 1; k < n; ++k) J(k, k - 1) = J(k - 1, k) = std::sqrt(k / 2.0);
  arma::mat V;
  arma::eig_sym(node, V, J);
  weight = std::sqrt(arma::datum::pi) * arma::square(V.row(0).t());
}

// The log posterior of theta = (b, t1, t2, log tau^2) of the complete cases,
// b the coefficients of the design `X` (n x p, ones first): flat priors on
// the coefficients, on 0 < t1 < t2 and on tau^2 (the engine's default),
// every cluster's intercept integrated out by a 20-point rule.
struct IntegratedPosterior {
  arma::mat X;
  arma::ivec c;
  std::vector<std::vector<arma::uword>> members;
  arma::vec node, logWeight;

  IntegratedPosterior(arma::mat X_, arma::ivec c_, const arma::uvec& cluster,
                      const arma::uword& clusters)
      : X(std::move(X_)), c(std::move(c_)), members(clusters) {
    arma::vec weight;
    gauss_hermite(20, node, weight);
    logWeight = arma::log(weight / std::sqrt(arma::datum::pi));
    for (arma::uword i = 0; i < X.n_rows; ++i) members[cluster[i]].push_back(i);
  }

  double operator()(const arma::vec& th) const {
    const arma::uword p = X.n_cols;
    const double t1 = th[p], t2 = th[p + 1];
    if (!(t1 > 0.0 && t2 > t1)) return -arma::datum::inf;
    const double tau = std::exp(0.5 * th[p + 2]);
    const arma::vec eta = X * th.head(p);
    double s = th[p + 2];  // flat on tau^2: the Jacobian of its log
    arma::vec terms(node.n_elem);
    for (const auto& rows : members) {
      for (arma::uword q = 0; q < node.n_elem; ++q) {
        const double u = std::sqrt(2.0) * tau * node[q];
        double sum = logWeight[q];
        for (const arma::uword i : rows) sum += log_category(c[i], eta[i] + u, t1, t2);
        terms[q] = sum;
      }
      const double top = terms.max();
      s += top + std::log(arma::accu(arma::exp(terms - top)));
    }
    return s;
  }
};

// 12 clusters of 12 records; four categories of z = 0.3 + 0.7 x + b (w_j -
// 2) + u + e, u ~ N(0, 0.5), cut at 0, 0.8, 1.6; about 15% of y missing at
// random given x. With b = 0.5 the model has w, a cluster-level predictor
// far from centred (mean 2), among its predictors: its slope and the
// intercept then share a long ridge with the random intercepts, which the
// move along the cluster-level columns crosses. The missing values enter no
// other model, so the posterior is that of the complete cases, under Gibbs
// and MICE alike. The burn-in tunes the moves as a chain does; the saved
// draws run under the fixed kernel.
TEST(ManifestOrdVarPosteriorTest, RandomInterceptsMatchAnIndependentSamplerWithQuadrature) {
  for (const bool clusterLevel : {false, true}) {
    SCOPED_TRACE(clusterLevel ? "with a cluster-level predictor" : "record-level predictor");
    const arma::uword J = 12, m = 12, n = J * m;
    std::mt19937 gen(5);
    std::normal_distribution<double> z;
    std::uniform_real_distribution<double> uniform;
    arma::mat d(n, clusterLevel ? 4 : 3);
    for (arma::uword j = 0; j < J; ++j) {
      const double u = std::sqrt(0.5) * z(gen);
      const double w = 2.0 + z(gen);
      for (arma::uword k = 0; k < m; ++k) {
        const arma::uword r = j * m + k;
        d(r, 0) = static_cast<double>(j + 1);
        d(r, 1) = z(gen);
        if (clusterLevel) d(r, 3) = w;
        const double latent = 0.3 + 0.7 * d(r, 1) + (clusterLevel ? 0.5 * (w - 2.0) : 0.0) + u + z(gen);
        d(r, 2) = latent < 0.0 ? 1.0 : latent < 0.8 ? 2.0 : latent < 1.6 ? 3.0 : 4.0;
        if (uniform(gen) < 1.0 / (1.0 + std::exp(2.0 - 0.5 * d(r, 1)))) d(r, 2) = arma::datum::nan;
      }
    }
    const arma::uvec seen = arma::find_finite(d.col(2));
    arma::mat X(seen.n_elem, clusterLevel ? 3 : 2, arma::fill::ones);
    X.col(1) = arma::vec(d.col(1)).elem(seen);
    if (clusterLevel) X.col(2) = arma::vec(d.col(3)).elem(seen);
    const arma::ivec c = arma::conv_to<arma::ivec>::from(arma::vec(d.col(2)).elem(seen) - 1.0);
    const arma::uvec cluster =
        arma::conv_to<arma::uvec>::from(arma::vec(d.col(0)).elem(seen) - 1.0);
    for (int k = 0; k < 4; ++k) ASSERT_GT(arma::accu(c == k), 10) << "category " << k + 1;

    // theta: the coefficients, t1, t2 and the intercept variance.
    const arma::uword p = X.n_cols, dim = p + 3;
    const int iterations = 20000;
    std::vector<arma::mat> engineDraws;
    for (const bool mice : {false, true}) {
      EngineSettings s;
      s.mice = mice;
      s.seed = 23;
      const auto mi = clusterLevel ? engine(d, {0}, {1, 2, 3}, arma::Col<int>{0, 1, 0}, s)
                                   : engine(d, {0}, {1, 2}, arma::Col<int>{0, 1}, s);
      ASSERT_EQ(mi->levels[0].ordVars.size(), 1u);
      ASSERT_EQ(mi->levels[0].ordVars[0].ranEffects.size(), 1u);
      ASSERT_EQ(mi->getParams().n_elem, dim + 2);
      arma::mat draws(iterations, dim);
      run_chain(*mi, iterations, [&](const arma::uword& i) {
        const arma::vec q = mi->getParams();
        // [tau^2, 1, b, 0, t1, t2]
        for (arma::uword k = 0; k < p; ++k) draws(i, k) = q[2 + k];
        draws(i, p) = q[3 + p];
        draws(i, p + 1) = q[4 + p];
        draws(i, p + 2) = q[0];
      });
      engineDraws.push_back(draws);
    }
    arma::mat start = engineDraws[0];
    start.col(p + 2) = arma::log(start.col(p + 2));
    const arma::mat ref =
        metropolis(IntegratedPosterior(X, c, cluster, J), arma::mean(start, 0).t(),
                   2.38 * 2.38 / static_cast<double>(dim) * arma::cov(start), 2000, 30000, 91);
    arma::mat reference = ref;
    reference.col(p + 2) = arma::exp(ref.col(p + 2));
    std::vector<std::string> names = {"intercept", "slope of x"};
    if (clusterLevel) names.push_back("slope of w");
    for (const char* name : {"threshold 1", "threshold 2", "intercept variance"}) names.push_back(name);
    for (std::size_t k = 0; k < engineDraws.size(); ++k) {
      SCOPED_TRACE(k == 0 ? "Gibbs" : "MICE");
      for (arma::uword j = 0; j < dim; ++j) {
        const auto a = batch_moments(engineDraws[k].col(j), 1, 50);
        const auto b = batch_moments(reference.col(j), 1, 50);
        EXPECT_NEAR(a.mean.value, b.mean.value, 4.0 * std::hypot(a.mean.mcse, b.mean.mcse))
            << names[j] << " mean";
        EXPECT_NEAR(a.sd.value, b.sd.value, 4.0 * std::hypot(a.sd.mcse, b.sd.mcse))
            << names[j] << " sd";
      }
    }
  }
}

}  // namespace
}  // namespace velto
