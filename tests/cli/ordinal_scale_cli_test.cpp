// An ordinal outcome with a model of its latent variance, `var(y) ~ z`, runs
// through the engine: it passes the tuning check after a burn-in long enough
// for the variance model to tune, reports the four summaries of the unit
// variances, and finds the variance's dependence on z in data made with it.
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <cstdint>
#include <cstdio>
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
using testing_support::mc_moments;
using testing_support::run_engine;

class OrdinalScaleCliTest : public testing_support::ScriptTest {};

// y* = 0.5 x + e, e ~ N(0, exp(0.8 z)), cut at 0, 0.7 and 1.5 into four
// categories; every twentieth y missing.
TEST_F(OrdinalScaleCliTest, AVarianceModelOfAnOrdinalOutcomeRuns) {
  std::mt19937_64 engine(20261219);
  std::normal_distribution<double> normal(0.0, 1.0);
  {
    std::ofstream out(folder / "o.dat");
    for (int i = 0; i < 600; ++i) {
      const double x = normal(engine), z = normal(engine);
      const double y = 0.5 * x + std::exp(0.4 * z) * normal(engine);
      const int c = 1 + (y > 0.0) + (y > 0.7) + (y > 1.5);
      char line[96];
      std::snprintf(line, sizeof line, "%d %.6f %.6f\n", i % 20 == 7 ? -99 : c, x, z);
      out << line;
    }
  }
  write("DATA: o.dat;\nVARIABLES: y x z;\nORDINAL: y;\nFIXED: x z;\nMISSING: -99;\n"
        "MODEL: y ~ x; var(y) ~ z;\nSEED: 90210;\nBURN: 10000;\nITERATIONS: 4000;\n"
        "CHAINS: 2;\nSAVE: iterations = draws.csv; labelfile = labels.dat;\n",
        "o.imp");
  const auto o = run_engine(folder, {"o.imp"});
  ASSERT_EQ(o.code, 0) << o.out;
  EXPECT_EQ(o.out.find("ERROR"), std::string::npos) << o.out;

  const arma::mat saved = testing_support::read_csv_numbers(folder / "draws.csv");
  std::map<std::string, arma::vec> draws;
  for (const auto& [label, number] : testing_support::read_label_numbers(folder / "labels.dat"))
    draws[label] = saved.col(static_cast<arma::uword>(number - 1));
  std::string labels;
  for (const auto& entry : draws) labels += entry.first + "\n";
  for (const char* label : {"y|Variance|Q25% Residual Var.", "y|Variance|Q50% Residual Var.",
                            "y|Variance|Mean Residual Var.", "y|Variance|Q75% Residual Var."}) {
    ASSERT_EQ(draws.count(label), 1u) << label << "\n" << labels;
    EXPECT_TRUE(draws.at(label).is_finite()) << label;
    EXPECT_TRUE(arma::all(draws.at(label) > 0.0)) << label;
  }
  // The quartiles in order, the spread of the unit variances.
  EXPECT_TRUE(arma::all(draws.at("y|Variance|Q25% Residual Var.") <=
                        draws.at("y|Variance|Q75% Residual Var.")));
  const std::string slope = "var(y)|Beta|z";
  ASSERT_EQ(draws.count(slope), 1u) << labels;
  const mc_moments z = batch_moments(draws.at(slope), 2);
  // The log variance grows with z: far from 0 in posterior SDs.
  EXPECT_GT(z.mean.value, 3.0 * z.sd.value) << z.mean.value << " " << z.sd.value;
}

}  // namespace
}  // namespace velto
