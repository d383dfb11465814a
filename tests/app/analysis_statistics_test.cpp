// Whole analyses of small normal regressions checked against closed forms:
// the posterior of a regression with flat coefficients, and the imputation
// mean and variance files against the imputed data sets themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "app/report_run.hpp"
#include "app/run_draws.hpp"
#include "app/settings_guard.hpp"

namespace velto {
namespace {

using testing_support::batch_moments;
using testing_support::mc_moments;

/// y = 2 + 1.5 x1 - 0.7 x2 + e, e ~ N(0, 0.8^2), x1 ~ N(0, 1), x2 0/1; values
/// kept to six decimals, as the data file holds them. A share `missing` of y
/// is NaN.
arma::mat regression_data(arma::uword n, double missing, unsigned seed) {
  std::mt19937 engine(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const auto six = [](double v) { return std::round(v * 1e6) / 1e6; };
  arma::mat d(n, 3);
  for (arma::uword i = 0; i < n; ++i) {
    d(i, 1) = six(normal(engine));
    d(i, 2) = uniform(engine) < 0.5 ? 1.0 : 0.0;
    d(i, 0) = six(2.0 + 1.5 * d(i, 1) - 0.7 * d(i, 2) + 0.8 * normal(engine));
    if (uniform(engine) < missing) d(i, 0) = arma::datum::nan;
  }
  return d;
}

class AnalysisStatisticsTest : public testing_support::SettingsTest {
 protected:
  /// Writes `data` as d.dat (missing values as -999) and `script` as a.imp,
  /// and runs the analysis as the engine's entry does, the report going to
  /// report.txt and the progress lines captured. Returns the exit code.
  int analyse(const arma::mat& data, const std::string& script) {
    std::string rows;
    char cell[32];
    for (arma::uword i = 0; i < data.n_rows; ++i)
      for (arma::uword j = 0; j < data.n_cols; ++j) {
        std::snprintf(cell, sizeof cell, "%.6f", std::isnan(data(i, j)) ? -999.0 : data(i, j));
        rows += std::string(cell) + (j + 1 == data.n_cols ? "\n" : " ");
      }
    write(rows, "d.dat");
    const std::string path = write(script, "a.imp");
    const int code = testing_support::run_with_report(folder, path, progress);
    return code;
  }

  std::string progress;
};

// With flat coefficients and the residual prior of kind 3 (zero sum of
// squares, no degrees of freedom: p(sigma^2) ~ 1/sigma^2), the marginal
// posterior of the coefficients is a multivariate t with n - p degrees of
// freedom centred at least squares, and sigma^2 is scaled inverse chi-square
// with n - p degrees of freedom and scale RSS / (n - p). Hence
//   E[beta] = beta_ols, Var[beta] = RSS / (n - p - 2) (X'X)^-1,
//   E[sigma^2] = RSS / (n - p - 2).
// The reference comes from the data alone: least squares by Armadillo's
// solve of the overdetermined system (a QR factorisation, not the normal
// equations the sampler uses), RSS from its residuals.
// Two chains of 10,000 draws (well under a second); the Gibbs draws of this
// model are nearly independent, and the Monte Carlo errors of every mean and
// SD come from the draws themselves by batch means; each check allows 4 of
// them. At n = 48 that band is under 1% of E[sigma^2], well inside the 4.5%
// by which RSS / (n - p) or RSS / (n - p - 4) (the other prior kinds) differ.
TEST_F(AnalysisStatisticsTest, FlatRegressionPosteriorIsCentredAtLeastSquaresWithVarianceRssOverNMinusPMinus2) {
  const arma::mat data = regression_data(48, 0.0, 2718);
  ASSERT_EQ(analyse(data,
                    "DATA: d.dat;\nVARIABLES: y x1 x2;\nFIXED: x1 x2;\nMODEL: y ~ x1 x2;\n"
                    "OPTIONS: prior3 scientific;\nSEED: 4242;\nCHAINS: 2;\nBURN: 200;\n"
                    "ITERATIONS: 20000;\nSAVE: iterations = draws.csv; labelfile = labels.dat;\n"),
            0)
      << progress;

  const arma::uword n = data.n_rows, p = 3;
  const arma::mat X = arma::join_rows(arma::ones(n), data.cols(1, 2));
  const arma::vec y = data.col(0);
  const arma::vec beta = arma::solve(X, y);
  const double rss = arma::accu(arma::square(y - X * beta));
  const double sigma2 = rss / static_cast<double>(n - p - 2);
  const arma::mat cov = sigma2 * arma::inv_sympd(X.t() * X);

  const arma::mat draws = testing_support::read_csv_numbers(folder / "draws.csv");
  ASSERT_EQ(draws.n_rows, 20000u);
  const std::map<std::string, int> numbers =
      testing_support::read_label_numbers(folder / "labels.dat");
  const auto moments = [&](const std::string& label) {
    EXPECT_EQ(numbers.count(label), 1u) << label;
    return batch_moments(draws.col(numbers.at(label) - 1), 2);
  };

  const std::vector<std::string> coefficients = {"y|Beta|Intercept", "y|Beta|x1", "y|Beta|x2"};
  for (arma::uword j = 0; j < p; ++j) {
    SCOPED_TRACE(coefficients[j]);
    const mc_moments m = moments(coefficients[j]);
    EXPECT_NEAR(m.mean.value, beta(j), 4.0 * m.mean.mcse);
    EXPECT_NEAR(m.sd.value, std::sqrt(cov(j, j)), 4.0 * m.sd.mcse);
  }
  const mc_moments v = moments("y|Variance|Residual Var.");
  EXPECT_NEAR(v.mean.value, sigma2, 4.0 * v.mean.mcse);
  ASSERT_LT(4.0 * v.mean.mcse, sigma2 - rss / static_cast<double>(n - p))
      << "the band must tell the prior kinds apart";
}

// The imputations themselves. With the same prior the missing outcomes are
// missing at random and the posterior is that of the observed rows; the
// posterior predictive of a missing y_i is then a t with nu = n_obs - p
// degrees of freedom, so over all sampling iterations its draws have
//   mean x_i' beta_ols and variance RSS / (n_obs - p - 2) (1 + h_i),
// h_i = x_i' (X'X)^-1 x_i, with least squares, RSS and X from the observed
// rows only (solved as above). The avgimp and varimp files accumulate every
// sampling draw (N = 40,000 over two chains). A draw is x_i' beta + sigma z
// with a fresh z, so its autocorrelation is at most that of the parameters:
// the Monte Carlo errors are the independent-draw errors, sqrt(v / N) for the
// mean and v sqrt((2 + k) / N) for the variance (k = 6 / (nu - 4), the t's
// excess kurtosis), inflated by the largest ratio of batch-means to
// independent-draw variance of the mean among the parameters' saved draws;
// each check allows 4 of them.
TEST_F(AnalysisStatisticsTest, ImputedOutcomesFollowThePosteriorPredictiveOfTheObservedRows) {
  const arma::mat data = regression_data(40, 0.25, 1729);
  const arma::uword N = 40000;
  ASSERT_EQ(analyse(data,
                    "DATA: d.dat;\nVARIABLES: y x1 x2;\nMISSING: -999;\nFIXED: x1 x2;\n"
                    "MODEL: y ~ x1 x2;\nOPTIONS: prior3 scientific;\nSEED: 2024;\nCHAINS: 2;\n"
                    "BURN: 200;\nITERATIONS: 40000;\nSAVE: avgimp = avg.csv; varimp = var.csv;\n"
                    "iterations = draws.csv;\n"),
            0)
      << progress;

  const arma::mat X = arma::join_rows(arma::ones(data.n_rows), data.cols(1, 2));
  const arma::uvec observed = arma::find_finite(data.col(0));
  const arma::uvec missing = arma::find_nonfinite(data.col(0));
  ASSERT_GE(missing.n_elem, 5u);
  const arma::mat Xo = X.rows(observed);
  const arma::vec yo = data.col(0).eval().elem(observed);
  const arma::vec beta = arma::solve(Xo, yo);
  const double nu = static_cast<double>(observed.n_elem - X.n_cols);
  const double sigma2 = arma::accu(arma::square(yo - Xo * beta)) / (nu - 2.0);
  const arma::mat inverse = arma::inv_sympd(Xo.t() * Xo);
  const double kurtosis = 6.0 / (nu - 4.0);

  const arma::mat draws = testing_support::read_csv_numbers(folder / "draws.csv");
  ASSERT_EQ(draws.n_rows, N);
  double inflation = 1.0;
  for (arma::uword j = 0; j < draws.n_cols; ++j) {
    const mc_moments m = batch_moments(draws.col(j), 2);
    inflation = std::max(inflation, std::pow(m.mean.mcse * std::sqrt(double(N)) / m.sd.value, 2));
  }
  ASSERT_LT(inflation, 3.0) << "the draws of this model should be nearly independent";

  const arma::mat avg = testing_support::read_csv_numbers(folder / "avg.csv");
  const arma::mat var = testing_support::read_csv_numbers(folder / "var.csv");
  ASSERT_EQ(avg.n_rows, data.n_rows);
  ASSERT_EQ(arma::size(var), arma::size(avg));
  for (const arma::uword i : missing) {
    SCOPED_TRACE("record " + std::to_string(i));
    const arma::rowvec x = X.row(i);
    const double v = sigma2 * (1.0 + arma::as_scalar(x * inverse * x.t()));
    EXPECT_NEAR(avg(i, 0), arma::as_scalar(x * beta), 4.0 * std::sqrt(inflation * v / N));
    EXPECT_NEAR(var(i, 0), v, 4.0 * v * std::sqrt(inflation * (2.0 + kurtosis) / N));
  }
}

// Every sampling iteration of both chains is an imputed data set (NIMPS equal
// to ITERATIONS) and every one also enters the running mean and variance, so
// avgimp must be the cell-wise mean of the stacked data sets and varimp their
// variance with divisor count - 1. No Monte Carlo error separates them: the
// only difference is the rounding of `scientific`, 11 significant digits.
TEST_F(AnalysisStatisticsTest, ImputationMeanAndVarianceFilesAreThoseOfTheStackedDataSets) {
  const arma::mat data = regression_data(30, 0.3, 31415);
  const arma::uword imputations = 200;
  ASSERT_EQ(analyse(data,
                    "DATA: d.dat;\nVARIABLES: y x1 x2;\nMISSING: -999;\nFIXED: x1 x2;\n"
                    "MODEL: y ~ x1 x2;\nOPTIONS: scientific;\nSEED: 99;\nCHAINS: 2;\n"
                    "BURN: 100;\nITERATIONS: 200;\nNIMPS: 200;\n"
                    "SAVE: stacked = imp.csv; avgimp = avg.csv; varimp = var.csv;\n"),
            0)
      << progress;

  const arma::mat stacked = testing_support::read_csv_numbers(folder / "imp.csv");
  const arma::mat avg = testing_support::read_csv_numbers(folder / "avg.csv");
  const arma::mat var = testing_support::read_csv_numbers(folder / "var.csv");
  const arma::uword n = data.n_rows;
  ASSERT_EQ(stacked.n_rows, imputations * n);
  ASSERT_EQ(avg.n_rows, n);
  ASSERT_EQ(stacked.n_cols, avg.n_cols + 1);
  ASSERT_EQ(arma::size(var), arma::size(avg));

  // Cell (i, j) of every data set, one column per imputation number.
  arma::cube cells(n, avg.n_cols, imputations, arma::fill::value(arma::datum::nan));
  for (arma::uword r = 0; r < stacked.n_rows; ++r) {
    const double number = stacked(r, 0);
    ASSERT_TRUE(number >= 1 && number <= imputations && number == std::floor(number)) << number;
    const arma::uword m = static_cast<arma::uword>(number) - 1;
    const arma::uword i = r % n;
    ASSERT_TRUE(cells.slice(m).row(i).has_nan()) << "record " << i << " twice in " << number;
    cells.slice(m).row(i) = stacked(r, arma::span(1, stacked.n_cols - 1));
  }
  ASSERT_FALSE(cells.has_nan());

  arma::uword imputed = 0;
  for (arma::uword i = 0; i < n; ++i)
    for (arma::uword j = 0; j < avg.n_cols; ++j) {
      const arma::vec values = arma::vectorise(cells.tube(i, j));
      const double mean = arma::mean(values), variance = arma::var(values);
      EXPECT_NEAR(avg(i, j), mean, 1e-9 * (1.0 + std::abs(mean))) << i << "," << j;
      EXPECT_NEAR(var(i, j), variance, 1e-8 * (1.0 + variance)) << i << "," << j;
      if (variance > 0) ++imputed;
    }
  // Only the missing outcome values vary over the data sets.
  EXPECT_EQ(imputed, arma::uvec(arma::find_nonfinite(data.col(0))).n_elem);
}

}  // namespace
}  // namespace velto
