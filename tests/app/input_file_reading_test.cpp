// The script reader: statements, comments, command words and the commands
// that set single values.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/input_file.hpp"
#include "app/input_file_fixture.hpp"
#include "core/random.hpp"

namespace velto {
namespace {

using testing_support::ScriptTest;
using names = std::vector<std::string>;

// The text runs through three kinds of break: "#" drops the rest of its line, a line break counts
// as a blank, and ";" ends a statement. So "a b", "d" and "e" come from three lines but form one
// statement, and "f" is a second one for the same command.
TEST_F(ScriptTest, CommentsLineBreaksAndSeparatorsShapeTheStatements) {
  const InputFile f = read(
      "# a comment line; not a statement\n"
      "VARIABLES: a b   # the rest of this line is gone; c\n"
      "  d\n"
      "  e;;; f ;\n"
      "\n"
      "MODEL: y ~ x; z ~ y;\n"
      "DATA: dir#1/d.dat\n"
      ";FIXED: w");  // last statement, no final separator or line break
  EXPECT_EQ(f.variableNames, (names{"a", "b", "d", "e", "f"}));
  ASSERT_EQ(f.modelStatements.size(), 2u);
  EXPECT_EQ(f.modelStatements[0].text, "y ~ x");
  EXPECT_EQ(f.modelStatements[1].text, "z ~ y");
  // "#" opens a comment even inside a word, so "dir#1/d.dat" is cut to "dir". The ";" at the start
  // of the next line then ends the DATA statement.
  EXPECT_EQ(f.dataFile, "dir");
  EXPECT_EQ(f.fixedNames, names{"w"});
}

TEST_F(ScriptTest, TabsEnDashesAndMinusSignsAreNormalised) {
  // The escapes are the UTF-8 bytes of an en dash and a minus sign. The blank behind each is
  // needed in the literal too, since a hex digit directly after "\x93" would be read as part of
  // that escape.
  const InputFile f = read("MODEL:\ty ~ a \xE2\x80\x93 b \xE2\x88\x92 c\tx;");
  ASSERT_EQ(f.modelStatements.size(), 1u);
  EXPECT_EQ(f.modelStatements[0].text, "y ~ a - b - c x");
}

TEST_F(ScriptTest, AStatementWithoutACommandBeforeAnyCommandIsRefused) {
  const std::string message = "ERROR: Unable to parse first line, no command has been specified yet.";
  EXPECT_EQ(fails("y ~ x;"), message);
  EXPECT_EQ(fails("MODEL:y ~ x;"), message);  // no blank after the colon: no command word
  EXPECT_EQ(fails("model : y ~ x;"), message);
  // Empty and comment-only statements before the first command do not count.
  EXPECT_EQ(fails(" ; # nothing\n ;; MODEL: y ~ x;"), "");
}

TEST_F(ScriptTest, CommandWordsAloneOpenTheirCommandForTheNextStatement) {
  // The ";" right after the colon ends an empty statement but leaves the command open, so "x y"
  // still belongs to ORDINAL and "y ~ x" to MODEL.
  const InputFile f = read("ORDINAL:; x y; MODEL:; y ~ x;");
  EXPECT_EQ(f.ordinalNames, (names{"x", "y"}));
  ASSERT_EQ(f.modelStatements.size(), 1u);
  EXPECT_EQ(f.modelStatements[0].block, "model");

  // The refusal is tied to a statement with content: an empty COMPUTE passes, and `fails` returns
  // "" when nothing is thrown.
  EXPECT_EQ(fails("COMPUTE:;"), "");
  EXPECT_EQ(fails("COMPUTE:; x = 1;"), "ERROR: COMPUTE command is currently not available.");
  EXPECT_EQ(fails("compute: x = 1;"), "ERROR: COMPUTE command is currently not available.");
}

TEST_F(ScriptTest, TheScriptFolderBecomesTheWorkingDirectory) {
  const std::string path = write("DATA: d.dat;", "sub dir/s.imp");
  testing_support::unchecked_script f(path);
  EXPECT_EQ(std::filesystem::current_path(), folder / "sub dir");
  EXPECT_EQ(f.dataFile, "d.dat");

  // A relative path names the script from the current folder.
  std::filesystem::current_path(folder);
  // This relative path resolves because the current folder was just set back. The first script had
  // moved the process into "sub dir", where "sub dir/s.imp" does not exist.
  testing_support::unchecked_script g("sub dir/s.imp");
  EXPECT_EQ(std::filesystem::current_path(), folder / "sub dir");
}

TEST_F(ScriptTest, AScriptThatCannotBeOpenedIsNamedInTheError) {
  const std::string missing = (folder / "none.imp").string();
  try {
    InputFile f(missing);
    FAIL() << "no error";
  } catch (const error& e) {
    EXPECT_EQ(std::string(e.what()), "ERROR: Unable to open syntax file\n        at " + missing);
  }
  EXPECT_EQ(std::filesystem::current_path(), previous);  // nothing opened, nothing changed
}

TEST_F(ScriptTest, DataFirstStatementOrCommandLineWins) {
  // A path may hold blanks: the words of the statement are joined again, with a run of blanks
  // reduced to one.
  EXPECT_EQ(read("DATA: my  data.dat;").dataFile, "my data.dat");
  EXPECT_EQ(read("DATA: a.dat; DATA: b.dat;").dataFile, "a.dat");
  InputFile::dataPath = "given.dat";
  EXPECT_EQ(read("DATA: a.dat;").dataFile, "given.dat");
  // The option is static and not part of one record, so it is cleared here instead of being left
  // to apply to the next script.
  InputFile::dataPath.clear();
  // Repeating the command is tolerated and ignored, but a second statement under the same DATA
  // command is refused. The quoted line keeps its leading blank, hence the two blanks after
  // "line:".
  EXPECT_EQ(fails("DATA: a.dat; b.dat;"),
            "ERROR: DATA command has already been specified.\n       Problem line:  b.dat");
}

TEST_F(ScriptTest, MissingCodesTextWinsOverNumbers) {
  struct row {
    const char* script;
    const char* code;
    double value;  // NaN: unset
  };
  const double nan = std::nan("");
  // Text and number live in separate fields. A number replaces an earlier number (-99, then 1e3,
  // gives 1000), but once a text code is set later numbers are ignored: in the fourth row -999
  // stays and 5 is dropped.
  const row rows[] = {
      {"MISSING: -999;", "", -999},
      {"MISSING: NA;", "NA", nan},
      {"MISSING: NA; MISSING: -999;", "NA", nan},
      {"MISSING: -999; MISSING: NA; MISSING: 5;", "NA", -999},
      {"MISSING: -99; MISSING: 1e3;", "", 1000},
  };
  for (const row& r : rows) {
    const InputFile f = read(r.script);
    EXPECT_EQ(f.missingCode, r.code) << r.script;
    // NaN compares unequal even to itself, so an unset number needs its own check; EXPECT_EQ would
    // fail on it.
    if (std::isnan(r.value))
      EXPECT_TRUE(std::isnan(f.missingValue)) << r.script;
    else
      EXPECT_EQ(f.missingValue, r.value) << r.script;
  }
  // "misind" is accepted as another word for the same command and fills the same field.
  EXPECT_EQ(read("misind: 9;").missingValue, 9);
  EXPECT_EQ(fails("MISSING: not available;"),
            "ERROR: Non-numeric missing data codes cannot contain spaces.");
}

TEST_F(ScriptTest, OnlyOneGroupVariable) {
  EXPECT_EQ(read("BYGROUP: school;").groupVariable, "school");
  // Two names in one statement and two separate commands get the same message. Unlike DATA and
  // SEED, a repeated BYGROUP is refused and not ignored.
  const std::string message = "ERROR: Currently only one group variable is allowed.";
  EXPECT_EQ(fails("BYGROUP: school class;"), message);
  EXPECT_EQ(fails("BYGROUP: school; BYGROUP: class;"), message);
}

TEST_F(ScriptTest, SeedFromCommandLineThenFirstStatement) {
  EXPECT_EQ(read("SEED: 90291;").seed, 90291);
  EXPECT_EQ(read("SEED: 7; SEED: 8;").seed, 7);
  EXPECT_EQ(read("SEED: 7; SEED: x;").seed, 7);  // a later statement is not even read
  EXPECT_EQ(fails("SEED: x;"), "ERROR: SEED is not a positive integer.");
  EXPECT_EQ(fails("SEED: -5;"), "ERROR: SEED is not a positive integer.");

  InputFile::globalSeed = 42;
  // The statement would be refused if it were parsed. With a seed from the command line it is
  // skipped, so the script still loads.
  const InputFile f = read("SEED: not a number;");
  EXPECT_EQ(f.seed, 42);
  ASSERT_TRUE(f.rng);
  // A second generator with the same seed and stream must give the same first draw. This also
  // shows that reading the script has not taken a draw from `rng`.
  Random expected(42, 0);
  EXPECT_EQ(f.rng->rnorm(), expected.rnorm());
}

TEST_F(ScriptTest, TheScriptGeneratorRunsOnStreamZeroOnlyWithASeed) {
  EXPECT_FALSE(read("BURN: 10;").rng);
  // All bits set reads back as "no seed".
  EXPECT_FALSE(read("SEED: 4294967295;").rng);
  const InputFile f = read("SEED: 4294967294;");  // -2, widened with its sign
  ASSERT_TRUE(f.rng);
  // 4294967294 is 2^32 - 2, which is -2 as a signed 32-bit value. The reference is therefore built
  // from -2; the positive number would be a different seed once widened.
  Random expected(-2, 0);
  EXPECT_EQ(f.rng->runif(), expected.runif());

  // Copies of the record share one generator.
  InputFile copy = f;
  // The pointers are compared, not the generators' states: a draw through the copy also moves the
  // original forward.
  EXPECT_EQ(copy.rng, f.rng);
}

TEST_F(ScriptTest, CountsAndTheirMessages) {
  // Zero is accepted here although the refusal text speaks of a positive integer, and THIN takes
  // the first of its two numbers.
  const InputFile f = read("BURN: 0; THIN: 10 20; ITERATIONS: 5000; NIMPS: 3;");
  EXPECT_EQ(f.burn, 0u);
  EXPECT_EQ(f.thin, 10u);
  EXPECT_EQ(f.iterations, 5000u);
  EXPECT_EQ(f.nimps, 3u);
  // The store has one slot more than the requested count: 3 gives 4. On the next line the last
  // NIMPS wins, so 2 gives 3.
  EXPECT_EQ(f.imputations.size(), 4u);
  EXPECT_EQ(read("NIMPS: 5; NIMPS: 2;").imputations.size(), 3u);

  const InputFile unset = read("DATA: d.dat;");
  // `InputFile::unset` marks a count the script did not give, which keeps it apart from a real 0
  // such as BURN above. `chains` has a default of 2 instead.
  for (std::uint32_t count : {unset.burn, unset.thin, unset.iterations, unset.nimps, unset.processors})
    EXPECT_EQ(count, InputFile::unset);
  EXPECT_EQ(unset.chains, 2u);

  // The last row is 2^32, the first value that no longer fits in 32 bits; it is refused as a bad
  // number and not wrapped to 0.
  const std::pair<const char*, const char*> refused[] = {
      {"BURN: -1;", "ERROR: BURN is not a positive integer."},
      {"THIN: 1.5;", "ERROR: THIN is not a positive integer."},
      {"ITERATIONS: many;", "ERROR: ITERATIONS is not a positive integer."},
      {"NIMPS: 4294967296;", "ERROR: NIMPS is not a positive integer."},
  };
  for (const auto& r : refused) EXPECT_EQ(fails(r.first), r.second) << r.first;
}

TEST_F(ScriptTest, NimpsBeyondWhatTheImputationStoreCanHoldIsRefusedBeforeAllocating) {
  const std::string message = "ERROR: NIMPS is too large.\n       Request at most 1000000 imputations.";
  EXPECT_EQ(fails("NIMPS: 4294967294;"), message);
  EXPECT_EQ(fails("NIMPS: 20000000;"), message);
  // One above the limit is the smallest refused count. The size check has to come before the store
  // is sized, or the two larger requests would try to allocate first.
  EXPECT_EQ(fails("NIMPS: 1000001;"), message);
  // All bits set is the "not given" count: the store wraps to no slot at all.
  EXPECT_EQ(read("NIMPS: 4294967295;").imputations.size(), 0u);
}

TEST_F(ScriptTest, BurnAbove100SetsThePsrInterval) {
  // Above 100 the interval is the burn-in divided by 20 with the fraction dropped: 2010 / 20 =
  // 100.5 gives 100, 101 gives 5 and 5000 gives 250. Exactly 100 leaves the interval as it was.
  const std::pair<const char*, std::uint64_t> rows[] = {
      {"BURN: 100;", 100}, {"BURN: 2000;", 100}, {"BURN: 2010;", 100}, {"BURN: 101;", 5},
      {"BURN: 5000;", 250}};
  for (const auto& r : rows) {
    // The interval is static and each row may change it, so it is put back before each script; the
    // first row depends on this value being kept.
    Summary::interval = 100;
    read(r.first);
    EXPECT_EQ(Summary::interval, r.second) << r.first;
  }
}

TEST_F(ScriptTest, ChainsAndProcessors) {
  struct row {
    const char* script;
    std::uint32_t chains, processors;
  };
  // A word such as "processors", "threads" or "process" sends the next number to `processors`; the
  // number after that counts as chains again, so "process 8 5" means 8 processors and 5 chains. Of
  // two plain numbers the last wins.
  const row rows[] = {
      {"CHAINS: 4;", 4, InputFile::unset},
      {"CHAINS: 4 processors 2;", 4, 2},
      {"chain: 3 THREADS 2;", 3, 2},
      {"CHAINS: process 8 5;", 5, 8},
      {"CHAINS: 4 2;", 2, InputFile::unset},
  };
  for (const row& r : rows) {
    const InputFile f = read(r.script);
    EXPECT_EQ(f.chains, r.chains) << r.script;
    EXPECT_EQ(f.processors, r.processors) << r.script;
  }
  // Zero chains has its own message, since it parses as a number. A missing processor count is
  // reported like an unreadable one, under the name "processors" even when the script says
  // "threads".
  const std::pair<const char*, const char*> refused[] = {
      {"CHAINS: 0;", "ERROR: Number of chains requested are less than one."},
      {"CHAINS: two;", "ERROR: CHAINS is not a positive integer."},
      {"CHAINS: 2 processors x;", "ERROR: processors is not a positive integer."},
      {"CHAINS: 2 processors;", "ERROR: processors is not a positive integer."},
      {"CHAINS: 2 threads;", "ERROR: processors is not a positive integer."},
  };
  for (const auto& r : refused) EXPECT_EQ(fails(r.first), r.second) << r.first;
}

TEST_F(ScriptTest, OutfileGoesToSeparateOrStackedUnlessTheCommandLineGaveIt) {
  // A "*" in the file name selects "separate"; a name without one goes to "stacked". The empty
  // SAVE statement adds nothing, and the table keeps its 17 keys.
  const InputFile f = read("SAVE: ; OUTFILE: imp*.dat; OUTFILE: my imps.dat;");
  EXPECT_EQ(f.savePaths.at("separate"), "imp*.dat");
  EXPECT_EQ(f.savePaths.at("stacked"), "my imps.dat");
  EXPECT_EQ(f.savePaths.size(), 17u);

  // The command line blocks the key it filled and no other: "separate" can still be set by the
  // script.
  InputFile::impPathStacked = "cli.dat";
  const InputFile g = read("OUTFILE: imps.dat; OUTFILE: imp*.dat;");
  EXPECT_EQ(g.savePaths.at("stacked"), "cli.dat");
  EXPECT_EQ(g.savePaths.at("separate"), "imp*.dat");
}

TEST_F(ScriptTest, TheSaveTableStartsWithTheCommandLinePaths) {
  InputFile::burnPath = "b.csv";
  InputFile::corrsPath = "c.csv";
  InputFile::impPathDataSet = "d.csv";
  const InputFile f = read("DATA: x.dat;");
  const names keys = {"burn", "psr", "estimates", "accepts", "labelfile", "iterations",
                      "waldtest", "simple", "starts", "avgimp", "varimp", "likelihood",
                      "stacked", "stacked0", "separate", "dataset", "correlations"};
  // Equal sizes together with `at` for each listed key show that the table holds exactly these
  // keys, because `at` throws on an absent one.
  ASSERT_EQ(f.savePaths.size(), keys.size());
  for (const std::string& key : keys) {
    const std::string expected = key == "burn" ? "b.csv" : key == "correlations" ? "c.csv"
                                 : key == "dataset" ? "d.csv" : "";
    EXPECT_EQ(f.savePaths.at(key), expected) << key;
  }
}

TEST_F(ScriptTest, PlotsOnlyWarnsAndOutputChoosesSummaryColumns) {
  // The empty PLOTS statement adds no second warning. OUTPUT collects columns across its
  // statements and keeps their order, so "psr" follows "mean" and "sd".
  const InputFile f = read("PLOTS: trace; PLOTS: ; OUTPUT: mean  sd; psr;");
  ASSERT_EQ(warning::buffer.messages.size(), 1u);
  EXPECT_EQ(warning::buffer.messages[0].text,
            "WARNING: Plotting is only avaialble through GUI.\n"
            "         PLOTS command is being ignored.");
  EXPECT_EQ(Summary::cols, (std::vector<Summary::column>{Summary::column::mean,
                                                           Summary::column::stddev,
                                                           Summary::column::psr}));
  EXPECT_EQ(fails("OUTPUT: nonsense;"), "ERROR: Unrecognized OUTPUT option: 'nonsense'");
}

}  // namespace
}  // namespace velto
