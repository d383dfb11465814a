// A script that only generates a data set, run by the built engine.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "app/input_file_fixture.hpp"
#include "cli/expected_banner.hpp"

namespace velto {
namespace {

using testing_support::expected_banner;

// Runs the engine binary through the shell on a script that generates its own data, then checks
// the exit code, both output streams and the saved data set. Each test calls run() first, which
// fills the exit code and the two captured texts that the checks then read. The script, captured
// streams and data set share one scratch folder, so contents() can read any of them back by name.
class SimulateCliTest : public testing_support::ScriptTest {
 protected:
  int code = -1;
  std::string out, err;

  /// Runs velto on `script` from the scratch folder.
  void run(const std::string& script) {
    write(script, "sim.imp");
    // The cd makes the relative name in SAVE resolve inside the scratch folder, where contents()
    // looks for it.
    const std::string command = "cd '" + folder.string() + "' && '" + VELTO_BINARY +
                                "' sim.imp < /dev/null > stdout.txt 2> stderr.txt";
    const int status = std::system(command.c_str());
    // A process ended by a signal has no exit status, so it yields -1, which matches neither
    // expected code.
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    out = contents("stdout.txt");
    err = contents("stderr.txt");
  }

  // A file that cannot be opened gives an empty string, not a failure.
  std::string contents(const std::string& name) const {
    std::ifstream in(folder / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

// With n running from 0 to 9, the squared deviations sum to 82.5, and 82.5 / 9 = 9.167 is the
// printed variance. Doubling n multiplies it by 4, giving 36.667 for x.
TEST_F(SimulateCliTest, GeneratesSummarisesAndSavesTheDataSet) {
  run("SIMULATE: n = 10; n: x = 2 * n;\nSAVE: dataset = sim.csv;\n");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(err, "");
  // No options section: nothing is estimated.
  EXPECT_EQ(out, std::string(expected_banner()) +
                     "\nSIMULATED DATA SUMMARIES:\n\n"
                     "Variables                              Mean        VAR     StdDev \n"
                     "                                ----------------------------------\n"
                     "  n                                   4.500      9.167      3.028 \n"
                     "  x                                   9.000     36.667      6.055 \n"
                     "                                ----------------------------------\n"
                     "\nVARIABLE ORDER IN SIMULATED DATA:\n\n"
                     "  dataset = 'sim.csv'\n\n"
                     "     n x\n\n");
  EXPECT_EQ(contents("sim.csv"),
            "n,x\n0,0\n1,2\n2,4\n3,6\n4,8\n5,10\n6,12\n7,14\n8,16\n9,18\n");
}

TEST_F(SimulateCliTest, DrawingTransformWithoutSeedIsRefused) {
  run("SIMULATE: n = 10; n: x = n;\nTRANSFORM: z = normal(0, 1);\nSAVE: dataset = sim.csv;\n");
  EXPECT_EQ(code, 1);
  EXPECT_NE(out.find("ERROR: Missing SEED command.\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("DEBUG ERROR"), std::string::npos) << out;
  // Holds whether the data set is absent or empty, since contents() returns the same text for
  // both.
  EXPECT_EQ(contents("sim.csv"), "");
}

}  // namespace
}  // namespace velto
