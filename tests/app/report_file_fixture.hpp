#ifndef VELTO_TESTS_APP_REPORT_FILE_FIXTURE_HPP
#define VELTO_TESTS_APP_REPORT_FILE_FIXTURE_HPP

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "input_file_fixture.hpp"

namespace velto {
namespace testing_support {

/// Scripts in a scratch folder, with the application's report sent to a
/// temporary file so that what a step prints can be read back, and the
/// result files it writes read as numbers.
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

  /// The numbers of a comma-separated text, row by row.
  static std::vector<std::vector<double>> rows_of(const std::string& text) {
    std::vector<std::vector<double>> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      std::istringstream cells(line);
      std::vector<double> row;
      for (std::string cell; std::getline(cells, cell, ',');) row.push_back(std::stod(cell));
      out.push_back(row);
    }
    return out;
  }
};

}  // namespace testing_support
}  // namespace velto

#endif
