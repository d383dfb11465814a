// A binary ordinal outcome under the logit link runs through the engine: the
// logistic model alone, and with the outcome a predictor of a normal model
// (its missing values then drawn by the Metropolis step).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/input_file_fixture.hpp"
#include "cli/engine_run.hpp"

namespace velto {
namespace {

using testing_support::run_engine;

// Three clusters of four records: cluster id, a 0/1 outcome b (one value
// missing), a predictor x and a continuous y.
const char* const data =
    "1 1 0.3 1.2\n1 0 -0.2 0.1\n1 1 0.8 1.9\n1 -99 1.5 0.7\n"
    "2 0 1.1 0.4\n2 1 -0.7 1.1\n2 0 0.1 -0.3\n2 1 -1.2 0.9\n"
    "3 1 0.6 2.0\n3 0 -0.4 -0.8\n3 0 0.9 0.2\n3 1 0.2 1.4\n";

const std::string base =
    "DATA: d.dat;\nVARIABLES: id b x y;\nMISSING: -99;\nCLUSTERID: id;\nORDINAL: b;\n"
    "FIXED: x;\nSEED: 7;\nBURN: 20;\nITERATIONS: 20;\n";

class LogisticCliTest : public testing_support::ScriptTest {};

TEST_F(LogisticCliTest, ABinaryOutcomeUnderTheLogitLinkRunsAndReportsOddsRatios) {
  struct row {
    const char* what;
    std::string model;
  };
  const std::vector<row> rows = {
      {"alone", "MODEL: logit(b) ~ x | 1;\n"},
      {"predicting a normal outcome", "MODEL: logit(b) ~ x | 1; y ~ b x;\n"},
  };
  write(data, "d.dat");
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    write(base + r.model, "s.imp");
    const auto o = run_engine(folder, {"s.imp"});
    EXPECT_EQ(o.code, 0) << o.out;
    EXPECT_EQ(o.err, "");
    EXPECT_NE(o.out.find("Odds Ratio:"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("ERROR"), std::string::npos) << o.out;
  }
}

}  // namespace
}  // namespace velto
