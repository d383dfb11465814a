// The commands of the script that collect name lists and statement texts.
#include <algorithm>
#include <iterator>

#include "app/command_words.hpp"
#include "app/input_file.hpp"
#include "app/input_file_reader.hpp"
#include "app/ranges.hpp"
#include "core/blank.hpp"
#include "core/error.hpp"
#include "core/letter_case.hpp"
#include "core/name_range.hpp"

namespace velto {

namespace {

// An empty word counts as blank too, so callers can drop an empty leading piece in the same way as
// one made of spaces.
bool all_blank(const std::string& word) {
  for (char c : word)
    if (!is_blank(c)) return false;
  return true;
}

// The array must end with a null pointer, which is the loop's only stop when nothing matches.
bool is_any(const std::string& word, const char* const* choices) {
  for (; *choices; ++choices)
    if (iequals(word, *choices)) return true;
  return false;
}

/// The joined words, trimmed, with their name ranges spelled out.
std::string statement_text(const std::vector<std::string>& words, std::size_t first = 0) {
  std::string text = trim_blanks(reading::join(words, first));
  eval_expand(text, ':');
  return text;
}

/// Reads a block heading ("name:" or "name :") at the front of `words` into
/// `block`; returns the number of words it took.
std::size_t heading(const std::vector<std::string>& words, std::string& block) {
  if (words.empty()) return 0;
  const std::string& first = words.front();
  // Reading the last character requires a non-empty first word. "Level2:" stores "level2" and
  // takes one word; "Level2" followed by ":" stores the same name and takes two.
  if (first.back() == ':') {
    block = to_lower(first.substr(0, first.size() - 1));
    return 1;
  }
  if (words.size() >= 2 && words[1] == ":") {
    block = to_lower(first);
    return 2;
  }
  // Without a heading `block` keeps its old value, so a statement stays in the block that an
  // earlier one opened.
  return 0;
}

// The colon belongs to each spelling because the pieces are split only at commas, equals signs and
// blanks, which leaves it attached to the command word. The null ends the list for is_any().
const char* const factor_words[] = {"factors:", "factor:", "latent:", nullptr};
const char* const phantom_words[] = {"phantom:", "phantoms:", nullptr};
const char* const centering_words[] = {"center:", "Centering:", nullptr};

}  // namespace

// Appends the words and expands the whole list again. Expansion works word by
// word and leaves colon-free words alone, so only the words not yet known to
// be colon-free are handed to it: long lists built over many statements stay
// linear.
void InputFile::reader::append(std::vector<std::string>& list, const std::vector<std::string>& words) {
  // Counts the leading entries of this list known to hold no colon, kept between calls under the
  // list's address.
  std::size_t& clean = colonFree[&list];
  // This has to be tested before the new words go in. With a count of 3 and a list emptied since,
  // adding four words first would make the size 4 and hide the clearing.
  if (clean > list.size()) clean = 0;  // the list was cleared meanwhile
  const auto has_range = [](const std::string& word) { return word.find(':') != std::string::npos; };
  const std::size_t old = list.size();
  list.insert(list.end(), words.begin(), words.end());
  // Looks only at old entries past the known prefix. A word that kept its colon through an earlier
  // expansion sends the whole list through again; otherwise this span has no colon and only the
  // new words need expanding.
  if (std::any_of(list.begin() + static_cast<std::ptrdiff_t>(clean), list.begin() + static_cast<std::ptrdiff_t>(old), has_range)) {
    expand(list, ':');
    clean = 0;
  } else {
    std::vector<std::string> added(std::make_move_iterator(list.begin() + static_cast<std::ptrdiff_t>(old)),
                                   std::make_move_iterator(list.end()));
    // Cuts off the strings just moved from before their expanded forms take their place.
    list.resize(old);
    expand(added, ':');
    list.insert(list.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    // The test above found no colon among the old entries, so the scan below can start at the
    // first added word.
    clean = old;
  }
  while (clean < list.size() && !has_range(list[clean])) ++clean;
}

void InputFile::reader::list_command(std::vector<std::string>& words, const std::string& text) {
  InputFile& f = file;
  switch (open) {
    case command::variables:
      append(f.variableNames, words);
      break;
    case command::clusterid:
      append(f.clusterIds, words);
      break;
    case command::ordinal:
      append(f.ordinalNames, words);
      break;
    case command::count:
      append(f.countNames, words);
      break;
    case command::fcs:
      append(f.fcsNames, words);
      break;
    case command::weights:
      append(f.weightNames, words);
      break;
    case command::fixed:
      // Set even when the names turn out to be "(none)", because modelList() reads the flag to
      // tell an explicitly empty FIXED command from an absent one.
      f.fixedGiven = true;
      append(f.fixedNames, words);
      for (const std::string& name : f.fixedNames)
        if (iequals(name, "(none)")) {
          // One "(none)" empties the whole list, names from earlier statements included. The loop
          // must stop here, since clearing invalidates its iterators.
          f.fixedNames.clear();
          break;
        }
      break;
    case command::nominal: {
      // Entries join the record only once the whole statement has parsed.
      std::vector<std::string> names = words;
      expand(names, ':');
      std::vector<nominal_name> entries;
      entries.reserve(names.size());
      for (const std::string& name : names) entries.emplace_back(name);
      f.nominalEntries.insert(f.nominalEntries.end(), entries.begin(), entries.end());
      break;
    }
    case command::factors:
      factors(f.factors, text, factor_words);
      break;
    case command::phantom:
      factors(f.phantoms, text, phantom_words);
      break;
    case command::centering:
      centering(text);
      break;
    case command::transform: {
      std::string statement = reading::join(words);
      eval_expand(statement, ':');
      f.transformStatements.push_back(std::move(statement));
      break;
    }
    case command::parameter:
      f.parameterStatements.push_back(statement_text(words));
      break;
    case command::randomeffect:
      f.randomEffectStatements.push_back(statement_text(words));
      break;
    case command::waldtest:
      // The first statement of a command opens a new test and later ones join it, so two
      // statements under one command make one test with two entries. The flag must be true for the
      // very first statement, or back() would be called on an empty list.
      if (newCommand) f.waldTests.emplace_back();
      f.waldTests.back().push_back(statement_text(words));
      newCommand = false;
      break;
    case command::simple: {
      // Only the text up to the first colon is cut, so later colons survive; text without a colon
      // is kept whole.
      const std::size_t colon = text.find(':');
      f.simpleStatements.push_back(colon == std::string::npos ? text : text.substr(colon + 1));
      break;
    }
    case command::model:
      model(words);
      break;
    case command::simulate:
      simulate(words);
      break;
  }
}

// Works through comma-separated pieces: "latent: F = y1:y3" files the indicators under the key
// "f", while a piece without an equals sign adds its names to one shared unnamed entry. Repeated
// keys accumulate across pieces and statements.
void InputFile::reader::factors(name_table& table, const std::string& text,
                                const char* const* command_words) {
  for (const std::string& piece : reading::split(text, ",")) {
    std::vector<std::string> words = reading::split(piece, "= ");
    if (all_blank(words.front())) words.erase(words.begin());
    if (!words.empty() && is_any(words.front(), command_words)) words.erase(words.begin());
    if (words.empty() || words.front().empty()) continue;
    // The front word is known to be non-empty here, so at least one word remains after the pop.
    if (words.back().empty()) words.pop_back();
    if (piece.find('=') == std::string::npos) {
      std::vector<std::string>& names = table[""];
      names.insert(names.end(), words.begin(), words.end());
    } else {
      std::vector<std::string>& names = table[to_lower(words.front())];
      names.insert(names.end(), words.begin() + 1, words.end());
    }
  }
  // Ranges are expanded once all pieces are stored, over the entire table and not just the entries
  // this statement touched.
  for (auto& entry : table.entries) expand(entry.second, ':');
}

void InputFile::reader::centering(const std::string& text) {
  InputFile& f = file;
  for (const std::string& piece : reading::split(text, ",")) {
    std::vector<std::string> words = reading::split(piece, "= ");
    if (all_blank(words.front())) words.erase(words.begin());
    if (!words.empty() && is_any(words.front(), centering_words)) words.erase(words.begin());
    if (words.empty() || words.front().empty()) continue;
    const std::string& keyword = words.front();
    if (iequals(keyword, "CGM") || iequals(keyword, "grandmean")) {
      f.grandMeanNames.insert(f.grandMeanNames.end(), words.begin() + 1, words.end());
    } else if (iequals(keyword, "CWC") || iequals(keyword, "groupmean")) {
      // With cluster identifiers present, each comma-separated piece must start with its own
      // centering keyword. The test sees only the identifiers read so far, so the order of the two
      // commands in the script matters.
      f.groupMeanNames.insert(f.groupMeanNames.end(), words.begin() + 1, words.end());
    } else if (!f.clusterIds.empty()) {
      throw error("ERROR: Do not recognize CENTERING command keyword \"" + keyword + "\".");
    } else {
      // Without cluster identifiers every listed name is centred at the grand mean.
      f.grandMeanNames.insert(f.grandMeanNames.end(), words.begin(), words.end());
    }
  }
  expand(f.groupMeanNames, ':');
  expand(f.grandMeanNames, ':');
}

void InputFile::reader::model(std::vector<std::string>& words) {
  // modelBlock outlives the call: after "level2: y ~ x", a following "z ~ w" is also stored under
  // "level2".
  const std::size_t taken = heading(words, modelBlock);
  if (taken) file.blockMap.insert(modelBlock);
  file.modelStatements.emplace_back(statement_text(words, taken), modelBlock);
}

void InputFile::reader::simulate(std::vector<std::string>& words) {
  const std::size_t taken = heading(words, simulateBlock);
  std::string text = trim_blanks(reading::join(words, taken));
  std::string block = simulateBlock;
  // A definition such as "a := 2" becomes "a = 2" in block "def". The colon must go before
  // eval_expand() runs, which treats colons as range marks. Only the local copy of the block name
  // changes, so the open heading still holds for the next statement.
  const std::size_t definition = text.find(":=");
  if (definition != std::string::npos) {
    text.replace(definition, 2, "=");
    block = "def";
  }
  eval_expand(text, ':');
  file.simulateStatements.emplace_back(text, block);
}

}  // namespace velto
