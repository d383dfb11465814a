// The SAVE command: entries of the form key = path, and the lookups of the
// writers.
#include <string>
#include <vector>

#include "app/input_file.hpp"
#include "app/input_file_reader.hpp"
#include "app/save_keys.hpp"
#include "core/error.hpp"
#include "core/letter_case.hpp"
#include "core/warning.hpp"

namespace velto {

namespace {

// How an entry's path is stored: always overwrites, while_empty keeps a path already there,
// imputations picks between the separate and stacked files by the path, and latent stores no path
// but sets a flag.
enum class stored { always, while_empty, imputations, latent };

// One row of the key table. Several entry_keys may lead to the same table_key, which is left empty
// for the two rules that choose their own target.
struct save_entry {
  const char* table_key;
  std::vector<const char*> entry_keys;
  stored rule;
};

// Keys with a command-line option are stored only while empty, so the command
// line and then the first entry win.
const std::vector<save_entry>& save_entries() {
  static const std::vector<save_entry> entries = {
      {"accepts", {"accepts"}, stored::always},
      {"labelfile", {"labelfile"}, stored::always},
      {"simple", {"simple"}, stored::always},
      {"starts", {"starts"}, stored::always},
      {"avgimp", {"avgimp"}, stored::always},
      {"varimp", {"varimp"}, stored::always},
      {"psr", {"psr"}, stored::while_empty},
      {"burn", {"burn"}, stored::while_empty},
      {"estimates", {"estimates"}, stored::while_empty},
      {"iterations", {"iterations"}, stored::while_empty},
      {"waldtest", {"waldtest"}, stored::while_empty},
      {"correlations", {"correlations"}, stored::while_empty},
      {"stacked0", {"stacked0", "stack0"}, stored::while_empty},
      {"stacked", {"stacked", "stack"}, stored::while_empty},
      {"separate", {"separate", "sep"}, stored::while_empty},
      {"", {"imp", "imputations"}, stored::imputations},
      {"dataset", {"dataset", "data"}, stored::while_empty},
      {"likelihood", {"likelihood"}, stored::always},
      {"", {"latent", "latentStacked", "latentStack", "latentSeparate", "latentSep"},
       stored::latent},
  };
  return entries;
}

// A key missing from the table is an internal fault and throws, whereas a key with an empty path
// just means that the file was not asked for.
const std::string& lookup(const std::unordered_map<std::string, std::string>& table,
                          const std::string& key) {
  const auto found = table.find(key);
  if (found == table.end()) throw error_debug("Cannot find key for write path!");
  return found->second;
}

}  // namespace

// Stores one SAVE entry. "estimates = est.csv" is cut at the run " = " into "estimates" and
// "est.csv"; the first piece picks a row of save_entries and the rest forms the path.
void InputFile::parseSaveLine(const std::string& entry) {
  std::vector<std::string> pieces = reading::split(entry, " \t\n\v\f\r=");
  // A separator at the end of the entry leaves an empty last piece, which would otherwise add a
  // trailing blank to the path.
  if (!pieces.empty() && pieces.back().empty()) pieces.pop_back();
  std::size_t first = 0;
  // Drops a leading cut and, as a quirk of the format, a one-character first word.
  if (first < pieces.size() && pieces[first].size() <= 1) ++first;
  if (first < pieces.size() && iequals(pieces[first], "save:")) ++first;
  if (first == pieces.size()) return;

  const std::string& key = pieces[first];
  if (key.empty()) return;
  // Words of a path are joined again with one blank each, so "my   file.csv" is stored as "my
  // file.csv". A key without a path gives an empty one, which isWrite reads as not requested.
  std::string path;
  for (std::size_t i = first + 1; i < pieces.size(); ++i) {
    if (i > first + 1) path += ' ';
    path += pieces[i];
  }

  // Keys match whole and without regard to case. The first matching row ends the search, so a
  // spelling should stand in one row only.
  for (const save_entry& e : save_entries()) {
    bool named = false;
    for (const char* k : e.entry_keys) named = named || iequals(key, k);
    if (!named) continue;
    switch (e.rule) {
      case stored::always:
        savePaths[e.table_key] = path;
        break;
      case stored::while_empty: {
        // The reference lets the test and the assignment work on the same table slot, creating an
        // empty one if the key is absent.
        std::string& target = savePaths[e.table_key];
        if (target.empty()) target = path;
        break;
      }
      case stored::imputations: {
        std::string& separate = savePaths["separate"];
        std::string& stacked = savePaths["stacked"];
        // "imp*.dat" goes to the separate files and "all.dat" to the stacked one. A second path
        // with a star falls through to stacked if that is still free; with both taken, the entry
        // changes nothing.
        if (separate.empty() && path.find('*') != std::string::npos)
          separate = path;
        else if (stacked.empty())
          stacked = path;
        break;
      }
      case stored::latent:
        warning::buffer.push_back(
            "WARNING: Imputations of Latent variables are now saved with other imputations.\n"
            "         Use SaveLatent on OPTIONS line to save latent.");
        // The path given with a latent key is not used; only this flag is kept.
        saveLatent = true;
        break;
    }
    return;
  }
  throw error("ERROR: Do not recognize save command \"" + key + "\"");
}

bool InputFile::isWrite(const std::string& key) const { return !lookup(savePaths, key).empty(); }

std::string InputFile::writePath(const std::string& key) const { return lookup(savePaths, key); }

// The star is where the label goes. Without one every group would get the same file name, so the
// call throws.
std::string InputFile::writePath(const std::string& label, const std::string& key) const {
  const std::string& path = lookup(savePaths, key);
  if (path.find('*') == std::string::npos) throw error_debug(" No * in group data path.");
  return replace_stars(path, label);
}

}  // namespace velto
