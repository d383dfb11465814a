// A one-factor analysis run through the engine as a user runs it: three
// indicators, the first loading fixed at 1. The model is just identified, so
// its maximum-likelihood estimates are closed forms of the sample
// covariances, which a posterior from 2,000 records lies close to.
//
// The data are made in the test by the engine's generator (seed 5101):
// f ~ N(0, 1.5), y_k = nu_k + lambda_k f + e_k, e_k ~ N(0, theta_k), with
// nu = (0.3, -0.2, 0.5), lambda = (1, 0.8, 1.2), theta = (0.5, 0.4, 0.6).
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "app/input_file_fixture.hpp"
#include "app/run_draws.hpp"
#include "cli/engine_run.hpp"
#include "core/random.hpp"

namespace velto {
namespace {

using testing_support::batch_moments;
using testing_support::mc_moments;

constexpr unsigned chains = 2;

arma::mat factor_data() {
  Random gen(5101, 1);
  const double nu[] = {0.3, -0.2, 0.5}, lambda[] = {1.0, 0.8, 1.2}, theta[] = {0.5, 0.4, 0.6};
  arma::mat y(2000, 3);
  for (arma::uword i = 0; i < y.n_rows; ++i) {
    const double f = std::sqrt(1.5) * gen.rnorm();
    for (arma::uword k = 0; k < 3; ++k)
      y(i, k) = nu[k] + lambda[k] * f + std::sqrt(theta[k]) * gen.rnorm();
  }
  return y;
}

class FactorCliTest : public testing_support::ScriptTest {
 protected:
  std::map<std::string, arma::vec> run(const arma::mat& y, const std::string& extra,
                                       const std::string& name) {
    std::string text;
    char line[128];
    for (arma::uword i = 0; i < y.n_rows; ++i) {
      std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", y(i, 0), y(i, 1), y(i, 2));
      text += line;
    }
    write(text, "factor.dat");
    write("DATA: factor.dat;\nVARIABLES: y1 y2 y3;\nFACTORS: f;\nMODEL: f -> y1@1 y2 y3;\n" +
              extra + "SEED: 4711;\nCHAINS: 2;\nBURN: 2000;\nITERATIONS: 5000;\n" +
              "SAVE: iterations = " + name + ".csv; labelfile = " + name + ".dat;\n",
          name + ".imp");
    const testing_support::engine_outcome o = testing_support::run_engine(folder, {name + ".imp"});
    EXPECT_EQ(o.code, 0) << o.out;
    EXPECT_EQ(o.err, "");
    EXPECT_NE(o.out.find("Latent Variable:   f"), std::string::npos) << o.out;
    if (o.code != 0) return {};
    return testing_support::draws_by_label(folder / (name + ".csv"), folder / (name + ".dat"));
  }
};

TEST_F(FactorCliTest, JustIdentifiedFactorMatchesTheCovarianceEstimatesOnBothRoads) {
  const arma::mat y = factor_data();
  const arma::mat s = arma::cov(y);
  const double lambda2 = s(1, 2) / s(0, 2), lambda3 = s(1, 2) / s(0, 1);
  const double psi = s(0, 1) * s(0, 2) / s(1, 2);
  const std::map<std::string, double> expected = {
      {"f|Variance|Residual Var.", psi},
      {"y2|Beta|f", lambda2},
      {"y3|Beta|f", lambda3},
      {"y1|Variance|Residual Var.", s(0, 0) - psi},
      {"y2|Variance|Residual Var.", s(1, 1) - lambda2 * lambda2 * psi},
      {"y3|Variance|Residual Var.", s(2, 2) - lambda3 * lambda3 * psi},
  };
  const auto solved = run(y, "", "solved");
  const auto plain = run(y, "DEBUG: use_autosolver = false;\n", "plain");
  ASSERT_FALSE(solved.empty());
  ASSERT_FALSE(plain.empty());
  for (const auto& [label, value] : expected) {
    SCOPED_TRACE(label);
    ASSERT_EQ(solved.count(label), 1u);
    ASSERT_EQ(plain.count(label), 1u);
    const mc_moments a = batch_moments(solved.at(label), chains);
    const mc_moments b = batch_moments(plain.at(label), chains);
    EXPECT_NEAR(a.mean.value, value, a.sd.value);
    EXPECT_NEAR(a.mean.value, b.mean.value, 4.0 * std::hypot(a.mean.mcse, b.mean.mcse));
  }
}

}  // namespace
}  // namespace velto
