#ifndef VELTO_FUZZ_READER_CONTRACT_HPP
#define VELTO_FUZZ_READER_CONTRACT_HPP

// What every reader of user text promises: a result, or `error` whose text
// begins "ERROR: ". A check returns the broken promise as text ("" when it
// was kept), so that a harness can abort on it and the replay test report it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "core/error.hpp"
#include "evaluate/error.hpp"

namespace velto {
namespace fuzz {

inline std::string refusal(const char* text) {
  if (std::strncmp(text, "ERROR: ", 7) == 0) return "";
  return std::string("refused without a user error: \"") + text + "\"";
}

/// Runs `read`, which returns "" or what it found wrong with the result,
/// and turns every exception but a user error into a finding.
template <class Read>
std::string result_or_user_error(Read&& read) {
  try {
    return read();
  } catch (const velto::error& e) {
    return refusal(e.what());
  } catch (const velto::evaluate::error& e) {
    return refusal(e.what());
  } catch (const std::exception& e) {
    return std::string("stray exception: ") + e.what();
  }
}

/// A scratch folder of the process for readers that take a path, removed
/// when the process ends. In memory where the system has such a folder: a
/// harness writes its input there every time, and on a disk writing it out
/// took most of an input's time.
inline const std::filesystem::path& scratch_folder() {
  struct folder {
    std::filesystem::path path;
    folder() {
      std::error_code ec;
      const std::filesystem::path memory = "/dev/shm";
      const std::filesystem::path base = std::filesystem::is_directory(memory, ec)
                                             ? memory
                                             : std::filesystem::temp_directory_path();
      std::string pattern = (base / "velto_fuzz_XXXXXX").string();
      if (!::mkdtemp(pattern.data())) std::abort();
      path = pattern;
    }
    ~folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const folder made;
  return made.path;
}

/// Writes `text` to a new file at `path`: one truncated in place instead
/// is written out and its blocks discarded by some file systems (ext4).
inline void write_anew(const std::filesystem::path& path, const std::string& text) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

/// Empties run-wide state that an input filled, memory and all. Memory still
/// held when an input ends makes libFuzzer scan the whole heap for a leak
/// after it, which took most of an input's time; released within the input,
/// it is not counted at all.
template <class Container>
void release(Container& filled) {
  Container().swap(filled);
}

/// The libFuzzer entry of a check: a finding aborts, which saves the input.
template <class Check>
int run_one(Check&& check, const std::uint8_t* data, std::size_t size) {
  const std::string finding = check(std::string(reinterpret_cast<const char*>(data), size));
  if (!finding.empty()) {
    std::fprintf(stderr, "%s\n", finding.c_str());
    std::abort();
  }
  return 0;
}

}  // namespace fuzz
}  // namespace velto

#endif
