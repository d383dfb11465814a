#ifndef VELTO_TESTS_APP_INPUT_FILE_FIXTURE_HPP
#define VELTO_TESTS_APP_INPUT_FILE_FIXTURE_HPP

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/chain_info.hpp"
#include "app/file_system.hpp"
#include "app/hardware_threads.hpp"
#include "app/input_file.hpp"
#include "core/error.hpp"
#include "core/warning.hpp"
#include "results/summary.hpp"

namespace velto {
namespace testing_support {

/// Puts every run-wide setting that the script reader reads or writes back to
/// its start-up value.
inline void reset_reader_settings() {
  InputFile::globalSeed = -1;
  for (std::string* path :
       {&InputFile::dataPath, &InputFile::impPathStacked, &InputFile::impPathStacked0,
        &InputFile::impPathSeparate, &InputFile::impPathDataSet, &InputFile::iterationsPath,
        &InputFile::estimatesPath, &InputFile::psrPath, &InputFile::burnPath,
        &InputFile::waldtestPath, &InputFile::corrsPath})
    path->clear();
  InputFile::reportPath.clear();
  chain_info::compute_corrs = true;
  hardware_thread_source = platform_hardware_threads;
  file_system::replace(nullptr);
  Summary::interval = 100;
  Summary::cols.clear();
  warning::buffer.messages.clear();
}

/// A script record read without the final validation, so that tests of the
/// reader can look at commands that would not run together.
class unchecked_script : public InputFile {
 public:
  explicit unchecked_script(const std::string& path) : InputFile(path, unchecked_t{}) {}
};

/// Scripts written into a scratch folder of their own. The reader changes the
/// working directory, so the fixture restores it.
class ScriptTest : public ::testing::Test {
 protected:
  std::filesystem::path folder;
  std::filesystem::path previous;

  void SetUp() override {
    previous = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "velto_script_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = std::filesystem::canonical(pattern);
    reset_reader_settings();
  }

  void TearDown() override {
    std::filesystem::current_path(previous);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    reset_reader_settings();
  }

  std::string write(const std::string& text, const std::string& name = "script.imp") {
    const std::filesystem::path path = folder / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  /// The script read, not validated.
  InputFile read(const std::string& text) { return unchecked_script(write(text)); }

  /// The message of the `error` that reading `text` throws; "" when none.
  /// Not validated.
  std::string fails(const std::string& text) {
    try {
      read(text);
    } catch (const error& e) {
      return e.what();
    }
    return "";
  }
};

}  // namespace testing_support
}  // namespace velto

#endif
