/*
 * Builds applications from argument lists, runs scripts through `exec`, and compares the exit
 * code, the printed text, the queued warnings and the report file with exact expectations. The
 * constructor puts its options into process-wide statics (paths, seed, truncation length, warning
 * queue) that outlive the application, so tests with several cases reset them between cases. The
 * failure tests swap the analysis step for a function that throws, so that the script reading and
 * the printing around it stay real. The report tests run from the scratch folder and look at both
 * standard output and the files on disk afterwards.
 */
#include "app/application.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/input_file.hpp"
#include "app/input_file_fixture.hpp"
#include "cli/expected_banner.hpp"
#include "cli/valid_script.hpp"
#include "core/error.hpp"
#include "core/variable_list.hpp"
#include "core/warning.hpp"
#include "evaluate/error.hpp"
#include "results/summary.hpp"
#include "sem/framework/error_tuning.hpp"

namespace velto {
namespace {

using testing_support::expected_banner;
using testing_support::valid_script_options;
using testing_support::write_valid_script;

// Copies the texts in queue order and leaves the queue as it is, so comparing the result with a
// vector checks the number and order of the warnings as well as their wording.
std::vector<std::string> queued() {
  std::vector<std::string> texts;
  for (const auto& m : warning::buffer.messages) texts.push_back(m.text);
  return texts;
}

// Binary mode keeps line ends as they are on disk, for byte-exact comparison. A file that cannot
// be opened gives "", the same as an empty one, so a test that cares about the difference has to
// ask `exists`.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Addresses, not values: a test can read the present content of each path and recognise the one it
// expects to be set by comparing pointers. A path option added to the table of the first test
// needs its target here too, or that test never checks the target.
const std::vector<std::string*> path_statics = {
    &InputFile::dataPath,       &InputFile::impPathStacked, &InputFile::impPathStacked0,
    &InputFile::impPathSeparate, &InputFile::impPathDataSet, &InputFile::iterationsPath,
    &InputFile::estimatesPath,  &InputFile::psrPath,        &InputFile::burnPath,
    &InputFile::waldtestPath,   &InputFile::corrsPath,      &Application::traceplotPath};

class ApplicationTest : public testing_support::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    reset();
  }
  void TearDown() override {
    reset();
    ScriptTest::TearDown();
  }
  // Runs before each test for a known start and after it so that, say, a truncation length of 12
  // does not reach the next test. It leaves the `InputFile` paths, the seed and the warning queue
  // alone; `reset_reader_settings` is called for those.
  static void reset() {
    Application::traceplotPath.clear();
    Application::print_iterations = true;
    VariableList::truncate = 9;
  }

  /// Builds the application from the arguments after the program name.
  static std::unique_ptr<Application> make(std::vector<std::string> args) {
    // These pointers borrow the strings of `args`, which die when `make` returns. The application
    // is used after that, so its constructor has to copy what it needs.
    std::vector<const char*> argv = {"velto"};
    for (const auto& a : args) argv.push_back(a.c_str());
    return std::make_unique<Application>(int(argv.size()), argv.data());
  }

  /// The text of the `error` that the command line throws; "" when none.
  static std::string refused(std::vector<std::string> args) {
    // Only `error` is caught; another exception type escapes and fails the test. The application
    // itself is discarded at once, and what remains to be checked is the state in the statics.
    try {
      make(std::move(args));
    } catch (const error& e) {
      return e.what();
    }
    return "";
  }
};

// --- command line ------------------------------------------------------------

TEST_F(ApplicationTest, EveryPathOptionSetsOnlyItsPathAndQueuesItsWarning) {
  // `target` is the one static the option may change; an empty `warning` means that nothing may be
  // queued.
  struct row {
    std::string option, value;
    std::string* target;
    std::string warning;
  };
  const std::string outfile = "WARNING: Overriding OUTFILE command in input.";
  const auto save = [](const std::string& key) {
    return "WARNING: Overriding '" + key + "' in SAVE command in input.";
  };
  // The OUTFILE rows also fix how the value picks the target: "imps.dat" has no asterisk and goes
  // to the stacked path, while "imp*.dat" and "a*b" go to the separate one. The mixed-case
  // spellings show that these names ignore case.
  const std::vector<row> rows = {
      {"-o", "imps.dat", &InputFile::impPathStacked, outfile},
      {"--OutFile", "imp*.dat", &InputFile::impPathSeparate, outfile},
      {"-O", "a*b", &InputFile::impPathSeparate, outfile},
      {"--stacked", "s.dat", &InputFile::impPathStacked, save("stacked")},
      {"--STACKED0", "s0.dat", &InputFile::impPathStacked0, save("stacked0")},
      {"--dataset", "d.csv", &InputFile::impPathDataSet, save("dataset")},
      {"--separate", "imp*.csv", &InputFile::impPathSeparate, save("separate")},
      {"--Iterations", "it.dat", &InputFile::iterationsPath, save("iterations")},
      {"--estimates", "est.dat", &InputFile::estimatesPath, save("estimates")},
      {"--psr", "psr.dat", &InputFile::psrPath, save("psr")},
      {"--burn", "burn.dat", &InputFile::burnPath, save("burn")},
      {"--waldtest", "wald.dat", &InputFile::waldtestPath, save("waldtest")},
      {"--correlations", "corr.dat", &InputFile::corrsPath, save("correlations")},
      {"-d", "my data.dat", &InputFile::dataPath, "WARNING: Overriding DATA command in input."},
      {"--DATA", "x.dat", &InputFile::dataPath, "WARNING: Overriding DATA command in input."},
      {"--traceplot", "plots", &Application::traceplotPath, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.option + " " + r.value);
    // Both resets are needed, since the statics keep the previous row's value: this one for the
    // reader's paths and queue, the next for the traceplot path. Otherwise the check that the
    // other paths are empty would fail from the second row on.
    testing_support::reset_reader_settings();
    reset();
    make({"s.imp", r.option, r.value});
    for (std::string* path : path_statics) EXPECT_EQ(*path, path == r.target ? r.value : "");
    EXPECT_EQ(queued(), r.warning.empty() ? std::vector<std::string>{}
                                          : std::vector<std::string>{r.warning});
    EXPECT_EQ(InputFile::globalSeed, -1);
  }
}

TEST_F(ApplicationTest, SeedKeepsItsThirtyTwoBitsOrIsRefusedAfterItsWarning) {
  struct row {
    std::string value;
    std::int32_t seed;  // ignored when refused
    bool refused;
  };
  // Accepted values are unsigned 32-bit numbers whose bits are kept in a signed integer:
  // 4294967295 is 2^32 - 1, all bits set, hence -1, and 2147483648 is 2^31, only the top bit set,
  // hence INT32_MIN. Blanks around the number are ignored; a minus sign, an exponent, trailing
  // letters or an empty value are refused.
  const std::vector<row> rows = {{"0", 0, false},         {" 7 ", 7, false},
                                 {"4294967295", -1, false}, {"2147483648", INT32_MIN, false},
                                 {"-5", 0, true},         {"1e3", 0, true},
                                 {"42x", 0, true},        {"", 0, true}};
  for (const std::string option : {"-s", "--seed", "-S", "--SEED"}) {
    for (const auto& r : rows) {
      SCOPED_TRACE(option + " '" + r.value + "'");
      testing_support::reset_reader_settings();
      const std::string message = refused({"s.imp", option, r.value});
      EXPECT_EQ(message, r.refused ? "ERROR: SEED is not a positive integer." : "");
      if (!r.refused) {
        EXPECT_EQ(InputFile::globalSeed, r.seed);
      }
      // Expected for refused values too: the warning is queued before the value is parsed.
      EXPECT_EQ(queued(), std::vector<std::string>{"WARNING: Overriding SEED command in input."});
    }
  }
}

TEST_F(ApplicationTest, TruncateTraceplotAndOutputCompareTheirNamesExactly) {
  make({"s.imp", "--truncate", " 12 "});
  EXPECT_EQ(VariableList::truncate, 12u);
  EXPECT_EQ(refused({"s.imp", "--truncate", "-1"}),
            "ERROR: Variable Truncation length is not a positive integer.");
  // Unlike the path and seed options, these three must be in lower case. Each gets a value, so the
  // refusal can only concern the name.
  for (const std::string option : {"--Output", "--TRACEPLOT", "--Truncate"})
    EXPECT_EQ(refused({"s.imp", option, "5"}),
              "ERROR: Invalid command line argument: '" + option + "'");
  EXPECT_TRUE(queued().empty());
}

TEST_F(ApplicationTest, OutputIsMadeAbsoluteAndNotCreatedByTheCommandLine) {
  // Has to come before `make`, because a relative output path is resolved against the working
  // folder while the command line is read.
  std::filesystem::current_path(folder);
  const auto app = make({"s.imp", "--output", "report.txt"});
  EXPECT_EQ(app->outputPath(), (folder / "report.txt").string());
  EXPECT_EQ(make({"s.imp"})->outputPath(), std::nullopt);
  // `reset` set this to true, so it was the `--output` option that switched it off; the second
  // application, built without the option, does not switch it on again.
  EXPECT_FALSE(Application::print_iterations);
  EXPECT_FALSE(std::filesystem::exists(folder / "report.txt"));
  EXPECT_EQ(Application::fp, stdout);
}

TEST_F(ApplicationTest, ColumnOptionAddsSummaryColumnsOrPassesTheirError) {
  // The order matters: "mean" adds a column, "default_median" then replaces the list by its own
  // five, so the mean is gone, and "VAR" is appended as the sixth.
  make({"s.imp", "-C", "mean", "--col", "default_median", "-c", "VAR"});
  EXPECT_EQ(Summary::cols,
            (std::vector<Summary::column>{Summary::column::median, Summary::column::mad_sd,
                                          Summary::column::central95, Summary::column::psr,
                                          Summary::column::n_eff, Summary::column::var}));
  EXPECT_EQ(refused({"s.imp", "-c", "means"}), "ERROR: Unrecognized OUTPUT option: 'means'");
}

TEST_F(ApplicationTest, PairsAreReadInOrderAndTheLaterValueWins) {
  // Arguments are taken strictly two by two. Here "--seed" stands in a value position and becomes
  // the data path, then 5 and 6 are read as seeds and "b.dat" replaces the path: four pairs, four
  // warnings.
  make({"s.imp", "--data", "--seed", "-s", "5", "--seed", "6", "--data", "b.dat"});
  EXPECT_EQ(InputFile::dataPath, "b.dat");
  EXPECT_EQ(InputFile::globalSeed, 6);
  EXPECT_EQ(queued(), (std::vector<std::string>{
                          "WARNING: Overriding DATA command in input.",
                          "WARNING: Overriding SEED command in input.",
                          "WARNING: Overriding SEED command in input.",
                          "WARNING: Overriding DATA command in input."}));

  testing_support::reset_reader_settings();
  make({"s.imp", "--data", "--seed"});
  EXPECT_EQ(InputFile::dataPath, "--seed");
  EXPECT_EQ(InputFile::globalSeed, -1);
}

TEST_F(ApplicationTest, BadNamesAndMissingValuesAreRefusedAfterEarlierWarnings) {
  struct row {
    std::vector<std::string> args;
    std::string message;
  };
  // The third row has both faults, an unknown name and no value, and shows that the name is
  // checked first. The pair `-s 5` before the bad argument has already taken effect, hence its
  // warning.
  const std::vector<row> rows = {
      {{"s.imp", "-s", "5", "--burn"}, "ERROR: Command line argument '--burn' has no value."},
      {{"s.imp", "-s", "5", "--bogus", "1"}, "ERROR: Invalid command line argument: '--bogus'"},
      {{"s.imp", "-s", "5", "--bogus"}, "ERROR: Invalid command line argument: '--bogus'"},
      {{"s.imp", "-s", "5", "seed", "1"}, "ERROR: Invalid command line argument: 'seed'"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.message);
    testing_support::reset_reader_settings();
    EXPECT_EQ(refused(r.args), r.message);
    EXPECT_EQ(queued(), std::vector<std::string>{"WARNING: Overriding SEED command in input."});
  }
  // Without arguments after the script, or without any, nothing is read.
  testing_support::reset_reader_settings();
  EXPECT_EQ(refused({}), "");
  EXPECT_EQ(refused({"s.imp"}), "");
}

// --- failure table -------------------------------------------------------------

/// An application whose analysis step throws what the test asks.
class throwing_application : public Application {
 public:
  // Must be set before `exec`: calling an empty `std::function` throws `std::bad_function_call`,
  // which would look like a failure of the analysis.
  std::function<void()> step;
  using Application::Application;

 protected:
  void road(InputFile&) const override { step(); }
};

TEST_F(ApplicationTest, EachFailureClausePrintsItsTextThenTheWarningsInTheReport) {
  struct row {
    std::string name;
    std::function<void()> thrower;
    std::string printed;
  };
  const std::string debug =
      "DEBUG ERROR: Please contact Velto Support. Error message:\n             broken state\n";
  // Several rows depend on the order of the catch clauses or on plain printing.
  // `std::overflow_error` is a `std::runtime_error`, so its own text gives way to the matrix
  // message, while `std::out_of_range`, a `std::logic_error`, keeps its text. The "%s %n" and "%d"
  // must come out unchanged, which fails if a message is ever used as a printf format.
  const std::vector<row> rows = {
      {"error_debug", [] { throw error_debug("broken state"); }, debug},
      {"evaluate::error_debug", [] { throw evaluate::error_debug("broken state"); }, debug},
      {"error_ess", [] { throw error_ess(); },
       "ERROR: The ESS sampler was unable to start.\n"
       "       Change to Metropolis sampling step with:\n"
       "       \"DEBUG: metropolis_sampler;\"\n"},
      {"sem::error_tuning", [] { throw sem::error_tuning("  [1] = y rate 0.01\n"); },
       "ERROR: The Metropolis-Hastings sampler was unable to tune.\n"
       "       The first half of the burn-in iterations are used for tuning.\n"
       "       Increase the burn-in iterations and rerun.\n"
       "  Acceptance rate diagnostic information:\n"
       "  [1] = y rate 0.01\n\n"},
      {"error", [] { throw error("ERROR: Something %s %n is wrong.\n       Fix it."); },
       "ERROR: Something %s %n is wrong.\n       Fix it.\n"},
      {"std::runtime_error", [] { throw std::overflow_error("overflow"); },
       "ERROR: A matrix is numerically not positive definite.\n"
       "       Either:\n"
       "              (1) Try another seed.\n"
       "              (2) Specify fewer random effects.\n"
       "              (3) Specify fewer variables in model.\n"},
      {"std::exception", [] { throw evaluate::error("ERROR: Expression %d failed."); },
       "ERROR: Expression %d failed.\n"},
      {"std::logic_error", [] { throw std::out_of_range("index 4"); }, "index 4\n"},
  };
  write_valid_script(folder, "s.imp");
  const std::string script = (folder / "s.imp").string();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    testing_support::reset_reader_settings();
    std::filesystem::current_path(folder);
    {
      // The count 6 must match the list. The array of pointers lives only to the end of this
      // declaration, so the constructor has to finish with it.
      throwing_application app(6, std::vector<const char*>{"velto", script.c_str(), "--output",
                                                           "report.txt", "-s", "5"}
                                      .data());
      app.setVersion("3.2.17");
      app.step = r.thrower;
      ::testing::internal::CaptureStdout();
      const int code = app.exec(script);
      EXPECT_EQ(::testing::internal::GetCapturedStdout(), r.printed);
      EXPECT_EQ(code, 1);
    }
    // Read after the block has destroyed the application. The failure text went to standard output
    // only; the report holds the banner, the options and the warning that `-s 5` queued.
    EXPECT_EQ(read_file(folder / "report.txt"),
              std::string(expected_banner()) + valid_script_options() +
                  "\nWARNING MESSAGES:\n\n  WARNING: Overriding SEED command in input.\n\n");
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(Application::fp, stdout);
  }
}

TEST_F(ApplicationTest, ARunThatEndsNormallyReturnsZeroWithTheBannerAndOptions) {
  write_valid_script(folder, "s.imp");
  const std::string script = (folder / "s.imp").string();
  throwing_application app(2, std::vector<const char*>{"velto", script.c_str()}.data());
  app.setVersion("3.2.17");
  app.step = [] {};
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(app.exec(script), 0);
  // Taken while `app` still exists; up to this point there is no warnings section.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            std::string(expected_banner()) + valid_script_options());
}

// --- the fully conditional road ---------------------------------------------------

TEST_F(ApplicationTest, TheFullyConditionalFrameworksRunToTheirFiles) {
  for (const char* framework : {"manifest", "noclmean", "nomean"}) {
    SCOPED_TRACE(framework);
    testing_support::reset_reader_settings();
    write(std::string("DATA: d.dat;\nVARIABLES: y x g;\nMISSING: -99;\nSEED: 5;\nBURN: 10;\n"
                      "ITERATIONS: 10;\nFCS: y x;\nOPTIONS: ") +
              framework + ";\nSAVE: estimates = e.dat;\n",
          "s.imp");
    // The -99 in the second record is the one missing value, in `y`.
    write("1 2 1\n-99 4 1\n2 2 2\n5 3 2\n1 1 1\n", "d.dat");
    // The frameworks share the folder, so a file left by the previous one would satisfy the check
    // below.
    std::filesystem::remove(folder / "e.dat");
    const std::string script = (folder / "s.imp").string();
    Application app(2, std::vector<const char*>{"velto", script.c_str()}.data());
    app.setVersion("3.2.17");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(app.exec(script), 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\nPREDICTOR MODEL ESTIMATES:\n"), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::exists(folder / "e.dat"));
  }
}

// --- the report file -----------------------------------------------------------

const char* const no_warnings = "\nWARNING MESSAGES:\n\n  No warning messages.\n\n";

class ReportFileTest : public ApplicationTest {
 protected:
  /// Runs the script with the given options from the scratch folder; returns
  /// the standard output.
  std::string run(const std::string& script, std::vector<std::string> options) {
    std::filesystem::current_path(folder);
    std::vector<std::string> args = {script};
    args.insert(args.end(), options.begin(), options.end());
    auto app = make(args);
    app->setVersion("3.2.17");
    ::testing::internal::CaptureStdout();
    code = app->exec(script);
    // Destroys the application before the capture ends, so that anything it prints on its way out
    // is part of the returned text.
    app.reset();
    return ::testing::internal::GetCapturedStdout();
  }
  // Exit code of the last `run`, which returns the text instead; -1 until then, so it cannot pass
  // for a real 0 or 1.
  int code = -1;
};

TEST_F(ReportFileTest, OutputNamingTheScriptIsRefusedAndTheScriptKept) {
  write_valid_script(folder, "s.imp");
  const std::string text = read_file(folder / "s.imp");
  std::filesystem::create_directories(folder / "sub");
  const std::string warnings = "\nWARNING MESSAGES:\n\n  WARNING: Overriding SEED command in input.\n\n";
  // Four spellings of one file, so comparing the strings as typed would miss three of them.
  for (const std::string& spelling :
       std::vector<std::string>{"s.imp", "./s.imp", "sub/../s.imp", (folder / "s.imp").string()}) {
    SCOPED_TRACE(spelling);
    testing_support::reset_reader_settings();
    const std::string out = run("s.imp", {"--output", spelling, "-s", "1"});
    // With the report refused, the warnings go to standard output instead, and no banner is
    // printed.
    EXPECT_EQ(out, "ERROR: The --output file matches the input script.\n" + warnings);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(read_file(folder / "s.imp"), text);
  }
}

TEST_F(ReportFileTest, OutputNamingAnInputOrASaveFileIsRefusedBeforeItIsOpened) {
  write_valid_script(folder, "s.imp", "SAVE: estimates = e.dat;\n");
  std::filesystem::create_directories(folder / "sub");
  struct row {
    std::string output, message;
  };
  const std::vector<row> rows = {
      {"d.dat", "ERROR: The --output file matches the DATA command."},
      {"./sub/../d.dat", "ERROR: The --output file matches the DATA command."},
      {"e.dat", "ERROR: The --output file matches the SAVE command (estimates)."},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.output);
    testing_support::reset_reader_settings();
    EXPECT_EQ(run("s.imp", {"--output", r.output}), r.message + "\n" + no_warnings);
    EXPECT_EQ(code, 1);
    // The data file is unchanged and the estimates file was never created, so the refusal came
    // before either was opened for writing. As "e.dat" does not exist, the match cannot rely on
    // the file being there.
    EXPECT_EQ(read_file(folder / "d.dat"), testing_support::valid_data());
    EXPECT_FALSE(std::filesystem::exists(folder / "e.dat"));
  }
}

TEST_F(ReportFileTest, OutputIsRelativeToTheStartingFolderNotTheScriptFolder) {
  write_valid_script(folder, "scripts/s.imp");
  const std::string out = run("scripts/s.imp", {"--output", "report.txt"});
  // The two records of the valid script are too few for its model.
  EXPECT_EQ(out,
            "ERROR: A model at level-1 has only 2 units.\n"
            "       At least three units are needed to estimate it.\n");
  EXPECT_EQ(read_file(folder / "report.txt"),
            std::string(expected_banner()) + valid_script_options() + no_warnings);
  EXPECT_FALSE(std::filesystem::exists(folder / "scripts" / "report.txt"));
}

TEST_F(ReportFileTest, UnopenableOutputIsReportedOnStandardOutput) {
  write_valid_script(folder, "s.imp");
  const std::string report = (folder / "no such folder" / "r.txt").string();
  const std::string out = run("s.imp", {"--output", "no such folder/r.txt"});
  // The path was given relative but is reported in absolute form.
  EXPECT_EQ(out, "ERROR: Unable to open output file\n        at " + report +
"\n" + no_warnings);
  EXPECT_EQ(code, 1);
}

TEST_F(ReportFileTest, AnEmptyOutputPathIsAFileThatCannotBeOpened) {
  write_valid_script(folder, "s.imp");
  // Nothing follows "at": an empty path stays empty instead of turning into the working folder.
  EXPECT_EQ(run("s.imp", {"--output", ""}),
            "ERROR: Unable to open output file\n        at \n" + std::string(no_warnings));
  EXPECT_EQ(code, 1);
}

TEST_F(ReportFileTest, AReadingFailureStillFillsASafeReportFile) {
  const std::string out = run("missing.imp", {"--output", "report.txt", "-s", "3"});
  // `rfind` with position 0 tests for a prefix; the path after it is left out of the comparison.
  EXPECT_EQ(out.rfind("ERROR: Unable to open syntax file\n        at ", 0), 0u) << out;
  EXPECT_EQ(out.find("WARNING"), std::string::npos);
  EXPECT_EQ(code, 1);
  // The banner is there but no options, since the script that would supply them could not be read.
  EXPECT_EQ(read_file(folder / "report.txt"),
            std::string(expected_banner()) +
                "\nWARNING MESSAGES:\n\n  WARNING: Overriding SEED command in input.\n\n");
}

TEST_F(ReportFileTest, AReadingFailureWithTheScriptAsOutputLeavesItUntouched) {
  // The first statement has no command word, so reading fails.
  const std::string text = "y ~ x;\n";
  write(text, "s.imp");
  const std::string out = run("s.imp", {"--output", "s.imp"});
  EXPECT_EQ(out,
            "ERROR: Unable to parse first line, no command has been specified yet.\n" +
                std::string(no_warnings));
  // Opening the report for writing would have emptied the script, so the clash must be noticed
  // even when reading has failed. Only the parse error is printed, not the message about matching
  // files.
  EXPECT_EQ(read_file(folder / "s.imp"), text);
}

}  // namespace
}  // namespace velto
