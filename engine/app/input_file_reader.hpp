#ifndef VELTO_APP_INPUT_FILE_READER_HPP
#define VELTO_APP_INPUT_FILE_READER_HPP

// The state of the script reader while `InputFile` is being built, and the
// text splitting that its commands share. Internal to the reader's sources.

#include <string>
#include <unordered_map>
#include <vector>

#include "app/input_file.hpp"

namespace velto {

struct InputFile::reader {
  InputFile& file;
  int open = 0;                          ///< command of the last command word
  std::string modelBlock = block::predef::model;
  std::string simulateBlock = block::predef::none;
  bool newCommand = false;               ///< a command word was read since the last WALDTEST line
  bool beganWithCommand = false;         ///< the current statement began with a command word

  /// Per name list: how many leading names hold no range mark.
  std::unordered_map<const std::vector<std::string>*, std::size_t> colonFree;

  explicit reader(InputFile& f) : file(f) {}

  /// Reads one statement of the script.
  void statement(std::string text);
  /// DATA, MISSING, BYGROUP, SEED, BURN, THIN, ITERATIONS, NIMPS, CHAINS,
  /// COMPUTE, PLOTS, OPTIONS, SAVE, OUTFILE, OUTPUT and DEBUG.
  void value_command(std::vector<std::string>& words, const std::string& text);
  /// The commands that collect name lists and statement texts.
  void list_command(std::vector<std::string>& words, const std::string& text);

  void append(std::vector<std::string>& list, const std::vector<std::string>& words);
  void factors(name_table& table, const std::string& text, const char* const* command_words);
  void centering(const std::string& text);
  void model(std::vector<std::string>& words);
  void simulate(std::vector<std::string>& words);
};

namespace reading {

/// The white-space separated words of `text`.
std::vector<std::string> words(const std::string& text);

/// `text` cut at every character of `separators`, a run of them counting as
/// one cut: a cut at either end leaves an empty piece there.
std::vector<std::string> split(const std::string& text, const char* separators);

/// Each word preceded by one blank.
std::string join(const std::vector<std::string>& words, std::size_t first = 0);

}  // namespace reading

}  // namespace velto

#endif
