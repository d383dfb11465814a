#ifndef VELTO_TESTS_APP_REPORT_RUN_HPP
#define VELTO_TESTS_APP_REPORT_RUN_HPP

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/application.hpp"

namespace velto {
namespace testing_support {

/// Runs the script at `path` from `folder` as the engine's entry does, the
/// report going to report.txt there; `progress` gets standard output.
/// Returns the exit code.
inline int run_with_report(const std::filesystem::path& folder, const std::string& path,
                           std::string& progress) {
  std::filesystem::current_path(folder);
  const std::vector<const char*> argv = {"velto", path.c_str(), "--output", "report.txt"};
  Application app(static_cast<int>(argv.size()), argv.data());
  ::testing::internal::CaptureStdout();
  const int code = app.exec(path);
  progress = ::testing::internal::GetCapturedStdout();
  return code;
}

}  // namespace testing_support
}  // namespace velto

#endif
