// Missingness models run through the engine: y's missingness given x, whose
// probit posterior is checked against quadrature; with a random intercept,
// reporting the coefficients and variance shares; as a predictor without a
// statement of its own; and for an incomplete predictor with its own model.
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/input_file_fixture.hpp"
#include "app/run_draws.hpp"
#include "cli/engine_run.hpp"
#include "cli/report_checks.hpp"
#include "sem/models/core/quadrature.hpp"

namespace velto {
namespace {

using testing_support::normal_stream;
using testing_support::batch_moments;
using testing_support::mc_moments;
using testing_support::run_engine;

/// Records "cluster y x z" of y = 1 + 0.5 x + e, missing (-99) where
/// -0.3 + 0.8 x + u_cluster + e' > 0; x and z written with three decimals
/// and kept as written. Every `x_missing`-th record's x is missing as well.
struct records {
  std::vector<double> x;
  std::vector<int> missing;  ///< y's indicator
  std::string text;
};

records make_records(const int n, const int per_cluster, const double tau,
                     const int x_missing = 0) {
  normal_stream z(20261219);
  records r;
  double u = 0.0;
  for (int i = 0; i < n; ++i) {
    if (i % per_cluster == 0) u = tau * z();
    char x[32], w[32], y[32];
    std::snprintf(x, sizeof x, "%.3f", z());
    std::snprintf(w, sizeof w, "%.3f", z());
    const double xv = std::stod(x);
    std::snprintf(y, sizeof y, "%.3f", 1.0 + 0.5 * xv + z());
    const bool missing = -0.3 + 0.8 * xv + u + z() > 0.0;
    const bool x_gone = x_missing > 0 && i % x_missing == 2;
    r.x.push_back(xv);
    r.missing.push_back(missing ? 1 : 0);
    r.text += std::to_string(i / per_cluster + 1) + " " + (missing ? "-99" : y) + " " +
              (x_gone ? "-99" : x) + " " + w + "\n";
  }
  return r;
}

double Phi(const double& x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

class MissingnessCliTest : public testing_support::ScriptTest {};

// n = 300. The posterior of y.missing's coefficients under the engine's
// N(0, 5) prior is prod Phi((2 R - 1)(b0 + b1 x)) times the prior; its means
// and SDs come from a 2-D Gauss-Hermite rule, and the engine's must lie
// within 4 Monte Carlo SEs (batch means over both chains).
TEST_F(MissingnessCliTest, ProbitCoefficientsFollowTheQuadraturePosterior) {
  const records r = make_records(300, 1, 0.0);
  write(r.text, "d.dat");
  write("DATA: d.dat;\nVARIABLES: id y x z;\nMISSING: -99;\nFIXED: x;\n"
        "MODEL: y ~ x; y.missing ~ x;\nSEED: 4711;\nCHAINS: 2;\nBURN: 1000;\n"
        "ITERATIONS: 10000;\nSAVE: iterations = draws.csv; labelfile = labels.dat;\n",
        "s.imp");
  const auto o = run_engine(folder, {"s.imp"});
  ASSERT_EQ(o.code, 0) << o.out;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out.find("ERROR"), std::string::npos) << o.out;

  const auto log_post = [&](const arma::Col<double>& theta) {
    double sum = -arma::dot(theta, theta) / 10.0;
    for (std::size_t i = 0; i < r.x.size(); ++i)
      sum += std::log(Phi((2.0 * r.missing[i] - 1.0) * (theta[0] + theta[1] * r.x[i])));
    return sum;
  };
  const test::posterior_moments expected = test::gauss_hermite_moments(
      log_post, [](const arma::Col<double>& theta) { return theta; }, arma::zeros(2), 20);

  const std::map<std::string, arma::vec> draws =
      testing_support::draws_by_label(folder / "draws.csv", folder / "labels.dat");
  const char* const labels[] = {"y.missing|Beta|Intercept", "y.missing|Beta|x"};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(labels[k]);
    const auto column = draws.find(labels[k]);
    ASSERT_NE(column, draws.end()) << o.out;
    const mc_moments engine = batch_moments(column->second, 2);
    EXPECT_NEAR(engine.mean.value, expected.mean[k], 4.0 * engine.mean.mcse);
    EXPECT_NEAR(engine.sd.value, expected.sd[k], 4.0 * engine.sd.mcse);
  }
}

TEST_F(MissingnessCliTest, MissingnessModelsRunInEveryRole) {
  struct row {
    const char* what;
    std::string script;
    std::vector<std::string> reported;  ///< texts the output must hold
    int x_missing = 0;                  ///< every such record's x missing
  };
  const std::string head = "DATA: d.dat;\nVARIABLES: id y x z;\nMISSING: -99;\nCLUSTERID: id;\n"
                           "SEED: 7;\nBURN: 200;\nITERATIONS: 400;\n";
  const std::vector<row> rows = {
      {"a random intercept", head + "FIXED: x;\nMODEL: y ~ x; y.missing ~ x | 1;\n",
       {"Latent Variable:   y.missing", "Proportion Variance Explained",
        "by Level-2 Random Intercepts"}},
      {"a predictor without a statement of its own",
       head + "FIXED: x;\nMODEL: z ~ x y.missing;\n",
       {"WARNING: Automatically specifying intercept only model for", "'y.missing'",
        "Latent Variable:   y.missing"}},
      {"the missingness of a modelled predictor",
       head + "FIXED: z;\nMODEL: y ~ x; x.missing ~ z;\n", {"Latent Variable:   x.missing"}, 7},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.what);
    write(make_records(240, 8, 0.5, c.x_missing).text, "d.dat");
    write(c.script, "s.imp");
    const auto o = run_engine(folder, {"s.imp"});
    EXPECT_EQ(o.code, 0) << o.out;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out.find("ERROR"), std::string::npos) << o.out;
    for (const std::string& text : c.reported) EXPECT_NE(o.out.find(text), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace velto
