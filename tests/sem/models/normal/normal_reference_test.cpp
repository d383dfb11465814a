// Whole sweeps of the normal model against posteriors computed independently:
// a random-intercept model by quadrature of the exact marginal posterior of
// its two variances, and a reference sampler's summaries of a data set with
// missing outcome values.
#include <gtest/gtest.h>

#include <armadillo>

#include <array>
#include <cmath>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/batch_means.hpp"
#include "core/random.hpp"
#include "sem/framework/cluster_fixtures.hpp"
#include "sem/framework/fakes.hpp"
#include "sem/models/normal/normal.hpp"
#include "sem/models/normal/normal_fixtures.hpp"

namespace velto {
namespace {

using sem_test::index_column;
using sem_test::normal_setup;
using sem_test::normal_world;

using test::batch_se;

/// Checks a chain's mean and standard deviation against reference values,
/// with tolerances of four Monte Carlo standard errors (the SD's through the
/// squared deviations from the reference mean).
void expect_moments(const arma::Col<double>& chain, const double& mean, const double& sd,
                    const std::string& what) {
  EXPECT_NEAR(arma::mean(chain), mean, 4.0 * batch_se(chain)) << what << " mean";
  const arma::Col<double> squares = arma::square(chain - mean);
  const double sd_chain = std::sqrt(arma::mean(squares));
  EXPECT_NEAR(sd_chain, sd, 4.0 * batch_se(squares) / (2.0 * sd)) << what << " sd";
}

/// Posterior moments of y_ij = x_ij' beta + u_j + e_ij, u_j ~ N(0, tau^2),
/// e_ij ~ N(0, sigma^2), flat on beta, and on each variance the prior of its
/// code: 1 the prior (v)^-2 exp(-1 / (2 v)) of a unit sum of squares with two
/// degrees of freedom, 2 flat. beta and u are integrated out in closed form
/// (cluster by cluster, V_j^-1 = (I - c J) / sigma^2 with c = tau^2 / (sigma^2 + n_j
/// tau^2)); the two variances by quadrature on a grid of their logarithms.
struct quadrature_posterior {
  arma::Col<double> beta_mean, beta_sd;
  double sigma2_mean = 0, sigma2_sd = 0, tau2_mean = 0, tau2_sd = 0;

  quadrature_posterior(const arma::Mat<double>& X, const arma::Col<double>& y,
                       const arma::Col<arma::uword>& cluster, const arma::uword& n_clusters,
                       const std::array<int, 2>& priors) {
    const arma::uword p = X.n_cols;
    // Per cluster: X'X, X'1, X'y, 1'y, y'y and the size.
    std::vector<arma::Mat<double>> XtX(n_clusters, arma::zeros(p, p));
    std::vector<arma::Col<double>> s(n_clusters, arma::zeros(p)), Xty(n_clusters, arma::zeros(p));
    arma::Col<double> t(n_clusters, arma::fill::zeros), yty(n_clusters, arma::fill::zeros),
        size(n_clusters, arma::fill::zeros);
    for (arma::uword i = 0; i < X.n_rows; ++i) {
      const arma::uword j = cluster[i];
      const arma::Col<double> x = X.row(i).t();
      XtX[j] += x * x.t();
      s[j] += x;
      Xty[j] += x * y[i];
      t[j] += y[i];
      yty[j] += y[i] * y[i];
      size[j] += 1.0;
    }

    const int grid = 300;
    const arma::Col<double> ls = arma::linspace(std::log(0.2), std::log(5.0), grid);
    const arma::Col<double> lt = arma::linspace(std::log(0.005), std::log(10.0), grid);
    arma::Mat<double> logw(grid, grid);
    std::vector<arma::Col<double>> b(grid * grid);
    std::vector<arma::Col<double>> bvar(grid * grid);
    for (int a = 0; a < grid; ++a) {
      for (int c = 0; c < grid; ++c) {
        const double s2 = std::exp(ls[a]), t2 = std::exp(lt[c]);
        arma::Mat<double> A(p, p, arma::fill::zeros);
        arma::Col<double> g(p, arma::fill::zeros);
        double q = 0.0, logdet = 0.0;
        for (arma::uword j = 0; j < n_clusters; ++j) {
          const double k = t2 / (s2 + size[j] * t2);
          A += (XtX[j] - k * s[j] * s[j].t()) / s2;
          g += (Xty[j] - k * s[j] * t[j]) / s2;
          q += (yty[j] - k * t[j] * t[j]) / s2;
          logdet += (size[j] - 1.0) * std::log(s2) + std::log(s2 + size[j] * t2);
        }
        const arma::Mat<double> Ainv = arma::inv_sympd(A);
        const arma::Col<double> bhat = Ainv * g;
        double logdetA, sign;
        arma::log_det(logdetA, sign, A);
        const auto log_prior = [](const int& code, const double& v) {
          return code == 1 ? -2.0 * std::log(v) - 0.5 / v : 0.0;
        };
        const double logprior = log_prior(priors[0], s2) + log_prior(priors[1], t2);
        // + log(s2) + log(t2): the grid is on the logarithms.
        logw(a, c) = logprior + std::log(s2) + std::log(t2) - 0.5 * logdet - 0.5 * logdetA -
                     0.5 * (q - arma::dot(g, bhat));
        b[a * grid + c] = bhat;
        bvar[a * grid + c] = Ainv.diag();
      }
    }
    const arma::Mat<double> w = arma::exp(logw - logw.max()) / arma::accu(arma::exp(logw - logw.max()));
    arma::Col<double> m1(p, arma::fill::zeros), m2(p, arma::fill::zeros);
    double s1 = 0, s2m = 0, t1 = 0, t2m = 0;
    for (int a = 0; a < grid; ++a) {
      for (int c = 0; c < grid; ++c) {
        const double wt = w(a, c);
        const double s2 = std::exp(ls[a]), t2 = std::exp(lt[c]);
        const arma::Col<double>& bh = b[a * grid + c];
        m1 += wt * bh;
        m2 += wt * (bvar[a * grid + c] + arma::square(bh));
        s1 += wt * s2;
        s2m += wt * s2 * s2;
        t1 += wt * t2;
        t2m += wt * t2 * t2;
      }
    }
    beta_mean = m1;
    beta_sd = arma::sqrt(m2 - arma::square(m1));
    sigma2_mean = s1;
    sigma2_sd = std::sqrt(s2m - s1 * s1);
    tau2_mean = t1;
    tau2_sd = std::sqrt(t2m - t1 * t1);
  }
};

/// A random-intercept data set of the normal world: fills the outcome (and
/// any predictor) given each row's cluster number and a generator.
using fill_rows = std::function<void(normal_world&, const arma::Col<arma::uword>&, Random&)>;

struct quadrature_case {
  std::string what;
  unsigned per_cluster, clusters;
  index_column predictors;
  std::array<int, 2> priors;
  fill_rows fill;
};

// Both variance priors the sweep knows of against the exact posterior. The
// second case is a predictor with a between-cluster part and a mean far from
// zero (ordered categories 1..4 of a latent w_j + 0.8 e, w_j ~ N(0, 0.36)):
// the intercept and slope are then correlated near -0.8, and the intercept
// also moves in the centred step.
TEST(NormalSweepReference, RandomInterceptModelMatchesQuadratureOfTheExactMarginalPosterior) {
  const std::vector<quadrature_case> cases = {
      {"unit-sum-of-squares priors, standard normal predictors", 6, 30, {0, 2, 3}, {1, 1},
       [](normal_world& w, const arma::Col<arma::uword>& number, Random& gen) {
         // tau^2 = 0.5 and sigma^2 = 1.
         const arma::Col<double> u = std::sqrt(0.5) * gen.randn(30, 1);
         for (arma::uword i = 0; i < w.data.n_rows; ++i) {
           w.data(i, 1) =
               1.0 + 0.5 * w.data(i, 2) - 0.3 * w.data(i, 3) + u[number[i]] + gen.rnorm();
         }
       }},
      {"flat priors, a categorical predictor varying between clusters", 10, 40, {0, 2}, {2, 2},
       [](normal_world& w, const arma::Col<arma::uword>& number, Random& gen) {
         // tau^2 = 0.25 and sigma^2 = 0.49.
         const arma::Col<double> cw = 0.6 * gen.randn(40, 1);
         const arma::Col<double> u = 0.5 * gen.randn(40, 1);
         for (arma::uword i = 0; i < w.data.n_rows; ++i) {
           const double latent = cw[number[i]] + 0.8 * gen.rnorm();
           const double x = 1.0 + (latent > -0.8) + (latent > 0.2) + (latent > 1.0);
           w.data(i, 2) = x;
           w.data(i, 1) = 1.0 + 0.6 * x + u[number[i]] + 0.7 * gen.rnorm();
         }
       }},
  };
  for (const quadrature_case& c : cases) {
    SCOPED_TRACE(c.what);
    normal_world w({c.per_cluster}, c.clusters);
    const arma::Col<double> ids = arma::unique(w.data.col(normal_world::id_column));
    arma::Col<arma::uword> number(w.data.n_rows);
    for (arma::uword i = 0; i < number.n_elem; ++i)
      number[i] = arma::uvec(arma::find(ids == w.data(i, normal_world::id_column), 1))[0];
    Random gen(7, 3);
    c.fill(w, number, gen);

    normal_setup s;
    s.predictors = c.predictors;
    s.levels = {{0}};
    s.priors = c.priors;
    auto m = w.make(s);

    const arma::Mat<double> X = w.data.cols(c.predictors);
    const quadrature_posterior ref(X, w.data.col(1), number, c.clusters, c.priors);

    const arma::uword p = c.predictors.n_elem;
    const int burn = 1000, N = 40000;
    arma::Mat<double> draws(N, p + 2);
    for (int t = 0; t < burn + N; ++t) {
      m->draw(w.data);
      if (t < burn) continue;
      for (arma::uword k = 0; k < p; ++k) draws(t - burn, k) = m->beta[k];
      draws(t - burn, p) = m->resid_var;
      draws(t - burn, p + 1) = m->level_covariances[0](0, 0);
    }
    for (arma::uword k = 0; k < p; ++k)
      expect_moments(draws.col(k), ref.beta_mean[k], ref.beta_sd[k], "beta " + std::to_string(k));
    expect_moments(draws.col(p), ref.sigma2_mean, ref.sigma2_sd, "sigma^2");
    expect_moments(draws.col(p + 1), ref.tau2_mean, ref.tau2_sd, "tau^2");
  }
}

/// The reference data set with missing outcome values, from the test data
/// folder or the shared reference folder; empty when neither has it.
arma::Mat<double> workload_a() {
  for (const std::string& path : {std::string(VELTO_TEST_DATA_DIR) + "/workload-a.csv",
                                 std::string("/work/shared/reference/workload-a.csv")}) {
    std::ifstream probe(path);
    if (!probe) continue;
    arma::Mat<double> raw;
    if (raw.load(path, arma::csv_ascii)) return raw;
  }
  return arma::Mat<double>();
}

TEST(NormalSweepReference, RandomInterceptWithMissingOutcomesMatchesTheReferenceSampler) {
  const arma::Mat<double> raw = workload_a();
  if (raw.is_empty()) GTEST_SKIP() << "the reference data set is not available";
  ASSERT_EQ(raw.n_cols, 5u);

  // Columns: 0 ones, 1 y, 2 x1, 3 x2, 4 cluster; missing y start at the
  // observed mean.
  arma::Mat<double> data(raw.n_rows, 5);
  data.col(0).ones();
  data.col(1) = raw.col(1);
  data.col(2) = raw.col(2);
  data.col(3) = raw.col(3);
  data.col(4) = raw.col(0);
  const arma::uvec missing = arma::find(raw.col(1) == -999.0);
  const arma::uvec observed = arma::find(raw.col(1) != -999.0);
  ASSERT_GT(missing.n_elem, 0u);
  const arma::Col<double> y_read = raw.col(1);
  const double observed_mean = arma::mean(arma::Col<double>(y_read.elem(observed)));
  for (const arma::uword i : missing) data(i, 1) = observed_mean;

  sem_test::FakeEstimator owner(4242, 2);
  const sem_test::level_tables tables(arma::Mat<double>(data.col(4)));
  const int priors[2] = {2, 2};
  auto m = std::make_shared<sem::Normal>(
      &owner, index_column(arma::conv_to<index_column>::from(missing)), 1u, index_column{0, 2, 3},
      std::vector<sem::estimator::compute>{}, std::vector<index_column>{index_column{0}},
      std::vector<std::vector<sem::estimator::compute>>(1), std::vector<index_column>{}, 1u, 0u,
      tables.view(1), priors, true, true, std::vector<unsigned>{1});

  const int burn = 1000, N = 40000;
  arma::Mat<double> draws(N, 5);
  for (int t = 0; t < burn + N; ++t) {
    m->draw(data);
    if (t < burn) continue;
    draws.row(t - burn) = arma::Row<double>{m->beta[0], m->beta[1], m->beta[2], m->resid_var,
                                            m->level_covariances[0](0, 0)};
  }

  // Reference summaries: mean, SD, Monte Carlo SE of the mean.
  const double reference[5][3] = {{1.057025, 0.064520, 0.000461},
                                  {0.465758, 0.024974, 0.000068},
                                  {-0.320448, 0.053443, 0.000206},
                                  {1.050151, 0.038753, 0.000117},
                                  {0.286496, 0.052008, 0.000213}};
  const char* names[5] = {"intercept", "x1", "x2", "residual variance", "intercept variance"};
  for (arma::uword k = 0; k < 5; ++k) {
    const arma::Col<double> chain = draws.col(k);
    const double se = batch_se(chain);
    EXPECT_NEAR(arma::mean(chain), reference[k][0],
                4.0 * std::sqrt(se * se + reference[k][2] * reference[k][2]))
        << names[k];
    EXPECT_NEAR(arma::stddev(chain) / reference[k][1], 1.0, 0.05) << names[k];
  }
  // Observed outcome values stay as read.
  const arma::Col<double> y_now = data.col(1);
  EXPECT_TRUE(arma::all(y_now.elem(observed) == y_read.elem(observed)));
}

}  // namespace
}  // namespace velto
