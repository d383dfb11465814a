// The correlation a phantom variable carries between two normal models with
// known coefficients and residual variances: its posterior under the flat
// prior is that of the correlation of the two residuals' bivariate normal,
// computed here by quadrature, whichever sampler draws P and whether the
// loading models hold their predictors through the draw or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sem/framework/fakes.hpp"
#include "sem/framework/scoped_static.hpp"
#include "sem/models/normal/normal_fixtures.hpp"
#include "sem/models/latent/phantom.hpp"
#include "sem/models/latent/phantom_fixtures.hpp"

namespace velto {
namespace {

using sem::Phantom;


/// y (column 1) and w (column 4) on an intercept whose coefficients are 0,
/// residual variances 1, and P (column 5) loading on both; w correlates
/// with y by 0.6 in the data. `hidden` wraps the likelihood terms so that
/// the phantom cannot recognise the models (the list's whole columns).
struct pair_world {
  sem_test::normal_world world;
  sem_test::target_estimator set;
  std::shared_ptr<sem::Normal> first, second;
  std::unique_ptr<Phantom> p;
  pair_world(const unsigned n, const bool hidden) : world({}, n, 73) {
    arma::Mat<double>& d = world.data;
    d.col(4) = 0.6 * d.col(1) + 0.8 * d.col(4);
    d.insert_cols(5, 1);
    sem_test::normal_setup a;
    a.predictors = {0};
    a.phantoms = {sem::estimator::index_column{5}};
    sem_test::normal_setup b = a;
    b.outcome = 4;
    first = world.make(a);
    second = world.make(b);
    for (const auto& m : {first, second}) m->beta = {0.0};
    p = std::make_unique<Phantom>(&set, 5, 0, world.view(0));
    sem_test::wire_two_loadings(*p, *first, *second, hidden);
    // The slice sampler's model set: the two models and P's prior.
    set.target = [this](const arma::Mat<double>& x, int level) {
      arma::Col<double> out = first->logLiklihood(x, level);
      out += second->logLiklihood(x, level);
      out += p->logLiklihood(x, level);
      return out;
    };
    // rho and P at 0, the loadings those of rho = 0.
    p->rho.write(0.0);
    for (const auto& g : p->rho.funcs) g(0.0, d);
    d.col(5).zeros();
  }
};

/// Posterior mean and SD of the correlation of (y, w) with unit variances
/// and zero means under a flat prior, by the midpoint rule on (-1, 1).
void quadrature(const arma::Mat<double>& d, double& mean, double& sd) {
  double syy = 0.0, sww = 0.0, syw = 0.0;
  for (arma::uword i = 0; i < d.n_rows; ++i) {
    syy += d(i, 1) * d(i, 1);
    sww += d(i, 4) * d(i, 4);
    syw += d(i, 1) * d(i, 4);
  }
  const double n = static_cast<double>(d.n_rows);
  const int m = 20000;
  std::vector<double> ll(m);
  double top = -1e300;
  for (int k = 0; k < m; ++k) {
    const double r = -1.0 + (k + 0.5) * 2.0 / m;
    const double q = 1.0 - r * r;
    ll[k] = -0.5 * n * std::log(q) - (syy - 2.0 * r * syw + sww) / (2.0 * q);
    top = std::max(top, ll[k]);
  }
  double w0 = 0.0, w1 = 0.0, w2 = 0.0;
  for (int k = 0; k < m; ++k) {
    const double r = -1.0 + (k + 0.5) * 2.0 / m;
    const double w = std::exp(ll[k] - top);
    w0 += w;
    w1 += w * r;
    w2 += w * r * r;
  }
  mean = w1 / w0;
  sd = std::sqrt(w2 / w0 - mean * mean);
}

// Batch means of the draws give the Monte Carlo SE of their mean; the chain
// must agree with the quadrature within four of them, for the Metropolis
// step on the held models (the terms' changes, the correlation from held
// sums), on the list, and for the slice sampler.
TEST(PhantomPosterior, TheCorrelationsDrawsMatchTheBivariateNormalsPosterior) {
  struct road {
    bool slice, hidden;
  };
  for (const road r : {road{false, false}, road{false, true}, road{true, false}}) {
    SCOPED_TRACE(std::string(r.slice ? "slice" : "Metropolis") +
                 (r.hidden ? " on the list" : " on the held models"));
    const sem_test::scoped<bool> sampler(sem::estimator::Outcome::ess_sampler, r.slice);
    pair_world f(400, r.hidden);
    double mean = 0.0, sd = 0.0;
    quadrature(f.world.data, mean, sd);
    ASSERT_GT(mean, 0.4);
    for (int t = 0; t < 1500; ++t) {
      f.p->draw(f.world.data);
      if (t < 750 && t % 50 == 49) f.p->tune();
    }
    const int batches = 40, size = 150;
    std::vector<double> means(batches, 0.0);
    double all = 0.0, squares = 0.0;
    for (int b = 0; b < batches; ++b) {
      for (int t = 0; t < size; ++t) {
        f.p->draw(f.world.data);
        const double v = f.p->params()(0);
        means[b] += v / size;
        squares += v * v;
      }
      all += means[b] / batches;
    }
    double spread = 0.0;
    for (const double m : means) spread += (m - all) * (m - all);
    const double se = std::sqrt(spread / (batches - 1) / batches);
    const double draws = static_cast<double>(batches * size);
    const double chain_sd = std::sqrt(squares / draws - all * all);
    EXPECT_NEAR(all, mean, 4.0 * se + 0.05 * sd) << "se " << se << " sd " << sd;
    EXPECT_NEAR(chain_sd, sd, 0.25 * sd);
  }
}

}  // namespace
}  // namespace velto
