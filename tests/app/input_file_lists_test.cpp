// Commands that collect name lists and statement texts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/input_file.hpp"
#include "app/input_file_fixture.hpp"

namespace velto {
namespace {

using testing_support::ScriptTest;
using names = std::vector<std::string>;

// Reads short scripts and compares the name lists and statement texts they leave in the InputFile.
// Repeating a command adds to its list, and a statement without a command word continues the
// command before it, so many scripts here split one command over several statements. Because
// reading skips the final validation, a script can consist of just the command under test.
// Refusals are compared through fails, where an empty string means the script was accepted.
TEST_F(ScriptTest, NameListsAppendAndExpandRanges) {
  const InputFile f = read(
      "VARIABLES: id x1:x3 y; VARIABLES: item8:item10;"
      "CLUSTERID: school; ORDINAL: o1:o2; COUNT: c; FCS: x1 x2; WEIGHTS: w1 w2;");
  EXPECT_EQ(f.variableNames, (names{"id", "x1", "x2", "x3", "y", "item8", "item9", "item10"}));
  EXPECT_EQ(f.clusterIds, names{"school"});
  EXPECT_EQ(f.ordinalNames, (names{"o1", "o2"}));
  EXPECT_EQ(f.countNames, names{"c"});
  EXPECT_EQ(f.fcsNames, (names{"x1", "x2"}));
  EXPECT_EQ(f.weightNames, (names{"w1", "w2"}));
  EXPECT_NE(fails("VARIABLES: x1:y3;"), "");  // malformed range: the expander's error

  // The list is expanded as a whole after every statement: a descending range
  // stays as written, and later statements still expand their own ranges.
  EXPECT_EQ(read("VARIABLES: x5:x1 a; VARIABLES: b1:b2; FIXED: f; FIXED: (none); FIXED: g1:g2;").variableNames,
            (names{"x5:x1", "a", "b1", "b2"}));
  // Here (none) discards f but does not close the list: the later statement fills it again, and
  // its range still expands.
  EXPECT_EQ(read("FIXED: f; FIXED: (none); FIXED: g1:g2;").fixedNames, (names{"g1", "g2"}));
}

// fixedGiven tells a FIXED command without names apart from no FIXED command at all; the empty
// list alone could not.
TEST_F(ScriptTest, FixedNoneClearsTheListAndABareFixedCounts) {
  const InputFile none = read("FIXED: x1 x2; FIXED: (NONE);");
  EXPECT_TRUE(none.fixedNames.empty());
  EXPECT_TRUE(none.fixedGiven);

  const InputFile bare = read("FIXED:;");
  EXPECT_TRUE(bare.fixedGiven);
  EXPECT_TRUE(bare.fixedNames.empty());
  EXPECT_FALSE(read("DATA: d.dat;").fixedGiven);

  // The bare command still sets the context, so the next statement's names land in its list.
  const InputFile continued = read("FIXED:; a b1:b2;");
  EXPECT_EQ(continued.fixedNames, (names{"a", "b1", "b2"}));
}

TEST_F(ScriptTest, NominalEntriesCarryTheirReference) {
  const InputFile f = read("NOMINAL: x(1) y g1:g2;");
  // The range makes two entries of its own, so x, y, g1 and g2 give four.
  ASSERT_EQ(f.nominalEntries.size(), 4u);
  EXPECT_EQ(f.nominalEntries[0].name, "x");
  EXPECT_EQ(f.nominalEntries[0].reference, 1.0);
  EXPECT_EQ(f.nominalEntries[1].name, "y");
  // NaN marks an entry without a reference. It never equals itself, hence isnan and not a
  // comparison.
  EXPECT_TRUE(std::isnan(f.nominalEntries[1].reference));
  EXPECT_EQ(f.nominalEntries[3].name, "g2");

  EXPECT_EQ(fails("NOMINAL: a b(x);"),
            "ERROR: NOMINAL command not correctly specified.\n"
            "       Names must take on the following form:\n\n"
            "       NOMINAL: variable_name(reference_value);\n\n"
            "       Problem command: b(x)");
}

TEST_F(ScriptTest, FactorsAndPhantomsByLevelInOrderOfFirstMention) {
  // A comma ends the current level, so e falls to the unnamed level while d joins school, whose
  // key ignores case. LATENT feeds the same list as FACTORS, and "g h" continues it without a
  // level. Since e created the unnamed entry first, class comes third.
  const InputFile f = read(
      "FACTORS: school = a b c, School = d, e;"
      "LATENT: class = f1:f2;"
      "g h;"
      "PHANTOMS: p1, school = p2;"
      "PHANTOM: empty = ;");
  ASSERT_EQ(f.factors.size(), 3u);
  EXPECT_EQ(f.factors.entries[0].first, "school");
  EXPECT_EQ(f.factors.entries[0].second, (names{"a", "b", "c", "d"}));
  EXPECT_EQ(f.factors.entries[1].first, "");
  EXPECT_EQ(f.factors.entries[1].second, (names{"e", "g", "h"}));
  EXPECT_EQ(f.factors.entries[2].first, "class");
  EXPECT_EQ(f.factors.entries[2].second, (names{"f1", "f2"}));

  ASSERT_EQ(f.phantoms.size(), 3u);
  EXPECT_EQ(*f.phantoms.find(""), names{"p1"});
  EXPECT_EQ(*f.phantoms.find("school"), names{"p2"});
  ASSERT_NE(f.phantoms.find("empty"), nullptr);  // a key alone still makes its entry
  EXPECT_TRUE(f.phantoms.find("empty")->empty());
}

TEST_F(ScriptTest, CenteringKeywordsAndTheClusterRule) {
  // CGM and CWC act as short forms of the two keywords, and the equals sign is optional, as "CWC
  // w" shows.
  const InputFile f = read("CENTERING: grandmean = x1 x2, groupmean = x3, CGM = z1:z2; CWC w;");
  EXPECT_EQ(f.grandMeanNames, (names{"x1", "x2", "z1", "z2"}));
  EXPECT_EQ(f.groupMeanNames, (names{"x3", "w"}));

  // Without identifiers a list without keyword is centred at the grand mean.
  EXPECT_EQ(read("CENTER: x1 x2;").grandMeanNames, (names{"x1", "x2"}));
  // Once a cluster identifier is known the first word must be a keyword, so x1 is taken for one
  // and refused.
  EXPECT_EQ(fails("CLUSTERID: school; CENTERING: x1 x2;"),
            "ERROR: Do not recognize CENTERING command keyword \"x1\".");
  // An identifier named after the CENTERING statement does not refuse it.
  EXPECT_EQ(fails("CENTERING: x1; CLUSTERID: school;"), "");

  // A blank before a comma is an empty name.
  EXPECT_EQ(read("CENTERING: grandmean = x1 , groupmean = x2;").grandMeanNames, (names{"x1", ""}));
}

TEST_F(ScriptTest, EachWaldtestCommandWordStartsOneTest) {
  // Only the command word opens a test; "beta1 = 0" joins the first. The bare "WALDTEST:;" opens a
  // third one, which "b = c" then fills.
  const InputFile f = read(
      "WALDTEST: y ~ x1:x2; beta1 = 0;"
      "TEST: y ~ x;"
      "WALDTEST:; b = c;");
  ASSERT_EQ(f.waldTests.size(), 3u);
  // A range inside a statement expands in place, and the extra blanks it leaves are part of the
  // text.
  EXPECT_EQ(f.waldTests[0], (names{"y ~ x1  x2 ", "beta1 = 0"}));
  EXPECT_EQ(f.waldTests[1], names{"y ~ x"});
  EXPECT_EQ(f.waldTests[2], names{"b = c"});
}

TEST_F(ScriptTest, ModelBlockHeadingsStayUntilTheNextHeadingOrModelWord) {
  const InputFile f = read(
      "MODEL: M1: y ~ x; z ~ y;"
      "Focal : w ~ v;"
      "empty:;"
      "MODEL: y ~ w;");
  // Headings are stored in lower case. A heading with nothing after it still yields a statement
  // with empty text, which keeps its block present, and a new MODEL word returns to the block
  // "model".
  const std::pair<const char*, const char*> expected[] = {
      {"y ~ x", "m1"}, {"z ~ y", "m1"}, {"w ~ v", "focal"}, {"", "empty"}, {"y ~ w", "model"}};
  ASSERT_EQ(f.modelStatements.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(f.modelStatements[i].text, expected[i].first) << i;
    EXPECT_EQ(f.modelStatements[i].block, expected[i].second) << i;
  }
  for (const char* block : {"m1", "focal", "empty"})
    EXPECT_EQ(f.blockMap.table->count(block), 1u) << block;
}

TEST_F(ScriptTest, SimulateHeadingsAndDefinitions) {
  const InputFile f = read(
      "SIMULATE: level1: x := 3; y ~ x;"
      "SIMULATE: z ~ x1:x2;");
  ASSERT_EQ(f.simulateStatements.size(), 3u);
  // A definition is rewritten from := to = and filed under "def", yet the level1 heading stays in
  // force for the next statement. The second SIMULATE word clears it.
  EXPECT_EQ(f.simulateStatements[0].text, "x = 3");
  EXPECT_EQ(f.simulateStatements[0].block, "def");
  EXPECT_EQ(f.simulateStatements[1].text, "y ~ x");
  EXPECT_EQ(f.simulateStatements[1].block, "level1");
  EXPECT_EQ(f.simulateStatements[2].text, "z ~ x1  x2 ");
  EXPECT_EQ(f.simulateStatements[2].block, "");
  // Unlike MODEL headings, those of SIMULATE are not entered in the block table.
  EXPECT_EQ(f.blockMap.table->count("level1"), 0u);
}

TEST_F(ScriptTest, StatementTextsKeepTheirCommandsForm) {
  const InputFile f = read(
      "TRANSFORM: z = x  + 1;"
      "SIMPLE: x | w; v | w;"
      "PARAMETER:   b1 ~ normal(0, 1);"
      "RANDOMEFFECT: u = y | x [school];");
  // Runs of blanks shrink to one, so "x  + 1" becomes "x + 1". TRANSFORM and SIMPLE keep a leading
  // blank, while PARAMETER and RANDOMEFFECT drop it.
  EXPECT_EQ(f.transformStatements, names{" z = x + 1"});
  EXPECT_EQ(f.simpleStatements, (names{" x | w", " v | w"}));
  EXPECT_EQ(f.parameterStatements, names{"b1 ~ normal(0, 1)"});
  EXPECT_EQ(f.randomEffectStatements, names{"u = y | x [school]"});
  EXPECT_EQ(fails("PARAMETER: b = (a + c;"),
            "ERROR: There are mismatched parentheses in the following command:\n"
            "       \"b = (a + c\"\n"
            "                  ^");
}

}  // namespace
}  // namespace velto
