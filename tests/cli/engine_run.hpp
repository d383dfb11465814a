#ifndef VELTO_TESTS_CLI_ENGINE_RUN_HPP
#define VELTO_TESTS_CLI_ENGINE_RUN_HPP

// Runs the built engine as a user would: from a folder, with arguments, its
// standard output and standard error caught in files there.

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace velto {
namespace testing_support {

struct engine_outcome {
  int code = -1;  ///< exit code; -1 when the engine did not exit (a crash)
  std::string out, err;
};

inline std::string shell_quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

/// Runs the shell command `run` (the engine, perhaps under a wrapper) in
/// `folder`, standard input empty, its output kept in stdout.txt and stderr.txt.
inline engine_outcome run_in_folder(const std::filesystem::path& folder, const std::string& run) {
  const std::string command = "cd " + shell_quoted(folder.string()) + " && " + run +
                              " < /dev/null > stdout.txt 2> stderr.txt";
  const int status = std::system(command.c_str());
  engine_outcome o;
  o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.out = file_text(folder / "stdout.txt");
  o.err = file_text(folder / "stderr.txt");
  return o;
}

/// Runs velto with `args` in `folder`, standard input empty.
inline engine_outcome run_engine(const std::filesystem::path& folder,
                                 const std::vector<std::string>& args) {
  std::string run = shell_quoted(VELTO_BINARY);
  for (const auto& a : args) run += " " + shell_quoted(a);
  return run_in_folder(folder, run);
}

}  // namespace testing_support
}  // namespace velto

#endif
