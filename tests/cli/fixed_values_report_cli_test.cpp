// Parameters that a run holds at one value (a probit's residual variance and
// first threshold, a fixed phantom correlation, the intercept of a probit's
// variance model) print as fixed values: "@ value" and "---", never the
// undefined statistics of draws that do not move; the estimates file holds
// its missing mark there.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/input_file_fixture.hpp"
#include "cli/engine_run.hpp"

namespace velto {
namespace {

using testing_support::file_text;
using testing_support::run_engine;

class FixedValuesReportCliTest : public testing_support::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    std::mt19937_64 engine(20261228);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::ofstream out(folder / "p.dat");
    for (int i = 0; i < 200; ++i) {
      const double x = normal(engine);
      const double y1 = x + normal(engine);
      const double y2 = 0.5 * x + normal(engine);
      const int b = 0.7 * x + normal(engine) > 0 ? 1 : 0;
      char line[128];
      std::snprintf(line, sizeof line, "%.4f %.4f %.4f %d\n", x, y1, y2, b);
      out << line;
    }
  }
};

const std::string head =
    "DATA: p.dat;\nVARIABLES: x y1 y2 b;\nSEED: 7;\nBURN: 200;\nITERATIONS: 200;\n";
const std::string fixed_cells = "        ---        ---        ---        ---        ---        --- ";

TEST_F(FixedValuesReportCliTest, HeldParametersPrintAsFixedValues) {
  struct report_case {
    const char* name;
    std::string script;
    std::vector<std::string> rows;  // whole printed rows
  };
  const std::vector<report_case> cases = {
      {"probit", "ORDINAL: b;\nMODEL: b ~ x;\n",
       {"  Residual Var.                     @ 1.000" + fixed_cells,
        "  Tau 1                             @ 0.000" + fixed_cells}},
      {"fixed phantom correlation", "MODEL: y1 ~ x; y2 ~ x; y1 <-> y2@0.3;\nOPTIONS: use_phantom;\n",
       {"  y1 <-> y2                         @ 0.300" + fixed_cells}},
      {"variance model of a probit", "ORDINAL: b;\nMODEL: b ~ x; var(b) ~ y2;\n",
       {"  Intercept                         @ 0.000" + fixed_cells}},
  };
  for (const report_case& c : cases) {
    SCOPED_TRACE(c.name);
    write(head + c.script + "SAVE: estimates = e.dat;\n", "s.imp");
    const auto o = run_engine(folder, {"s.imp"});
    ASSERT_EQ(o.code, 0) << o.out;
    for (const std::string& row : c.rows) EXPECT_NE(o.out.find("\n" + row + "\n"), std::string::npos) << o.out;
    const std::size_t results = o.out.find("OUTCOME MODEL ESTIMATES:");
    ASSERT_NE(results, std::string::npos);
    for (const char* undefined : {" nan ", "-nan", " inf "})
      EXPECT_EQ(o.out.find(undefined, results), std::string::npos) << undefined << "\n" << o.out;

    // The file: no infinite or negative undefined cell, no exponent form.
    const std::string saved = file_text(folder / "e.dat");
    for (const char* mark : {"-nan", "inf", "e+"})
      EXPECT_EQ(saved.find(mark), std::string::npos) << mark << "\n" << saved;
    EXPECT_NE(saved.find("nan"), std::string::npos) << saved;
  }
}

}  // namespace
}  // namespace velto
