#ifndef VELTO_CORE_OUTPUT_FILE_HPP
#define VELTO_CORE_OUTPUT_FILE_HPP

#include <cstdio>
#include <string>
#include <vector>

namespace velto {

/// A result file written through a `FILE*`. It is written under a temporary
/// name in the folder of the file it replaces and renamed onto it by `close`,
/// so that under the final name there is the whole file or none: a failure
/// at creation, on a write, at the final flush or an interruption ends as an
/// `error` and removes the temporary file; so does a file left unclosed.
/// A symbolic link is followed and its target replaced. A target that exists
/// and is no regular file (a device, a pipe) is written in place: there is
/// nothing to rename onto it.
class output_file {
 public:
  /// `interrupt::check` first, unless `after_stop`: the files that tell
  /// what a stopped run left (its report, the separate list) are written
  /// all the same.
  explicit output_file(const std::string& path, bool after_stop = false);
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;
  ~output_file();

  FILE* get() const { return f_; }

  /// Completes the file under its final name; `error` when a write, the
  /// final flush or the rename failed (the file is then absent).
  void close();

 private:
  std::string path_;    ///< as the run names it
  std::string target_;  ///< the file replaced, links followed
  std::string temp_;    ///< "" when written in place
  FILE* f_ = nullptr;

  void discard();
};

/// The result files of the run: those completed under their final names and
/// those begun but not saved (removed again), each in the order reached.
/// Shared by the chain threads.
namespace result_files {

/// A file the run means to write, named as the writers will name it.
void planned(const std::string& path);
void saved(const std::string& path);
void not_saved(const std::string& path);
std::vector<std::string> saved_files();
std::vector<std::string> unsaved_files();
/// Lines for the end of a failure's message, each indented by seven blanks:
/// "Saved: ..." (or that none was) and "Not saved: ..." naming the files
/// removed, then the files planned and never begun; "" when the run began
/// no result file.
std::string account();
/// Forgets every file (a new run; tests).
void clear();

}  // namespace result_files

}  // namespace velto

#endif
