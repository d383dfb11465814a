#ifndef VELTO_APP_APPLICATION_HPP
#define VELTO_APP_APPLICATION_HPP

#include <armadillo>

#include <cstdio>
#include <optional>
#include <string>

namespace velto {

class InputFile;
struct by_group;

/// The engine's entry: turns the command line into run-wide settings, prints
/// the banner, runs one input script and maps every failure of the run to its
/// message and exit code.
class Application {
 public:
  /// The report stream: standard output, or the file named by `--output`.
  static FILE* fp;
  /// Copy progress lines into the report; cleared by `--output`.
  static bool print_iterations;
  /// Internal dumps on standard output (DEBUG print_debug).
  static bool print_debug;
  /// Folder of the trace files; empty for none.
  static std::string traceplotPath;

  /// Reads the option pairs after the script path (argument 1). Throws `error`
  /// for an unknown option, an option without value or a bad number.
  Application(int argc, const char* const* argv);
  virtual ~Application();

  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  void setVersion(std::string text) { version = std::move(text); }
  const std::string& getVersion() const { return version; }

  /// Runs the script at `path`: 0 on success, 1 after a reported failure.
  int exec(const std::string& path) const;

  /// The absolute path given to `--output`; none when the report goes to
  /// standard output.
  const std::optional<std::string>& outputPath() const { return output; }

  /// One complete analysis of the script's data set: data, variables,
  /// models, chains, report sections and result files, in that order.
  void run(InputFile& script) const;

  /// The BYGROUP road: one analysis per group of records, in ascending order
  /// of the group value, each under its heading; then the imputation files of
  /// all groups and the warnings, the global ones first, then group by group.
  /// When it fails, every warning queued so far is back in the buffer, in
  /// that order, for the error report.
  void runGroup(InputFile& script) const;

  /// The sequence of one analysis shared by `run` and the groups: `data` is
  /// the data matrix (changed in place by the data preparation) and `group`
  /// the group being analysed, or null for the whole data set. A group draws
  /// on the streams after those of the earlier groups, leaves its warnings
  /// queued and writes its files under its label.
  static void analyse(InputFile& script, arma::mat& data, const by_group* group);

 protected:
  /// The analysis of a script that was read and checked.
  virtual void road(InputFile& script) const;

 private:
  std::string version;
  std::optional<std::string> output;

  void printBanner(FILE* out) const;
  /// Creates the report file once the script is known not to be it.
  void openReport(const std::string& script) const;
};

}  // namespace velto

#endif
