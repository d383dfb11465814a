// One-factor analyses with sampling weights and with a variance model of the
// factor, run through the engine as a user runs them. Three indicators, the
// first loading fixed at 1; the data are made in the test by the engine's
// generator: f ~ N(0, exp(0.2 + 0.6 x)), y_k = nu_k + lambda_k f + e_k.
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

/// Columns y1 y2 y3 x w, w all 1.
std::string factor_data() {
  Random gen(5303, 1);
  const double nu[] = {0.3, -0.2, 0.5}, lambda[] = {1.0, 0.8, 1.2}, theta[] = {0.5, 0.4, 0.6};
  std::string text;
  char line[160];
  for (int i = 0; i < 600; ++i) {
    const double x = gen.rnorm();
    const double f = std::sqrt(std::exp(0.2 + 0.6 * x)) * gen.rnorm();
    double y[3];
    for (int k = 0; k < 3; ++k) y[k] = nu[k] + lambda[k] * f + std::sqrt(theta[k]) * gen.rnorm();
    std::snprintf(line, sizeof line, "%.6f %.6f %.6f %.6f 1\n", y[0], y[1], y[2], x);
    text += line;
  }
  return text;
}

class FactorWeightedScaleCliTest : public testing_support::ScriptTest {
 protected:
  testing_support::engine_outcome run(const std::string& extra, const std::string& name) {
    write(factor_data(), "factor.dat");
    write("DATA: factor.dat;\nVARIABLES: y1 y2 y3 x w;\nFACTORS: f;\n" + extra +
              "SEED: 4711;\nCHAINS: 2;\nBURN: 2000;\nITERATIONS: 3000;\n" +
              "SAVE: iterations = " + name + ".csv; labelfile = " + name + ".dat;\n",
          name + ".imp");
    testing_support::engine_outcome o = testing_support::run_engine(folder, {name + ".imp"});
    EXPECT_EQ(o.code, 0) << o.out;
    EXPECT_EQ(o.err, "");
    EXPECT_NE(o.out.find("Latent Variable:   f"), std::string::npos) << o.out;
    return o;
  }
  std::map<std::string, arma::vec> draws(const std::string& name) {
    return testing_support::draws_by_label(folder / (name + ".csv"), folder / (name + ".dat"));
  }
};

TEST_F(FactorWeightedScaleCliTest, EqualWeightsGiveTheUnweightedEstimates) {
  const std::string model = "MODEL: f -> y1@1 y2 y3;\n";
  const auto weighted = run("WEIGHTS: w;\n" + model, "weighted");
  const auto plain = run(model, "plain");
  ASSERT_EQ(weighted.code, 0);
  ASSERT_EQ(plain.code, 0);
  EXPECT_NE(weighted.out.find("SAMPLING WEIGHTS"), std::string::npos) << weighted.out;
  const auto a = draws("weighted"), b = draws("plain");
  for (const char* label : {"f|Variance|Residual Var.", "y2|Beta|f", "y3|Beta|f"}) {
    SCOPED_TRACE(label);
    ASSERT_EQ(a.count(label), 1u);
    ASSERT_EQ(b.count(label), 1u);
    const mc_moments ma = batch_moments(a.at(label), chains);
    const mc_moments mb = batch_moments(b.at(label), chains);
    EXPECT_NEAR(ma.mean.value, mb.mean.value, 4.0 * std::hypot(ma.mean.mcse, mb.mean.mcse));
  }
}

TEST_F(FactorWeightedScaleCliTest, AVarianceModelOfTheFactorReportsItsSummariesAndCoefficients) {
  const auto o = run("MODEL: f -> y1@1 y2 y3; var(f) ~ x;\n", "scale");
  ASSERT_EQ(o.code, 0);
  for (const char* label : {"Q25% Residual Var.", "Q50% Residual Var.", "Mean Residual Var.",
                            "Q75% Residual Var."}) {
    EXPECT_NE(o.out.find(label), std::string::npos) << label << "\n" << o.out;
  }
  // The variance model's slope recovers the 0.6 of the data.
  const auto d = draws("scale");
  const std::string slope = "var(f)|Beta|x";
  ASSERT_EQ(d.count(slope), 1u);
  ASSERT_EQ(d.count("f|Variance|Mean Residual Var."), 1u);
  const mc_moments m = batch_moments(d.at(slope), chains);
  EXPECT_NEAR(m.mean.value, 0.6, 4.0 * m.sd.value);
}

}  // namespace
}  // namespace velto
