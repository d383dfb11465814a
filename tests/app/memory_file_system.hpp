#ifndef VELTO_TESTS_APP_MEMORY_FILE_SYSTEM_HPP
#define VELTO_TESTS_APP_MEMORY_FILE_SYSTEM_HPP

// A file system in memory for the validation, shared by the tests and the fuzz
// harness: no path given to it reaches the disk.

#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/file_system.hpp"

namespace velto {
namespace testing_support {

class memory_file_system : public file_system {
 public:
  std::set<std::string> files;         ///< canonical paths of the files that exist
  std::set<std::string> locked;        ///< canonical folders in which nothing can be made
  bool everything_readable = false;
  bool keep_text = true;                ///< false: written files keep no text
  std::map<std::string, std::string> written;  ///< canonical path to the text written
  std::vector<std::string> tested;     ///< writability tests, paths as asked

  bool readable(const std::string& path) override {
    return everything_readable || files.count(canonical(path)) != 0;
  }

  bool writable(const std::string& path) override {
    tested.push_back(path);
    return allowed(canonical(path));
  }

  bool write(const std::string& path, const std::function<void(std::ostream&)>& content) override {
    const std::string c = canonical(path);
    if (!allowed(c)) return false;
    if (keep_text) {
      std::ostringstream text;
      content(text);
      written[c] = text.str();
    } else {
      std::ostream nowhere(nullptr);
      content(nowhere);
      written[c].clear();
    }
    return true;
  }

  /// Lexical only: relative paths from the working directory, no links.
  std::string canonical(const std::string& path) override {
    std::filesystem::path p(path);
    if (p.is_relative()) p = std::filesystem::current_path() / p;
    return p.lexically_normal().string();
  }

 private:
  bool allowed(const std::string& c) const {
    if (c.empty() || c.back() == '/') return false;
    for (const std::string& folder : locked)
      if (c.compare(0, folder.size() + 1, folder + "/") == 0) return false;
    return true;
  }
};

/// Puts a file system in force for a scope and restores the disk after it.
class file_system_scope {
 public:
  explicit file_system_scope(file_system& layer) { file_system::replace(&layer); }
  ~file_system_scope() { file_system::replace(nullptr); }
  file_system_scope(const file_system_scope&) = delete;
  file_system_scope& operator=(const file_system_scope&) = delete;
};

}  // namespace testing_support
}  // namespace velto

#endif
