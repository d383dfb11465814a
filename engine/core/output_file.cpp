/*
 * Writes a result file under a temporary name beside its destination and renames it into place
 * once the stream has closed without error. The constructor follows links and chooses between this
 * and writing in place; callers then write through the stream and must call close(), because
 * destruction without it discards the file. Either ending is entered in lists shared by the
 * threads under one mutex, from which the closing text of a failure message is built.
 */
#include "core/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "core/error.hpp"
#include "core/interrupt.hpp"

namespace velto {

namespace {

namespace fs = std::filesystem;

// The system's text for an error number; safe in the chain threads.
std::string reason(int code) { return std::generic_category().message(code); }

std::string create_failure(const std::string& path, int code) {
  return "ERROR: Unable to create the output file \"" + path + "\".\n" + "       " + reason(code) +
         ".\n" + "       Check that the folder exists and can be written to.";
}

/// The file that writing `path` replaces: symbolic links followed (a
/// dangling one to the file it names), at most 40 of them.
fs::path target_of(const std::string& path) {
  fs::path p(path);
  std::error_code ec;
  // The bound keeps links that point at each other from looping without end.
  for (int hops = 0; hops < 40 && fs::is_symlink(p, ec); ++hops) {
    const fs::path next = fs::read_symlink(p, ec);
    if (ec) break;
    // A relative link counts from the folder that holds it: out/a pointing to b gives out/b.
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  return p;
}

/// Creates a file of its own next to `target` ("." and the target's name,
/// the process number and a serial number, ".tmp"), never one that exists.
/// -1 with errno set when the folder takes none.
int create_temporary(const fs::path& target, std::string& name) {
  static std::mutex serial_lock;
  static unsigned long serial = 0;
  const fs::path folder = target.parent_path();
  const std::string base = "." + target.filename().string() + "." + std::to_string(::getpid());
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned long n;
    {
      // The lock covers the increment alone, so threads get different numbers without waiting for
      // each other's file creation.
      std::lock_guard<std::mutex> hold(serial_lock);
      n = ++serial;
    }
    const fs::path candidate = folder / (base + "." + std::to_string(n) + ".tmp");
    // O_EXCL makes an existing name fail with EEXIST instead of being opened, so a leftover file
    // is kept and the next number is tried.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      name = candidate.string();
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  // Callers read errno after -1, so it is set again once the attempts run out.
  errno = EEXIST;
  return -1;
}

std::mutex registry_lock;
std::vector<std::string> completed, removed, intended;
std::set<std::string> intended_set;

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
  return text;
}

}  // namespace

output_file::output_file(const std::string& path, bool after_stop) : path_(path) {
  if (!after_stop) interrupt::check();
  const fs::path target = target_of(path);
  target_ = target.string();
  // No file name (an empty path, a folder): nothing to create, as fopen has it.
  if (target.filename().empty() || fs::is_directory(target))
    throw error(create_failure(path, path.empty() ? ENOENT : EISDIR));
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) {
    // temp_ stays empty on this path, which later tells close() and discard() that there is
    // nothing to rename or remove.
    f_ = std::fopen(target.c_str(), "w");
    if (!f_) throw error(create_failure(path, errno));
    return;
  }
  const int fd = create_temporary(target, temp_);
  if (fd < 0) throw error(create_failure(path, errno));
  // A file replaced keeps its permissions.
  if (exists) (void)::fchmod(fd, existing.st_mode & 07777);
  f_ = ::fdopen(fd, "w");
  if (!f_) {
    // errno is copied before the cleanup calls can change it. The cleanup has to happen here, as
    // the destructor does not run for an object whose constructor throws.
    const int code = errno;
    ::close(fd);
    std::remove(temp_.c_str());
    throw error(create_failure(path, code));
  }
  // Large writes: the result files run to hundreds of megabytes.
  std::setvbuf(f_, nullptr, _IOFBF, 1 << 20);
}

output_file::~output_file() {
  // f_ is null after close(), even one that threw, so a file is not reported twice.
  if (f_) discard();
}

void output_file::discard() {
  std::fclose(f_);
  f_ = nullptr;
  if (!temp_.empty()) std::remove(temp_.c_str());
  result_files::not_saved(path_);
}

void output_file::close() {
  if (!f_) return;
  // The error flag keeps any earlier failed write, and must be read before fclose ends the stream.
  const bool failed = std::ferror(f_) != 0;
  const int saved = errno;
  const bool close_failed = std::fclose(f_) != 0;
  const int close_code = errno;
  f_ = nullptr;
  int code = 0;
  if (failed || close_failed) {
    code = close_failed ? close_code : saved;
  } else if (!temp_.empty() && std::rename(temp_.c_str(), target_.c_str()) != 0) {
    code = errno;
  }
  // The flags are tested beside the code because a failed write can leave errno at 0.
  if (code != 0 || failed || close_failed) {
    if (!temp_.empty()) std::remove(temp_.c_str());
    result_files::not_saved(path_);
    throw error("ERROR: Unable to write the output file \"" + path_ + "\".\n" + "       " +
                reason(code) + ".");
  }
  result_files::saved(path_);
}

namespace result_files {

void planned(const std::string& path) {
  std::lock_guard<std::mutex> hold(registry_lock);
  // The set drops repeated names while the vector keeps the order of first planning.
  if (intended_set.insert(path).second) intended.push_back(path);
}

void saved(const std::string& path) {
  std::lock_guard<std::mutex> hold(registry_lock);
  completed.push_back(path);
}

void not_saved(const std::string& path) {
  std::lock_guard<std::mutex> hold(registry_lock);
  removed.push_back(path);
}

std::vector<std::string> saved_files() {
  std::lock_guard<std::mutex> hold(registry_lock);
  return completed;
}

std::vector<std::string> unsaved_files() {
  std::lock_guard<std::mutex> hold(registry_lock);
  return removed;
}

std::string account() {
  std::lock_guard<std::mutex> hold(registry_lock);
  if (completed.empty() && removed.empty()) return "";
  std::string text = completed.empty() ? "       No result file was saved."
                                       : "       Saved: " + joined(completed) + ".";
  std::vector<std::string> missing = removed;
  // Names already reported are left out of the planned ones: with a saved, b removed and a, b, c
  // planned, the text lists a as saved and b, c as not saved.
  std::set<std::string> told(completed.begin(), completed.end());
  told.insert(removed.begin(), removed.end());
  for (const std::string& p : intended)
    if (told.insert(p).second) missing.push_back(p);
  if (!missing.empty()) text += "\n       Not saved: " + joined(missing) + ".";
  return text;
}

void clear() {
  std::lock_guard<std::mutex> hold(registry_lock);
  completed.clear();
  removed.clear();
  intended.clear();
  intended_set.clear();
}

}  // namespace result_files

}  // namespace velto
