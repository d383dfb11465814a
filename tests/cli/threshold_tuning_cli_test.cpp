// A threshold step that tunes at an ordinary burn-in, run as a user would:
// an incomplete ordinal predictor of 40 categories, whose 39 free thresholds
// one joint proposal of a single scale could not tune ("unable to tune").
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "app/input_file_fixture.hpp"
#include "cli/engine_run.hpp"
#include "core/densities.hpp"
#include "core/random.hpp"

namespace velto {
namespace {

using testing_support::run_engine;

class ThresholdTuningCliTest : public testing_support::ScriptTest {};

// 100 clusters of 10 records: a latent predictor x* = u/2 + e cut into 40
// categories at the standard normal's 40-quantiles, 15% missing; y = 1 +
// 0.3 x + u + e.
TEST_F(ThresholdTuningCliTest, FortyCategoryPredictorTunesAtBurnInOneThousand) {
  Random rng(4040, 1);
  std::ostringstream data;
  for (int j = 0; j < 100; ++j) {
    const double u = 0.6 * rng.rnorm();
    for (int i = 0; i < 10; ++i) {
      const double latent = 0.5 * u + rng.rnorm();
      int x = 1;
      for (int k = 1; k < 40; ++k) x += latent > iPhi(k / 40.0, true) ? 1 : 0;
      const double y = 1.0 + 0.3 * x + u + rng.rnorm();
      data << j + 1 << ' ' << y << ' ' << (rng.runif() < 0.15 ? -99 : x) << '\n';
    }
  }
  write(data.str(), "d.dat");
  write("DATA: d.dat;\nVARIABLES: cluster y x;\nCLUSTERID: cluster;\nMISSING: -99;\n"
        "ORDINAL: x;\nMODEL: y ~ x | 1;\nSEED: 31;\nBURN: 1000;\nITERATIONS: 1000;\n",
        "s.imp");
  const auto o = run_engine(folder, {"s.imp"});
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  EXPECT_EQ(o.out.find("unable to tune"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("  Tau 39 "), std::string::npos) << o.out;
}

}  // namespace
}  // namespace velto
