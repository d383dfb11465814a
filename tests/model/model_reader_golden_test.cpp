// Model lists read from small MODEL commands, compared with their stored
// debug dumps. Each file of golden/ holds one command:
//
//   # what the command shows
//   levels: 2                       (1 when absent)
//   switches: freeloadings no_sort  (any of freeloadings, no_reduce,
//                                    no_optimize, no_sort)
//   [block] statement               (a statement in a named block)
//   statement
//   === dump
//   the expected dump
//
// VELTO_UPDATE_GOLDEN=1 rewrites the dumps from what the reader gives; check
// every changed dump by hand before keeping it.

#include "model/model_list_print.hpp"
#include "model/model_reader.hpp"

#include "model/model_reader_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace velto {
namespace {

const std::string marker = "=== dump";

std::string golden_folder() {
  std::string here = __FILE__;
  return here.substr(0, here.find_last_of('/')) + "/golden";
}

std::vector<std::string> golden_files() {
  std::vector<std::string> names;
  DIR* dir = opendir(golden_folder().c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0) names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

struct golden {
  std::string head;  ///< everything up to and including the marker line
  std::string dump;  ///< the expected dump
  int levels = 1;
  bool freeloadings = false, reduce = true, optimize = true, sort = true;
  std::vector<block::one_model> statements;
  std::vector<std::string> blocks;
};

golden read_golden(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  golden g;
  bool in_dump = false;
  while (std::getline(in, line)) {
    if (in_dump) {
      g.dump += line + "\n";
      continue;
    }
    g.head += line + "\n";
    if (line == marker) {
      in_dump = true;
    } else if (line.empty() || line[0] == '#') {
      continue;
    } else if (line.rfind("levels:", 0) == 0) {
      g.levels = std::stoi(line.substr(7));
    } else if (line.rfind("switches:", 0) == 0) {
      std::istringstream words(line.substr(9));
      std::string w;
      while (words >> w) {
        if (w == "freeloadings") g.freeloadings = true;
        else if (w == "no_reduce") g.reduce = false;
        else if (w == "no_optimize") g.optimize = false;
        else if (w == "no_sort") g.sort = false;
        else ADD_FAILURE() << path << ": unknown switch " << w;
      }
    } else if (line[0] == '[') {
      const std::size_t close = line.find(']');
      const std::string name = line.substr(1, close - 1);
      g.blocks.push_back(name);
      g.statements.emplace_back(line.substr(close + 1), name);
    } else {
      g.statements.emplace_back(line, "");
    }
  }
  return g;
}

/// Whether a statement names the variable as a word of its own.
bool names(const std::vector<block::one_model>& statements, const std::string& name) {
  for (const block::one_model& s : statements) {
    std::istringstream words(s.text);
    std::string w;
    while (words >> w) {
      if (w == name) return true;
    }
  }
  return false;
}

/// The fixture variables and the outcomes the scripts correlate; the latent
/// f only for the commands that name it, so that the others need no
/// equation for it.
model_test::variables golden_variables(int levels, bool latent) {
  model_test::variables v = model_test::with_levels(levels);
  if (!latent) {
    auto& all = v.list.variables;
    all.erase(std::remove(all.begin(), all.end(), v["f"]), all.end());
  }
  const unsigned records = static_cast<unsigned>(levels - 1);
  for (const char* name : {"y1", "y2", "y3", "y9", "y10", "a", "b", "c"}) v.add(name, records);
  v.list.update_id();
  return v;
}

std::string dump_of(golden& g) {
  const model_test::switches set(g.reduce, g.optimize, g.sort, g.freeloadings);
  model_test::variables v = golden_variables(g.levels, names(g.statements, "f"));
  block::map blocks;
  for (const std::string& name : g.blocks) blocks.insert(name);
  const ModelList list = sem::parse(g.statements, v.list, blocks);
  std::ostringstream out;
  out << list;
  return out.str();
}

TEST(ModelReaderGolden, ListsMatchTheirStoredDumps) {
  const std::vector<std::string> files = golden_files();
  ASSERT_FALSE(files.empty()) << "no dumps in " << golden_folder();
  const bool update = std::getenv("VELTO_UPDATE_GOLDEN") != nullptr;
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    const std::string path = golden_folder() + "/" + name;
    golden g = read_golden(path);
    std::string got;
    try {
      got = dump_of(g);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "refused: " << e.what();
      continue;
    }
    if (update) {
      if (g.head.find(marker) == std::string::npos) g.head += marker + "\n";
      std::ofstream(path) << g.head << got;
      continue;
    }
    EXPECT_EQ(got, g.dump);
  }
}

}  // namespace
}  // namespace velto
