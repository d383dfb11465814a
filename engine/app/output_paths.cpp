#include "app/output_paths.hpp"

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/file_system.hpp"
#include "app/save_keys.hpp"
#include "core/error.hpp"
#include "core/letter_case.hpp"
#include "core/output_file.hpp"

namespace velto {

namespace {

/// One SAVE entry (or the separate list) with the canonical names of the
/// files it writes; the spelling as written is always among them.
struct save_entry {
  std::string key;
  std::string path;
  std::vector<std::string> files;
  std::string first;  ///< canonical with "*" as "1" (the writability test's file); "" without "*"
};

void add_numbered(std::vector<std::string>& names, const std::string& path, std::uint32_t count,
                  const std::string& prefix = "") {
  for (std::uint64_t i = 1; i <= count; ++i)  // 64 bits: a count of 2^32 - 1 must end
    names.push_back(replace_stars(path, prefix + std::to_string(i)));
}

/// The files the writers make of `key`'s path: "separate" one per imputation;
/// "burn" and "iterations" one per chain (per group and chain under
/// BYGROUP); under BYGROUP every other key but the merged "stacked",
/// "stacked0" and "dataset" one per group.
std::vector<std::string> expanded(const InputFile& f, const std::string& key,
                                  const std::string& path, const std::vector<std::string>& labels) {
  std::vector<std::string> names{path};
  if (!has_star(path) || key == "accepts") return names;
  const bool bygroup = !f.groupVariable.empty();
  if (key == "separate") {
    if (f.nimps != InputFile::unset) add_numbered(names, path, f.nimps);
  } else if (key == "burn" || key == "iterations") {
    if (!bygroup) add_numbered(names, path, f.chains);
    for (const std::string& label : labels) add_numbered(names, path, f.chains, label + "_");
  } else if (bygroup && key != "stacked" && key != "stacked0" && key != "dataset") {
    for (const std::string& label : labels) names.push_back(replace_stars(path, label));
  }
  return names;
}

}  // namespace

std::string separate_list_path(const InputFile& f) {
  if (!f.isWrite("separate") || f.nimps == InputFile::unset) return "";
  return replace_stars(f.writePath("separate"), "list");
}

void compare_paths(InputFile& f, const std::string& list_path,
                   const std::vector<std::string>& labels) {
  file_system& fs = file_system::current();
  std::vector<save_entry> outputs;
  for (const char* key : save_keys) {
    const std::string& path = f.savePaths[key];
    if (path.empty()) continue;
    save_entry o{key, path, {}, has_star(path) ? fs.canonical(replace_stars(path, "1")) : ""};
    for (const std::string& name : expanded(f, key, path, labels))
      o.files.push_back(fs.canonical(name));
    outputs.push_back(std::move(o));
  }
  if (!list_path.empty())
    outputs.push_back({"separate list", list_path, {fs.canonical(list_path)}, ""});

  const bool data = !f.dataFile.empty();
  const std::string data_file = data ? fs.canonical(f.dataFile) : "";
  const std::string script = fs.canonical(f.scriptPath);
  const auto names = [](const save_entry& o, const std::string& file) {
    if (!o.first.empty() && o.first == file) return true;
    for (const std::string& name : o.files)
      if (name == file) return true;
    return false;
  };
  // A hard link of an input has a canonical form of its own: only the file's
  // identity tells. An input of a single name has no other to meet.
  const bool data_linked = data && fs.links(f.dataFile) > 1;
  const bool script_linked = fs.links(f.scriptPath) > 1;
  const auto same = [&fs](const save_entry& o, const std::string& input) {
    if (!o.first.empty() && fs.same_file(o.first, input)) return true;
    for (const std::string& name : o.files)
      if (fs.same_file(name, input)) return true;
    return false;
  };
  for (const save_entry& o : outputs) {
    if (data && (iequals(o.path, f.dataFile) || names(o, data_file) ||
                 (data_linked && same(o, f.dataFile))))
      throw error("ERROR: The SAVE command (" + o.key + ") matches the DATA command.");
    if (names(o, script) || (script_linked && same(o, f.scriptPath)))
      throw error("ERROR: The SAVE command (" + o.key + ") matches the input script.");
  }
  // "accepts" is stored but never written, so it cannot overwrite another file.
  std::map<std::string, const std::string*> owner;  // canonical file, key that writes it
  for (const save_entry& o : outputs) {
    if (o.key == "accepts") continue;
    for (const std::string& file : o.files) {
      const auto found = owner.emplace(file, &o.key);
      if (!found.second && *found.first->second != o.key)
        throw error("ERROR: The SAVE commands (" + *found.first->second + ") and (" + o.key +
                    ") name the same file.");
    }
  }

  // The files the run means to write, for the account of a run that fails;
  // group files are known by their labels only once the groups are.
  const bool bygroup = !f.groupVariable.empty();
  for (const char* key : save_keys) {
    const std::string& path = f.savePaths[key];
    const std::string k = key;
    if (path.empty() || k == "accepts") continue;
    std::vector<std::string> names = expanded(f, key, path, labels);
    if (names.size() > 1)
      names.erase(names.begin());
    else if (has_star(path) && bygroup && k != "stacked" && k != "stacked0" && k != "dataset")
      continue;
    for (const std::string& name : names) result_files::planned(name);
  }
  if (!list_path.empty()) result_files::planned(list_path);

  if (InputFile::reportPath.empty()) return;
  const std::string report = fs.canonical(InputFile::reportPath);
  std::string refusal;
  if (data && (report == data_file || (data_linked && fs.same_file(report, f.dataFile))))
    refusal = "ERROR: The --output file matches the DATA command.";
  for (const save_entry& o : outputs)
    for (const std::string& file : o.files)
      if (refusal.empty() && report == file)
        refusal = "ERROR: The --output file matches the SAVE command (" + o.key + ").";
  if (refusal.empty()) return;
  InputFile::reportPath.clear();
  throw error(refusal);
}

void write_separate_list(const InputFile& f, bool complete) {
  const std::string list = separate_list_path(f);
  if (list.empty()) return;
  const std::vector<std::string> done = result_files::saved_files();
  const std::set<std::string> saved(done.begin(), done.end());
  const std::string separate = f.writePath("separate");
  const std::size_t slash = separate.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? separate : separate.substr(slash + 1);
  std::string text;
  for (std::uint64_t i = 1; i <= f.nimps; ++i) {
    const std::string number = std::to_string(i);
    if (saved.count(replace_stars(separate, number)) != 0)
      text += replace_stars(name, number) + '\n';
  }
  if (text.empty() && !complete) return;
  output_file out(list, true);
  std::fputs(text.c_str(), out.get());
  out.close();
}

}  // namespace velto
