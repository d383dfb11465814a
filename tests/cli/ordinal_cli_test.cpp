// Ordinal outcomes under the probit link run through the engine: a
// single-level three-category model whose posterior is checked against
// quadrature of the category likelihood, and a two-level four-category model
// whose saved data sets hold category values only.
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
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

/// Records of an ordinal y cut from y* = 0.3 + 0.8 x + u_cluster + e at
/// `cuts` into categories 1, 2, ...; every tenth record's y missing (-99).
/// Values are written with three decimals and kept as written.
struct records {
  std::vector<double> x;
  std::vector<int> y;  ///< 0 when missing
  std::vector<int> cluster;
  std::string text;
};

records make_records(const int n, const int per_cluster, const std::vector<double>& cuts,
                     const double tau) {
  normal_stream z(20261219);
  records r;
  double u = 0.0;
  for (int i = 0; i < n; ++i) {
    if (i % per_cluster == 0) u = tau * z();
    char cell[32];
    std::snprintf(cell, sizeof cell, "%.3f", z());
    const double x = std::stod(cell);
    const double latent = 0.3 + 0.8 * x + u + z();
    int y = 1;
    for (const double c : cuts) y += latent > c ? 1 : 0;
    if (i % 10 == 3) y = 0;
    r.x.push_back(x);
    r.y.push_back(y);
    r.cluster.push_back(i / per_cluster + 1);
    r.text += std::to_string(r.cluster.back()) + " " + (y == 0 ? "-99" : std::to_string(y)) +
              " " + cell + "\n";
  }
  return r;
}

double Phi(const double& x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

class OrdinalCliTest : public testing_support::ScriptTest {};

// n = 300, 30 outcomes missing. Under the engine's priors (coefficients
// N(0, 5), flat on the free threshold t1 > 0; t0 = 0) the posterior of the
// intercept, slope and t1 depends on the observed records only; its means
// come from a 3-D Gauss-Hermite rule over (b0, b1, log t1). The engine's
// means and SDs must lie within 4 Monte Carlo SEs (batch means over both chains).
TEST_F(OrdinalCliTest, SingleLevelThreeCategoriesFollowTheQuadraturePosterior) {
  const records r = make_records(300, 1, {0.0, 1.0}, 0.0);
  write(r.text, "d.dat");
  write("DATA: d.dat;\nVARIABLES: id y x;\nMISSING: -99;\nORDINAL: y;\nFIXED: x;\n"
        "MODEL: y ~ x;\nSEED: 5150;\nCHAINS: 2;\nBURN: 1000;\nITERATIONS: 20000;\n"
        "SAVE: iterations = draws.csv; labelfile = labels.dat;\n",
        "s.imp");
  const auto o = run_engine(folder, {"s.imp"});
  ASSERT_EQ(o.code, 0) << o.out;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out.find("ERROR"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Tau 1"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Tau 2"), std::string::npos) << o.out;

  const auto log_post = [&](const arma::Col<double>& theta) {
    const double t1 = std::exp(theta[2]);
    double sum = -(theta[0] * theta[0] + theta[1] * theta[1]) / 10.0 + theta[2];
    for (std::size_t i = 0; i < r.x.size(); ++i) {
      if (r.y[i] == 0) continue;
      const double eta = theta[0] + theta[1] * r.x[i];
      const double upper = r.y[i] == 1 ? Phi(-eta) : r.y[i] == 2 ? Phi(t1 - eta) : 1.0;
      const double lower = r.y[i] == 1 ? 0.0 : r.y[i] == 2 ? Phi(-eta) : Phi(t1 - eta);
      sum += std::log(upper - lower);
    }
    return sum;
  };
  const auto g = [](const arma::Col<double>& theta) {
    return arma::Col<double>{theta[0], theta[1], std::exp(theta[2])};
  };
  const test::posterior_moments expected =
      test::gauss_hermite_moments(log_post, g, arma::Col<double>{0.0, 0.0, 0.0}, 14);

  const std::map<std::string, arma::vec> draws =
      testing_support::draws_by_label(folder / "draws.csv", folder / "labels.dat");
  const char* const labels[] = {"y|Beta|Intercept", "y|Beta|x", "y|Threshold|Tau 2"};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(labels[k]);
    const auto column = draws.find(labels[k]);
    ASSERT_NE(column, draws.end()) << o.out;
    const mc_moments engine = batch_moments(column->second, 2);
    EXPECT_NEAR(engine.mean.value, expected.mean[k], 4.0 * engine.mean.mcse);
    EXPECT_NEAR(engine.sd.value, expected.sd[k], 4.0 * engine.sd.mcse);
  }
  // The first threshold identifies the intercept: it stays at 0.
  const auto first = draws.find("y|Threshold|Tau 1");
  ASSERT_NE(first, draws.end());
  EXPECT_TRUE(arma::all(first->second == 0.0));
}

// Two levels, four categories, a random intercept: the run ends cleanly and
// every saved data set carries the observed categories as they were and a
// category value in every missing record.
TEST_F(OrdinalCliTest, TwoLevelsFourCategoriesImputeCategoryValuesOnly) {
  const records r = make_records(200, 10, {0.0, 0.7, 1.5}, 0.6);
  write(r.text, "d.dat");
  write("DATA: d.dat;\nVARIABLES: id y x;\nMISSING: -99;\nCLUSTERID: id;\nORDINAL: y;\n"
        "FIXED: x;\nMODEL: y ~ x | 1;\nSEED: 77;\nBURN: 300;\nITERATIONS: 600;\nNIMPS: 3;\n"
        "SAVE: stacked = imps.dat;\n",
        "s.imp");
  const auto o = run_engine(folder, {"s.imp"});
  ASSERT_EQ(o.code, 0) << o.out;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out.find("ERROR"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Tau 3"), std::string::npos) << o.out;

  std::ifstream saved(folder / "imps.dat");
  std::set<double> imputed;
  double imp, id, y, x;
  int record = 0, changed = 0;
  while (saved >> imp >> id >> y >> x) {
    const int i = record % 200;
    if (r.y[i] == 0) {
      imputed.insert(y);
    } else {
      changed += y != r.y[i] ? 1 : 0;
    }
    EXPECT_EQ(id, r.cluster[i]);
    ++record;
  }
  EXPECT_EQ(record, 600);
  EXPECT_EQ(changed, 0);
  EXPECT_FALSE(imputed.empty());
  for (const double v : imputed) EXPECT_TRUE(v == 1.0 || v == 2.0 || v == 3.0 || v == 4.0) << v;
}

}  // namespace
}  // namespace velto
