// Runs of the built engine on ordinary data that used to fail or diverge:
// heterogeneous variances over few clusters, location-scale models of
// outcomes in small units and of larger samples at the usual burn-in, and an
// outcome whose observed values are all equal. Every data file is made here
// from a fixed seed.
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/input_file_fixture.hpp"
#include "app/run_draws.hpp"
#include "cli/engine_run.hpp"

namespace velto {
namespace {

using testing_support::batch_moments;
using testing_support::engine_outcome;
using testing_support::mc_moments;
using testing_support::run_engine;

class VarianceModelsCliTest : public testing_support::ScriptTest {
 protected:
  /// Writes `rows` records of the columns `make` returns, one line each.
  template <class F>
  void write_data(const std::string& name, int rows, F make) {
    std::ofstream out(folder / name);
    for (int i = 0; i < rows; ++i) {
      for (const double v : make(i)) {
        char cell[32];
        std::snprintf(cell, sizeof cell, "%.17g ", v);
        out << cell;
      }
      out << "\n";
    }
  }

  engine_outcome run(const std::string& script) {
    write(script, "a.imp");
    return run_engine(folder, {"a.imp"});
  }

  /// The draws of every parameter of the iterations file, by label.
  std::map<std::string, arma::vec> draws() {
    const arma::mat saved = testing_support::read_csv_numbers(folder / "draws.csv");
    std::map<std::string, arma::vec> by_label;
    for (const auto& [label, number] : testing_support::read_label_numbers(folder / "labels.dat"))
      by_label[label] = saved.col(static_cast<arma::uword>(number - 1));
    return by_label;
  }

  std::mt19937_64 engine{20261218};
  std::normal_distribution<double> normal{0.0, 1.0};
};

// The heterogeneity index is drawn from 1 / Gamma(J/2 - 1, .): with 3 clusters
// the run broke down, with 4 and 5 it reported indices near 1e29 and exit 0.
// Fewer than 6 clusters are refused with their count; 6 run to finite
// summaries.
TEST_F(VarianceModelsCliTest, HeterogeneousVariancesNeedSixClusters) {
  for (const int J : {3, 4, 5, 6}) {
    SCOPED_TRACE(J);
    write_data("hev.dat", 20 * J, [&](int i) {
      const double x = normal(engine);
      return std::vector<double>{double(i / 20 + 1), 2.0 + 0.5 * x + normal(engine) * (1 + i / 20 % 3), x};
    });
    const engine_outcome o =
        run("DATA: hev.dat;\nVARIABLES: cluster y x;\nCLUSTERID: cluster;\nFIXED: x;\n"
            "MODEL: y ~ x | 1;\nOPTIONS: hev;\nSEED: 41;\nBURN: 1000;\nITERATIONS: 2000;\n"
            "SAVE: iterations = draws.csv; labelfile = labels.dat;\n");
    if (J < 6) {
      EXPECT_EQ(o.code, 1);
      EXPECT_NE(o.out.find("ERROR: Too few level-2 clusters (" + std::to_string(J) +
                           ") for heterogeneous residual variances.\n"
                           "       They need at least 6; remove the heterogeneous variance "
                           "option from OPTIONS."),
                std::string::npos)
          << o.out;
      continue;
    }
    ASSERT_EQ(o.code, 0) << o.out;
    const std::map<std::string, arma::vec> d = draws();
    for (const char* label : {"y|Variance|Heterogeneity Index", "y|Variance|Mean Residual Var.",
                              "y|Variance|Q75% Residual Var."}) {
      ASSERT_EQ(d.count(label), 1u) << label;
      EXPECT_TRUE(d.at(label).is_finite()) << label;
      EXPECT_LT(arma::median(d.at(label)), 100.0) << label;
    }
  }
}

// The floor of the log variances follows the outcome's unit: y and 0.01 y
// give the same variance coefficients, the intercept shifted by log(1e-4).
// With the floor fixed at -6 the small outcome's log variances (about -9)
// sat on it and its run could not tune.
TEST_F(VarianceModelsCliTest, LocationScaleModelDoesNotDependOnTheUnitOfTheOutcome) {
  write_data("ls.dat", 250, [&](int) {
    const double x = normal(engine), z = normal(engine);
    const double y = 1.0 + 0.5 * x + normal(engine) * std::exp(0.5 * (0.2 + 0.6 * z));
    return std::vector<double>{y, 0.01 * y, x, z};
  });
  std::map<std::string, mc_moments> fit;
  for (const char* outcome : {"y", "s"}) {
    const std::string o = outcome;
    const engine_outcome run_o =
        run("DATA: ls.dat;\nVARIABLES: y s x z;\nFIXED: x z;\nMODEL: " + o + " ~ x; var(" + o +
            ") ~ z;\nSEED: 77;\nBURN: 1000;\nITERATIONS: 10000;\n"
            "SAVE: iterations = draws.csv; labelfile = labels.dat;\n");
    ASSERT_EQ(run_o.code, 0) << run_o.out;
    const std::map<std::string, arma::vec> d = draws();
    for (const char* term : {"Intercept", "z"}) {
      const std::string label = "var(" + o + ")|Beta|" + term;
      ASSERT_EQ(d.count(label), 1u) << label;
      fit[o + term] = batch_moments(d.at(label), 2);
    }
  }
  const auto band = [&](const std::string& a, const std::string& b) {
    return 4.0 * std::hypot(fit[a].mean.mcse, fit[b].mean.mcse);
  };
  EXPECT_NEAR(fit["sIntercept"].mean.value - fit["yIntercept"].mean.value, std::log(1e-4),
              band("sIntercept", "yIntercept"));
  EXPECT_NEAR(fit["sz"].mean.value, fit["yz"].mean.value, band("sz", "yz"));
  EXPECT_NEAR(fit["sz"].sd.value, fit["yz"].sd.value,
              4.0 * std::hypot(fit["sz"].sd.mcse, fit["yz"].sd.mcse));
}

// The variance coefficients' proposals start at the scale of their
// posterior, so the usual burn-in of 1,000 (tuned over its first half)
// passes the tuning check at every sample size; they used to start at
// 1 / (n - 2), which tuning could not widen enough in time.
TEST_F(VarianceModelsCliTest, LocationScaleModelTunesWithinTheUsualBurnIn) {
  for (const int n : {60, 250, 3000}) {
    SCOPED_TRACE(n);
    write_data("ls.dat", n, [&](int) {
      const double x = normal(engine), z = normal(engine);
      return std::vector<double>{1.0 + 0.5 * x + normal(engine) * std::exp(0.5 * (0.2 + 0.6 * z)),
                                 x, z};
    });
    const engine_outcome o = run(
        "DATA: ls.dat;\nVARIABLES: y x z;\nFIXED: x z;\nMODEL: y ~ x; var(y) ~ z;\nSEED: 5;\n"
        "BURN: 1000;\nITERATIONS: 500;\n");
    EXPECT_EQ(o.code, 0) << o.out;
  }
}

// An outcome whose observed values are all equal has no variance to start
// from: a user error naming it, not an internal one.
TEST_F(VarianceModelsCliTest, OutcomeWithAllValuesEqualIsRefusedByName) {
  write_data("c.dat", 30, [&](int i) {
    return std::vector<double>{i % 7 == 0 ? -999.0 : 3.0, normal(engine)};
  });
  const engine_outcome o = run(
      "DATA: c.dat;\nVARIABLES: y x;\nMISSING: -999;\nMODEL: y ~ 1;\nSEED: 5;\nBURN: 100;\n"
      "ITERATIONS: 100;\n");
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.out.find("ERROR: Variable 'y' is constant: every observed value is 3.\n"
                       "       Remove it from the MODEL or FCS command; a constant carries no\n"
                       "       information to estimate from."),
            std::string::npos)
      << o.out;
}

}  // namespace
}  // namespace velto
