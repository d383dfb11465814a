// An incomplete ordinal predictor of a two-level normal outcome, run as a
// user would: the predictor's missing categories are imputed as categories,
// its thresholds are reported with its model, and the outcome's slope is
// recovered.
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/input_file_fixture.hpp"
#include "app/run_draws.hpp"
#include "cli/engine_run.hpp"
#include "core/random.hpp"

namespace velto {
namespace {

using testing_support::file_text;
using testing_support::run_engine;

constexpr double slope = 0.6;

// 40 clusters of 10 records: a latent predictor with a cluster part, cut at
// -0.8, 0.2 and 1.0 into categories 1 ... 4, 20% of them missing (-99); the
// outcome y = 1 + 0.6 x + u + e with x the category.
std::string data_file() {
  Random rng(1234, 1);
  std::ostringstream out;
  for (int j = 0; j < 40; ++j) {
    const double u = 0.5 * rng.rnorm(), w = 0.6 * rng.rnorm();
    for (int i = 0; i < 10; ++i) {
      const double latent = w + 0.8 * rng.rnorm();
      const int x = 1 + (latent > -0.8) + (latent > 0.2) + (latent > 1.0);
      const double y = 1.0 + slope * x + u + 0.7 * rng.rnorm();
      const bool missing = rng.runif() < 0.2;
      out << j + 1 << ' ' << y << ' ' << (missing ? -99 : x) << '\n';
    }
  }
  return out.str();
}

class OrdinalPredictorCliTest : public testing_support::ScriptTest {};

TEST_F(OrdinalPredictorCliTest, ImputesCategoriesReportsThresholdsAndRecoversTheSlope) {
  write(data_file(), "d.dat");
  write("DATA: d.dat;\nVARIABLES: cluster y x;\nCLUSTERID: cluster;\nMISSING: -99;\n"
        "ORDINAL: x;\nMODEL: y ~ x | 1;\n"
        "SEED: 2718;\nBURN: 1000;\nITERATIONS: 4000;\nNIMPS: 3;\n"
        "SAVE: stacked = imps.dat; iterations = draws.csv; labelfile = labels.dat;\n",
        "s.imp");
  const auto o = run_engine(folder, {"s.imp"});
  ASSERT_EQ(o.code, 0) << o.out;
  EXPECT_EQ(o.err, "");

  // The predictor's table lists its thresholds after its levels.
  const std::size_t table = o.out.find("Missing predictor:  x");
  ASSERT_NE(table, std::string::npos) << o.out;
  const std::size_t level = o.out.find("Level 1:", table);
  const std::size_t thresholds = o.out.find("Thresholds:", table);
  ASSERT_NE(level, std::string::npos);
  ASSERT_NE(thresholds, std::string::npos);
  EXPECT_LT(level, thresholds);
  for (const char* tau : {"  Tau 1 ", "  Tau 2 ", "  Tau 3 "})
    EXPECT_NE(o.out.find(tau, thresholds), std::string::npos) << tau;

  // Every imputed value of x is one of its categories.
  std::istringstream stacked(file_text(folder / "imps.dat"));
  std::size_t rows = 0;
  std::string line;
  while (std::getline(stacked, line)) {
    std::istringstream cells(line);
    std::vector<double> v;
    for (double d; cells >> d;) v.push_back(d);
    if (v.empty()) continue;
    ASSERT_EQ(v.size(), 4u) << line;
    const double x = v[3];
    EXPECT_TRUE(x == 1.0 || x == 2.0 || x == 3.0 || x == 4.0) << line;
    ++rows;
  }
  EXPECT_EQ(rows, 3u * 400u);

  // The slope's 95% interval covers its generating value.
  const auto draws =
      testing_support::draws_by_label(folder / "draws.csv", folder / "labels.dat");
  const auto b = draws.find("y|Beta|x");
  ASSERT_NE(b, draws.end());
  const arma::vec q = arma::quantile(b->second, arma::vec{0.025, 0.975});
  EXPECT_LT(q[0], slope) << o.out;
  EXPECT_GT(q[1], slope) << o.out;
}

}  // namespace
}  // namespace velto
