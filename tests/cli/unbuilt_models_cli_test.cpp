// Valid scripts of outcome kinds this build has no model for end with a user
// error naming the kind, exit code 1, before any chain runs: no internal
// error, no iteration history.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/input_file_fixture.hpp"
#include "cli/engine_run.hpp"

namespace velto {
namespace {

using testing_support::run_engine;

// Two clusters of four records: a continuous outcome y with one value
// missing, a predictor x, an ordinal g, a count c, a nominal n and a
// sampling weight w.
const char* const data =
    "1 2.5 0.3 1 0 1 1.0\n1 3.1 -0.2 2 3 2 0.5\n1 1.2 0.8 1 1 3 2.0\n1 -99 1.5 2 0 1 1.5\n"
    "2 1.9 1.1 1 2 2 1.0\n2 0.4 -0.7 2 5 3 0.5\n2 2.2 0.1 1 1 1 2.0\n2 3.3 -1.2 2 0 2 1.5\n";

const std::string base =
    "DATA: d.dat;\nVARIABLES: id y x g c n w;\nMISSING: -99;\nCLUSTERID: id;\n"
    "SEED: 7;\nBURN: 10;\nITERATIONS: 10;\n";

struct unbuilt {
  const char* kind;
  std::string statements;
};

std::string refusal(const std::string& kind) {
  return "ERROR: The " + kind + " model is not available in this build.";
}

class UnbuiltModelsTest : public testing_support::ScriptTest {};

TEST_F(UnbuiltModelsTest, EachKindIsRefusedByNameBeforeAnyChainRuns) {
  const std::vector<unbuilt> rows = {
      {"phantom variable", "PHANTOM: p;\nMODEL: y ~ x p; g ~ x p;\n"},
  };
  write(data, "d.dat");
  for (const unbuilt& r : rows) {
    SCOPED_TRACE(r.kind);
    write(base + r.statements, "s.imp");
    const auto o = run_engine(folder, {"s.imp"});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err, "");
    EXPECT_NE(o.out.find("\n" + refusal(r.kind) + "\n"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("DEBUG ERROR"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("ITERATION HISTORY"), std::string::npos) << o.out;
  }
}

}  // namespace
}  // namespace velto
