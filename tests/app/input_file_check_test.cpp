// Validation of a whole script: the checks in their order, the counts it
// settles, its output paths and the list of separate imputation files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "app/chain_info.hpp"
#include "app/file_system.hpp"
#include "app/hardware_threads.hpp"
#include "app/input_file.hpp"
#include "app/input_file_fixture.hpp"
#include "app/memory_file_system.hpp"
#include "core/error.hpp"
#include "core/warning.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using testing_support::file_system_scope;
using testing_support::memory_file_system;
using testing_support::unchecked_script;
using tweak = std::function<void(InputFile&)>;
using texts = std::vector<std::string>;

// Copies the texts in the order in which the warnings were raised, so that a test can compare the
// whole list, an empty one included. The buffer is shared by the program and not emptied here.
texts queued() {
  texts t;
  for (const auto& m : warning::buffer.messages) t.push_back(m.text);
  return t;
}

// Binary mode keeps line ends as they are on every platform, which the byte comparisons below rely
// on. A file that does not exist gives an empty text.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

/// Every file below `folder` with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  // The map sorts by path, so two snapshots can be compared whatever order the folder is listed
  // in. A file that was added, removed or changed makes them differ. Folders and links without a
  // target have no bytes to read and get a fixed mark, so they are noticed when they appear or
  // vanish.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    files[e.path().string()] = e.is_regular_file() ? contents(e.path()) : "<not a file>";
  return files;
}

/// A script that runs; rows add to it or replace it.
const std::string runs = "DATA: d.dat; MODEL: y ~ x; SEED: 1; BURN: 10; ";

/// Validation on a file system in memory that holds the data file d.dat and
/// a folder "locked" in which nothing can be made; 8 hardware threads.
class CheckTest : public testing_support::ScriptTest {
 protected:
  // Declared before `scope`, which refers to it, so that it is destroyed after it. It records the
  // paths that were tested and written, and the tests read these lists afterwards.
  memory_file_system memory;
  std::unique_ptr<file_system_scope> scope;
  // A member and not a constant, as some tests rename the script to let a SAVE path with "*" meet
  // it.
  std::string script_name = "script.imp";

  void SetUp() override {
    ScriptTest::SetUp();
    memory.files.insert((folder / "d.dat").string());
    memory.locked.insert((folder / "locked").string());
    scope = std::make_unique<file_system_scope>(memory);
    // The number of processors is settled from this source. A fixed value makes the expected
    // counts the same on every machine.
    hardware_thread_source = [] { return 8u; };
  }
  void TearDown() override {
    // The steps of SetUp are undone in reverse: the file system in memory is taken out before the
    // base fixture ends.
    scope.reset();
    ScriptTest::TearDown();
  }

  /// Reads `text`, applies `set` (settings that OPTIONS would make), then
  /// validates; the error message, or "" when the script passes.
  std::string validate(const std::string& text, const tweak& set = {},
                       std::unique_ptr<InputFile>* kept = nullptr) {
    // The reset below touches settings shared by the whole program. The thread source that a test
    // chose is therefore carried across it, and the file system in memory is put in place again
    // before the script is read.
    const auto threads = hardware_thread_source;
    testing_support::reset_reader_settings();
    hardware_thread_source = threads;
    file_system::replace(&memory);
    // Reading and checking are two steps here. unchecked_script stops after reading, which leaves
    // room for `set` to change the record before check() sees it.
    auto f = std::make_unique<unchecked_script>(write(text, script_name));
    if (set) set(*f);
    std::string message;
    try {
      f->check();
    } catch (const error& e) {
      message = e.what();
    }
    // The record is handed over after a refusal too, so a test can look at what had been settled.
    // From here on `f` is empty.
    if (kept) *kept = std::move(f);
    return message;
  }
};

// With this framework the check refuses commands that belong to the latent means framework, such
// as FIXED and CENTERING in the rows below.
void manifest(InputFile& f) { f.framework = 1; }

// Many scripts break several rules at once, and the expected message shows which check comes
// first. The script with BURN: 0, for example, lacks both SEED and ITERATIONS and is refused for
// SEED; it also shows that a BURN of 0 counts as given.
TEST_F(CheckTest, EachCheckInItsOrderRefusesWithItsMessage) {
  struct row {
    std::string script;
    tweak set;
    std::string message;
  };
  const std::string imputation_path =
      "ERROR: Missing file path for imputations.\n       Need to specify the SAVE or OUTFILE command.";
  const std::string iterations =
      "ERROR: Missing ITERATIONS command. Either ITERATIONS command or\n"
      "       both NIMPS and THIN must be specified.";
  // Complete except for MODEL, so that a row adding one command or setting is refused for that
  // addition and not for a missing count.
  const std::string fcs_only = "DATA: d.dat; FCS: y x; SEED: 1; BURN: 10; ITERATIONS: 10;";
  // Variable names are compared without regard to letter case: BYGROUP: g meets ORDINAL: G, and
  // the list x y X is refused with the name written as 'x'. The comparison of SAVE paths with the
  // DATA file ignores case as well, which is why NONE.dat and none.DAT count as the same file.
  const std::vector<row> rows = {
      {"MODEL: y ~ x;", {}, "ERROR: Missing DATA command."},
      {"SIMULATE: y ~ x; MODEL: y ~ x; BYGROUP: g;", {},
       "ERROR: SIMULATE command is not supported with BYGROUP command."},
      {"DATA: d.dat; SIMULATE: y ~ x; FCS: y;", {},
       "ERROR: Cannot specify both the DATA command and SIMULATE command."},
      {"DATA: d.dat; NIMPS: 5;", {}, imputation_path},
      {"DATA: d.dat; NIMPS: 5; SAVE: estimates = e.dat, starts = s.dat;", {}, imputation_path},
      {"DATA: d.dat; SEED: 1;", {}, "ERROR: Missing MODEL or FCS command."},
      {"DATA: d.dat; FCS: y; MODEL: y ~ x; COUNT: y;", {},
       "ERROR: Count variables are not allowed with FCS command."},
      {"DATA: d.dat; MODEL: y ~ x; SEED: 1;", {}, "ERROR: Missing BURN command."},
      {"DATA: d.dat; MODEL: y ~ x; BURN: 0;", {}, "ERROR: Missing SEED command."},
      {runs, {}, iterations},
      {runs + "THIN: 10;", {}, iterations},
      // 5 x 858993459 = 4294967295 would read back as "not given".
      {runs + "NIMPS: 5; THIN: 858993459; SAVE: stacked = i.dat;", {},
       "ERROR: NIMPS times THIN is too large."},
      {runs + "NIMPS: 2; THIN: 2147483648; SAVE: stacked = i.dat;", {},  // wraps to 0
       "ERROR: NIMPS times THIN is too large."},
      {runs + "ITERATIONS: 3; NIMPS: 5; SAVE: stacked = i.dat;", {},
       "ERROR: ITERATIONS (3) is smaller than NIMPS (5).\n"
       "       Every imputation needs an iteration of its own."},
      // Compared after ITERATIONS was raised to CHAINS.
      {runs + "ITERATIONS: 1; NIMPS: 3; SAVE: stacked = i.dat;", {},
       "ERROR: ITERATIONS (2) is smaller than NIMPS (3).\n"
       "       Every imputation needs an iteration of its own."},
      {runs + "ITERATIONS: 9; CHAINS: 2 processors 0;", {},
       "ERROR: Number of processors requested are less than one."},
      {"DATA: none.dat; MODEL: y ~ x; SEED: 1; BURN: 1; ITERATIONS: 9;", {},
       "ERROR: File \"none.dat\" cannot be found."},
      // The text test comes before the data file is looked for.
      {"DATA: NONE.dat; MODEL: y ~ x; SEED: 1; BURN: 1; ITERATIONS: 9; SAVE: psr = none.DAT;", {},
       "ERROR: The SAVE command (psr) matches the DATA command."},
      {runs + "ITERATIONS: 9; SAVE: separate = imp.dat;", {},
       "ERROR: Please place an asterisk (*) when saving separate files."},
      // Without "*" the separate list would have the path of the files.
      {runs + "NIMPS: 2; SAVE: separate = one.dat;", {},
       "ERROR: Please place an asterisk (*) when saving separate files."},
      {runs + "ITERATIONS: 9; BYGROUP: g; SAVE: stacked = s.dat, stacked0 = s0.dat, "
              "estimates = e.dat;", {},
       "ERROR: Please place an asterisk (*) in filepath when\n"
       "       saving estimates with BYGROUP command."},
      {runs + "ITERATIONS: 9; SAVE: iterations = locked/it*.dat;", {},
       "ERROR: File \"locked/it1.dat\" cannot be created.\n"
       "       Please check that the file path is correct in SAVE command."},
      {runs + "ITERATIONS: 9; BYGROUP: g; ORDINAL: G;", {},
       "ERROR: BYGROUP variable is in ORDINAL command.\n"},
      {runs + "ITERATIONS: 9; BYGROUP: g; NOMINAL: G(1);", {},
       "ERROR: BYGROUP variable is in NOMINAL command.\n"},
      {runs + "ITERATIONS: 9; BYGROUP: g; COUNT: G;", {},
       "ERROR: BYGROUP variable is in COUNT command.\n"},
      {fcs_only + "FIXED: x;", manifest,
       "ERROR: The FIXED command is only available for the latent means framework.\n"
       "       Use the keyword \"latent\" on the OPTIONS command to specify this framework."},
      {fcs_only + "SIMPLE: x | y;", {},
       "ERROR: The SIMPLE command is not available with the FCS command.\n"
       "       Use the MODEL command to specify model-based imputation."},
      {fcs_only + "WALDTEST: y ~ x;", {},
       "ERROR: The WALDTEST command is not available with the FCS command.\n"
       "       Use the MODEL command to specify model-based imputation."},
      {runs + "ITERATIONS: 9;", [](InputFile& f) { f.framework = 0; },
       "ERROR: MODEL Command is no longer supported for noclmean/manifest.\n"
       "       Please use Velto Version 2.2.2 for this or contact support."},
      {fcs_only + "CENTERING: grandmean = x;", manifest,
       "ERROR: The CENTERING command is only available for the latent means framework.\n"
       "       Use the keyword \"latent\" on the OPTIONS command to specify this framework."},
      {runs + "ITERATIONS: 9; CENTERING: groupmean = x;", {},
       "ERROR: Cannot perform cluster-wise centering (CWC) in a single-level model."},
      {fcs_only, [](InputFile& f) {
         // The manifest framework alone passes with FCS, so the refusal comes from the request for
         // latent scores.
         manifest(f);
         f.saveLatent = true;
       },
       "ERROR: Latent saving requsted, but manifest framework specified.\n"
       "       Add the 'latent' keyword to options line."},
      {fcs_only, [](InputFile& f) {
         manifest(f);
         // Predicted scores need a model, and this script has only FCS. The row for residual
         // scores rests on the same rule.
         f.savePred = true;
       },
       "ERROR: Predicted score saving requsted, but no model is specified.\n"
       "       Need to specify model with MODEL command."},
      {fcs_only, [](InputFile& f) {
         manifest(f);
         f.saveResid = true;
       },
       "ERROR: Residual score saving requsted, but no model is specified.\n"
       "       Need to specify model with MODEL command."},
      {fcs_only + "RANDOMEFFECT: u = y | x[id];", manifest,
       "ERROR: Cannot specify RANDOMEFFECT command with FCS command.\n"
       "       Need to specify model with MODEL command."},
      {runs + "ITERATIONS: 9; VARIABLES: x y X;", {},
       "ERROR: Variable name 'x' is used more than once."},
      // Declared latent and phantom names are tested after the VARIABLES names.
      {runs + "ITERATIONS: 9; VARIABLES: x y;",
       [](InputFile& f) {
         // The name f1 is acceptable, so the search has to go on to the phantom names, where the
         // ending .mean is refused.
         f.factors["id"] = {"f1"};
         f.phantoms[""] = {"p.mean"};
       },
       "ERROR: Variable name 'p.mean' cannot end with '.mean'"},
      {runs + "ITERATIONS: 9; VARIABLES: x y;", [](InputFile& f) { f.factors[""] = {"Y"}; },
       "ERROR: Variable name 'y' is used more than once."},
      {runs + "ITERATIONS: 9; CLUSTERID: a b; WEIGHTS: w;", {},
       "ERROR: Sampling weights are unavailable for three-level models."},
      {runs + "ITERATIONS: 9; CLUSTERID: a; WEIGHTS: w; CENTERING: grandmean = x;", {},
       "ERROR: The CENTER command is not supported with sampling weights.\n"
       "       You must manually specify centering directly in the\n"
       "       MODEL command. See User Guide for examples."},
      {runs + "ITERATIONS: 9; CLUSTERID: id; WEIGHTS: w ID;", {},
       "ERROR: A variable (id) is listed as an identifier variable and as a sampling weight."},
  };
  // EXPECT and not ASSERT, so that one failing row does not hide the rows after it; the script is
  // printed to tell which row it was.
  for (const row& r : rows) EXPECT_EQ(validate(r.script, r.set), r.message) << r.script;
}

TEST_F(CheckTest, ScriptsThatPassAndWhatTheyLeaveUnchecked) {
  const texts passing = {
      // Only generates a data set: no counts or SAVE needed.
      "SIMULATE: y ~ x;",
      "DATA: d.dat; SIMULATE: y ~ x;",
      runs + "ITERATIONS: 9; BYGROUP: g; SAVE: stacked = s.dat, stacked0 = s0.dat, "
             "estimates = e*.dat, separate = i*.dat;",
      // Names that come from the data file's header are tested later.
      runs + "ITERATIONS: 9;",
  };
  for (const std::string& script : passing) {
    std::unique_ptr<InputFile> f;
    // The name bad.mean would be refused if the script had a VARIABLES command. None of these
    // scripts has one, so the test of names is left for later and the validation must pass.
    EXPECT_EQ(validate(script, [](InputFile& g) { g.factors[""] = {"bad.mean"}; }, &f), "") << script;
    EXPECT_TRUE(queued().empty()) << script;
  }
  // A script that only simulates gets through without its counts being settled: the iterations and
  // processors stay unset and xprior stays at -1.
  std::unique_ptr<InputFile> sim;
  validate("SIMULATE: y ~ x;", {}, &sim);
  EXPECT_EQ(sim->iterations, InputFile::unset);
  EXPECT_EQ(sim->processors, InputFile::unset);
  EXPECT_EQ(sim->xprior, -1);
}

TEST_F(CheckTest, CountsAreSettledWithTheirWarnings) {
  struct row {
    std::string script;
    // A plain function pointer is enough, because the lambdas below capture nothing.
    unsigned (*threads)();
    std::uint32_t iterations, processors;
    texts warnings;
  };
  const auto eight = [] { return 8u; };
  // A source may return 0 when the number of threads is unknown. The last two rows show that this
  // counts as one processor, both as the default and as the upper limit.
  const auto none = [] { return 0u; };
  const std::string to_chains = "WARNING: Setting number of iterations to ";
  const std::string chains_tail = "\n         to match number of chains requested.";
  const auto processors = [](const std::string& h) {
    return "WARNING: Maximum number of processors allowed is " + h + "\n" +
           "         This is based on your hardware specifications.\n" +
           "         Setting the processors to " + h + ".";
  };
  const std::string imps = "SAVE: stacked = i.dat; ";
  // Without ITERATIONS the count is NIMPS times THIN, with THIN taken as 1 when it is absent: 20 x
  // 10 = 200. The product 2 x 2147483647 = 4294967294 is the largest value that does not read as
  // unset. A count below the number of chains is raised to it with a warning, so NIMPS: 0 ends at
  // 2. When no processors are requested, the hardware count is used silently; a request for 64 is
  // cut to 8 with a warning.
  const std::vector<row> rows = {
      {runs + imps + "NIMPS: 20;", eight, 20, 8, {}},
      {runs + imps + "NIMPS: 20; THIN: 10;", eight, 200, 8, {}},
      {runs + imps + "NIMPS: 2; THIN: 2147483647;", eight, 4294967294u, 8, {}},
      {runs + imps + "NIMPS: 20; THIN: 10; ITERATIONS: 50;", eight, 50, 8, {}},  // THIN unused
      {runs + "ITERATIONS: 1; CHAINS: 4;", eight, 4, 8, {to_chains + "4" + chains_tail}},
      {runs + imps + "NIMPS: 0;", eight, 2, 8, {to_chains + "2" + chains_tail}},
      {runs + "ITERATIONS: 9; CHAINS: 2 processors 64;", eight, 9, 8, {processors("8")}},
      {runs + "ITERATIONS: 9; CHAINS: 2 processors 8;", eight, 9, 8, {}},
      {runs + "ITERATIONS: 9;", none, 9, 1, {}},
      {runs + "ITERATIONS: 9; CHAINS: processors 4;", none, 9, 1, {processors("1")}},
  };
  for (const row& r : rows) {
    std::unique_ptr<InputFile> f;
    // Set before the call, since validate keeps the source it finds across its reset.
    hardware_thread_source = r.threads;
    ASSERT_EQ(validate(r.script, {}, &f), "") << r.script;
    EXPECT_EQ(f->iterations, r.iterations) << r.script;
    EXPECT_EQ(f->processors, r.processors) << r.script;
    // The number of burn-in draws must come through unchanged while the other counts are adjusted.
    EXPECT_EQ(f->burn, 10u) << r.script;
    EXPECT_EQ(queued(), r.warnings) << r.script;
  }
}

TEST_F(CheckTest, FrameworkSettingsAreSettled) {
  struct row {
    std::string script;
    tweak set;
    bool hev;
    int xprior;
    bool correlations;
    texts warnings;
  };
  const std::string model = runs + "ITERATIONS: 9; ";
  const std::string fcs = "DATA: d.dat; FCS: y; SEED: 1; BURN: 1; ITERATIONS: 9; ";
  const auto hev = [](InputFile& f) { f.hev = true; };
  // Heterogeneous variance survives only with exactly one cluster identifier; none or two turn it
  // off, each with its own warning. Under latent means xprior becomes 1 unless it was set, as the
  // row with 3 shows. Under the frameworks 0 and 1 it becomes -1 and the correlations are switched
  // off, but only a value that had been set, here 2, brings a warning.
  const std::vector<row> rows = {
      {model + "CLUSTERID: a;", hev, true, 1, true, {}},
      {model, hev, false, 1, true,
       {"WARNING: Ignoring heterogeneous residual variance in OPTIONS command.\n"
        "         Estimating a single-level model."}},
      {model + "CLUSTERID: a b;", hev, false, 1, true,
       {"WARNING: Heterogeneous residual variance is only available in two-level models.\n"
        "         Implementing homogenous residual variance."}},
      {model, [](InputFile& f) { f.xprior = 3; }, false, 3, true, {}},
      {fcs, [](InputFile& f) {
         f.framework = 1;
         f.xprior = 2;
       }, false, -1, false,
       {"WARNING: Ignoring keyword \"xprior2\". This command is for latent means only."}},
      {fcs, [](InputFile& f) { f.framework = 0; }, false, -1, false, {}},
      // FCS under latent cluster means keeps the correlations.
      {fcs, {}, false, 1, true, {}},
  };
  for (const row& r : rows) {
    std::unique_ptr<InputFile> f;
    ASSERT_EQ(validate(r.script, r.set, &f), "") << r.script;
    EXPECT_EQ(f->hev, r.hev) << r.script;
    EXPECT_EQ(f->xprior, r.xprior) << r.script;
    // compute_corrs belongs to the class and not to the record `f`. The last row follows two that
    // leave it false, so a setting carried over from an earlier script would show there.
    EXPECT_EQ(chain_info::compute_corrs, r.correlations) << r.script;
    EXPECT_EQ(queued(), r.warnings) << r.script;
  }
}

TEST_F(CheckTest, SavePathsAreTestedInTableOrderWithStarsAsOne) {
  // The script names the keys in a different order from the one in which they are tested, so the
  // expected list below can only come from the program's own order.
  ASSERT_EQ(validate(runs + "ITERATIONS: 9; SAVE: correlations = c.dat, stacked = s.dat, "
                            "burn = b*.dat, estimates = e.dat, separate = x/i*.dat, accepts = a.dat;"),
            "");
  EXPECT_EQ(memory.tested, (texts{"b1.dat", "e.dat", "a.dat", "s.dat", "x/i1.dat", "c.dat"}));
  EXPECT_TRUE(memory.written.empty());  // no NIMPS, no list
}

TEST_F(CheckTest, TheSeparateListIsTestedButNotWritten) {
  // The list is written after the run, naming the files it saved.
  ASSERT_EQ(validate(runs + "NIMPS: 3; SAVE: separate = res/imp*.csv;"), "");
  // The path of the list is formed by putting "list" where the "*" stands, so imp*.csv leads to
  // implist.csv. Only the first imputation file, with "1" for the "*", is tested along with it.
  EXPECT_EQ(memory.tested, (texts{"res/imp1.csv", "res/implist.csv"}));
  EXPECT_TRUE(memory.written.empty());
}

TEST_F(CheckTest, OutputPathsMeetingAnInputOrEachOtherAreRefused) {
  struct row {
    std::string script;
    std::string report;  ///< --output, relative to the scratch folder; "" for none
    std::string message;
  };
  const std::string its = "ITERATIONS: 9; ";
  // Paths are compared by the file they lead to and not by their text, so ./d.dat, sub/../d.dat
  // and the absolute path all meet DATA: d.dat. The star is replaced first: d*.dat becomes d1.dat,
  // and *.dat also stands for list.dat, the list of the separate files. When a report path
  // clashes, the message speaks of --output and names the other side.
  const std::vector<row> rows = {
      {runs + its + "SAVE: dataset = ./d.dat;", "", "ERROR: The SAVE command (dataset) matches the DATA command."},
      {runs + its + "SAVE: stacked = sub/../d.dat;", "", "ERROR: The SAVE command (stacked) matches the DATA command."},
      {runs + its + "SAVE: estimates = " + (folder / "d.dat").string() + ";", "",
       "ERROR: The SAVE command (estimates) matches the DATA command."},
      {"DATA: d1.dat; MODEL: y ~ x; SEED: 1; BURN: 1; " + its + "SAVE: iterations = d*.dat;", "",
       "ERROR: The SAVE command (iterations) matches the DATA command."},
      {runs + its + "SAVE: starts = ./script.imp;", "",
       "ERROR: The SAVE command (starts) matches the input script."},
      {runs + its + "SAVE: separate = imp*.dat, iterations = ./imp*.dat;", "",
       "ERROR: The SAVE commands (iterations) and (separate) name the same file."},
      {runs + its + "SAVE: avgimp = m.dat, varimp = x/../m.dat;", "",
       "ERROR: The SAVE commands (avgimp) and (varimp) name the same file."},
      {runs + "NIMPS: 2; SAVE: separate = imp*.dat, stacked = implist.dat;", "",
       "ERROR: The SAVE commands (stacked) and (separate list) name the same file."},
      {"DATA: list.dat; MODEL: y ~ x; SEED: 1; BURN: 1; NIMPS: 2; SAVE: separate = *.dat;", "",
       "ERROR: The SAVE command (separate list) matches the DATA command."},
      {runs + its, "d.dat", "ERROR: The --output file matches the DATA command."},
      {runs + its + "SAVE: estimates = e.dat;", "sub/../e.dat",
       "ERROR: The --output file matches the SAVE command (estimates)."},
      {runs + "NIMPS: 2; SAVE: separate = i*.dat;", "ilist.dat",
       "ERROR: The --output file matches the SAVE command (separate list)."},
      // A script that only generates data is compared too.
      {"SIMULATE: y ~ x; SAVE: dataset = ./script.imp;", "",
       "ERROR: The SAVE command (dataset) matches the input script."},
      {"DATA: d.dat; SIMULATE: y ~ x; SAVE: data = d.dat;", "",
       "ERROR: The SAVE command (dataset) matches the DATA command."},
      {"SIMULATE: y ~ x; SAVE: dataset = s.dat;", "s.dat",
       "ERROR: The --output file matches the SAVE command (dataset)."},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.script);
    // Both lists grow over the rows, so they are emptied here; otherwise the checks for emptiness
    // would see the paths of earlier rows.
    memory.tested.clear();
    memory.written.clear();
    // Relative paths depend on the working directory, so each row starts from the scratch folder.
    fs::current_path(folder);
    const std::string report = r.report.empty() ? "" : (folder / r.report).string();
    std::unique_ptr<InputFile> f;
    // The report path is set inside the tweak because that runs after the reset in validate and
    // before the check.
    EXPECT_EQ(validate(r.script, [&](InputFile&) { InputFile::reportPath = report; }, &f), r.message);
    // Refused before any file was touched, and no report goes to the file.
    EXPECT_TRUE(memory.tested.empty());
    EXPECT_TRUE(memory.written.empty());
    EXPECT_EQ(InputFile::reportPath, "");
  }
  // "*" as "1" against the script.
  script_name = "run1.imp";
  EXPECT_EQ(validate(runs + its + "SAVE: burn = run*.imp;"),
            "ERROR: The SAVE command (burn) matches the input script.");
  script_name = "script.imp";

  // "accepts" is never written, so it may share a path; a report elsewhere passes.
  EXPECT_EQ(validate(runs + its + "SAVE: accepts = e.dat, estimates = e.dat;",
                     [&](InputFile&) { InputFile::reportPath = (folder / "r.txt").string(); }),
            "");
  // A passing script keeps its report path, in contrast to the refused ones above, where it is
  // cleared so that the error report cannot overwrite the file it clashed with.
  EXPECT_EQ(InputFile::reportPath, (folder / "r.txt").string());
}

TEST_F(CheckTest, EveryFileNameThatAStarGivesIsCompared) {
  struct row {
    std::string script;
    std::string report;  ///< --output in the scratch folder; "" for none
    std::string message;
  };
  const std::string its = "ITERATIONS: 9; ";
  // NIMPS: 3 lets the separate files run from 1 to 3, while ITERATIONS is given so that the count
  // does not depend on NIMPS.
  const std::string three = "ITERATIONS: 9; NIMPS: 3; ";
  const std::string same = "ERROR: The SAVE commands (";
  // The rows probe both sides of each limit. With three imputations imp2.dat and imp3.dat clash
  // with imp*.dat, but imp4.dat passes. With CHAINS: 3 the file a3.csv is the third chain's; with
  // the default of two chains the same script passes. In f*.dat the imputations 1 to 3 and the
  // chains 1 and 2 share numbers, so two keys clash although both paths contain a star.
  const std::vector<row> rows = {
      // Imputation numbers 1..NIMPS.
      {runs + three + "SAVE: separate = imp*.dat, stacked = imp2.dat;", "",
       same + "stacked) and (separate) name the same file."},
      {runs + three + "SAVE: separate = imp*.dat, avgimp = sub/../imp3.dat;", "",
       same + "avgimp) and (separate) name the same file."},
      {runs + three + "SAVE: separate = imp*.dat, stacked = imp4.dat;", "", ""},
      {runs + three + "SAVE: separate = s*.dat;", "s3.dat",
       "ERROR: The --output file matches the SAVE command (separate)."},
      {"DATA: d3.dat; MODEL: y ~ x; SEED: 1; BURN: 1; " + three + "SAVE: separate = d*.dat;", "",
       "ERROR: The SAVE command (separate) matches the DATA command."},
      // Chain numbers 1..CHAINS of the per-chain draw files.
      {runs + its + "CHAINS: 3; SAVE: iterations = a*.csv, estimates = a3.csv;", "",
       same + "estimates) and (iterations) name the same file."},
      {runs + its + "SAVE: burn = b*.dat, psr = b2.dat;", "",
       same + "burn) and (psr) name the same file."},
      {runs + its + "SAVE: iterations = a*.csv, estimates = a3.csv;", "", ""},
      {runs + its + "CHAINS: 4; SAVE: burn = b*.dat;", "b4.dat",
       "ERROR: The --output file matches the SAVE command (burn)."},
      // Imputation and chain numbers meet.
      {runs + three + "SAVE: separate = f*.dat, burn = f*.dat;", "",
       same + "burn) and (separate) name the same file."},
      // Other keys write their path as it stands, "*" included.
      {runs + its + "SAVE: estimates = e*.dat, psr = e1.dat;", "", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.script);
    memory.tested.clear();
    memory.written.clear();
    const std::string report = r.report.empty() ? "" : (folder / r.report).string();
    EXPECT_EQ(validate(r.script, [&](InputFile&) { InputFile::reportPath = report; }), r.message);
    if (!r.message.empty()) {
      EXPECT_TRUE(memory.written.empty());
    }
  }
  // A chain's file that is the script.
  script_name = "run2.imp";
  // The default of two chains gives run1.imp and run2.imp. The clash is with the second one, so
  // comparing only the first name would miss it.
  EXPECT_EQ(validate(runs + its + "SAVE: iterations = run*.imp;"),
            "ERROR: The SAVE command (iterations) matches the input script.");
}

TEST_F(CheckTest, AnUnusableTraceFolderIsRefusedWithTheSavePaths) {
  // Builds a tweak for a given folder. The inner lambda keeps only the pointer, which is enough
  // because the callers pass string literals.
  const auto trace = [](const char* folder) {
    return [folder](InputFile&) { Application::traceplotPath = folder; };
  };
  EXPECT_EQ(validate(runs + "NIMPS: 2; SAVE: separate = i*.dat;", trace("locked")),
            "ERROR: The --traceplot folder \"locked\" cannot be written.\n"
            "       Please give a folder that exists and can be written.");
  EXPECT_TRUE(memory.written.empty()) << "no separate list";

  memory.tested.clear();
  EXPECT_EQ(validate(runs + "ITERATIONS: 9; SAVE: estimates = e.dat;", trace("plots")), "");
  // The folder is tried out after the SAVE paths, with one file for the draws of the first chain
  // and one for the labels.
  EXPECT_EQ(memory.tested, (texts{"e.dat", "plots/burn1.csv", "plots/labels.dat"}));
  // The path is shared by the whole program, so it is cleared here to keep later tests from
  // checking a trace folder.
  Application::traceplotPath.clear();
}

/// The same checks on the disk: spellings through links, and files that stay
/// as they were.
class DiskCheckTest : public testing_support::ScriptTest {
 protected:
  // Writes the script and constructs an InputFile, whose constructor reads and validates it in one
  // step. No file system is installed here, so the paths are looked up on the real disk. The model
  // is never run, and whatever changes in the folder comes from the validation alone.
  std::string refusal(const std::string& text) {
    testing_support::reset_reader_settings();
    try {
      InputFile f(write(text, "s.imp"));
    } catch (const error& e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(DiskCheckTest, EverySpellingOfTheDataFileOrScriptIsRefusedAndBothStayByteIdentical) {
  const std::string data = "y x\n1 2\n3 4\n";
  // The stream is a temporary that closes at the end of the statement, so the bytes are on the
  // disk before the script is read.
  std::ofstream(folder / "d.dat", std::ios::binary) << data;
  fs::create_directories(folder / "sub");
  fs::create_symlink(folder / "d.dat", folder / "link.dat");
  // A link to the scratch folder inside itself: here/s.imp is the script under a second path,
  // which only following the link can reveal.
  fs::create_directory_symlink(folder, folder / "here");
  const std::string head = "DATA: d.dat; MODEL: y ~ x; SEED: 1; BURN: 1; ITERATIONS: 9; SAVE: ";
  const std::string script_head = head;  // the script's own text changes with each row
  struct row {
    std::string save;
    std::string message;
  };
  const std::string matches_data = "ERROR: The SAVE command (dataset) matches the DATA command.";
  // Removing "." and ".." settles the first rows, but link.dat and here/s.imp have nothing in
  // their text that points to the protected file. These rows fail unless links are followed.
  const std::vector<row> rows = {
      {"dataset = ./d.dat", matches_data},
      {"dataset = sub/../d.dat", matches_data},
      {"dataset = " + (folder / "d.dat").string(), matches_data},
      {"dataset = link.dat", matches_data},
      {"dataset = here/sub/../d.dat", matches_data},
      {"stacked = ./s.imp", "ERROR: The SAVE command (stacked) matches the input script."},
      {"stacked = here/s.imp", "ERROR: The SAVE command (stacked) matches the input script."},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.save);
    const std::string text = head + r.save + ";";
    EXPECT_EQ(refusal(text), r.message);
    EXPECT_EQ(contents(folder / "d.dat"), data);
    // refusal() writes the script anew for each row, so the expected bytes are those of this row's
    // text.
    EXPECT_EQ(contents(folder / "s.imp"), text);
  }
}

TEST_F(DiskCheckTest, TheWritabilityTestLeavesTheFolderByteIdentical) {
  std::ofstream(folder / "d.dat", std::ios::binary) << "1 2\n";
  // An existing result file is named by SAVE. Testing whether it can be written must not empty it,
  // as opening it in the usual way for output would.
  std::ofstream(folder / "old.dat", std::ios::binary) << "earlier results\n";
  fs::create_directories(folder / "out");
  // The link points to a file that does not exist. A test that opens it for writing creates
  // gone.dat, and the snapshot would show that file if it were left behind.
  fs::create_symlink(folder / "gone.dat", folder / "dangling.dat");
  const std::string text =
      "DATA: d.dat; MODEL: y ~ x; SEED: 1; BURN: 1; ITERATIONS: 9;"
      "SAVE: estimates = old.dat, stacked = out/new.dat, iterations = out/it*.csv,"
      "avgimp = dangling.dat;";
  // Written before the snapshot, because refusal() writes the same text to the same file;
  // otherwise s.imp itself would count as a change.
  write(text, "s.imp");
  const auto before = snapshot(folder);
  EXPECT_EQ(refusal(text), "");
  // Equality covers old.dat with its earlier content, the empty folder out, where new.dat and the
  // chain files were tried, and the target of the link.
  EXPECT_EQ(snapshot(folder), before);

  // A folder that does not exist is named with "*" already replaced.
  EXPECT_EQ(refusal(text + "SAVE: burn = none/b*.dat;"),
            "ERROR: File \"none/b1.dat\" cannot be created.\n"
            "       Please check that the file path is correct in SAVE command.");
}

TEST_F(DiskCheckTest, TheValidationLeavesAnEarlierSeparateListAlone) {
  std::ofstream(folder / "d.dat", std::ios::binary) << "1 2\n";
  fs::create_directories(folder / "res");
  // Stands for the list of an earlier run. Its path is the one that imp*.csv gives with "list" for
  // the star.
  std::ofstream(folder / "res" / "implist.csv", std::ios::binary) << "stale\nlines\n";
  EXPECT_EQ(refusal("DATA: d.dat; MODEL: y ~ x; SEED: 1; BURN: 1; NIMPS: 3;"
                    "SAVE: separate = res/imp*.csv;"),
            "");
  EXPECT_EQ(contents(folder / "res" / "implist.csv"), "stale\nlines\n");
  // The first imputation file is tested for writing but must not remain, or an empty file would
  // look like a saved imputation.
  EXPECT_FALSE(fs::exists(folder / "res" / "imp1.csv"));
}

}  // namespace
}  // namespace velto
