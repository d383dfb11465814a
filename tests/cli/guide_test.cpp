// The user's guide against the engine: every script block of docs/guide.md
// and README.md runs, every error block gives the message the guide prints
// after it, every block that shows a part of its report prints it, and every
// command, OPTIONS keyword, SAVE key and command-line option that the reader
// accepts is named in the guide; what the guide says of dropped records and
// merging the imputed sets back by an identifier holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_words.hpp"
#include "app/input_file_fixture.hpp"
#include "app/save_keys.hpp"
#include "cli/engine_run.hpp"
#include "cli/example_runs.hpp"
#include "core/letter_case.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using testing_support::file_text;
using testing_support::run_engine;
using testing_support::squeezed;

const fs::path source_root = fs::path(VELTO_TEST_DATA_DIR) / ".." / "..";

struct fenced {
  std::string info, text;
  int line = 0;  ///< line of the opening fence, for messages
};

/// The fenced blocks of a Markdown text, in order.
std::vector<fenced> blocks_of(const std::string& markdown) {
  std::vector<fenced> out;
  std::istringstream in(markdown);
  bool inside = false;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line.rfind("```", 0) == 0) {
      if (inside) {
        inside = false;
      } else {
        inside = true;
        out.push_back({line.substr(3), "", number});
      }
      continue;
    }
    if (inside) out.back().text += line + "\n";
  }
  return out;
}

/// Every match of group 1 of `pattern` in `text`.
std::vector<std::string> matches(const std::string& text, const std::string& pattern) {
  std::vector<std::string> out;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1]);
  return out;
}

bool mentions(const std::string& guide, const std::string& word) {
  const std::regex re("(^|[^A-Za-z0-9_])" + word + "($|[^A-Za-z0-9_])", std::regex::icase);
  return std::regex_search(guide, re);
}

class GuideTest : public testing_support::ScriptTest {
 protected:
  testing_support::engine_outcome run_block(const std::string& script) {
    testing_support::copy_example_data(folder);
    write(testing_support::shortened(script), "block.imp");
    return run_engine(folder, {"block.imp"});
  }
};

TEST_F(GuideTest, EveryScriptBlockRunsOnTheExamplesData) {
  int runs = 0;
  for (const char* document : {"docs/guide.md", "README.md"}) {
    for (const fenced& b : blocks_of(file_text(source_root / document))) {
      if (b.info != "velto" && b.info != "velto-shows") continue;
      SCOPED_TRACE(std::string(document) + " line " + std::to_string(b.line));
      const auto o = run_block(b.text);
      EXPECT_EQ(o.code, 0) << o.out;
      EXPECT_EQ(o.out.find("ERROR"), std::string::npos) << o.out;
      ++runs;
    }
  }
  EXPECT_GE(runs, 6);
}

TEST_F(GuideTest, EveryErrorBlockGivesTheMessageTheGuideShows) {
  const auto blocks = blocks_of(file_text(source_root / "docs/guide.md"));
  int checked = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i].info != "velto-error") continue;
    SCOPED_TRACE("docs/guide.md line " + std::to_string(blocks[i].line));
    ASSERT_LT(i + 1, blocks.size()) << "an error block needs its message block after it";
    const auto o = run_block(blocks[i].text);
    EXPECT_EQ(o.code, 1) << o.out;
    EXPECT_NE(o.out.find(blocks[i + 1].text), std::string::npos) << o.out;
    ++checked;
  }
  EXPECT_GE(checked, 5);
}

// A "velto-shows" block runs cleanly and prints the text block after it, blanks
// and line ends aside (the report pads its lines and indents its warnings).
TEST_F(GuideTest, EveryShownReportPartIsTheEnginesText) {
  const auto blocks = blocks_of(file_text(source_root / "docs/guide.md"));
  int checked = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i].info != "velto-shows") continue;
    SCOPED_TRACE("docs/guide.md line " + std::to_string(blocks[i].line));
    ASSERT_LT(i + 1, blocks.size()) << "a shown block needs its text block after it";
    ASSERT_EQ(blocks[i + 1].info, "text");
    const auto o = run_block(blocks[i].text);
    EXPECT_EQ(o.code, 0) << o.out;
    EXPECT_NE(squeezed(o.out).find(squeezed(blocks[i + 1].text)), std::string::npos) << o.out;
    ++checked;
  }
  EXPECT_GE(checked, 4);
}

/// The rows of a stacked imputation file, each a list of its numbers.
std::vector<std::vector<double>> rows_of(const fs::path& path) {
  std::vector<std::vector<double>> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::vector<double> row;
    for (double v; fields >> v;) row.push_back(v);
    if (!row.empty()) out.push_back(row);
  }
  return out;
}

// Records that never enter the analysis leave the imputed sets shorter, the
// warning the guide quotes names them, and the identifier column listed on
// VARIABLES (and used in no model) carries each kept record's id, so that the
// sets merge back into the data by it.
TEST_F(GuideTest, DroppedRecordsLeaveTheIdentifiersOfTheRestInTheImputedSets) {
  // id cluster x y c: record 3 has x, y and c missing; cluster 3 (ids 9 to 12)
  // has every count missing; record 6 misses y alone.
  const std::string data =
      "1 1 0.5 1.2 3\n2 1 -0.3 0.4 1\n3 1 -999 -999 -999\n4 1 1.1 2.0 4\n"
      "5 2 0.2 0.1 2\n6 2 -0.8 -999 0\n7 2 0.9 1.7 5\n8 2 -1.2 -0.9 1\n"
      "9 3 0.3 0.6 -999\n10 3 -0.4 -0.2 -999\n11 3 1.4 2.2 -999\n12 3 0.0 0.3 -999\n"
      "13 4 -0.6 -0.4 2\n14 4 0.7 1.0 3\n15 4 -1.0 -1.3 0\n16 4 0.1 0.5 2\n";
  struct drop_case {
    const char* name;
    const char* lines;  ///< the script's lines of its case
    std::vector<double> kept;
    const char* warning;
  };
  const std::vector<drop_case> cases = {
      {"all model variables missing", "FCS: x y;\n",
       {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       "WARNING: 1 observations have all variables in the imputation\n"
       "         model missing. They have been dropped from data set."},
      {"a cluster whose count is all missing", "COUNT: c;\nMODEL: c ~ x;\n",
       {1, 2, 4, 5, 6, 7, 8, 13, 14, 15, 16},
       "WARNING: Count Variable 'c' has clusters with all observations\n"
       "         missing. They have been dropped from data set."},
      {"listwise", "MODEL: y ~ x;\nOPTIONS: listwise;\n",
       {1, 2, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       "WARNING: Performing listwise deletion (listwise on OPTIONS)."},
      {"kept by no_drop", "FCS: x y;\nDEBUG: no_drop;\n",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       "Allowing observations with all variables missing."},
  };
  write(data, "data.dat");
  for (const drop_case& c : cases) {
    SCOPED_TRACE(c.name);
    write(std::string("DATA: data.dat;\nVARIABLES: id cluster x y c;\nCLUSTERID: cluster;\n"
                      "MISSING: -999;\n") +
              c.lines + "SEED: 5;\nBURN: 200;\nITERATIONS: 200;\nNIMPS: 2;\n"
                        "SAVE: stacked = imps.dat;\n",
          "drop.imp");
    const auto o = run_engine(folder, {"drop.imp"});
    ASSERT_EQ(o.code, 0) << o.out;
    EXPECT_NE(squeezed(o.out).find(squeezed(c.warning)), std::string::npos) << o.out;
    const auto rows = rows_of(folder / "imps.dat");
    ASSERT_EQ(rows.size(), 2 * c.kept.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
      ASSERT_EQ(rows[r].size(), 6u) << "imp# id cluster x y c";
      EXPECT_EQ(rows[r][0], static_cast<double>(1 + r / c.kept.size()));
      EXPECT_EQ(rows[r][1], c.kept[r % c.kept.size()]) << "row " << r;
    }
  }
}

// The reader's own tables, read from its sources, so that a command or key
// added to the engine fails here until the guide describes it.
TEST(GuideCoverage, NamesEveryCommandOptionSaveKeyAndCommandLineOption) {
  const std::string guide = file_text(source_root / "docs/guide.md");
  ASSERT_FALSE(guide.empty());

  const auto words = matches(file_text(source_root / "engine/app/command_words.cpp"),
                             R"re(\{"([A-Za-z]+):", command::)re");
  ASSERT_GE(words.size(), 34u);
  std::set<int> codes;
  for (const std::string& w : words) {
    EXPECT_TRUE(mentions(guide, w)) << "command " << w;
    codes.insert(parseVeltoCommand(w + ":"));
  }
  // Every command code, 1 to the last, has a spelling in the table.
  for (int c = command::data; c <= command::simulate; ++c) EXPECT_EQ(codes.count(c), 1u) << c;

  const std::string options = file_text(source_root / "engine/app/input_file_options.cpp");
  const std::string vocabulary = options.substr(options.find("vocabulary()"));
  const auto keywords = matches(vocabulary, R"re("([A-Za-z0-9_]+)")re");
  ASSERT_GE(keywords.size(), 40u);
  for (const std::string& k : keywords) EXPECT_TRUE(mentions(guide, k)) << "OPTIONS " << k;

  for (const char* key : save_keys)
    EXPECT_NE(guide.find(std::string("`") + key + "`"), std::string::npos) << "SAVE " << key;

  const auto flags = matches(file_text(source_root / "engine/app/application.cpp"),
                             R"re("(-[-a-z0-9]+)")re");
  ASSERT_GE(flags.size(), 15u);
  for (const std::string& f : flags)
    EXPECT_NE(guide.find("`" + f), std::string::npos) << "command-line option " << f;
  EXPECT_NE(guide.find("--changelog"), std::string::npos);
}

// The README links every example script, and every file it links exists.
TEST(GuideCoverage, ReadmeLinksEveryExampleScript) {
  const std::string readme = file_text(source_root / "README.md");
  int scripts = 0;
  for (const auto& entry : fs::directory_iterator(source_root / "examples")) {
    if (entry.path().extension() != ".imp") continue;
    const std::string link = "(examples/" + entry.path().filename().string() + ")";
    EXPECT_NE(readme.find(link), std::string::npos) << link;
    ++scripts;
  }
  EXPECT_GE(scripts, 10);
  for (const std::string& target : matches(readme, R"re(\]\(((?:examples|docs|bench)/[^)#]+))re"))
    EXPECT_TRUE(fs::exists(source_root / target)) << target;
}

TEST(GuideBlocks, SplitsFencesWithTheirInfoAndLines) {
  const auto b = blocks_of("text\n```velto\nA: 1;\nB: 2;\n```\n\n```text\nERROR: x\n```\n");
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].info, "velto");
  EXPECT_EQ(b[0].text, "A: 1;\nB: 2;\n");
  EXPECT_EQ(b[0].line, 2);
  EXPECT_EQ(b[1].info, "text");
  EXPECT_EQ(b[1].text, "ERROR: x\n");
  EXPECT_TRUE(mentions("see `ITER` here", "iter"));
  EXPECT_FALSE(mentions("ITERATIONS", "iter"));
}

}  // namespace
}  // namespace velto
