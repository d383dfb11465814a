// The SAVE command: keys and aliases, which entry wins, and the lookups.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/input_file.hpp"
#include "app/input_file_fixture.hpp"
#include "core/error.hpp"
#include "core/warning.hpp"

namespace velto {
namespace {

using testing_support::ScriptTest;

// Returns the texts of the waiting warnings in the order they were queued and leaves the buffer as
// it is.
std::vector<std::string> queued() {
  std::vector<std::string> texts;
  for (const auto& m : warning::buffer.messages) texts.push_back(m.text);
  return texts;
}

TEST_F(ScriptTest, SaveEntriesFillTheirKeysFirstOrLastWins) {
  struct row {
    const char* script;
    const char* key;
    const char* path;
  };
  // Each row reads a whole script and checks one key. Aliases and letter case are resolved while
  // reading, so the looked-up key is the full lower-case one, such as "stacked" for "STACK".
  const row rows[] = {
      // Keys with a command-line option: the first entry wins.
      {"SAVE: stacked = a.dat, stacked = b.dat;", "stacked", "a.dat"},
      {"SAVE: STACK = a.dat; SAVE: Stacked = b.dat;", "stacked", "a.dat"},
      {"SAVE: STACKED0 = x.csv, stack0 = y.csv;", "stacked0", "x.csv"},
      {"SAVE: sep = a*.dat, separate = b*.dat;", "separate", "a*.dat"},
      {"SAVE: data = d1.dat, dataset = d2.dat;", "dataset", "d1.dat"},
      {"SAVE: psr = p1.dat, psr = p2.dat;", "psr", "p1.dat"},
      {"SAVE: burn = b1.dat, burn = b2.dat;", "burn", "b1.dat"},
      {"SAVE: estimates = e1.dat, ESTIMATES = e2.dat;", "estimates", "e1.dat"},
      {"SAVE: iterations = i1.dat, iterations = i2.dat;", "iterations", "i1.dat"},
      {"SAVE: waldtest = w1.dat, waldtest = w2.dat;", "waldtest", "w1.dat"},
      {"SAVE: correlations = c1.dat, correlations = c2.dat;", "correlations", "c1.dat"},
      // The others: the last entry wins.
      {"SAVE: avgimp = a.dat, avgimp = b.dat;", "avgimp", "b.dat"},
      {"SAVE: varimp = a.dat; SAVE: varimp = b.dat;", "varimp", "b.dat"},
      {"SAVE: labelfile = a.dat, labelfile = b.dat;", "labelfile", "b.dat"},
      {"SAVE: simple = a.dat, simple = b.dat;", "simple", "b.dat"},
      {"SAVE: starts = a.dat, starts = b.dat;", "starts", "b.dat"},
      {"SAVE: likelihood = a.dat, likelihood = b.dat;", "likelihood", "b.dat"},
      {"SAVE: accepts = a.dat, accepts = b.dat;", "accepts", "b.dat"},
      // Without a path an always-stored key is cleared, a first-wins key kept.
      {"SAVE: avgimp = a.dat, avgimp;", "avgimp", ""},
      {"SAVE: stacked = a.dat, stacked;", "stacked", "a.dat"},
      // Key and path separated by blanks, "=" or both; inner blanks become one.
      {"SAVE: estimates=e.dat;", "estimates", "e.dat"},
      {"SAVE: estimates e.dat;", "estimates", "e.dat"},
      {"SAVE: estimates =  my   results.dat ;", "estimates", "my results.dat"},
      // imp and imputations choose separate by the "*", else stacked.
      {"SAVE: imputations = imp*.dat;", "separate", "imp*.dat"},
      {"SAVE: imp = imps.dat;", "stacked", "imps.dat"},
      {"SAVE: separate = a*.dat, imp = b*.dat;", "stacked", "b*.dat"},
      {"SAVE: stacked = s.dat, imp = b.dat;", "stacked", "s.dat"},
      // OUTFILE replaces what a SAVE entry gave.
      {"SAVE: stacked = a.dat; OUTFILE: b.dat;", "stacked", "b.dat"},
  };
  for (const row& r : rows) {
    const InputFile f = read(r.script);
    // The lookup with one argument returns the path as stored, so a "*" in it stays. `isWrite`
    // must agree with it: true exactly when the stored path is not empty, tested here by the first
    // character.
    EXPECT_EQ(f.writePath(r.key), r.path) << r.script;
    EXPECT_EQ(f.isWrite(r.key), *r.path != '\0') << r.script;
  }
}

TEST_F(ScriptTest, CommandLinePathsWinOverEverySaveEntry) {
  InputFile::iterationsPath = "cl.dat";
  InputFile::impPathSeparate = "cl*.dat";
  // "imp*.dat" would go to "separate" because of its "*". That key already has the command-line
  // path, so the entry falls through to "stacked" and is not lost.
  const InputFile f = read(
      "SAVE: iterations = x.dat, separate = s*.dat, imputations = imp*.dat;");
  EXPECT_EQ(f.writePath("iterations"), "cl.dat");
  EXPECT_EQ(f.writePath("separate"), "cl*.dat");
  EXPECT_EQ(f.writePath("stacked"), "imp*.dat");  // separate was taken
}

TEST_F(ScriptTest, LatentKeysWarnAndSetSaveLatentWithoutStoringAPath) {
  // An empty script gives the baseline: `saveLatent` is off, and its path table is compared below
  // to show that the latent entries changed no key.
  const InputFile plain = read("");
  EXPECT_FALSE(plain.saveLatent);
  const InputFile f = read("SAVE: latentStacked = l.dat, LATENTSEP = l*.dat;");
  EXPECT_TRUE(f.saveLatent);
  const std::string warning =
      "WARNING: Imputations of Latent variables are now saved with other imputations.\n"
      "         Use SaveLatent on OPTIONS line to save latent.";
  // The warning is queued once per entry, so two latent entries give the same text twice.
  EXPECT_EQ(queued(), (std::vector<std::string>{warning, warning}));
  EXPECT_EQ(f.savePaths, plain.savePaths);
}

TEST_F(ScriptTest, EmptyEntriesAndOneCharacterFirstWords) {
  // Entries that are empty or hold just blanks are skipped wherever they stand: first, doubled, or
  // last before the ";".
  const InputFile f = read("SAVE: , stacked = a.dat,, ,estimates = e.dat,;");
  EXPECT_EQ(f.writePath("stacked"), "a.dat");
  EXPECT_EQ(f.writePath("estimates"), "e.dat");

  // Without a blank before it, a one-character first word is dropped, and its
  // path becomes the key.
  EXPECT_EQ(fails("SAVE: stacked = a.dat,x = y.dat;"),
            "ERROR: Do not recognize save command \"y.dat\"");
  // The blank after the comma is the whole difference from the case above: with it "x" survives as
  // the key and is the word reported.
  EXPECT_EQ(fails("SAVE: stacked = a.dat, x = y.dat;"), "ERROR: Do not recognize save command \"x\"");
  EXPECT_EQ(fails("SAVE: x = y.dat;"), "ERROR: Do not recognize save command \"x\"");
  // "imp" and "imputations" are known, but "Imps" is not; the message quotes the word in the case
  // it was written.
  EXPECT_EQ(fails("SAVE: Imps = y.dat;"), "ERROR: Do not recognize save command \"Imps\"");
}

TEST_F(ScriptTest, WritePathLookupsAndTheirInternalErrors) {
  const InputFile f = read("SAVE: estimates = res*.csv, starts = a*b*.csv, stacked = s.dat;");
  // With two arguments the label comes first and the key second. The label replaces each "*" of
  // the stored path, so "a*b*.csv" with "1.5" gives "a1.5b1.5.csv".
  EXPECT_EQ(f.writePath("1.5", "estimates"), "res1.5.csv");
  EXPECT_EQ(f.writePath("1.5", "starts"), "a1.5b1.5.csv");
  EXPECT_EQ(f.writePath("*", "starts"), "a*b*.csv");  // a label holding "*" is not replaced again

  struct row {
    // The call is wrapped so that it runs inside the try block below and not while the table is
    // built.
    std::function<void()> lookup;
    std::string message;
  };
  // Lookups take full keys and no aliases, so "stack" fails here although a script may use it. The
  // last row has a valid key, but its path "s.dat" has no "*" to put a label in.
  const row rows[] = {
      {[&] { f.isWrite("stack"); }, "Cannot find key for write path!"},
      {[&] { f.writePath("latent"); }, "Cannot find key for write path!"},
      {[&] { f.writePath("1", "nothing"); }, "Cannot find key for write path!"},
      {[&] { f.writePath("1", "stacked"); }, " No * in group data path."},
  };
  for (const row& r : rows) {
    try {
      r.lookup();
      // ADD_FAILURE records the failure without leaving the test, so the remaining rows still run.
      ADD_FAILURE() << "no error for " << r.message;
    } catch (const error_debug& e) {
      // These texts carry no "ERROR: " prefix, unlike the messages about a script's content.
      EXPECT_EQ(std::string(e.what()), r.message);
    }
  }
}

}  // namespace
}  // namespace velto
