// The list of separate imputation files, written once the run has ended: the
// files saved, in imputation order, without their folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/input_file.hpp"
#include "app/output_paths.hpp"
#include "app/save_keys.hpp"
#include "core/output_file.hpp"
#include "input_file_fixture.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;

std::string file_text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class SeparateListTest : public testing_support::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    result_files::clear();
  }
  void TearDown() override {
    result_files::clear();
    ScriptTest::TearDown();
  }
};

TEST_F(SeparateListTest, NamesTheFilesSavedInImputationOrder) {
  struct row {
    std::string separate;
    std::uint32_t nimps;
    std::vector<std::string> saved;  ///< as the writers name them, in the order saved
    bool complete;
    std::string list;                ///< its path; "" for no list
    std::string text;
  };
  const std::vector<row> rows = {
      {"res/imp*.csv", 3, {"res/imp3.csv", "res/imp1.csv", "res/imp2.csv"}, true, "res/implist.csv",
       "imp1.csv\nimp2.csv\nimp3.csv\n"},
      // One imputation not saved is left out, and a file of another key too.
      {"res/imp*.csv", 3, {"res/imp3.csv", "res/imp1.csv", "st.dat"}, false, "res/implist.csv",
       "imp1.csv\nimp3.csv\n"},
      {"a\\b/*_*.dat", 2, {"a\\b/1_1.dat", "a\\b/2_2.dat"}, true, "a\\b/list_list.dat",
       "1_1.dat\n2_2.dat\n"},
      // A whole run of no imputations still lists none; a failed one writes no list.
      {"z*.dat", 0, {}, true, "zlist.dat", ""},
      {"z*.dat", 2, {}, false, "", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.separate + (r.complete ? " complete" : " failed"));
    fs::current_path(folder);
    InputFile f = read("NIMPS: " + std::to_string(r.nimps) + ";\nSAVE: separate = " + r.separate + ";\n");
    fs::current_path(folder);
    const fs::path parent = fs::path(r.separate).parent_path();
    if (!parent.empty()) fs::create_directories(parent);
    result_files::clear();
    for (const std::string& s : r.saved) result_files::saved(s);
    write_separate_list(f, r.complete);
    const std::string list = replace_stars(r.separate, "list");
    if (r.list.empty()) {
      EXPECT_FALSE(fs::exists(folder / list));
    } else {
      EXPECT_EQ(list, r.list);
      EXPECT_EQ(file_text_of(folder / list), r.text);
      fs::remove(folder / list);
    }
  }
}

}  // namespace
}  // namespace velto
