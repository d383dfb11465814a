#ifndef VELTO_TESTS_APP_ANALYSIS_FIXTURE_HPP
#define VELTO_TESTS_APP_ANALYSIS_FIXTURE_HPP

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "app/input_file.hpp"
#include "app/settings_guard.hpp"
#include "core/error.hpp"
#include "core/variable_list.hpp"
#include "core/warning.hpp"
#include "model/model_list.hpp"

namespace velto {
namespace testing_support {

/// Captures what is printed on the report stream while alive.
class report_capture {
 public:
  report_capture() : file(std::tmpfile()), previous(Application::fp) { Application::fp = file; }
  ~report_capture() {
    Application::fp = previous;
    std::fclose(file);
  }
  report_capture(const report_capture&) = delete;
  report_capture& operator=(const report_capture&) = delete;

  std::string text() const {
    std::fflush(file);
    std::rewind(file);
    std::string out;
    for (int c; (c = std::fgetc(file)) != EOF;) out += static_cast<char>(c);
    return out;
  }

 private:
  FILE* file;
  FILE* previous;
};

/// The stages of one analysis that lead from a script to the samplers' data,
/// each run on demand on a data file written next to the script.
class AnalysisTest : public SettingsTest {
 protected:
  report_capture quiet;  // the report stream's notes stay out of the test log
  std::unique_ptr<InputFile> script;
  arma::mat data;
  VariableList variables;
  ModelList models;

  /// Reads the script (not validated) with `rows` as the file d.dat and the
  /// commands that follow "DATA: d.dat;".
  void load(const std::string& rows, const std::string& commands) {
    write(rows, "d.dat");
    script = std::make_unique<InputFile>(read("DATA: d.dat;\n" + commands));
    data = script->data();
  }

  void build_variables() { variables = script->variableList(data); }
  void build_models() { models = script->modelList(variables); }
  void prepare() { script->update(data, variables, models); }

  /// Every stage up to and including the data preparation.
  void run_all(const std::string& rows, const std::string& commands) {
    load(rows, commands);
    build_variables();
    build_models();
    prepare();
  }

  VariableList::var_ptr var(const std::string& name) const {
    VariableList::var_ptr v = variables.find(name);
    EXPECT_TRUE(v) << name;
    return v;
  }

  /// The texts of the queued warnings, in order.
  static std::vector<std::string> warnings() {
    std::vector<std::string> out;
    for (const auto& m : warning::buffer.messages) out.push_back(m.text);
    return out;
  }

  /// The message of the `error` that `stage` throws; "" when none.
  static std::string failure(const std::function<void()>& stage) {
    try {
      stage();
    } catch (const error_debug& e) {
      return std::string("debug: ") + e.what();
    } catch (const error& e) {
      return e.what();
    }
    return "";
  }
};

}  // namespace testing_support
}  // namespace velto

#endif
