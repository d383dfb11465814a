// Result files under their final names whole or not at all, and the text of
// the tables written into them.
#include "core/output_file.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/data_writer.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;

constexpr double NA = std::numeric_limits<double>::quiet_NaN();

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class OutputFileTest : public ::testing::Test {
 protected:
  fs::path folder;

  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velto_output_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    result_files::clear();
    interrupt::clear();
  }
  void TearDown() override {
    interrupt::clear();
    result_files::clear();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  std::set<std::string> names() const {
    std::set<std::string> n;
    for (const auto& e : fs::directory_iterator(folder)) n.insert(e.path().filename().string());
    return n;
  }
};

// printf's own text of a cell, as the files were written before.
std::string printf_cell(double v, bool csv, bool exponent) {
  char text[512];
  if (exponent)
    std::snprintf(text, sizeof text, csv ? "%.10e" : "%12.10e", v);
  else if (!csv)
    std::snprintf(text, sizeof text, "%12.4f", v);
  else if (v >= double(std::numeric_limits<int>::min()) &&
           v <= double(std::numeric_limits<int>::max()) && v == std::trunc(v))
    std::snprintf(text, sizeof text, "%i", static_cast<int>(v));
  else
    std::snprintf(text, sizeof text, "%.4f", v);
  return text;
}

TEST_F(OutputFileTest, CellsAreTheBytesPrintfGives) {
  // Ties of the fourth and tenth decimal, values next to them, signed zero,
  // subnormals, the ends of the int range and of the doubles.
  const std::vector<double> values = {
      0.0, -0.0, 0.00005, 0.00015, 0.00025, -0.00005, 1.00005, 2.5e-5, 1234.56785, 0.125,
      0.3, 1.0 / 3.0, -2.0 / 3.0, 9999999.99995, 1e7, 1e7 + 1, 123456789.0, 5e-324, 2.2e-308,
      2147483647.0, 2147483648.0, -2147483648.0, -2147483649.0, 1e15 + 0.5, -1e300, 1e-20,
      std::nextafter(0.00005, 1.0), std::nextafter(0.00005, 0.0), 1e308, -1.7976931348623157e308,
      std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  const fs::path path = folder / "cells.dat";
  for (const bool csv : {false, true}) {
    for (const bool exponent : {false, true}) {
      SCOPED_TRACE(std::string(csv ? "csv" : "dat") + (exponent ? " exponent" : " fixed"));
      arma::Mat<double> m(values.size(), 1);
      std::string expected;
      for (std::size_t i = 0; i < values.size(); ++i) {
        m(i, 0) = values[i];
        expected += printf_cell(values[i], csv, exponent) + "\n";
      }
      // A column is in exponent form by `scientific`, or by a value over 1e7.
      save_matrix(m, path.string(), csv ? "csv" : "dat", "", NA, exponent);
      if (exponent) {
        EXPECT_EQ(slurp(path), expected);
      } else {
        arma::Mat<double> small = m;
        small.elem(arma::find(small > 1e7)).fill(1.5);
        std::string fixed;
        for (arma::uword i = 0; i < small.n_rows; ++i)
          fixed += printf_cell(small(i, 0), csv, false) + "\n";
        save_matrix(small, path.string(), csv ? "csv" : "dat", "", NA, false);
        EXPECT_EQ(slurp(path), fixed);
      }
    }
  }
}

TEST_F(OutputFileTest, AStackedTableIsTheJoinedMatrixWrittenWhole) {
  // Block numbers above 1e7 put the first column in exponent form; a block
  // narrower than the table gets missing cells; a value over 1e7 in one
  // block turns its column for every block.
  const arma::Mat<double> a = {{1.5, NA, 3}, {2, 4, -5}};
  const arma::Mat<double> b = {{20000000, 1, 2}};
  const arma::Mat<double> narrow = arma::Mat<double>({7.0, 8.0}).t();
  const arma::Mat<double> none(0, 3);
  struct row {
    std::vector<stacked_block> blocks;
    std::string style;
    std::string missing_text;
  };
  const std::vector<row> rows = {
      {{{1, &a}, {2, &b}}, "dat", ""},
      {{{0, &narrow}, {1, &a}, {2, &none}, {3, &b}}, "csv", "."},
      {{{30000000, &a}, {2, &narrow}}, "csv", ""},
      {{}, "dat", ""},
  };
  const std::vector<std::string> names = {"imp#", "x", "y", "z"};
  for (const row& r : rows) {
    arma::Mat<double> joined(0, 4);
    for (const stacked_block& blk : r.blocks) {
      if (blk.data->n_rows == 0) continue;  // adds no row; an empty column has no memory
      arma::Mat<double> part(blk.data->n_rows, 4);
      part.fill(NA);
      part.col(0).fill(blk.number);
      if (blk.data->n_cols > 0) part.cols(1, blk.data->n_cols) = *blk.data;
      joined = arma::join_cols(joined, part);
    }
    for (const bool with_names : {false, true}) {
      const std::vector<std::string> header = with_names ? names : std::vector<std::string>();
      save_matrix(joined, (folder / "joined").string(), r.style, header, r.missing_text, -9, false);
      save_stacked(r.blocks, 3, (folder / "stacked").string(), r.style, header, r.missing_text, -9,
                   false);
      EXPECT_EQ(slurp(folder / "stacked"), slurp(folder / "joined"));
    }
  }
  const arma::Mat<double> wide(1, 4, arma::fill::ones);
  EXPECT_THROW(save_stacked({{1, &wide}}, 3, (folder / "w").string(), "dat", {}, "", 0, false),
               error_debug);
  EXPECT_FALSE(fs::exists(folder / "w"));
}

TEST_F(OutputFileTest, AFailedWriteLeavesTheEarlierFileAndNoOther) {
  const fs::path path = folder / "res.dat";
  std::ofstream(path, std::ios::binary) << "earlier run\n";
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // A file size limit fails the writes as a full disk does.
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &before);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);
  std::string message;
  try {
    save_matrix(arma::Mat<double>(2000, 3, arma::fill::ones), path.string(), "dat", "", 0, false);
  } catch (const error& e) {
    message = e.what();
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &before, nullptr);
  EXPECT_EQ(message.rfind("ERROR: Unable to write the output file \"" + path.string() + "\".\n       ", 0),
            0u)
      << message;
  EXPECT_EQ(slurp(path), "earlier run\n");
  EXPECT_EQ(names(), std::set<std::string>{"res.dat"});
  EXPECT_EQ(result_files::unsaved_files(), std::vector<std::string>{path.string()});
  EXPECT_TRUE(result_files::saved_files().empty());

  // Written whole, it takes the place of the earlier file and its permissions.
  save_matrix(arma::Mat<double>(1, 1, arma::fill::ones), path.string(), "csv", "", 0, false);
  EXPECT_EQ(slurp(path), "1\n");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(result_files::saved_files(), std::vector<std::string>{path.string()});
  EXPECT_EQ(result_files::account(), "       Saved: " + path.string() + ".\n       Not saved: " +
                                         path.string() + ".");
}

TEST_F(OutputFileTest, AStopOrAnUnclosedFileLeavesNothing) {
  // A stop asked for while a table is written, and before one is begun.
  const arma::Mat<double> m(5000, 2, arma::fill::ones);
  interrupt::request();
  EXPECT_THROW(save_matrix(m, (folder / "a.dat").string(), "dat", "", 0, false), interrupted);
  EXPECT_THROW(output_file((folder / "b.dat").string()), interrupted);
  interrupt::clear();
  {
    output_file unfinished((folder / "c.dat").string());
    std::fputs("half", unfinished.get());
  }
  EXPECT_TRUE(names().empty());
  // Files never begun are not among those removed.
  EXPECT_EQ(result_files::unsaved_files(), std::vector<std::string>{(folder / "c.dat").string()});
}

TEST_F(OutputFileTest, ALinkIsFollowedAndKept) {
  fs::create_directories(folder / "real");
  std::ofstream(folder / "real" / "t.dat") << "old\n";
  fs::create_symlink("real/t.dat", folder / "link.dat");
  fs::create_symlink("real/new.dat", folder / "dangling.dat");
  for (const char* name : {"link.dat", "dangling.dat"}) {
    output_file f((folder / name).string());
    std::fputs("new\n", f.get());
    f.close();
    EXPECT_TRUE(fs::is_symlink(folder / name)) << name;
    EXPECT_EQ(slurp(folder / name), "new\n") << name;
  }
  EXPECT_EQ(names(), (std::set<std::string>{"dangling.dat", "link.dat", "real"}));
  EXPECT_EQ(slurp(folder / "real" / "t.dat"), "new\n");
}

}  // namespace
}  // namespace velto
