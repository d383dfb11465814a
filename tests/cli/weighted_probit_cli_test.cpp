// Binary outcomes of weighted samples run through the engine: with equal
// weights the weighted probit model's posterior is the unweighted one's, and
// an outcome of three categories is refused before any chain runs.
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <random>
#include <sstream>
#include <string>

#include "app/input_file_fixture.hpp"
#include "app/run_draws.hpp"
#include "cli/engine_run.hpp"

namespace velto {
namespace {

using testing_support::batch_moments;
using testing_support::mc_moments;
using testing_support::run_engine;

/// 120 records in 12 clusters: id, x, a binary y cut from
/// y* = -0.2 + 0.7 x + u + e at 0, a three-category g, and a weight column of
/// equal weights; every twelfth y missing (-99).
std::string make_records() {
  std::mt19937 words(4711);
  std::normal_distribution<double> z(0.0, 1.0);
  std::ostringstream out;
  out.precision(4);
  out << std::fixed;
  for (int c = 1; c <= 12; ++c) {
    const double u = 0.5 * z(words);
    for (int k = 0; k < 10; ++k) {
      const double x = z(words);
      const double ystar = -0.2 + 0.7 * x + u + z(words);
      const int i = (c - 1) * 10 + k;
      out << c << ' ' << x << ' ' << (i % 12 == 5 ? -99 : (ystar > 0.0 ? 1 : 0)) << ' '
          << (ystar < -0.5 ? 1 : ystar < 0.5 ? 2 : 3) << ' ' << 2.0 << '\n';
    }
  }
  return out.str();
}

class WeightedProbitCliTest : public testing_support::ScriptTest {
 protected:
  const std::string base =
      "DATA: d.dat;\nVARIABLES: id x y g w;\nMISSING: -99;\nCLUSTERID: id;\n"
      "FIXED: x;\nSEED: 90210;\nCHAINS: 2;\nBURN: 500;\nITERATIONS: 5000;\n";

  /// Posterior moments of "y|Beta|<label>" of a run of `statements`.
  std::vector<mc_moments> run(const std::string& statements) {
    write(base + statements + "SAVE: iterations = draws.csv; labelfile = labels.dat;\n", "s.imp");
    const auto o = run_engine(folder, {"s.imp"});
    EXPECT_EQ(o.code, 0) << o.out;
    EXPECT_EQ(o.err, "");
    const arma::mat draws = testing_support::read_csv_numbers(folder / "draws.csv");
    const auto numbers = testing_support::read_label_numbers(folder / "labels.dat");
    std::vector<mc_moments> out;
    for (const char* label : {"y|Beta|Intercept", "y|Beta|x"}) {
      EXPECT_EQ(numbers.count(label), 1u) << label;
      if (numbers.count(label) == 0) return out;
      out.push_back(
          batch_moments(draws.col(static_cast<arma::uword>(numbers.at(label) - 1)), 2));
    }
    return out;
  }
};

TEST_F(WeightedProbitCliTest, EqualWeightsGiveTheUnweightedPosterior) {
  write(make_records(), "d.dat");
  const std::string model = "ORDINAL: y;\nMODEL: y ~ x | 1;\n";
  const std::vector<mc_moments> weighted = run("WEIGHTS: w;\n" + model);
  const std::vector<mc_moments> plain = run(model);
  ASSERT_EQ(weighted.size(), 2u);
  ASSERT_EQ(plain.size(), 2u);
  for (std::size_t j = 0; j < 2; ++j) {
    SCOPED_TRACE(j);
    const double se = std::hypot(weighted[j].mean.mcse, plain[j].mean.mcse);
    EXPECT_NEAR(weighted[j].mean.value, plain[j].mean.value, 4.0 * se);
    EXPECT_NEAR(weighted[j].sd.value, plain[j].sd.value,
                4.0 * std::hypot(weighted[j].sd.mcse, plain[j].sd.mcse));
  }
  // The slope is found: the runs are not both flat.
  EXPECT_GT(weighted[1].mean.value, 0.3);
}

TEST_F(WeightedProbitCliTest, AnOutcomeOfThreeCategoriesIsRefused) {
  write(make_records(), "d.dat");
  write(base + "ORDINAL: g;\nWEIGHTS: w;\nMODEL: g ~ x;\n", "s.imp");
  const auto o = run_engine(folder, {"s.imp"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "");
  EXPECT_NE(o.out.find("ERROR: Sampling weights are not supported for the following model:"),
            std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("for probit models with binary outcomes."), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("ITERATION HISTORY"), std::string::npos) << o.out;
}

}  // namespace
}  // namespace velto
