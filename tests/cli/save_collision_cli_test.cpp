// SAVE paths whose "*" expands to a name that another output already has, as
// the built engine refuses them: before any file is written, whether the
// name comes from an imputation number, a chain number or a group label.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/input_file_fixture.hpp"
#include "cli/engine_run.hpp"

namespace velto {
namespace {

using testing_support::run_engine;

/// Two groups g of ten records of y on x; every fourth y is missing.
std::string records() {
  std::ostringstream rows;
  for (int i = 0; i < 20; ++i) {
    const double x = 0.5 * ((i * 7) % 9) - 2.0;
    rows << 1 + i / 10 << ' ' << x << ' ';
    if (i % 4 == 1)
      rows << "-99";
    else
      rows << 1.0 + 0.8 * x + 0.3 * ((i * 5) % 7 - 3);
    rows << '\n';
  }
  return rows.str();
}

class SaveCollisionCliTest : public testing_support::ScriptTest {
 protected:
  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      names.insert(e.path().filename().string());
    return names;
  }
};

TEST_F(SaveCollisionCliTest, NamesMeetingAfterTheirStarIsExpandedAreRefusedBeforeAnyFileIsWritten) {
  struct row {
    std::string statements;
    std::vector<std::string> args;  ///< after the script's name
    std::string message;
  };
  const std::string same = "ERROR: The SAVE commands (";
  const std::vector<row> rows = {
      // Imputation 2 would be replaced by the stacked file.
      {"NIMPS: 3;\nSAVE: separate = imp*.dat; stacked = imp2.dat;\n", {},
       same + "stacked) and (separate) name the same file."},
      // The report would interleave with imputation 1.
      {"NIMPS: 3;\nSAVE: separate = s*.dat;\n", {"--output", "s1.dat"},
       "ERROR: The --output file matches the SAVE command (separate)."},
      // Chain 1's draws would be replaced by the estimates.
      {"SAVE: iterations = a*.csv; estimates = a1.csv;\n", {},
       same + "estimates) and (iterations) name the same file."},
      // Group 2's estimates would replace the merged imputations.
      {"BYGROUP: g;\nNIMPS: 2;\nSAVE: stacked = r2.dat; estimates = r*.dat;\n", {},
       same + "estimates) and (stacked) name the same file."},
  };
  write(records(), "d.dat");
  for (const row& r : rows) {
    SCOPED_TRACE(r.statements);
    write("DATA: d.dat;\nVARIABLES: g x y;\nMISSING: -99;\nMODEL: y ~ x;\nSEED: 5;\nBURN: 20;\n"
          "ITERATIONS: 40;\n" + r.statements,
          "s.imp");
    std::vector<std::string> args = {"s.imp"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    const auto o = run_engine(folder, args);
    EXPECT_EQ(o.code, 1) << o.out;
    EXPECT_EQ(o.err, "");
    // With --output the message opens standard output.
    const std::size_t at = o.out.find(r.message + "\n");
    EXPECT_TRUE(at != std::string::npos && (at == 0 || o.out[at - 1] == '\n')) << o.out;
    EXPECT_EQ(o.out.find("SAMPLER"), std::string::npos) << "no group ran";
    EXPECT_EQ(files(), (std::set<std::string>{"d.dat", "s.imp", "stdout.txt", "stderr.txt"}));
  }
}

}  // namespace
}  // namespace velto
