// Posteriors of whole runs of the fully conditional engine against closed
// forms and a stored reference posterior, with Monte Carlo errors by batch
// means and fixed seeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/run_draws.hpp"
#include "manifest/mi.hpp"
#include "manifest_fixtures.hpp"

namespace velto {
namespace {

using manifest_test::engine;
using manifest_test::EngineSettings;
using testing_support::batch_moments;

struct Chain {
  arma::mat params;  // one row per iteration
  arma::mat values;  // the level-1 cells asked for, one row per iteration
};

Chain run(manifest::MI& mi, const int& burn, const int& iterations,
        const std::vector<std::pair<arma::uword, arma::uword>>& cells) {
  for (int i = 0; i < burn; ++i) mi.impute();
  Chain out{arma::mat(static_cast<arma::uword>(iterations), mi.getParams().n_rows),
          arma::mat(static_cast<arma::uword>(iterations), cells.size())};
  for (int i = 0; i < iterations; ++i) {
    mi.impute();
    const arma::uword k = static_cast<arma::uword>(i);
    out.params.row(k) = mi.getParams().t();
    for (std::size_t c = 0; c < cells.size(); ++c)
      out.values(k, c) = mi.dataStore.level1(cells[c].first, cells[c].second);
  }
  return out;
}

// Posterior mean and SD of `draws` within 4 batch-means errors (combined
// with a reference's own errors) of the expected values.
void expect_moments(const arma::vec& draws, const double& mean, const double& sd,
                    const std::string& what, const double& meanError = 0.0,
                    const double& sdError = 0.0) {
  const auto m = batch_moments(draws, 1, 50);
  EXPECT_NEAR(m.mean.value, mean, 4.0 * std::hypot(m.mean.mcse, meanError)) << what << " mean";
  EXPECT_NEAR(m.sd.value, sd, 4.0 * std::hypot(m.sd.mcse, sdError)) << what << " sd";
}

/// Records "id y1 y2" of a standard bivariate normal with correlation
/// `rho`; each of y1 and y2 missing completely at random with probability
/// `missing`.
arma::mat bivariate_normal(const arma::uword& n, const double& rho, const double& missing,
                           const std::uint32_t& seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> z;
  std::uniform_real_distribution<double> u;
  arma::mat d(n, 3);
  for (arma::uword r = 0; r < n; ++r) {
    d(r, 0) = static_cast<double>(r + 1);
    d(r, 1) = z(gen);
    d(r, 2) = rho * d(r, 1) + std::sqrt(1.0 - rho * rho) * z(gen);
  }
  for (arma::uword r = 0; r < n; ++r)
    for (arma::uword c = 1; c < 3; ++c)
      if (u(gen) < missing) d(r, c) = arma::datum::nan;
  return d;
}

// One level: y1 complete, y2 = 1 + 0.5 y1 + e missing at random given y1
// (about 30%), residual prior 0 (inverse gamma (1, 1/2) on the variance),
// flat coefficients. Posterior: sigma2 ~ IG((n_obs - 2)/2 + 1, (SS + 1)/2)
// from the complete records, beta a t around the least-squares fit.
TEST(ManifestEnginePosteriorTest, OneLevelRegressionHasTheConjugatePosterior) {
  const arma::uword n = 500;
  std::mt19937 gen(2024);
  std::normal_distribution<double> z;
  std::uniform_real_distribution<double> u;
  arma::mat d(n, 3);
  for (arma::uword r = 0; r < n; ++r) {
    d(r, 0) = static_cast<double>(r + 1);
    d(r, 1) = z(gen);
    d(r, 2) = 1.0 + 0.5 * d(r, 1) + z(gen);
    const double pMissing = 1.0 / (1.0 + std::exp(0.9 - 0.9 * d(r, 1)));
    if (u(gen) < pMissing) d(r, 2) = arma::datum::nan;
  }
  const arma::uvec seen = arma::find_finite(d.col(2));
  const arma::uvec missing = arma::find_nonfinite(d.col(2));
  ASSERT_NEAR(static_cast<double>(missing.n_elem) / n, 0.3, 0.05);
  arma::mat X = arma::join_rows(arma::ones(seen.n_elem), arma::vec(d.col(1)).elem(seen));
  const arma::vec y = arma::vec(d.col(2)).elem(seen);
  const arma::mat XtXi = arma::inv(X.t() * X);
  const arma::vec bhat = XtXi * X.t() * y;
  const double SS = arma::accu(arma::square(y - X * bhat));
  const double a = (static_cast<double>(seen.n_elem) - 2.0) / 2.0 + 1.0;
  const double b = (SS + 1.0) / 2.0;
  const double sigma2 = b / (a - 1.0);
  const double sigma2Sd = sigma2 / std::sqrt(a - 2.0);
  const arma::uword r0 = missing[0];
  const arma::vec x0 = {1.0, d(r0, 1)};
  const double predictiveSd = std::sqrt(sigma2 * (1.0 + arma::as_scalar(x0.t() * XtXi * x0)));

  for (const bool mice : {false, true}) {
    SCOPED_TRACE(mice ? "MICE" : "Gibbs");
    EngineSettings s;
    s.resVarPrior = 0;
    s.mice = mice;
    s.seed = 5;
    const auto mi = engine(d, {0}, {1, 2}, s);
    ASSERT_EQ(mi->levels.size(), 1u);
    ASSERT_TRUE(arma::all(mi->levels[0].vars[0].predCols == arma::uvec({0, 1})));
    const Chain out = run(*mi, 500, 20000, {{r0, 2}});
    expect_moments(out.params.col(0), sigma2, sigma2Sd, "residual variance");
    for (arma::uword j = 0; j < 2; ++j)
      expect_moments(out.params.col(1 + j), bhat[j], std::sqrt(sigma2 * XtXi(j, j)),
                     "coefficient " + std::to_string(j));
    expect_moments(out.values.col(0), arma::dot(x0, bhat), predictiveSd, "imputation");
  }
}

// Workload A: y ~ x1 + x2 with a random intercept per cluster, y incomplete,
// flat priors, against the stored posterior of another sampler.
TEST(ManifestEnginePosteriorTest, WorkloadAMatchesTheReferencePosterior) {
  arma::mat raw;
  ASSERT_TRUE(raw.load(std::string(VELTO_TEST_DATA_DIR) + "/workload_a.csv", arma::csv_ascii));
  arma::mat d = raw.cols(0, 3);
  d.replace(-999.0, arma::datum::nan);
  // Rows of the reference: parameter, mean, sd, Monte Carlo SE of the mean, ...
  std::map<std::string, arma::vec> reference;
  std::ifstream in(std::string(VELTO_TEST_DATA_DIR) + "/workload_a_posterior.csv");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::replace(line.begin(), line.end(), ',', ' ');
    std::istringstream cells(line);
    std::string name;
    arma::vec v(3);
    cells >> name >> v[0] >> v[1] >> v[2];
    reference[name] = v;
  }
  // Parameters: intercept variance, residual variance, intercept, x1, x2.
  const std::vector<std::string> names = {"intercept_variance", "residual_variance", "intercept",
                                          "x1", "x2"};
  for (const bool mice : {false, true}) {
    SCOPED_TRACE(mice ? "MICE" : "Gibbs");
    EngineSettings s;
    s.mice = mice;
    s.seed = 17;
    const auto mi = engine(d, {0}, {1, 2, 3}, s);
    ASSERT_EQ(mi->levels.size(), 1u);
    ASSERT_TRUE(arma::all(mi->levels[0].vars[0].predCols == arma::uvec({0, 2, 3})));
    const Chain out = run(*mi, 500, 10000, {});
    for (std::size_t j = 0; j < names.size(); ++j) {
      const arma::vec& ref = reference.at(names[j]);
      expect_moments(out.params.col(j), ref[0], ref[1], names[j], ref[2], 0.0);
    }
  }
}

// Three levels (100 level-3 clusters of 5 level-2 units of 5 records): an
// incomplete record-level variable, then an incomplete level-2 variable
// (whose model takes the records' columns as unit means), default priors,
// against the stored posterior of a plain Gibbs sampler on the observed rows
// (tests/data/three_level_reference.cpp), with one imputation of each.
TEST(ManifestEnginePosteriorTest, ThreeLevelsMatchTheReferencePosterior) {
  arma::mat file;
  ASSERT_TRUE(file.load(std::string(VELTO_TEST_DATA_DIR) + "/three_level.dat", arma::raw_ascii));
  ASSERT_EQ(file.n_rows, 2500u);
  const auto reference = testing_support::read_reference_table(std::string(VELTO_TEST_DATA_DIR) +
                                                               "/three_level.txt");
  struct Case {
    std::string name;
    arma::uword column, flag;  // data column made missing, its missingness flag
    int level;
    arma::uvec predictors;     // working columns: 0 intercept, 1 y, 2 x, 3 w, 4 t
    std::vector<std::string> params;
    arma::uword record;        // a record whose imputation is compared
  };
  const std::vector<Case> cases = {
      {"y", 2, 6, 1, {0, 2, 3, 4},
       {"level2_variance", "level3_variance", "residual_variance", "intercept", "x", "w", "t"}, 0},
      {"w", 4, 7, 2, {0, 1, 2, 4},
       {"level3_variance", "residual_variance", "intercept", "y_mean", "x_mean", "t"}, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    arma::mat d = file.cols(0, 5);
    for (arma::uword r = 0; r < d.n_rows; ++r)
      if (file(r, c.flag) == 1) d(r, c.column) = arma::datum::nan;
    ASSERT_TRUE(std::isnan(d(c.record, c.column)));
    EngineSettings s;
    s.seed = 61;
    const auto mi = engine(d, {0, 1}, {2, 3, 4, 5}, s);
    ASSERT_EQ(mi->levels.size(), 1u);
    ASSERT_EQ(mi->levels[0].level, c.level);
    const manifest::Var& var = mi->levels[0].vars[0];
    ASSERT_TRUE(arma::all(var.predCols == c.predictors));
    ASSERT_EQ(var.ranEffects.size(), static_cast<std::size_t>(3 - c.level));
    const Chain out = run(*mi, 500, 10000, {{c.record, c.column - 1}});
    ASSERT_EQ(out.params.n_cols, c.params.size());
    for (std::size_t j = 0; j < c.params.size(); ++j) {
      const auto& ref = reference.at(c.name + "." + c.params[j]);
      expect_moments(out.params.col(j), ref.mean, ref.sd, c.params[j], ref.mcse_mean, ref.mcse_sd);
    }
    const auto& ref = reference.at(c.name + ".imputation");
    expect_moments(out.values.col(0), ref.mean, ref.sd, "imputation", ref.mcse_mean, ref.mcse_sd);
  }
}

// Bivariate normal (rho = 0.6), both columns 25% missing completely at
// random: imputations standardised by the true conditional are standard
// normal and the completed data keep the correlation, within 4 errors that
// combine the Monte Carlo error with the sampling error of the data.
TEST(ManifestEnginePosteriorTest, BivariateNormalImputationsFollowTheConditionals) {
  const arma::uword n = 5000;
  const double rho = 0.6;
  const arma::mat d = bivariate_normal(n, rho, 0.25, 77);
  // Rows where exactly one of the two is missing, by the missing column.
  std::vector<arma::uvec> only(3);
  for (arma::uword c = 1; c < 3; ++c) {
    const arma::uword other = 3 - c;
    only[c] = arma::find(arma::vec(d.col(c)) != arma::vec(d.col(c)) &&
                         arma::vec(d.col(other)) == arma::vec(d.col(other)));
  }
  EngineSettings s;
  s.seed = 31;
  const auto mi = engine(d, {0}, {1, 2}, s);
  for (int i = 0; i < 200; ++i) mi->impute();
  const int T = 2000;
  arma::mat mean(T, 3), square(T, 3), corr(T, 1);
  for (int t = 0; t < T; ++t) {
    mi->impute();
    const arma::mat& Y = mi->dataStore.level1;
    for (arma::uword c = 1; c < 3; ++c) {
      const arma::vec own = arma::vec(Y.col(c)).elem(only[c]);
      const arma::vec given = arma::vec(Y.col(3 - c)).elem(only[c]);
      const arma::vec standard = (own - rho * given) / std::sqrt(1.0 - rho * rho);
      mean(static_cast<arma::uword>(t), c) = arma::mean(standard);
      square(static_cast<arma::uword>(t), c) = arma::mean(arma::square(standard));
    }
    corr(static_cast<arma::uword>(t), 0) = arma::as_scalar(arma::cor(Y.col(1), Y.col(2)));
  }
  for (arma::uword c = 1; c < 3; ++c) {
    const double m = static_cast<double>(only[c].n_elem);
    // The imputation model is fitted to about n records of the data.
    const double dataMean = std::sqrt(1.0 / m + 1.0 / static_cast<double>(n));
    const double dataSquare = std::sqrt(2.0 / m + 2.0 / static_cast<double>(n));
    const auto mm = batch_moments(mean.col(c), 1, 40);
    const auto ms = batch_moments(square.col(c), 1, 40);
    EXPECT_NEAR(mm.mean.value, 0.0, 4.0 * std::hypot(mm.mean.mcse, dataMean)) << c;
    EXPECT_NEAR(ms.mean.value, 1.0, 4.0 * std::hypot(ms.mean.mcse, dataSquare)) << c;
  }
  const auto mc = batch_moments(corr.col(0), 1, 40);
  EXPECT_NEAR(mc.mean.value, rho,
              4.0 * std::hypot(mc.mean.mcse, (1.0 - rho * rho) / std::sqrt(static_cast<double>(n))));
}

// Under MICE each sampler keeps its design between passes: the column of the
// other incomplete variable must follow that sampler's imputations. Left at
// the first pass's values, the completed data's correlation falls to about
// 0.86 here.
TEST(ManifestEnginePosteriorTest, MiceDesignsFollowTheOtherSamplersImputations) {
  const arma::uword n = 2000;
  const double rho = 0.95;
  const arma::mat d = bivariate_normal(n, rho, 0.5, 91);
  EngineSettings s;
  s.seed = 5;
  s.mice = true;
  const auto mi = engine(d, {0}, {1, 2}, s);
  for (int i = 0; i < 100; ++i) mi->impute();
  const int T = 1000;
  arma::vec corr(T);
  for (int t = 0; t < T; ++t) {
    mi->impute();
    const arma::mat& Y = mi->dataStore.level1;
    corr[static_cast<arma::uword>(t)] = arma::as_scalar(arma::cor(Y.col(1), Y.col(2)));
  }
  const auto mc = batch_moments(corr, 1, 40);
  EXPECT_NEAR(mc.mean.value, rho,
              4.0 * std::hypot(mc.mean.mcse, (1.0 - rho * rho) / std::sqrt(static_cast<double>(n))));
}

// Cluster-specific residual variances on data whose clusters share one
// variance: workload A's model both ways. The two models differ (the cluster
// variances scatter by chance and weight the fit), so the posterior means
// agree within a fifth of a posterior SD beyond the Monte Carlo error.
TEST(ManifestEnginePosteriorTest, HeterogeneousVariancesAgreeOnEqualVarianceData) {
  arma::mat raw;
  ASSERT_TRUE(raw.load(std::string(VELTO_TEST_DATA_DIR) + "/workload_a.csv", arma::csv_ascii));
  arma::mat d = raw.cols(0, 3);
  d.replace(-999.0, arma::datum::nan);
  std::vector<arma::mat> draws;
  for (const bool hev : {false, true}) {
    EngineSettings s;
    s.hev = hev;
    s.seed = 43;
    const auto mi = engine(d, {0}, {1, 2, 3}, s);
    ASSERT_EQ(mi->levels[0].vars[0].resVar.heterogeneous, hev);
    draws.push_back(run(*mi, 500, 10000, {}).params);
  }
  const std::vector<std::string> names = {"intercept variance", "residual variance", "intercept",
                                          "x1", "x2"};
  for (arma::uword j = 0; j < names.size(); ++j) {
    const auto hov = batch_moments(draws[0].col(j), 1, 50);
    const auto hev = batch_moments(draws[1].col(j), 1, 50);
    EXPECT_NEAR(hev.mean.value, hov.mean.value,
                0.2 * hov.sd.value + 4.0 * std::hypot(hov.mean.mcse, hev.mean.mcse))
        << names[j];
  }
}

}  // namespace
}  // namespace velto
