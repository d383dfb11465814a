#ifndef VELTO_TESTS_APP_REPORT_FILE_FIXTURE_HPP
#define VELTO_TESTS_APP_REPORT_FILE_FIXTURE_HPP

#include <cstdio>
#include <string>

#include "app/application.hpp"
#include "input_file_fixture.hpp"

namespace velto {
namespace testing_support {

/// Scripts in a scratch folder, with the application's report sent to a
/// temporary file so that what a step prints can be read back.
class ReportFileTest : public ScriptTest {
 protected:
  std::FILE* report = nullptr;

  void SetUp() override {
    ScriptTest::SetUp();
    report = std::tmpfile();
    ASSERT_NE(report, nullptr);
    Application::fp = report;
  }
  void TearDown() override {
    Application::fp = stdout;
    if (report != nullptr) std::fclose(report);
    ScriptTest::TearDown();
  }

  /// Everything printed to the report so far.
  std::string printed() {
    std::fflush(report);
    std::rewind(report);
    std::string s;
    for (int c; (c = std::fgetc(report)) != EOF;) s += static_cast<char>(c);
    return s;
  }
};

}  // namespace testing_support
}  // namespace velto

#endif
