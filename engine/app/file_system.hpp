#ifndef VELTO_APP_FILE_SYSTEM_HPP
#define VELTO_APP_FILE_SYSTEM_HPP

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace velto {

/// What the script validation asks of the file system: whether the data file
/// can be read, whether an output file can be created, writing the list of
/// separate imputation files, and the canonical form of a path. Tests and the
/// fuzz harness put a layer of their own in place of the disk, so that no
/// path of theirs reaches it.
class file_system {
 public:
  virtual ~file_system() = default;

  /// True when the file can be opened for reading.
  virtual bool readable(const std::string& path) = 0;
  /// True when the file can be opened for writing. Leaves the file system as
  /// it was: an existing file keeps its content, a file made for the test is
  /// removed again.
  virtual bool writable(const std::string& path) = 0;
  /// Creates or empties the file and lets `content` write to it (it stops
  /// once the stream fails); false when the file cannot be opened or written.
  virtual bool write(const std::string& path, const std::function<void(std::ostream&)>& content) = 0;
  /// The path in weakly canonical form, a relative one taken from the working
  /// directory, so that two spellings of one file compare equal.
  virtual std::string canonical(const std::string& path) = 0;
  /// The number of names (hard links) of the file; 0 when it does not exist.
  /// Layers without links answer 1, so that `same_file` is never asked.
  virtual std::uintmax_t links(const std::string&) { return 1; }
  /// True when both paths exist and are one file (device and inode), which
  /// the canonical form cannot tell of two hard links.
  virtual bool same_file(const std::string&, const std::string&) { return false; }

  /// The layer in force: the disk unless replaced.
  static file_system& current();
  /// Puts `layer` in force (not owned); null restores the disk.
  static void replace(file_system* layer);
};

/// The real file system.
class disk_file_system : public file_system {
 public:
  bool readable(const std::string& path) override;
  bool writable(const std::string& path) override;
  bool write(const std::string& path, const std::function<void(std::ostream&)>& content) override;
  std::string canonical(const std::string& path) override;
  std::uintmax_t links(const std::string& path) override;
  bool same_file(const std::string& a, const std::string& b) override;
};

}  // namespace velto

#endif
