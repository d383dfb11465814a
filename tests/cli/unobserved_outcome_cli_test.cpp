// An outcome without a single observed value, as the built engine refuses it:
// in the whole data set, with or without clusters, and in one BYGROUP group.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/input_file_fixture.hpp"
#include "cli/engine_run.hpp"

namespace velto {
namespace {

using testing_support::run_engine;

/// Records g, id, x, y: two groups of six clusters of three records; y is
/// missing (-99) in every record of the groups `empty` (0 for none, 3 for
/// both).
std::string records(int empty) {
  std::ostringstream rows;
  for (int i = 0; i < 36; ++i) {
    const int g = 1 + i / 18;
    const double x = 0.5 * ((i * 7) % 9) - 2.0;
    rows << g << ' ' << 1 + i / 3 << ' ' << x << ' ';
    if (empty & g)
      rows << "-99";
    else
      rows << 1.0 + 0.8 * x + 0.3 * ((i * 5) % 7 - 3);
    rows << '\n';
  }
  return rows.str();
}

class UnobservedOutcomeCliTest : public testing_support::ScriptTest {};

TEST_F(UnobservedOutcomeCliTest, IsRefusedByNameWithTheGroupsLabelInAGroup) {
  struct row {
    const char* label;
    int empty;
    std::string statements;
    std::string message;
  };
  const std::string whole = "ERROR: The variable 'y' has no observed values.";
  const std::vector<row> rows = {
      {"single level", 3, "MODEL: y ~ x;\n", whole},
      {"random intercept", 3, "CLUSTERID: id;\nMODEL: y ~ x;\n", whole},
      {"random slope", 3, "CLUSTERID: id;\nMODEL: y ~ x | x;\n", whole},
      {"transformed", 3, "MODEL: log(y) ~ x;\n", whole},
      {"one group", 2, "BYGROUP: g;\nCLUSTERID: id;\nMODEL: y ~ x | x;\n",
       "ERROR: The variable 'y' has no observed values in GROUP 2."},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    write(records(r.empty), "d.dat");
    write("DATA: d.dat;\nVARIABLES: g id x y;\nMISSING: -99;\nSEED: 5;\nBURN: 20;\n"
          "ITERATIONS: 40;\n" + r.statements,
          "s.imp");
    const auto o = run_engine(folder, {"s.imp"});
    EXPECT_EQ(o.code, 1) << o.out;
    EXPECT_EQ(o.err, "");
    EXPECT_NE(o.out.find("\n" + r.message + "\n"), std::string::npos) << o.out;
  }
  // The group with data ran before the one without.
  const auto o = run_engine(folder, {"s.imp"});
  EXPECT_NE(o.out.find("GROUP 1 SAMPLER"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("OUTCOME MODEL ESTIMATES"), std::string::npos) << o.out;
}

}  // namespace
}  // namespace velto
