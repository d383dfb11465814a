#ifndef VELTO_APP_CHAIN_GROUP_FILE_HPP
#define VELTO_APP_CHAIN_GROUP_FILE_HPP

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "core/error.hpp"

namespace velto {

/// A file the chain group writes through a `FILE*` (label and starting-value
/// files): created or truncated on construction, and every failure, at
/// creation, on a write or when the buffers are flushed at `close`, is an
/// `error` in the words of the data-set writer. The front end reads these
/// files only after a run that ended well, so a half-written one must fail it.
class chain_group_file {
 public:
  explicit chain_group_file(const std::string& path)
      : path_(path), f_(std::fopen(path.c_str(), "w+")) {
    if (!f_)
      throw error("ERROR: Unable to create the output file \"" + path + "\".\n" +
                  "       " + reason(errno) + ".\n" +
                  "       Check that the folder exists and can be written to.");
  }
  chain_group_file(const chain_group_file&) = delete;
  chain_group_file& operator=(const chain_group_file&) = delete;
  ~chain_group_file() {
    if (f_) std::fclose(f_);
  }

  FILE* get() const { return f_; }

  /// Closes the file; `error` when a write or the final flush failed.
  void close() {
    const bool failed = std::ferror(f_) != 0;
    const int saved = errno;
    const bool close_failed = std::fclose(f_) != 0;
    f_ = nullptr;
    if (failed || close_failed)
      throw error("ERROR: Unable to write the output file \"" + path_ + "\".\n" +
                  "       " + reason(close_failed ? errno : saved) + ".\n" +
                  "       The file is incomplete.");
  }

 private:
  std::string path_;
  FILE* f_;

  static std::string reason(int code) { return std::generic_category().message(code); }
};

}  // namespace velto

#endif
