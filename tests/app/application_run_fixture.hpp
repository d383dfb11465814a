#ifndef VELTO_TESTS_APP_APPLICATION_RUN_FIXTURE_HPP
#define VELTO_TESTS_APP_APPLICATION_RUN_FIXTURE_HPP

// Whole scripts run through `Application::exec` in a scratch folder, with
// what they printed on standard output, standard error and in a report file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "app/input_file_fixture.hpp"
#include "app/settings_guard.hpp"
#include "core/variable_list.hpp"

namespace velto {
namespace testing_support {

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

/// How often `part` occurs in `text`, overlaps included.
inline std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

/// Runs scripts through the application from the scratch folder, each with
/// the run-wide settings a process starts with.
class ApplicationRunTest : public SettingsTest {
 protected:
  int code = -1;
  std::string out;     ///< standard output
  std::string report;  ///< the report file, when one was asked for
  std::string err;     ///< standard error

  void TearDown() override {
    Application::traceplotPath.clear();
    SettingsTest::TearDown();
  }

  /// Writes `script` as s.imp (and `data` as d.dat) and runs it with the
  /// options; a report file is read back when "--output" names "r.txt".
  void run(const std::string& script, const std::string& data,
           const std::vector<std::string>& options = {}) {
    // The settings guard restores these only after the test.
    reset_reader_settings();
    Application::print_iterations = true;
    Application::print_debug = false;
    Application::traceplotPath.clear();
    VariableList::truncate = 9;
    write(script, "s.imp");
    write(data, "d.dat");
    std::filesystem::remove(folder / "r.txt");
    std::filesystem::current_path(folder);
    std::vector<std::string> args = {"velto", "s.imp"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    {
      Application app(static_cast<int>(argv.size()), argv.data());
      app.setVersion("3.2.17");
      ::testing::internal::CaptureStdout();
      ::testing::internal::CaptureStderr();
      code = app.exec("s.imp");
      err = ::testing::internal::GetCapturedStderr();
      out = ::testing::internal::GetCapturedStdout();
    }
    report = read_text(folder / "r.txt");
  }
};

}  // namespace testing_support
}  // namespace velto

#endif
