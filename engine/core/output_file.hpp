#ifndef VELTO_CORE_OUTPUT_FILE_HPP
#define VELTO_CORE_OUTPUT_FILE_HPP

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "core/error.hpp"

namespace velto {

/// An output file written through a `FILE*`: created or truncated on
/// construction, and every failure, at creation, on a write or when the
/// buffers are flushed at `close`, ends as an `error`. Readers of these files
/// trust a run that ended well, so a half-written file must fail the run.
class output_file {
 public:
  explicit output_file(const std::string& path, const char* mode = "w")
      : path_(path), f_(std::fopen(path.c_str(), mode)) {
    if (!f_)
      throw error("ERROR: Unable to create the output file \"" + path + "\".\n" +
                  "       " + reason(errno) + ".\n" +
                  "       Check that the folder exists and can be written to.");
  }
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;
  ~output_file() {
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

  // The system's text for an error number; safe in the chain threads.
  static std::string reason(int code) { return std::generic_category().message(code); }
};

}  // namespace velto

#endif
