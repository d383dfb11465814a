// User errors of every stage of a run, from the command line to the data
// preparation, as the built engine reports them: the message on standard
// output, exit code 1, nothing on standard error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/input_file_fixture.hpp"
#include "cli/engine_run.hpp"

namespace velto {
namespace {

using testing_support::run_engine;

// Two clusters of four records; one outcome value missing (-99).
const char* const data =
    "1 2.5 0.3 1\n1 3.1 -0.2 2\n1 1.2 0.8 1\n1 -99 1.5 2\n"
    "2 1.9 1.1 1\n2 0.4 -0.7 2\n2 2.2 0.1 1\n2 3.3 -1.2 2\n";

// A script that runs; each case adds one statement or changes one.
const std::string base =
    "DATA: d.dat;\nVARIABLES: id y x g;\nMISSING: -99;\nCLUSTERID: id;\n"
    "SEED: 7;\nBURN: 10;\nITERATIONS: 10;\n";
const std::string model = "MODEL: y ~ x | 1;\n";

struct user_error {
  const char* stage;
  std::string script;
  std::vector<std::string> args;  // after the script's name
  std::string message;
};

const std::vector<user_error>& cases() {
  static const std::vector<user_error> table = {
      {"command line", base + model, {"--seed", "abc"}, "ERROR: SEED is not a positive integer."},
      {"reader", base + model + "MISSING: no code;\n", {},
       "ERROR: Non-numeric missing data codes cannot contain spaces."},
      {"OPTIONS", base + model + "OPTIONS: bogus;\n", {},
       "ERROR: Do not recognize keyword \"bogus\" in OPTIONS command."},
      {"DEBUG", base + model + "DEBUG: bogus;\n", {},
       "ERROR: DEBUG subcommand 'bogus' not recognized."},
      {"SAVE", base + model + "SAVE: bogus = b.dat;\n", {},
       "ERROR: Do not recognize save command \"bogus\""},
      {"validation", base + model + "SAVE: estimates = d.dat;\n", {},
       "ERROR: The SAVE command (estimates) matches the DATA command."},
      {"data", "DATA: d.dat;\nVARIABLES: id y x;\nSEED: 7;\nBURN: 10;\nITERATIONS: 10;\n" + model, {},
       "ERROR: Unable to determine delimiter for data file.\n"
       "       Use comma separated  or space separated text files.\n"
       "       The number of variables names read in was 3\n"
       "       and the number of columns read in was 4"},
      {"TRANSFORM", base + model + "TRANSFORM: z;\n", {},
       "ERROR: TRANSFORM command not correctly specified.\n"
       "       Command must be new variable name = statement.\n"
       "       Problem command:  z"},
      {"SIMULATE", "SIMULATE: n = 10; n: x = z;\n", {},
       "ERROR: Unable to find variable or definition \"z\"."},
      {"variable list", base + model + "ORDINAL: g;\nNOMINAL: g;\n", {},
       "ERROR: Variable 'g' is listed as ORDINAL and NOMINAL."},
      {"model list", base + "MODEL: y ~ w;\n", {},
       "ERROR: Cannot find variable \"w\" in VARIABLE command."},
      {"data preparation", base + model + "CENTERING: grandmean = q;\n", {},
       "ERROR: Variable 'q' in CENTERING command is not a variable in the data."},
      {"fully conditional set-up", base + "FCS: y x;\nOPTIONS: manifest;\n", {},
       "ERROR: Too few level-2 clusters (2) for the covariance matrix of the random effects.\n"
       "       The random-effect prior in use needs at least 3; use prior1raneff in OPTIONS."},
  };
  return table;
}

class CliErrorsTest : public testing_support::ScriptTest {};

TEST_F(CliErrorsTest, EachStageReportsItsMessageOnStandardOutputAndExitsWithOne) {
  write(data, "d.dat");
  for (const user_error& c : cases()) {
    SCOPED_TRACE(c.stage);
    write(c.script, "s.imp");
    std::vector<std::string> args = {"s.imp"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto o = run_engine(folder, args);
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err, "");
    // The message stands on lines of its own, and the queued warnings close
    // the output as after every failure.
    const std::size_t at = o.out.find(c.message + "\n");
    EXPECT_NE(at, std::string::npos) << o.out;
    if (at == std::string::npos) continue;
    EXPECT_TRUE(at == 0 || o.out[at - 1] == '\n') << o.out;
    EXPECT_NE(o.out.find("\nWARNING MESSAGES:\n", at), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("DEBUG ERROR"), std::string::npos) << o.out;
  }
}

}  // namespace
}  // namespace velto
