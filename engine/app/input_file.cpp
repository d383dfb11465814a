/*
 * Reads a script into the settings of an InputFile. The constructor opens the file, moves to its
 * folder, joins the lines without their comments into one text and cuts that at semicolons. Each
 * piece goes to one reader object, which remembers the open command between statements, so a
 * statement without a command word continues the last one. From there it goes to value_command or
 * list_command, and the random generator is made after the last statement.
 */
#include "app/input_file.hpp"

#include <filesystem>
#include <fstream>

#include "app/command_words.hpp"
#include "app/input_file_reader.hpp"
#include "core/blank.hpp"
#include "core/error.hpp"
#include "core/letter_case.hpp"
#include "core/number_parse.hpp"
#include "core/warning.hpp"
#include "results/summary.hpp"

namespace velto {

namespace reading {

// Runs of blanks, also at either end, give no empty words, so a blank text gives an empty list.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> result;
  const char* p = text.data();
  const char* const end = p + text.size();
  while ((p = skip_blanks(p, end)) != end) {
    const char* word = p;
    while (p != end && !is_blank(*p)) ++p;
    result.emplace_back(word, p);
  }
  return result;
}

// A run of separators counts as one cut, but one at either end leaves an empty piece there. With
// ",": "a,,b" gives "a" and "b", ",a" gives "" and "a", and "a," gives "a" and "".
std::vector<std::string> split(const std::string& text, const char* separators) {
  std::vector<std::string> result;
  std::size_t start = 0;
  while (true) {
    const std::size_t cut = text.find_first_of(separators, start);
    // Without a further separator cut is npos, and substr limits the oversized length to the rest
    // of the text.
    result.push_back(text.substr(start, cut - start));
    if (cut == std::string::npos) break;
    start = text.find_first_not_of(separators, cut);
    if (start == std::string::npos) {
      result.emplace_back();
      break;
    }
  }
  return result;
}

// A blank goes before each word, the first included: joining a, b, c from index 1 gives " b c".
// The result is empty when `first` is past the end.
std::string join(const std::vector<std::string>& words, std::size_t first) {
  std::string text;
  for (std::size_t i = first; i < words.size(); ++i) {
    text += ' ';
    text += words[i];
  }
  return text;
}

}  // namespace reading

namespace {

/// `toUint` with the command's own message in place of the generic one.
std::uint32_t count(const std::string& word, const char* message) {
  try {
    return toUint(word.data(), word.data() + word.size());
  } catch (const error&) {
    throw error(message);
  }
}

// On failure the assignment does not happen, so a caller may read `value` only after a true
// result.
bool reads_as_number(const std::string& word, double& value) {
  try {
    value = toDouble(word.data(), word.data() + word.size());
    return true;
  } catch (const error&) {
    return false;
  }
}

// Typed minus signs and en dashes in UTF-8 read as the ASCII minus.
void normalise(std::string& text) {
  // Tabs become blanks here because the OUTPUT command cuts its text at the blank character alone.
  for (char& c : text)
    if (c == '\t') c = ' ';
  static const std::string dashes[] = {"\xE2\x88\x92", "\xE2\x80\x93"};
  for (const std::string& dash : dashes)
    for (std::size_t at = 0; (at = text.find(dash, at)) != std::string::npos; ++at)
      text.replace(at, dash.size(), "-");
}

}  // namespace

// A key not yet present is appended with an empty list, so the entries stay in the order in which
// their keys first came up.
std::vector<std::string>& InputFile::name_table::operator[](const std::string& key) {
  for (auto& entry : entries)
    if (entry.first == key) return entry.second;
  entries.emplace_back(key, std::vector<std::string>{});
  return entries.back().second;
}

// Unlike operator[], this adds nothing for an unknown key and answers null.
const std::vector<std::string>* InputFile::name_table::find(const std::string& key) const {
  for (const auto& entry : entries)
    if (entry.first == key) return &entry.second;
  return nullptr;
}

// --- validation ---
InputFile::InputFile(const std::string& path) : InputFile(path, unchecked_t{}) { check(); }
// --- end validation ---

InputFile::InputFile(const std::string& path, unchecked_t)
    : savePaths{{"burn", burnPath},
                {"psr", psrPath},
                {"estimates", estimatesPath},
                {"accepts", ""},
                {"labelfile", ""},
                {"iterations", iterationsPath},
                {"waldtest", waldtestPath},
                {"simple", ""},
                {"starts", ""},
                {"avgimp", ""},
                {"varimp", ""},
                {"likelihood", ""},
                {"stacked", impPathStacked},
                {"stacked0", impPathStacked0},
                {"separate", impPathSeparate},
                {"dataset", impPathDataSet},
                {"correlations", corrsPath}},
      dataFile(dataPath) {
  {
    // A folder opens as a stream on some systems and then reads as empty.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
      throw error("ERROR: The syntax file is a folder, not a file.\n        at " + path +
                  "\n       Give the path of the script file itself.");
  }
  std::ifstream in(path);
  if (!in) throw error("ERROR: Unable to open syntax file\n        at " + path);
  // --- validation ---
  {
    std::error_code ec;
    // This must come before the change of folder below, after which a relative path would resolve
    // to another place.
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    scriptPath = ec ? path : absolute.string();
  }
  // --- end validation ---

  // Relative paths of the script (DATA, SAVE, OUTFILE) are relative to its folder.
  const std::size_t slash = path.find_last_of("/\\");
  // The script was opened above, so its own relative path has already been used. The change holds
  // for the whole process, not just for this object. A path without a separator leaves the working
  // folder as it is.
  if (slash != std::string::npos) {
    std::error_code ignored;
    std::filesystem::current_path(path.substr(0, slash), ignored);
  }

  std::string script;
  std::string line;
  bool first_line = true;
  while (std::getline(in, line)) {
    if (first_line) {
      first_line = false;
      // A UTF-8 byte-order mark, in whatever order and number its bytes
      // stand, as the data reader takes it; a UTF-16 mark is refused.
      const std::size_t text = line.find_first_not_of("\xEF\xBB\xBF");
      // For the bytes EF BB BF followed by "data:" the first three are erased; a line made up of
      // such bytes alone becomes empty.
      line.erase(0, text == std::string::npos ? line.size() : text);
      if (!line.empty() && (static_cast<unsigned char>(line[0]) == 0xFE ||
                            static_cast<unsigned char>(line[0]) == 0xFF))
        throw error("ERROR: Syntax file appears to be UTF-16 encoded. Only UTF-8 is supported.\n"
                    "       Save the script as UTF-8 text.");
    }
    // A comment is removed before the text is cut at semicolons, so a ";" inside it ends no
    // statement. Without a "#" the position is npos and append takes the whole line.
    const std::size_t comment = line.find('#');
    // The blank stands in for the line break; without it "iter:" on one line and "100" on the next
    // would run together as "iter:100".
    script += ' ';
    script.append(line, 0, comment);
  }

  reader state(*this);
  std::size_t start = 0;
  // The last statement needs no semicolon, as the end of the text closes it too. Empty pieces, as
  // between two semicolons, are skipped.
  while (start <= script.size()) {
    std::size_t end = script.find(';', start);
    if (end == std::string::npos) end = script.size();
    if (end > start) state.statement(script.substr(start, end - start));
    start = end + 1;
  }

  // A seed of -1 means that none was given, and no generator is made here. SEED may stand anywhere
  // in the script, so this has to wait for the last statement.
  if (seed != -1) rng = std::make_shared<Random>(seed, 0);
}

void InputFile::reader::statement(std::string text) {
  normalise(text);
  std::vector<std::string> words = reading::words(text);
  if (words.empty()) return;

  const int code = parseVeltoCommand(words.front());
  beganWithCommand = code != command::none;
  // The command word leaves `words` but stays in `text`, so a command that cuts `text` itself
  // meets it again in the first piece.
  if (beganWithCommand) {
    words.erase(words.begin());
    // Set before the return for a bare command, so that "seed:; 12;" still reads 12 as the seed.
    open = code;
    newCommand = true;
    if (code == command::model) modelBlock = block::predef::model;
    if (code == command::simulate) simulateBlock = block::predef::none;
    // A bare FIXED: still records that the command was given.
    if (words.empty() && code != command::fixed) return;
  } else if (open == command::none) {
    throw error("ERROR: Unable to parse first line, no command has been specified yet.");
  }

  // The commands listed here must match the cases of value_command, whose switch has no default:
  // one listed here alone would be dropped without a message.
  switch (open) {
    case command::data:
    case command::missing:
    case command::bygroup:
    case command::seed:
    case command::burn:
    case command::thin:
    case command::iterations:
    case command::nimps:
    case command::chains:
    case command::compute:
    case command::plots:
    case command::options:
    case command::save:
    case command::outfile:
    case command::output:
    case command::debug:
      value_command(words, text);
      break;
    default:
      list_command(words, text);
  }
}

// Relies on `words` not being empty, since most cases read its front. statement ensures this: it
// returns early on a bare command other than FIXED, which goes to list_command.
void InputFile::reader::value_command(std::vector<std::string>& words, const std::string& text) {
  InputFile& f = file;
  switch (open) {
    case command::data:
      // dataFile starts out as dataPath, so a path set there wins over the script. The words are
      // joined again with single blanks, which lets a path contain spaces but shortens a run of
      // them to one. Once a file is set, another DATA: is passed over, while a continuation is an
      // error.
      if (f.dataFile.empty()) {
        f.dataFile = words.front();
        for (std::size_t i = 1; i < words.size(); ++i) f.dataFile += ' ' + words[i];
      } else if (!beganWithCommand) {
        throw error("ERROR: DATA command has already been specified.\n       Problem line: " + text);
      }
      break;
    case command::missing: {
      if (words.size() > 1) throw error("ERROR: Non-numeric missing data codes cannot contain spaces.");
      double value;
      // Once a text code is stored, later codes are ignored; a number can still be replaced by a
      // later number or joined by a text code.
      if (!f.missingCode.empty()) break;
      if (reads_as_number(words.front(), value))
        f.missingValue = value;
      else
        f.missingCode = words.front();
      break;
    }
    case command::bygroup:
      // A second BYGROUP statement is refused even if it names the same variable.
      if (!f.groupVariable.empty() || words.size() > 1)
        throw error("ERROR: Currently only one group variable is allowed.");
      f.groupVariable = words.front();
      break;
    case command::seed:
      // The command line, then the first SEED statement, wins.
      if (f.seed == -1)
        f.seed = static_cast<std::int32_t>(count(words.front(), "ERROR: SEED is not a positive integer."));
      break;
    case command::burn:
      f.burn = count(words.front(), "ERROR: BURN is not a positive integer.");
      // Integer division: a burn-in of 1000 sets the interval to 50 and one of 150 sets it to 7.
      // Up to 100 the interval keeps its value.
      if (f.burn > 100) Summary::interval = f.burn / 20;
      break;
    case command::thin:
      f.thin = count(words.front(), "ERROR: THIN is not a positive integer.");
      break;
    case command::iterations:
      f.iterations = count(words.front(), "ERROR: ITERATIONS is not a positive integer.");
      break;
    case command::nimps:
      f.nimps = count(words.front(), "ERROR: NIMPS is not a positive integer.");
      // The store is sized here, so a count that no memory can hold must not
      // reach the allocation.
      if (f.nimps != unset && f.nimps > max_imputations)
        throw error("ERROR: NIMPS is too large.\n       Request at most " +
                    std::to_string(max_imputations) + " imputations.");
      // The list gets one element more than the number requested, 21 for 20 imputations.
      f.imputations.resize(static_cast<std::uint32_t>(f.nimps + 1u));
      break;
    case command::chains:
      // Chain count and processors may share a statement: "4 processors 2" sets chains to 4, then
      // the keyword steps on to the next word and sets processors to 2. Of several chain counts
      // the last one stays.
      for (std::size_t i = 0; i < words.size(); ++i) {
        if (iequals(words[i], "processors") || iequals(words[i], "threads") || iequals(words[i], "process")) {
          if (++i == words.size()) throw error("ERROR: processors is not a positive integer.");
          f.processors = count(words[i], "ERROR: processors is not a positive integer.");
        } else {
          f.chains = count(words[i], "ERROR: CHAINS is not a positive integer.");
          if (f.chains == 0) throw error("ERROR: Number of chains requested are less than one.");
          // Every chain holds its sampler and draws at once.
          constexpr std::uint32_t max_chains = 1000u;
          if (f.chains > max_chains)
            throw error("ERROR: CHAINS is too large.\n       Request at most " +
                        std::to_string(max_chains) + " chains.");
        }
      }
      break;
    case command::compute:
      throw error("ERROR: COMPUTE command is currently not available.");
    // Unlike COMPUTE, which ends the reading, this leaves a warning and the script goes on.
    case command::plots:
      warning::buffer.push_back(
          "WARNING: Plotting is only avaialble through GUI.\n"
          "         PLOTS command is being ignored.");
      break;
    case command::options:
      f.parseOptions(words);
      break;
    case command::save:
      // Entries are separated by commas, so each one reaches parseSaveLine with its inner blanks
      // intact.
      for (const std::string& entry : reading::split(text, ",")) f.parseSaveLine(entry);
      break;
    case command::outfile: {
      std::string target = words.front();
      for (std::size_t i = 1; i < words.size(); ++i) target += ' ' + words[i];
      // A "*" in the name chooses separate files: "imp*.dat" is stored under "separate", "imp.dat"
      // under "stacked". A path already given in the matching impPath variable is kept.
      const bool separate = target.find('*') != std::string::npos;
      const std::string& given = separate ? impPathSeparate : impPathStacked;
      if (given.empty()) f.savePaths[separate ? "separate" : "stacked"] = target;
      break;
    }
    case command::output:
      for (const std::string& word : reading::split(text, " ")) Summary::add_column(word);
      break;
    case command::debug:
      f.parseDebug(text);
      break;
  }
}

}  // namespace velto
