// Runs the built engine as a user would, in a scratch folder of its own.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/changelog.hpp"
#include "app/input_file_fixture.hpp"
#include "cli/expected_banner.hpp"
#include "cli/valid_script.hpp"

namespace velto {
namespace {

using testing_support::expected_banner;
using testing_support::valid_script_options;
using testing_support::write_valid_script;

// Drives the engine binary through a shell and checks its exit code, standard output and standard
// error, mostly as whole texts. Tests put their input into the scratch folder, call velto() and
// compare the returned outcome; files that a run writes or must leave alone are read back
// afterwards. Expected reports are joined from banner, options section, error and warning block,
// so the order of these parts is tested too.
struct outcome {
  int code = -1;
  std::string out, err;
};

// Single quotes keep the shell from splitting or expanding the text. A quote inside closes the
// string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class CliTest : public testing_support::ScriptTest {
 protected:
  /// Runs velto with `args` from the scratch folder, `input` on standard input.
  outcome velto(const std::vector<std::string>& args, const std::string& input = "") {
    // Written even when `input` is empty: the redirection below needs an existing file, and a
    // prompt then meets end of file instead of waiting for a terminal.
    write(input, "stdin.txt");
    std::string command = "cd " + quoted(folder.string()) + " && " + quoted(VELTO_BINARY);
    for (const auto& a : args) command += " " + quoted(a);
    // The relative names resolve after the cd, so they land in the scratch folder. Each call
    // overwrites the previous run's files; the outcome keeps its own copies.
    command += " < stdin.txt > stdout.txt 2> stderr.txt";
    const int status = std::system(command.c_str());
    outcome o;
    // std::system returns a wait status, not the exit code, so the code has to be extracted. Any
    // other ending gives -1, which no test here expects.
    o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.out = read("stdout.txt");
    o.err = read("stderr.txt");
    return o;
  }

  // Binary mode keeps every byte for exact comparisons. A file that cannot be opened reads as an
  // empty string.
  std::string read(const std::string& name) const {
    std::ifstream in(folder / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

const std::string no_warnings = "\nWARNING MESSAGES:\n\n  No warning messages.\n\n";
// The run of the valid script reaches its data preparation: two records are
// too few for its model.
const std::string too_few =
    "ERROR: A model at level-1 has only 2 units.\n"
    "       At least three units are needed to estimate it.\n";

TEST_F(CliTest, ChangelogPrintsTheReleaseNotesWithoutBanner) {
  const outcome o = velto({"--changelog"});
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.out, std::string(changelog::log) + "\n");
  // With start position 0, rfind can match only at the beginning, so a result of 0 means the
  // output has this prefix.
  EXPECT_EQ(o.out.rfind("Velto release notes\n\nVersion 3.2.17\n", 0), 0u);
  EXPECT_EQ(o.err, "");
}

TEST_F(CliTest, ChangelogWithACapitalIsAScriptPath) {
  // Option names are case-sensitive: this spelling is taken as a script to open, hence the banner
  // and the file error.
  const outcome o = velto({"--Changelog"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.out, std::string(expected_banner()) +
                       "ERROR: Unable to open syntax file\n        at --Changelog\n" + no_warnings);
  EXPECT_EQ(o.err, "");
}

TEST_F(CliTest, AValidScriptPrintsItsOptionsBeforeItsAnalysisRuns) {
  write_valid_script(folder, "s.imp");
  const outcome o = velto({"s.imp"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.out, std::string(expected_banner()) + valid_script_options() + too_few + no_warnings);
  EXPECT_EQ(o.err, "");
}

TEST_F(CliTest, TheShippedExampleRunsAfterItsOptions) {
  const outcome o = velto({std::string(VELTO_TEST_DATA_DIR) + "/../../examples/first.imp"});
  EXPECT_EQ(o.code, 0);
  // Compares only the text before the data section. If that heading is missing, find returns npos,
  // substr yields the whole output and the comparison shows it.
  EXPECT_EQ(o.out.substr(0, o.out.find("\nDATA INFORMATION:")), std::string(expected_banner()) +
                       "\nALGORITHMIC OPTIONS SPECIFIED:\n\n"
                       "  Imputation method:                 Fully Bayesian model-based\n"
                       "  MCMC algorithm:                    Full conditional Metropolis sampler with\n"
                       "                                       Auto-Derived Conditional Distributions\n"
                       "  Between-cluster imputation model:  Latent cluster means (LATENT)\n"
                       "  Prior for random effect variances: Zero matrix, df = -(p + 1) (PRIOR2)\n"
                       "  Prior for residual variances:      Zero sum of squares, df = -2 (PRIOR2)\n"
                       "  Prior for predictor variances:     Unit sum of squares, df = 2 (XPRIOR1)\n"
                       "  Chain Starting Values:             Random starting values\n"
                       "\n");
  EXPECT_EQ(o.err, "");
}

TEST_F(CliTest, WithoutArgumentsThePromptTakesTheFirstWordTyped) {
  write_valid_script(folder, "s.imp");
  const outcome o = velto({}, "s.imp other words\n");
  EXPECT_EQ(o.code, 1);
  // The prompt ends without a line break, so the banner follows on the same line.
  EXPECT_EQ(o.out, "Please provide a path to an input file:\n>>> " + std::string(expected_banner()) +
                       valid_script_options() + too_few + no_warnings);
  EXPECT_EQ(o.err, "");
}

TEST_F(CliTest, ABadOptionEndsBeforeTheBannerWithTheQueuedWarnings) {
  write("SEED: 5;\n", "s.imp");
  // --seed and --output come before the bad option: the first has already queued its warning,
  // while the second must not have created its file.
  const outcome o = velto({"s.imp", "--seed", "5", "--output", "r.txt", "--bogus", "1"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.out,
            "ERROR: Invalid command line argument: '--bogus'\n"
            "\nWARNING MESSAGES:\n\n  WARNING: Overriding SEED command in input.\n\n");
  EXPECT_FALSE(std::filesystem::exists(folder / "r.txt"));
  EXPECT_EQ(o.err, "");
}

TEST_F(CliTest, AScriptErrorIsPrintedAfterTheBanner) {
  write("# no command yet\ny ~ x;\n", "s.imp");
  const outcome o = velto({"s.imp"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.out, std::string(expected_banner()) +
                       "ERROR: Unable to parse first line, no command has been specified yet.\n" +
                       no_warnings);
  EXPECT_EQ(o.err, "");
}

TEST_F(CliTest, OutputNamingTheScriptLeavesTheScriptUnchanged) {
  write_valid_script(folder, "s.imp");
  // Taken before the run, so that truncating or rewriting the script would show in the comparison
  // below.
  const std::string text = read("s.imp");
  const outcome o = velto({"s.imp", "--output", "s.imp"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.out, "ERROR: The --output file matches the input script.\n" + no_warnings);
  EXPECT_EQ(read("s.imp"), text);
  EXPECT_EQ(o.err, "");
}

TEST_F(CliTest, OutputGetsTheReportWhileErrorsStayOnStandardOutput) {
  // The PLOTS command queues a warning, which shows that warnings go to the report file while
  // standard output holds the error alone.
  write_valid_script(folder, "s.imp", "PLOTS: trace;\n");
  const outcome o = velto({"s.imp", "--output", "report.txt"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.out, too_few);
  EXPECT_EQ(read("report.txt"),
            std::string(expected_banner()) + valid_script_options() +
                "\nWARNING MESSAGES:\n\n"
                "  WARNING: Plotting is only avaialble through GUI.\n"
                "           PLOTS command is being ignored.\n\n");
  EXPECT_EQ(o.err, "");
}

TEST_F(CliTest, ASavePathNamingTheDataFileInAnotherSpellingLeavesItByteIdentical) {
  std::filesystem::create_directories(folder / "sub");
  // The link may dangle here; its target is first written inside the loop. The folder sub must
  // exist for sub/../d.dat to resolve.
  std::filesystem::create_symlink(folder / "d.dat", folder / "link.dat");
  for (const std::string& spelling :
       {std::string("./d.dat"), std::string("sub/../d.dat"), (folder / "d.dat").string(),
        std::string("link.dat")}) {
    SCOPED_TRACE(spelling);
    // Script and data are rewritten on each pass, so every spelling starts from intact data. Both
    // SAVE entries name the data file, and the error reports the first, stacked.
    write_valid_script(folder, "s.imp", "SAVE: stacked = " + spelling + ", dataset = " + spelling + ";\n");
    const outcome o = velto({"s.imp"});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.out, std::string(expected_banner()) +
                         "ERROR: The SAVE command (stacked) matches the DATA command.\n" + no_warnings);
    EXPECT_EQ(read("d.dat"), testing_support::valid_data());
    EXPECT_EQ(o.err, "");
  }
}

}  // namespace
}  // namespace velto
