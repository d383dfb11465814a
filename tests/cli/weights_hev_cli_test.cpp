// Whole analyses with sampling weights and with heterogeneous residual
// variances, run through the engine as a user runs them, their posteriors
// checked against references computed here from the data alone.
//
// tests/data/weights_regression.dat: 60 records y x1 x2 w, made once with
//   y = 1 + 0.8 x1 - 0.5 x2 + 0.4 x1^2 + e, e ~ N(0, 0.49), x1 ~ N(0, 1),
//   x2 ~ Bernoulli(0.5), w from {1, 2, 3, 4} when x1 > 0, else from {1, 2};
// the left-out square term and the weights that grow with x1 make weighted
// least squares differ clearly from ordinary least squares.
//
// tests/data/hev_clusters.dat: 300 records cluster y x in 12 clusters of 25,
// made once with y = 2 + 0.5 x + u_j + e, u_j ~ N(0, 0.49), x ~ N(0, 1),
// e ~ N(0, s_j) with s_j drawn from {0.3, 0.6, 1, 2, 4} per cluster; 48
// values of y (16%) are missing completely at random, coded -999.
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/input_file_fixture.hpp"
#include "app/run_draws.hpp"
#include "cli/engine_run.hpp"

namespace velto {
namespace {

using testing_support::batch_moments;
using testing_support::mc_moments;
using testing_support::run_engine;

/// The numbers of a whitespace-separated data file, one row per line.
arma::mat read_table(const std::string& name) {
  std::ifstream in(std::string(VELTO_TEST_DATA_DIR) + "/" + name);
  std::vector<std::vector<double>> rows;
  for (std::string line; std::getline(in, line);) {
    std::istringstream cells(line);
    std::vector<double> row;
    for (double v; cells >> v;) row.push_back(v);
    if (!row.empty()) rows.push_back(row);
  }
  arma::mat m(rows.size(), rows.empty() ? 0 : rows.front().size());
  for (arma::uword i = 0; i < m.n_rows; ++i)
    for (arma::uword j = 0; j < m.n_cols; ++j) m(i, j) = rows[i][j];
  return m;
}

class WeightsHevCliTest : public testing_support::ScriptTest {
 protected:
  /// Runs `script` over a copy of the data file; exit code 0, nothing on
  /// standard error. Returns the report.
  std::string run(const std::string& data_file, const std::string& script) {
    std::filesystem::copy_file(std::string(VELTO_TEST_DATA_DIR) + "/" + data_file,
                               folder / data_file);
    write(script, "a.imp");
    const auto o = run_engine(folder, {"a.imp"});
    EXPECT_EQ(o.code, 0) << o.out;
    EXPECT_EQ(o.err, "");
    return o.out;
  }

  /// Posterior moments of the parameter labelled "group|kind|label" from the
  /// iterations file of `chains` chains.
  mc_moments moments(const std::string& label, unsigned chains) {
    if (draws.is_empty()) {
      draws = testing_support::read_csv_numbers(folder / "draws.csv");
      numbers = testing_support::read_label_numbers(folder / "labels.dat");
    }
    EXPECT_EQ(numbers.count(label), 1u) << label;
    if (numbers.count(label) == 0) return {};
    return batch_moments(draws.col(static_cast<arma::uword>(numbers.at(label) - 1)), chains);
  }

  arma::mat draws;
  std::map<std::string, int> numbers;
};

// With flat coefficients and the residual prior of kind 3, the weighted
// model's conditionals are beta | sigma^2 ~ N(b_w, sigma^2 (X'WX)^-1) and
// sigma^2 | beta ~ IG(n / 2, SS_w(beta) / 2), W the weights normalised to sum
// to n (as the engine normalises them) and b_w weighted least squares. Their
// joint posterior has the marginals
//   E[beta] = b_w, Var[beta] = SSR_w / (n - p - 2) (X'WX)^-1,
//   E[sigma^2] = SSR_w / (n - p - 2), SSR_w = sum_i w_i (y_i - x_i' b_w)^2.
// The reference solves the weighted system by QR on sqrt(w)-scaled rows. Two
// chains of 10,000 draws; each check allows 4 batch-means Monte Carlo errors,
// and the band must be narrower than the gap between weighted and ordinary
// least squares, so that an unweighted coefficient step fails.
TEST_F(WeightsHevCliTest, WeightedRegressionPosteriorIsCentredAtWeightedLeastSquares) {
  const std::string report =
      run("weights_regression.dat",
          "DATA: weights_regression.dat;\nVARIABLES: y x1 x2 w;\nWEIGHTS: w;\n"
          "FIXED: x1 x2;\nMODEL: y ~ x1 x2;\nOPTIONS: prior3 scientific;\nSEED: 5150;\n"
          "CHAINS: 2;\nBURN: 500;\nITERATIONS: 20000;\n"
          "SAVE: iterations = draws.csv; labelfile = labels.dat;\n");
  EXPECT_NE(report.find("\n  SAMPLING WEIGHTS\n    Level-1:                w\n"), std::string::npos)
      << report;

  const arma::mat d = read_table("weights_regression.dat");
  const arma::uword n = d.n_rows, p = 3;
  const arma::vec y = d.col(0);
  const arma::mat X = arma::join_rows(arma::ones(n), d.cols(1, 2));
  const arma::vec w = d.col(3) * static_cast<double>(n) / arma::accu(d.col(3));
  const arma::vec root = arma::sqrt(w);
  const arma::vec b_w = arma::solve(X.each_col() % root, y % root);
  const arma::vec b_ols = arma::solve(X, y);
  const double ssr = arma::accu(w % arma::square(y - X * b_w));
  const double sigma2 = ssr / static_cast<double>(n - p - 2);
  const arma::mat cov = sigma2 * arma::inv_sympd(X.t() * (X.each_col() % w));

  const std::vector<std::string> names = {"Intercept", "x1", "x2"};
  for (arma::uword j = 0; j < p; ++j) {
    SCOPED_TRACE(names[j]);
    const mc_moments m = moments("y|Beta|" + names[j], 2);
    EXPECT_NEAR(m.mean.value, b_w(j), 4.0 * m.mean.mcse);
    EXPECT_NEAR(m.sd.value, std::sqrt(cov(j, j)), 4.0 * m.sd.mcse);
    if (j == 1) {
      ASSERT_GT(std::abs(b_w(j) - b_ols(j)), 8.0 * m.mean.mcse)
          << "the band must tell weighted from ordinary least squares";
    }
  }
  const mc_moments v = moments("y|Variance|Residual Var.", 2);
  EXPECT_NEAR(v.mean.value, sigma2, 4.0 * v.mean.mcse);
}

/// The random-intercept model with a residual variance per cluster drawn by
/// its own Gibbs sampler, written from the model's full conditionals:
/// beta flat; u_j ~ N(0, tau^2); 1/sigma^2_j ~ Gamma(1/(2a), rate b/(2a));
/// b flat (gamma full conditional); a by the model's gamma step of shape
/// J/2 - 1 on D = mean(t - log t - 1), t = b / sigma^2_j; tau^2 with the
/// random-effect prior of kind 2 (J - 2 degrees of freedom). Missing outcomes
/// are left out: missing completely at random, they leave the posterior of
/// the parameters as it is. Draws per iteration: beta (2), tau^2, mean
/// sigma^2_j, a.
arma::mat hev_reference(const arma::mat& d, unsigned iterations, unsigned burn, unsigned seed) {
  std::vector<arma::uword> keep;
  for (arma::uword i = 0; i < d.n_rows; ++i)
    if (d(i, 1) != -999.0) keep.push_back(i);
  const arma::uword n = keep.size();
  arma::uvec c(n);
  arma::vec y(n);
  arma::mat X(n, 2, arma::fill::ones);
  for (arma::uword k = 0; k < n; ++k) {
    c(k) = static_cast<arma::uword>(d(keep[k], 0)) - 1;
    y(k) = d(keep[k], 1);
    X(k, 1) = d(keep[k], 2);
  }
  const arma::uword J = c.max() + 1;
  const double Jd = static_cast<double>(J);
  arma::vec count(J, arma::fill::zeros);
  for (arma::uword k = 0; k < n; ++k) count(c(k)) += 1.0;

  std::mt19937_64 engine(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  const auto gamma = [&](double shape, double scale) {
    return std::gamma_distribution<double>(shape, scale)(engine);
  };
  arma::vec beta(2, arma::fill::zeros), u(J, arma::fill::zeros), s2(J, arma::fill::ones);
  double tau2 = 1.0, a = 1.0, b = 1.0;
  arma::mat out(iterations, 5);
  for (unsigned t = 0; t < burn + iterations; ++t) {
    // beta: weighted least squares of y - u with weights 1 / s2.
    arma::mat A(2, 2, arma::fill::zeros);
    arma::vec g(2, arma::fill::zeros);
    for (arma::uword k = 0; k < n; ++k) {
      const arma::rowvec x = X.row(k);
      A += x.t() * x / s2(c(k));
      g += x.t() * (y(k) - u(c(k))) / s2(c(k));
    }
    const arma::mat V = arma::inv_sympd(A);
    const arma::vec z = {normal(engine), normal(engine)};
    beta = V * g + arma::chol(V, "lower") * z;
    // u_j given the residuals of its cluster.
    arma::vec sum(J, arma::fill::zeros);
    for (arma::uword k = 0; k < n; ++k) sum(c(k)) += y(k) - arma::dot(X.row(k), beta);
    for (arma::uword j = 0; j < J; ++j) {
      const double precision = count(j) / s2(j) + 1.0 / tau2;
      u(j) = sum(j) / s2(j) / precision + normal(engine) / std::sqrt(precision);
    }
    // sigma^2_j, then b, then a.
    arma::vec ss(J, arma::fill::zeros);
    for (arma::uword k = 0; k < n; ++k) {
      const double e = y(k) - arma::dot(X.row(k), beta) - u(c(k));
      ss(c(k)) += e * e;
    }
    for (arma::uword j = 0; j < J; ++j)
      s2(j) = 1.0 / gamma(count(j) / 2.0 + 1.0 / (2.0 * a), 1.0 / (ss(j) / 2.0 + b / (2.0 * a)));
    const double precision_sum = arma::accu(1.0 / s2);
    b = gamma(Jd / (2.0 * a) + 1.0, 2.0 * a / precision_sum);
    double D = 0.0;
    for (arma::uword j = 0; j < J; ++j) D += (b / s2(j) - std::log(b / s2(j)) - 1.0) / Jd;
    if (D > 0.0) a = 1.0 / gamma(Jd / 2.0 - 1.0, 2.0 / (Jd * D));
    // tau^2 under the prior of kind 2.
    tau2 = 1.0 / gamma((Jd - 2.0) / 2.0, 2.0 / arma::dot(u, u));
    if (t >= burn) {
      out(t - burn, 0) = beta(0);
      out(t - burn, 1) = beta(1);
      out(t - burn, 2) = tau2;
      out(t - burn, 3) = arma::mean(s2);
      out(t - burn, 4) = a;
    }
  }
  return out;
}

// The heterogeneous-variance model's report labels and posterior against the
// reference sampler above: coefficients, intercept variance, the mean of the
// cluster variances and the heterogeneity index, each within 4 combined
// batch-means Monte Carlo errors of engine and reference. The engine imputes
// the missing outcomes, each with its own cluster's variance; imputing them
// with another variance would pull the cluster variances of the clusters with
// missing values (the test fails when they take the mean of the cluster
// variances). Two engine chains of 10,000 draws; one reference chain of
// 100,000.
TEST_F(WeightsHevCliTest, HeterogeneousVarianceModelAgreesWithAnIndependentSampler) {
  const std::string report =
      run("hev_clusters.dat",
          "DATA: hev_clusters.dat;\nVARIABLES: cluster y x;\nCLUSTERID: cluster;\n"
          "MISSING: -999;\nFIXED: x;\nMODEL: y ~ x | 1;\nOPTIONS: hev scientific;\n"
          "SEED: 6061;\nCHAINS: 2;\nBURN: 2000;\nITERATIONS: 20000;\n"
          "SAVE: iterations = draws.csv; labelfile = labels.dat;\n");
  for (const char* label :
       {"Heterogeneity Index", "Q25% Residual Var.", "Q50% Residual Var.",
        "Mean Residual Var.", "Q75% Residual Var."})
    EXPECT_NE(report.find(label), std::string::npos) << label;

  const arma::mat reference = hev_reference(read_table("hev_clusters.dat"), 100000, 2000, 77);
  const std::vector<std::string> labels = {
      "y|Beta|Intercept", "y|Beta|x", "y|Variance|L2 Intercept (i)",
      "y|Variance|Mean Residual Var.", "y|Variance|Heterogeneity Index"};
  for (arma::uword k = 0; k < labels.size(); ++k) {
    SCOPED_TRACE(labels[k]);
    const mc_moments engine = moments(labels[k], 2);
    const mc_moments ref = batch_moments(reference.col(k), 1, 50);
    EXPECT_NEAR(engine.mean.value, ref.mean.value, 4.0 * std::hypot(engine.mean.mcse, ref.mean.mcse));
  }
}

}  // namespace
}  // namespace velto
