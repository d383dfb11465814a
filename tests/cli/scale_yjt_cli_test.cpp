// Whole analyses of a location-scale outcome (a var() model) and of a
// Yeo-Johnson transformed outcome, each checked against a posterior computed
// here from the data file by closed forms and a one-dimensional quadrature.
//
// Both data files hold 160 records "y x" (space-separated, -999 missing),
// made once with Python's random.Random (seeds 31 and 32), x ~ N(0, 1) and y
// missing with probability 0.2 when x > 0, else 0.05 (missing at random given
// the complete, fixed x, so the posterior of the parameters is that of the
// complete records alone):
// - tests/data/scale_model.dat: y = 2 + 0.5 x + e, e ~ N(0, 1.5); 19 missing.
// - tests/data/yjt_model.dat: yjt(y, 0.6) = 1 + 0.8 x + 0.7 e, e ~ N(0, 1)
//   (y made by the inverse transformation); 27 missing.
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/input_file_fixture.hpp"
#include "app/run_draws.hpp"
#include "cli/engine_run.hpp"

namespace velto {
namespace {

using testing_support::batch_moments;
using testing_support::mc_moments;

// The complete records of a data file: column 0 y, column 1 x.
arma::mat complete_records(const std::string& file) {
  arma::mat all;
  if (!all.load(std::string(VELTO_TEST_DATA_DIR) + "/" + file, arma::raw_ascii))
    throw std::runtime_error("cannot read " + file);
  return all.rows(arma::find(all.col(0) != -999.0));
}

// digamma and trigamma by the recurrence up to 10 and the asymptotic series.
double digamma(double x) {
  double shift = 0.0;
  for (; x < 10.0; x += 1.0) shift -= 1.0 / x;
  const double r = 1.0 / (x * x);
  return shift + std::log(x) - 0.5 / x - r * (1.0 / 12 - r * (1.0 / 120 - r / 252));
}

double trigamma(double x) {
  double shift = 0.0;
  for (; x < 10.0; x += 1.0) shift += 1.0 / (x * x);
  const double r = 1.0 / (x * x);
  return shift + 1.0 / x + 0.5 * r + (1.0 / x) * r * (1.0 / 6 - r * (1.0 / 30 - r / 42));
}

struct posterior {
  double mean = 0.0, sd = 0.0;
};

class ScaleYjtScriptTest : public testing_support::ScriptTest {
 protected:
  static constexpr unsigned chains = 2;

  // Runs `model` on `file` and returns the saved draws, by label.
  std::map<std::string, arma::vec> run(const std::string& file, const std::string& model,
                                       arma::uword iterations, std::string* report) {
    std::filesystem::copy_file(std::string(VELTO_TEST_DATA_DIR) + "/" + file, folder / file);
    write("DATA: " + file + ";\nVARIABLES: y x;\nMISSING: -999;\nFIXED: x;\n" + model +
              "SEED: 3131;\nCHAINS: 2;\nBURN: 10000;\nITERATIONS: " + std::to_string(iterations) +
              ";\nSAVE: iterations = draws.csv; labelfile = labels.dat;\n",
          "a.imp");
    const testing_support::engine_outcome o = testing_support::run_engine(folder, {"a.imp"});
    EXPECT_EQ(o.code, 0) << o.out;
    EXPECT_EQ(o.err, "");
    *report = o.out;
    std::map<std::string, arma::vec> draws;
    if (o.code != 0) return draws;
    const arma::mat saved = testing_support::read_csv_numbers(folder / "draws.csv");
    EXPECT_EQ(saved.n_rows, iterations);
    for (const auto& [label, number] : testing_support::read_label_numbers(folder / "labels.dat"))
      if (number >= 1 && static_cast<arma::uword>(number) <= saved.n_cols)
        draws[label] = saved.col(static_cast<arma::uword>(number - 1));
    return draws;
  }

  // The draws of `label` against the reference mean and SD, within four
  // Monte Carlo errors (the reference is exact up to quadrature error).
  static void expect_posterior(const std::map<std::string, arma::vec>& draws,
                               const std::string& label, const posterior& reference) {
    SCOPED_TRACE(label);
    ASSERT_EQ(draws.count(label), 1u);
    const mc_moments engine = batch_moments(draws.at(label), chains);
    EXPECT_NEAR(engine.mean.value, reference.mean, 4.0 * engine.mean.mcse);
    EXPECT_NEAR(engine.sd.value, reference.sd, 4.0 * engine.sd.mcse);
    // The check has power: the error is small against the spread.
    EXPECT_LT(engine.mean.mcse, 0.1 * reference.sd);
  }
};

// y ~ x with var(y) ~ 1: one log variance g for every row, with flat priors
// on the coefficients and on g (so p(sigma^2) proportional to 1/sigma^2).
// With nu = n - 2 and RSS the least-squares residual sum of squares,
// sigma^2 | y is inverse gamma (nu / 2, RSS / 2): g = log sigma^2 has mean
// log(RSS / 2) - digamma(nu / 2) and variance trigamma(nu / 2), sigma^2 has
// mean RSS / (nu - 2) and SD mean / sqrt(nu / 2 - 2), and the coefficients
// are Student t with covariance RSS / (nu - 2) (X'X)^-1.
TEST_F(ScaleYjtScriptTest, VarianceModelScriptMatchesTheClosedFormOfAConstantLogVariance) {
  std::string report;
  const std::map<std::string, arma::vec> draws =
      run("scale_model.dat", "MODEL: y ~ x; var(y) ~ 1;\n", 20000, &report);
  ASSERT_FALSE(draws.empty());
  for (const char* label : {"Outcome Variable:  var(y)", "Q25% Residual Var.",
                            "Mean Residual Var.", "Q75% Residual Var."})
    EXPECT_NE(report.find(label), std::string::npos) << label;

  const arma::mat records = complete_records("scale_model.dat");
  const arma::uword n = records.n_rows;
  const arma::mat X = arma::join_rows(arma::ones<arma::vec>(n), records.col(1));
  const arma::mat XtX_inverse = arma::inv_sympd(X.t() * X);
  const arma::vec beta = XtX_inverse * X.t() * records.col(0);
  const arma::vec r = records.col(0) - X * beta;
  const double rss = arma::dot(r, r);
  const double nu = static_cast<double>(n) - 2.0;
  const double variance = rss / (nu - 2.0);

  expect_posterior(draws, "var(y)|Beta|Intercept",
                   {std::log(rss / 2.0) - digamma(nu / 2.0), std::sqrt(trigamma(nu / 2.0))});
  // An intercept-only variance model gives every row the same variance.
  for (const char* label : {"y|Variance|Q25% Residual Var.", "y|Variance|Mean Residual Var.",
                            "y|Variance|Q75% Residual Var."})
    expect_posterior(draws, label, {variance, variance / std::sqrt(nu / 2.0 - 2.0)});
  expect_posterior(draws, "y|Beta|Intercept", {beta[0], std::sqrt(variance * XtX_inverse(0, 0))});
  expect_posterior(draws, "y|Beta|x", {beta[1], std::sqrt(variance * XtX_inverse(1, 1))});
}

// yjt(y) ~ x with flat priors on the coefficients and on sigma^2 (the
// default prior) and the uniform prior of lambda on [0, 2]. Integrating the
// coefficients and sigma^2 out leaves
//   p(lambda | y) proportional to RSS(lambda)^-(n - 4) / 2 exp((lambda - 1) J),
// with RSS(lambda) the least-squares residual sum of squares of psi(y, lambda)
// and J = sum sign(y) log(1 + |y|); given lambda, sigma^2 is inverse gamma
// ((n - 4) / 2, RSS / 2) and the coefficients are Student t about the least
// squares fit with covariance E(sigma^2 | lambda) (X'X)^-1. The moments of
// lambda, sigma^2 and the coefficients follow by quadrature over lambda.
TEST_F(ScaleYjtScriptTest, YeoJohnsonScriptMatchesQuadratureOverLambda) {
  std::string report;
  const std::map<std::string, arma::vec> draws =
      run("yjt_model.dat", "MODEL: yjt(y) ~ x;\n", 40000, &report);
  ASSERT_FALSE(draws.empty());
  for (const char* label : {"Outcome Variable:  yjt(y)", "Transformation:",
                            "Yeo-Johnson (lambda)"})
    EXPECT_NE(report.find(label), std::string::npos) << label;

  const arma::mat records = complete_records("yjt_model.dat");
  const arma::uword n = records.n_rows;
  const arma::vec y = records.col(0);
  const arma::mat X = arma::join_rows(arma::ones<arma::vec>(n), records.col(1));
  const arma::mat XtX_inverse = arma::inv_sympd(X.t() * X);
  double J = 0.0;
  for (const double v : y) J += v >= 0.0 ? std::log1p(v) : -std::log1p(-v);
  const double a = (static_cast<double>(n) - 4.0) / 2.0;  // shape of sigma^2 | lambda

  // psi(y, lambda) in the published power form, lambda kept off 0 and 2.
  const auto psi = [](double v, double lambda) {
    return v >= 0.0 ? (std::pow(v + 1.0, lambda) - 1.0) / lambda
                    : -(std::pow(1.0 - v, 2.0 - lambda) - 1.0) / (2.0 - lambda);
  };
  const arma::uword points = 2001;
  const arma::vec grid = arma::linspace(1e-6, 2.0 - 1e-6, points);
  arma::vec log_density(points);
  // Per lambda: the conditional mean and second moment of each parameter.
  arma::mat first(points, 4), second(points, 4);  // columns lambda, sigma^2, b0, b1
  for (arma::uword k = 0; k < points; ++k) {
    arma::vec t(n);
    for (arma::uword i = 0; i < n; ++i) t[i] = psi(y[i], grid[k]);
    const arma::vec beta = XtX_inverse * X.t() * t;
    const arma::vec r = t - X * beta;
    const double rss = arma::dot(r, r);
    log_density[k] = -a * std::log(rss) + (grid[k] - 1.0) * J;
    const double mean_variance = rss / 2.0 / (a - 1.0);
    first.row(k) = arma::rowvec{grid[k], mean_variance, beta[0], beta[1]};
    second.row(k) = arma::rowvec{grid[k] * grid[k], mean_variance * mean_variance * (a - 1.0) / (a - 2.0),
                                 beta[0] * beta[0] + mean_variance * XtX_inverse(0, 0),
                                 beta[1] * beta[1] + mean_variance * XtX_inverse(1, 1)};
  }
  const arma::vec weight = arma::exp(log_density - log_density.max());
  const double mass = arma::as_scalar(arma::trapz(grid, weight));
  const std::vector<std::string> labels = {"yjt(y)|Transform|Yeo-Johnson (lambda)",
                                           "yjt(y)|Variance|Residual Var.", "yjt(y)|Beta|Intercept",
                                           "yjt(y)|Beta|x"};
  for (arma::uword c = 0; c < labels.size(); ++c) {
    const double mean = arma::as_scalar(arma::trapz(grid, first.col(c) % weight)) / mass;
    const double square = arma::as_scalar(arma::trapz(grid, second.col(c) % weight)) / mass;
    expect_posterior(draws, labels[c], {mean, std::sqrt(square - mean * mean)});
  }
}

}  // namespace
}  // namespace velto
