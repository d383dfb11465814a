// Correlated residuals with a location-scale member ("var(y1) ~ z" beside
// "y1 <-> y2") run through the engine as a user runs them: the report's
// average covariances, and the variance model's coefficients and the
// residual correlation against the values the data were made with.
//
// tests/data/scale_block.dat: 400 records "y1 y2 z", made once with Python's
// random.Random(57): z ~ N(0, 1), u1, u2 ~ N(0, 1),
// y1 = 1 + 0.4 z + sqrt(v) u1 with log v = 0.5 + 0.8 z,
// y2 = -0.5 + 0.6 z + 0.9 (0.5 u1 + sqrt(0.75) u2), so the residual
// correlation is 0.5 in every record.
#include <gtest/gtest.h>

#include <armadillo>

#include <filesystem>
#include <map>
#include <string>

#include "app/input_file_fixture.hpp"
#include "app/run_draws.hpp"
#include "cli/engine_run.hpp"

namespace velto {
namespace {

using testing_support::batch_moments;
using testing_support::mc_moments;

class ScaleBlockCliTest : public testing_support::ScriptTest {};

TEST_F(ScaleBlockCliTest, VarianceModelAndCorrelationRecoverTheSimulatingValues) {
  std::filesystem::copy_file(std::string(VELTO_TEST_DATA_DIR) + "/scale_block.dat",
                             folder / "scale_block.dat");
  // Variance models tune slowly: a long burn-in.
  write("DATA: scale_block.dat;\nVARIABLES: y1 y2 z;\nFIXED: z;\n"
        "MODEL: y1 ~ z; y2 ~ z; var(y1) ~ z; y1 <-> y2;\n"
        "SEED: 5757;\nCHAINS: 2;\nBURN: 10000;\nITERATIONS: 5000;\n"
        "SAVE: iterations = draws.csv; labelfile = labels.dat;\n",
        "a.imp");
  const testing_support::engine_outcome o = testing_support::run_engine(folder, {"a.imp"});
  ASSERT_EQ(o.code, 0) << o.out;
  EXPECT_EQ(o.err, "");
  EXPECT_NE(o.out.find("Average Covariances:"), std::string::npos) << o.out;

  const arma::mat draws = testing_support::read_csv_numbers(folder / "draws.csv");
  const std::map<std::string, int> numbers =
      testing_support::read_label_numbers(folder / "labels.dat");
  const std::map<std::string, double> truth = {
      {"var(y1)|Beta|Intercept", 0.5},
      {"var(y1)|Beta|z", 0.8},
      {"y1 y2|Correlations|Cor(y1,y2)", 0.5},
  };
  for (const auto& [label, value] : truth) {
    SCOPED_TRACE(label);
    ASSERT_EQ(numbers.count(label), 1u) << o.out;
    const mc_moments m = batch_moments(draws.col(static_cast<arma::uword>(numbers.at(label) - 1)), 2);
    EXPECT_NEAR(m.mean.value, value, 4.0 * m.sd.value);
    EXPECT_LT(m.sd.value, 0.15);
  }
}

}  // namespace
}  // namespace velto
