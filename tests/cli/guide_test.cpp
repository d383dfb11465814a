// The user's guide against the engine: every script block of docs/guide.md
// and README.md runs, every error block gives the message the guide prints
// after it, and every command, OPTIONS keyword, SAVE key and command-line
// option that the reader accepts is named in the guide.
#include <gtest/gtest.h>

#include <filesystem>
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
      if (b.info != "velto") continue;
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
