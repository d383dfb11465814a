// CORRELATIONS AMONG RESIDUALS states only what the draws of the residuals
// show: a pair that a block or a phantom variable estimates as a parameter is
// referred to the table that reports it, and pairs with a logit-link outcome,
// whose residuals are the sampler's working values, are left out with a note.
//
// tests/data/phantom_pair.dat (make_phantom_pair.cpp): y1 y2 x b with
// corr(e1, e2) = 0.5 and b a 0/1 outcome.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/input_file_fixture.hpp"
#include "cli/engine_run.hpp"

namespace velto {
namespace {

using testing_support::run_engine;

class ResidualCorrelationsCliTest : public testing_support::ScriptTest {};

/// The section from its heading to the next heading.
std::string section(const std::string& report) {
  const std::size_t at = report.find("CORRELATIONS AMONG RESIDUALS:");
  if (at == std::string::npos) return "";
  return report.substr(at, report.find("OUTCOME MODEL ESTIMATES:", at) - at);
}

TEST_F(ResidualCorrelationsCliTest, EachPairIsShownWhereItIsEstimated) {
  struct row {
    const char* what;
    const char* statements;
    std::vector<std::string> present, absent;
  };
  const std::vector<row> rows = {
      {"plain pair", "MODEL: y1 ~ x; y2 ~ x;\n", {"\n  y1, y2 "}, {"estimated by the model"}},
      {"block",
       "MODEL: y1 ~ x; y2 ~ x; y1 <-> y2;\n",
       {"   y1, y2: estimated by the model, under Covariance Matrix: y1 y2.\n"},
       {"No residual correlations", "\n  y1, y2 "}},
      {"phantom pair",
       "MODEL: y1 ~ x; y2 ~ x; y1 <-> y2;\nOPTIONS: use_phantom;\n",
       {"   y1, y2: estimated by the model, under Phantom Variable Correlations.\n"},
       {"No residual correlations", "\n  y1, y2 "}},
      {"hand-written phantom",
       "PHANTOM: p;\nMODEL: y1 ~ x p; y2 ~ x p; p ~ 0;\nOPTIONS: use_phantom;\n",
       {"   y1, y2: estimated by the model, under Phantom Variable Correlations.\n"},
       {"\n  y1, y2 "}},
      {"logit outcome",
       "MODEL: logit(b) ~ x; y1 ~ x;\n",
       {"   NOTE: Pairs with logit-link outcomes (b) are left out: their residuals are\n"
        "         working values of the sampler.\n"},
       {"\n  b, y1 ", "\n  y1, b "}},
  };
  std::filesystem::copy_file(std::string(VELTO_TEST_DATA_DIR) + "/phantom_pair.dat",
                             folder / "phantom_pair.dat");
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    write(std::string("DATA: phantom_pair.dat;\nVARIABLES: y1 y2 x b;\nORDINAL: b;\nFIXED: x;\n") +
              r.statements + "SEED: 3;\nBURN: 400;\nITERATIONS: 100;\n",
          "s.imp");
    const auto o = run_engine(folder, {"s.imp"});
    ASSERT_EQ(o.code, 0) << o.out;
    const std::string text = section(o.out);
    ASSERT_NE(text, "") << o.out;
    for (const std::string& p : r.present) EXPECT_NE(text.find(p), std::string::npos) << text;
    for (const std::string& a : r.absent) EXPECT_EQ(text.find(a), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace velto
