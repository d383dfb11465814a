// Scripts of the fully conditional road (OPTIONS manifest, noclmean, nomean)
// run by the built engine: each option runs to its sections and files, the
// options that mean the same give the same draws for one seed, and every
// refusal ends with its message and exit code 1.
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <map>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/input_file_fixture.hpp"
#include "app/run_draws.hpp"
#include "cli/engine_run.hpp"
#include "cli/report_checks.hpp"

namespace velto {
namespace {

using testing_support::normal_stream;
using testing_support::count;
using testing_support::expect_in_order;
using testing_support::file_text;
using testing_support::run_engine;

/// Records of `schools` schools of 4 classes of 6 students, columns school,
/// class, y, x, w, o, n, g: y = 1 + 0.5 x + 0.4 w + u_class + v_school + e
/// (continuous, every seventh missing), x complete, w a class-level value
/// (missing for every fifth class), o an ordinal rating 1 to 3 of y (every
/// ninth missing), n a nominal choice 1 to 3 (every eleventh missing), g 1
/// for the first half of the schools, 2 for the rest. Missing cells -99.
std::string school_data(const int& schools = 6) {
  // The stream starts afresh from one fixed seed, so each call with the same argument returns the
  // same text. `without` and the linear dependency test rebuild the data by calling again; adding,
  // removing or reordering a draw changes the cells after it.
  normal_stream z(20261219);
  std::ostringstream rows;
  int record = 0;
  for (int s = 1; s <= schools; ++s) {
    const double v = 0.6 * z();
    for (int c = 1; c <= 4; ++c) {
      // Class numbers run on across schools, so class alone can serve as the cluster identifier:
      // school 2, class 1 gives (2 - 1) * 4 + 1 = 5, and six schools end at 24.
      const int cls = (s - 1) * 4 + c;
      const double w = z(), u = 0.8 * z();
      for (int i = 0; i < 6; ++i, ++record) {
        const double x = z();
        const double y = 1.0 + 0.5 * x + 0.4 * w + u + v + z();
        // Each comparison adds 0 or 1: y = 0.5 gives 1, y = 1.0 gives 2, y = 2.0 gives 3. The
        // rating uses y before any cell is blanked, so it follows the drawn y even where y goes
        // missing.
        const int o = 1 + (y > 0.5) + (y > 1.8);
        const double a = x + 0.7 * z(), b = -x + 0.7 * z();
        // The choice is 2 when a exceeds both 0.3 and b, else 3 when b exceeds 0.3, else 1. So a =
        // 0.5, b = 0.4 gives 2; a = 0.4, b = 0.5 gives 3; a = 0.2, b = 0.1 gives 1.
        const int n = a > 0.3 && a > b ? 2 : b > 0.3 ? 3 : 1;
        char line[160];
        std::snprintf(line, sizeof line, "%d %d %.3f %.3f %.3f %d %d %d\n", s, cls, y, x, w, o,
                      n, s <= schools / 2 ? 1 : 2);
        // The full line is printed first and split again, so that cells are replaced by the
        // missing code only after the draws; the missing pattern therefore does not shift the
        // random stream.
        std::string text = line;
        std::istringstream cells(text);
        std::vector<std::string> cell(8);
        for (auto& t : cell) cells >> t;
        // `record` counts from 0 over the whole file, so y is missing in records 3, 10, 17 and so
        // on, 21 of the 144. The different divisors keep y, o and n from always going missing
        // together.
        if (record % 7 == 3) cell[2] = "-99";
        // Tested on the class number, not the record, so that all six students lose w together:
        // classes 2, 7, 12, 17 and 22.
        if (cls % 5 == 2) cell[4] = "-99";
        if (record % 9 == 4) cell[5] = "-99";
        if (record % 11 == 5) cell[6] = "-99";
        for (std::size_t k = 0; k < cell.size(); ++k) rows << (k ? " " : "") << cell[k];
        rows << '\n';
      }
    }
  }
  return rows.str();
}

const std::string head =
    "DATA: d.dat;\nVARIABLES: school class y x w o n g;\nMISSING: -99;\n";

// Puts fresh `school_data` in d.dat before each test; a test that needs other data overwrites that
// file. `run_ok` rewrites s.imp on each call, so the runs of one test share a folder, and later
// output replaces earlier files of the same name.
class FcsCliTest : public testing_support::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    write(school_data(), "d.dat");
  }

  /// Runs `commands` after the data lines with a short chain; checks that it
  /// ends well and quietly.
  testing_support::engine_outcome run_ok(const std::string& commands,
                                         const std::vector<std::string>& args = {}) {
    // The fixed seed makes two runs comparable byte for byte, and later checks count on the 100
    // burn-in and 200 kept iterations set here.
    write(head + commands + "SEED: 8101;\nBURN: 100;\nITERATIONS: 200;\n", "s.imp");
    std::vector<std::string> all = {"s.imp"};
    all.insert(all.end(), args.begin(), args.end());
    const auto o = run_engine(folder, all);
    // EXPECT rather than ASSERT, because a fatal assertion needs a void function; the caller gets
    // the outcome even after a failure.
    EXPECT_EQ(o.code, 0) << o.out;
    EXPECT_EQ(o.err, "");
    // The engine prints its errors on standard output, as the refusal test shows, so an empty
    // standard error alone would not prove a quiet run.
    EXPECT_EQ(o.out.find("ERROR"), std::string::npos) << o.out;
    return o;
  }
};

TEST_F(FcsCliTest, EachOptionRunsToTheImputationModelEstimates) {
  struct row {
    std::string name, commands;
    std::vector<std::string> expected;  ///< besides the estimates section
  };
  const std::string two = "CLUSTERID: class;\nFCS: y x w;\n";
  const std::vector<row> rows = {
      {"manifest", two + "OPTIONS: manifest;\n", {"L2: x.mean"}},
      {"noclmean", two + "OPTIONS: noclmean;\n", {}},
      {"MICE", two + "OPTIONS: manifest MICE;\n", {"(MICE)"}},
      {"GIBBS", two + "OPTIONS: nomean GIBBS;\n", {"(GIBBS)"}},
      {"heterogeneous variances", two + "OPTIONS: noclmean hev;\n", {}},
      {"priors", two + "OPTIONS: noclmean prior1 prior3raneff;\n", {"(PRIOR3)", "(PRIOR1)"}},
      {"three levels", "CLUSTERID: school class;\nFCS: y x w;\nOPTIONS: manifest;\n",
       {"Level-3 Clusters:", "Level-3 identifier:", "L3 Intercept (i)", "L3: w.mean"}},
      {"no identifier", "FCS: y x;\nOPTIONS: manifest;\n", {"Residual Var."}},
      {"ordinal and nominal",
       "CLUSTERID: class;\nORDINAL: o;\nNOMINAL: n;\nFCS: y x o n;\nOPTIONS: manifest;\n",
       {"  Incomplete ordinal:     o\n", "  Incomplete nominal:     n\n", "Threshold"}},
      {"ICCcutoff", two + "OPTIONS: manifest;\nDEBUG: ICCcutoff = 0.2;\n",
       {"Variable \"x\" excluded from level-2 imputation."}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto o = run_ok(r.commands);
    expect_in_order(o.out, {"ALGORITHMIC OPTIONS SPECIFIED:", "DATA INFORMATION:",
                            "VARIABLES IN IMPUTATION MODEL:", "ITERATION HISTORY:",
                            "WARNING MESSAGES:", "PREDICTOR MODEL ESTIMATES:"});
    for (const std::string& part : r.expected)
      EXPECT_NE(o.out.find(part), std::string::npos) << part << "\n" << o.out;
    EXPECT_EQ(o.out.find("METROPOLIS-HASTINGS ACCEPTANCE RATES:"), std::string::npos);
    EXPECT_EQ(o.out.find("OUTCOME MODEL ESTIMATES:"), std::string::npos);
    EXPECT_EQ(o.out.find("MODEL FIT:"), std::string::npos);
  }
}

TEST_F(FcsCliTest, KeywordsThatMeanTheSameDrawTheSame) {
  const std::string two = "CLUSTERID: class;\nFCS: y x w;\nSAVE: iterations = it.csv;\n";
  // Only the keywords differ within a pair; seed, data and chain length come from the fixture and
  // stay equal, so matching files show that both spellings lead to the same draws.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"noclmean", "nomean"},
      {"noclmean hev", "noclmean heterogeneous"},
      {"manifest hov", "manifest homogeneous"},
      {"manifest hov", "manifest"},
      {"manifest GIBBS", "manifest"},
      {"manifest prior2", "manifest prior2resvar prior2raneff"},
  };
  for (const auto& [one, other] : pairs) {
    SCOPED_TRACE(one + " / " + other);
    run_ok(two + "OPTIONS: " + one + ";\n");
    // Read before the second run, which writes the same it.csv.
    const std::string first = file_text(folder / "it.csv");
    run_ok(two + "OPTIONS: " + other + ";\n");
    // `file_text` gives an empty string for a file it cannot open, so two missing files would
    // compare equal without this check.
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(file_text(folder / "it.csv"), first);
  }
  // And the options that differ do draw differently.
  run_ok(two + "OPTIONS: noclmean;\n");
  const std::string without = file_text(folder / "it.csv");
  run_ok(two + "OPTIONS: manifest;\n");
  EXPECT_NE(file_text(folder / "it.csv"), without);
}


/// The text of `text` from the line `from` up to the line `to`.
std::string section(const std::string& text, const std::string& from, const std::string& to) {
  // A heading must fill a line of its own and have a newline before it; one at the very start of
  // the text is not found.
  const std::size_t a = text.find("\n" + from + "\n");
  // Searching from `a` skips a `to` heading printed earlier.
  const std::size_t b = text.find("\n" + to + "\n", a == std::string::npos ? 0 : a);
  if (a == std::string::npos || b == std::string::npos) return "";
  // Drops the newline before `from` and keeps the one before `to`: in "\nA\nx\nB\n", from A to B,
  // a is 0 and b is 4, which yields "A\nx\n".
  return text.substr(a + 1, b - a);
}

TEST_F(FcsCliTest, TheInformationFollowsThePsrTableInAReportFile) {
  const std::string commands =
      "CLUSTERID: class;\nFCS: y x w;\nOPTIONS: manifest labels;\nDEBUG: ICCcutoff = 0.2;\n"
      "NIMPS: 2;\nSAVE: stacked = st.dat;\n";
  // Progress lines in the report: the information comes before them.
  const auto printed = run_ok(commands);
  expect_in_order(printed.out,
                  {"DATA INFORMATION:", "VARIABLES IN IMPUTATION MODEL:", "ITERATION HISTORY:",
                   "BURN-IN POTENTIAL SCALE REDUCTION (PSR) OUTPUT:", "PARAMETER LABELS:",
                   "WARNING MESSAGES:", "PREDICTOR MODEL ESTIMATES:"});

  // With --output the progress lines stay on standard output while the report goes to r.txt, where
  // the data information moves behind the PSR table and the labels.
  const auto o = run_ok(commands, {"--output", "r.txt"});
  EXPECT_NE(o.out.find("ITERATION HISTORY:"), std::string::npos);
  const std::string report = file_text(folder / "r.txt");
  EXPECT_EQ(report.find("Chain 1"), std::string::npos);
  expect_in_order(report, {"ALGORITHMIC OPTIONS SPECIFIED:",
                           "BURN-IN POTENTIAL SCALE REDUCTION (PSR) OUTPUT:", "PARAMETER LABELS:",
                           "DATA INFORMATION:", "VARIABLES IN IMPUTATION MODEL:",
                           "WARNING MESSAGES:", "PREDICTOR MODEL ESTIMATES:",
                           "VARIABLE ORDER IN IMPUTED DATA:"});
  // The order check alone need not notice a section printed twice, once in each of its two
  // possible places.
  EXPECT_EQ(count(report, "\nDATA INFORMATION:\n"), 1u);
  EXPECT_EQ(count(report, "Summaries based on 200 iterations using 2 chains."), 1u);
  // Labels, data information and the excluded-predictor warning: nothing
  // there depends on the draws.
  EXPECT_EQ(section(report, "PARAMETER LABELS:", "PREDICTOR MODEL ESTIMATES:"),
            file_text(std::filesystem::path(VELTO_TEST_DATA_DIR) / "report" /
                      "fcs_run_information.txt"));
}

TEST_F(FcsCliTest, AnUnusableSetUpEndsBeforeAnyProgressLine) {
  // z = 2 x: the working columns are linearly dependent.
  std::istringstream in(school_data());
  std::ostringstream rows;
  for (std::string line; std::getline(in, line);) {
    std::istringstream cells(line);
    std::vector<std::string> cell(8);
    for (auto& t : cell) cells >> t;
    // x never gets the missing code in `school_data`, so cell[3] holds a real value, and z is
    // twice the x in the file: 0.250 gives 0.5.
    rows << line << ' ' << 2.0 * std::stod(cell[3]) << '\n';
  }
  write(rows.str(), "d.dat");
  // The script is written out in full because `head` does not name z, and it is run through
  // `run_engine` because `run_ok` expects exit code 0.
  write("DATA: d.dat;\nVARIABLES: school class y x w o n g z;\nMISSING: -99;\n"
        "CLUSTERID: class;\nFCS: y x z;\nOPTIONS: noclmean;\nSEED: 1;\nBURN: 10;\n"
        "ITERATIONS: 10;\n",
        "s.imp");
  const auto o = run_engine(folder, {"s.imp", "--output", "r.txt"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out.find("ITERATION HISTORY:"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("Chain 1"), std::string::npos) << o.out;
  // The text stops before the number, whose digits the test leaves open. It is looked for on
  // standard output, although --output names a report file.
  const std::string message =
      "ERROR: Linear dependency detected among variables in MODEL statement.\n"
      "       Check the input data for multicollinearity.\n"
      "       Condition number: ";
  EXPECT_NE(o.out.find(message), std::string::npos) << o.out;
}

TEST_F(FcsCliTest, SaveFilesHoldTheImputationsAndTheDraws) {
  std::filesystem::create_directories(folder / "trace");
  const auto o = run_ok(
      "CLUSTERID: class;\nORDINAL: o;\nNOMINAL: n;\nFCS: y x w o n;\nOPTIONS: manifest;\n"
      "CHAINS: 3;\nNIMPS: 3;\n"
      "SAVE: separate = imp*.dat; stacked = st.dat; stacked0 = st0.dat; avgimp = avg.dat;\n"
      "      varimp = var.dat; iterations = it.csv; estimates = est.csv; burn = burn.csv;\n"
      "      psr = psr.csv; labelfile = lab.dat; starts = starts.txt; simple = si.csv;\n"
      "      correlations = co.csv; likelihood = lik.csv; waldtest = wt.csv;\n",
      {"--traceplot", "trace"});
  EXPECT_NE(o.out.find("\n  Summaries based on 200 iterations using 3 chains.\n"), std::string::npos);
  arma::mat given;
  ASSERT_TRUE(given.load((folder / "d.dat").string(), arma::raw_ascii));
  given.replace(-99, arma::datum::nan);
  // Positions of the cells that were not missing, counted down the columns. The same positions are
  // read from each imputed matrix, which is valid only for equal sizes; hence the ASSERT on the
  // size inside the loop.
  const arma::uvec observed = arma::find_finite(given);
  const auto imputation = [&](const std::filesystem::path& path) {
    arma::mat m;
    EXPECT_TRUE(m.load(path.string(), arma::raw_ascii)) << path;
    return m;
  };
  // Own columns only, observed cells as read, the imputed variables filled.
  for (int k = 1; k <= 3; ++k) {
    const arma::mat m = imputation(folder / ("imp" + std::to_string(k) + ".dat"));
    ASSERT_EQ(arma::size(m), arma::size(given));
    // The data have three decimals, so 5e-4, half a unit of the last one, allows for rounding and
    // no real change of an observed cell.
    EXPECT_TRUE(arma::approx_equal(arma::vec(m.elem(observed)), arma::vec(given.elem(observed)),
                                   "absdiff", 5e-4));
    for (const arma::uword c : {2u, 3u, 4u, 5u, 6u}) EXPECT_TRUE(m.col(c).is_finite());
    // Ordinal and nominal cells hold categories, the nominal ones restored
    // from the dummy codes.
    for (const arma::uword c : {5u, 6u})
      EXPECT_TRUE(arma::all(m.col(c) == 1 || m.col(c) == 2 || m.col(c) == 3)) << c;
  }
  // The stacked files: the imputation number first, then the data set of
  // that imputation as the separate file holds it; stacked0 puts the data as
  // read (missing cells as the missing code) first, as imputation 0.
  const arma::uword n = given.n_rows;
  const arma::mat stacked = imputation(folder / "st.dat");
  ASSERT_EQ(stacked.n_rows, 3 * n);
  ASSERT_EQ(stacked.n_cols, given.n_cols + 1);
  const arma::mat stacked0 = imputation(folder / "st0.dat");
  ASSERT_EQ(stacked0.n_rows, 4 * n);
  ASSERT_EQ(stacked0.n_cols, given.n_cols + 1);
  // Missing cells go back to -99 because a NaN equals nothing, itself included, and would fail the
  // comparison.
  arma::mat as_read = given;
  as_read.replace(arma::datum::nan, -99);
  EXPECT_TRUE(arma::all(stacked0.col(0).head(n) == 0));
  // `submat` takes inclusive bounds: rows 0 to n - 1, and columns 1 to n_cols, which leaves out
  // the imputation number in column 0.
  EXPECT_TRUE(arma::approx_equal(arma::mat(stacked0.submat(0, 1, n - 1, given.n_cols)),
                                 as_read, "absdiff", 5e-4));
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE("imputation " + std::to_string(k));
    const arma::mat separate = imputation(folder / ("imp" + std::to_string(k) + ".dat"));
    // With n = 144 and k = 2 this is 144: rows 144 to 287 of the stacked file and, one block
    // later, rows 288 to 431 of stacked0.
    const arma::uword first = static_cast<arma::uword>(k - 1) * n;
    EXPECT_TRUE(arma::all(stacked.col(0).subvec(first, first + n - 1) == k));
    EXPECT_TRUE(arma::approx_equal(
        arma::mat(stacked.submat(first, 1, first + n - 1, given.n_cols)), separate, "absdiff",
        5e-4));
    EXPECT_TRUE(arma::all(stacked0.col(0).subvec(first + n, first + 2 * n - 1) == k));
    EXPECT_TRUE(arma::approx_equal(
        arma::mat(stacked0.submat(first + n, 1, first + 2 * n - 1, given.n_cols)), separate,
        "absdiff", 5e-4));
  }
  for (const char* name : {"avg.dat", "var.dat"})
    EXPECT_EQ(arma::size(imputation(folder / name)), arma::size(given)) << name;

  // Draws: one column per parameter, numbered 1 to P in the label files, one
  // row per iteration.
  const arma::mat it = testing_support::read_csv_numbers(folder / "it.csv");
  const arma::mat burn = testing_support::read_csv_numbers(folder / "burn.csv");
  // ITERATIONS is a total over the chains, while BURN counts for each chain: 200 rows here against
  // 3 * 100 below.
  EXPECT_EQ(it.n_rows, 200u);
  EXPECT_EQ(burn.n_rows, 3 * 100u);
  const std::string labels = file_text(folder / "lab.dat");
  EXPECT_EQ(labels.rfind("\"manifest\" \"manifest\" \"manifest\" 0\n", 0), 0u);
  EXPECT_EQ(count(labels, "\"manifest\""), 3u);
  // Keyed by label, so two parameters sharing a label would leave fewer entries than it.csv has
  // columns. Together with the sorted numbers being exactly 1 to P, this rules out gaps and
  // repeats.
  const std::map<std::string, int> numbers =
      testing_support::read_label_numbers(folder / "lab.dat");
  ASSERT_EQ(numbers.size(), it.n_cols);
  std::vector<int> seen;
  for (const auto& entry : numbers) seen.push_back(entry.second);
  std::sort(seen.begin(), seen.end());
  for (std::size_t k = 0; k < seen.size(); ++k) EXPECT_EQ(seen[k], static_cast<int>(k + 1));
  EXPECT_EQ(file_text(folder / "trace" / "labels.dat"), labels);
  for (int k = 1; k <= 3; ++k) {
    const arma::mat trace =
        testing_support::read_csv_numbers(folder / "trace" / ("burn" + std::to_string(k) + ".csv"));
    EXPECT_EQ(trace.n_rows, 100u);
    // One column more than it.csv, because each trace row starts with the iteration number.
    EXPECT_EQ(trace.n_cols, it.n_cols + 1);
  }
  EXPECT_FALSE(file_text(folder / "est.csv").empty());
  EXPECT_FALSE(file_text(folder / "psr.csv").empty());
  const std::string starts = file_text(folder / "starts.txt");
  EXPECT_NE(starts.find("\nPREDICTOR MODEL STARTING VALUES:\n\n"
                        "  Summaries based on 3 iterations using 3 chains.\n"),
            std::string::npos)
      << starts;
  EXPECT_NE(starts.find("Chain 1    Chain 2    Chain 3"), std::string::npos) << starts;
  // These four are named on the SAVE command above, yet a run on this road ends well without
  // writing them.
  for (const char* none : {"si.csv", "co.csv", "lik.csv", "wt.csv"})
    EXPECT_FALSE(std::filesystem::exists(folder / none)) << none;
}

TEST_F(FcsCliTest, OneSeedGivesTheSameFilesOnOneOrTwoProcessors) {
  const std::string commands =
      "CLUSTERID: class;\nFCS: y x w;\nOPTIONS: manifest;\nNIMPS: 3;\n"
      "SAVE: stacked = st.dat; iterations = it.csv; estimates = est.csv;\n";
  std::vector<std::string> files;
  for (const char* processors : {"1", "2"}) {
    SCOPED_TRACE(processors);
    // Three chains cannot be split evenly over two processors; the files must not depend on which
    // processor ran which chain.
    run_ok(commands + "CHAINS: 3 processors " + processors + ";\n");
    files.push_back(file_text(folder / "st.dat") + file_text(folder / "it.csv") +
                    file_text(folder / "est.csv"));
  }
  ASSERT_FALSE(files[0].empty());
  EXPECT_EQ(files[0], files[1]);
}

TEST_F(FcsCliTest, GroupsRunOneAfterAnother) {
  std::filesystem::create_directories(folder / "trace");
  // The * in a file name becomes the group number for the labels, and group and chain for the
  // iterations: it2_1.csv is group 2, chain 1.
  const auto o = run_ok(
      "CLUSTERID: class;\nFCS: y x w;\nOPTIONS: manifest;\nBYGROUP: g;\nNIMPS: 2;\n"
      "SAVE: stacked = st.dat; iterations = it*.csv; labelfile = lab*.dat;\n",
      {"--traceplot", "trace"});
  EXPECT_EQ(count(o.out, "\nGROUP 1 SAMPLER\n"), 1u);
  EXPECT_EQ(count(o.out, "\nGROUP 2 SAMPLER\n"), 1u);
  EXPECT_EQ(count(o.out, "\nPREDICTOR MODEL ESTIMATES:\n"), 2u);
  EXPECT_EQ(count(o.out, "\nDATA INFORMATION:\n"), 2u);
  // Three schools of 4 * 6 students make 72 records in each group.
  EXPECT_EQ(count(o.out, "  Sample Size:            72\n"), 2u);
  // Iterations per group and chain.
  for (const char* name : {"it1_1.csv", "it1_2.csv", "it2_1.csv", "it2_2.csv", "lab1.dat", "lab2.dat"})
    EXPECT_FALSE(file_text(folder / name).empty()) << name;
  arma::mat stacked;
  ASSERT_TRUE(stacked.load((folder / "st.dat").string(), arma::raw_ascii));
  // Both groups share one stacked file: 2 imputations of all 144 records.
  EXPECT_EQ(stacked.n_rows, 2 * 144u);
  EXPECT_TRUE(std::filesystem::exists(folder / "trace" / "labels.dat"));
}

/// `school_data` with the cells of `column` for which `drop` (class,
/// record) holds set missing.
std::string without(const int& column, const std::function<bool(int, int)>& drop) {
  std::istringstream in(school_data());
  std::ostringstream rows;
  int record = 0;
  for (std::string line; std::getline(in, line); ++record) {
    std::istringstream cells(line);
    std::vector<std::string> cell(8);
    for (auto& t : cell) cells >> t;
    // `column` counts from 0, so 2 is y and 4 is w; `drop` gets the class number and the record's
    // position from 0. Cells already missing in `school_data` stay missing whatever `drop`
    // returns.
    if (drop(std::stoi(cell[1]), record)) cell[static_cast<std::size_t>(column)] = "-99";
    for (std::size_t k = 0; k < cell.size(); ++k) rows << (k ? " " : "") << cell[k];
    rows << '\n';
  }
  return rows.str();
}

TEST_F(FcsCliTest, RefusalsEndWithTheirMessage) {
  struct row {
    std::string name, commands, message;
    std::string data = "";  ///< "" for `school_data`
  };
  const std::string two = "CLUSTERID: class;\n";
  // Two classes of four records, one y missing.
  const std::string small =
      "1 1 2.5 0.3 0 1 1 1\n1 1 3.1 -0.2 0 2 2 1\n1 1 1.2 0.8 0 1 3 1\n1 1 -99 1.5 0 2 1 1\n"
      "1 2 1.9 1.1 1 1 2 1\n1 2 0.4 -0.7 1 2 3 1\n1 2 2.2 0.1 1 1 1 1\n1 2 3.3 -1.2 1 2 2 1\n";
  // Altered data bring a run to one particular limit. Dropping w above class 3 leaves it in
  // classes 1 and 3 only, as class 2 lacks it already. Dropping y after record 1 leaves records 0
  // and 1, the 2 units of the message. The row on own variances sets prior1raneff, so that the
  // random-effect limit, also 3, does not refuse the two clusters first.
  const std::vector<row> rows = {
      {"model", two + "FCS: y x;\nMODEL: y ~ x;\nOPTIONS: manifest;\n",
       "ERROR: MODEL Command is no longer supported for noclmean/manifest.\n"
       "       Please use Velto Version 2.2.2 for this or contact support."},
      {"parameter", two + "FCS: y x;\nPARAMETER: b ~ N(0, 1);\nOPTIONS: noclmean;\n",
       "ERROR: MODEL Command is no longer supported for noclmean/manifest."
       "       Please use Velto Version 2.2.2 for this feature."},
      {"weights", two + "FCS: y x g;\nWEIGHTS: g;\nOPTIONS: noclmean;\n",
       "ERROR: Non Supported variable time in manifest. Please use latent in OPTIONS line."},
      {"nominal reference", two + "NOMINAL: n(2);\nFCS: y x n;\nOPTIONS: manifest;\n",
       "ERROR: Cannot change nominal reference category with manifest.\n"
       "       Problem variable: 'n'"},
      {"nothing incomplete", two + "FCS: x g;\nOPTIONS: manifest;\n",
       "ERROR: No missing variables in MODEL command."},
      {"a cluster without observed values", two + "FCS: y x;\nOPTIONS: noclmean MICE;\n",
       "ERROR: One or more clusters have no complete observations\n"
       "       on the following variables.\n\n"
       "           y \n"
       "\n       Use the GIBBS keyword on the OPTIONS command"
       "\n           to avoid computational problems.",
       without(2, [](int cls, int) { return cls == 3; })},
      {"fewer complete cases than coefficients", two + "FCS: y x w;\nOPTIONS: manifest MICE;\n",
       "ERROR: The following variables have less complete observations\n"
       "       than predictors in the imputation model.\n\n"
       "           w \n"
       "\n       Use the GIBBS keyword on the OPTIONS command"
       "\n           to avoid computational problems.",
       without(4, [](int cls, int) { return cls > 3; })},
      {"too few clusters", two + "FCS: y x;\nOPTIONS: manifest;\n",
       "ERROR: Too few level-2 clusters (2) for the covariance matrix of the random effects.\n"
       "       The random-effect prior in use needs at least 3; use prior1raneff in OPTIONS.",
       small},
      {"too few clusters for their own variances", two + "FCS: y x;\n"
       "OPTIONS: manifest prior1raneff hev;\n",
       "ERROR: Too few level-2 clusters (2) for heterogeneous residual variances.\n"
       "       They need at least 3; remove the heterogeneous variance option from OPTIONS.",
       small},
      {"too few units", two + "FCS: y x;\nOPTIONS: noclmean MICE;\n",
       "ERROR: A model at level-1 has only 2 units.\n"
       "       At least three units are needed to estimate it.",
       without(2, [](int, int record) { return record > 1; })},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Written again for each row, so that one row's data cannot reach the next.
    write(r.data.empty() ? school_data() : r.data, "d.dat");
    write(head + r.commands + "SEED: 3;\nBURN: 10;\nITERATIONS: 10;\n", "s.imp");
    const auto o = run_engine(folder, {"s.imp"});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err, "");
    // The added newline demands that the message end its line; further text on that line would
    // fail the test.
    EXPECT_NE(o.out.find(r.message + "\n"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("DEBUG ERROR"), std::string::npos) << o.out;
  }
  // The two classes run under the prior that needs no three.
  write(small, "d.dat");
  // Same data and model as the refused "too few clusters" row with only the prior changed, which
  // ties that refusal to the prior and not to the number of clusters alone.
  run_ok(two + "FCS: y x;\nOPTIONS: manifest prior1raneff;\n");
}

}  // namespace
}  // namespace velto
