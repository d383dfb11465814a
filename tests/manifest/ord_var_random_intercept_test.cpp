// The ordinal sampler of the fully conditional engine with random intercepts,
// whose steps move the intercept with the thresholds, rescale the model and
// trade the intercept against the random intercepts' mean: its posterior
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

// The log posterior of theta = (b0, b1, t1, t2, log tau^2) of the complete
// cases: flat priors on the coefficients, on 0 < t1 < t2 and on tau^2 (the
// engine's default), every cluster's intercept integrated out by a 20-point
// rule.
struct IntegratedPosterior {
  arma::vec x;
  arma::ivec c;
  std::vector<std::vector<arma::uword>> members;
  arma::vec node, logWeight;

  IntegratedPosterior(arma::vec x_, arma::ivec c_, const arma::uvec& cluster,
                      const arma::uword& clusters)
      : x(std::move(x_)), c(std::move(c_)), members(clusters) {
    arma::vec weight;
    gauss_hermite(20, node, weight);
    logWeight = arma::log(weight / std::sqrt(arma::datum::pi));
    for (arma::uword i = 0; i < x.n_elem; ++i) members[cluster[i]].push_back(i);
  }

  double operator()(const arma::vec& th) const {
    if (!(th[2] > 0.0 && th[3] > th[2])) return -arma::datum::inf;
    const double tau = std::exp(0.5 * th[4]);
    double s = th[4];  // flat on tau^2: the Jacobian of its log
    arma::vec terms(node.n_elem);
    for (const auto& rows : members) {
      for (arma::uword q = 0; q < node.n_elem; ++q) {
        const double u = std::sqrt(2.0) * tau * node[q];
        double sum = logWeight[q];
        for (const arma::uword i : rows) sum += log_category(c[i], th[0] + th[1] * x[i] + u, th[2], th[3]);
        terms[q] = sum;
      }
      const double top = terms.max();
      s += top + std::log(arma::accu(arma::exp(terms - top)));
    }
    return s;
  }
};

// 12 clusters of 12 records; four categories of z = 0.3 + 0.7 x + u + e,
// u ~ N(0, 0.5), cut at 0, 0.8, 1.6; about 15% of y missing at random given
// x. The missing values enter no other model, so the posterior is that of
// the complete cases, under Gibbs and MICE alike. The burn-in tunes the
// moves as a chain does; the saved draws run under the fixed kernel.
TEST(ManifestOrdVarPosteriorTest, RandomInterceptsMatchAnIndependentSamplerWithQuadrature) {
  const arma::uword J = 12, m = 12, n = J * m;
  std::mt19937 gen(5);
  std::normal_distribution<double> z;
  std::uniform_real_distribution<double> uniform;
  arma::mat d(n, 3);
  for (arma::uword j = 0; j < J; ++j) {
    const double u = std::sqrt(0.5) * z(gen);
    for (arma::uword k = 0; k < m; ++k) {
      const arma::uword r = j * m + k;
      d(r, 0) = static_cast<double>(j + 1);
      d(r, 1) = z(gen);
      const double latent = 0.3 + 0.7 * d(r, 1) + u + z(gen);
      d(r, 2) = latent < 0.0 ? 1.0 : latent < 0.8 ? 2.0 : latent < 1.6 ? 3.0 : 4.0;
      if (uniform(gen) < 1.0 / (1.0 + std::exp(2.0 - 0.5 * d(r, 1)))) d(r, 2) = arma::datum::nan;
    }
  }
  const arma::uvec seen = arma::find_finite(d.col(2));
  const arma::vec x = arma::vec(d.col(1)).elem(seen);
  const arma::ivec c = arma::conv_to<arma::ivec>::from(arma::vec(d.col(2)).elem(seen) - 1.0);
  const arma::uvec cluster = arma::conv_to<arma::uvec>::from(arma::vec(d.col(0)).elem(seen) - 1.0);
  for (int k = 0; k < 4; ++k) ASSERT_GT(arma::accu(c == k), 10) << "category " << k + 1;

  const int iterations = 20000;
  std::vector<arma::mat> engineDraws;
  for (const bool mice : {false, true}) {
    EngineSettings s;
    s.mice = mice;
    s.seed = 23;
    const auto mi = engine(d, {0}, {1, 2}, arma::Col<int>{0, 1}, s);
    ASSERT_EQ(mi->levels[0].ordVars[0].ranEffects.size(), 1u);
    arma::mat draws(iterations, 5);
    run_chain(*mi, iterations, [&](const arma::uword& i) {
      const arma::vec p = mi->getParams();
      // [tau^2, 1, b0, b1, 0, t1, t2]
      draws.row(i) = arma::rowvec{p[2], p[3], p[5], p[6], p[0]};
    });
    engineDraws.push_back(draws);
  }
  arma::mat start = engineDraws[0];
  start.col(4) = arma::log(start.col(4));
  const arma::mat ref = metropolis(IntegratedPosterior(x, c, cluster, J), arma::mean(start, 0).t(),
                                   2.38 * 2.38 / 5.0 * arma::cov(start), 2000, 30000, 91);
  arma::mat reference = ref;
  reference.col(4) = arma::exp(ref.col(4));
  const char* names[5] = {"intercept", "slope", "threshold 1", "threshold 2", "intercept variance"};
  for (std::size_t k = 0; k < engineDraws.size(); ++k) {
    SCOPED_TRACE(k == 0 ? "Gibbs" : "MICE");
    for (arma::uword j = 0; j < 5; ++j) {
      const auto a = batch_moments(engineDraws[k].col(j), 1, 50);
      const auto b = batch_moments(reference.col(j), 1, 50);
      EXPECT_NEAR(a.mean.value, b.mean.value, 4.0 * std::hypot(a.mean.mcse, b.mean.mcse))
          << names[j] << " mean";
      EXPECT_NEAR(a.sd.value, b.sd.value, 4.0 * std::hypot(a.sd.mcse, b.sd.mcse))
          << names[j] << " sd";
    }
  }
}

}  // namespace
}  // namespace velto
