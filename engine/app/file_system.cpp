#include "app/file_system.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace velto {

namespace {

namespace fs = std::filesystem;

disk_file_system disk;
file_system* in_force = &disk;

}  // namespace

file_system& file_system::current() { return *in_force; }

void file_system::replace(file_system* layer) { in_force = layer != nullptr ? layer : &disk; }

bool disk_file_system::readable(const std::string& path) {
  std::ifstream in(path);
  return static_cast<bool>(in);
}

bool disk_file_system::writable(const std::string& path) {
  std::error_code ec;
  const bool existed = fs::exists(path, ec);
  // Appending leaves an existing file's bytes alone.
  FILE* file = std::fopen(path.c_str(), "a");
  if (file == nullptr) return false;
  std::fclose(file);
  if (!existed) {
    // A dangling link now points at the file made for the test: remove that
    // file and keep the link.
    const fs::path made = fs::is_symlink(path, ec) ? fs::canonical(path, ec) : fs::path(path);
    fs::remove(made, ec);
  }
  return true;
}

bool disk_file_system::write(const std::string& path,
                             const std::function<void(std::ostream&)>& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  content(out);
  out.flush();
  return static_cast<bool>(out);
}

std::string disk_file_system::canonical(const std::string& path) {
  // Made absolute first: of a relative path whose first part does not exist,
  // weakly_canonical keeps the relative spelling.
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return fs::path(path).lexically_normal().string();
  const fs::path p = fs::weakly_canonical(absolute, ec);
  return (ec ? absolute.lexically_normal() : p).string();
}

std::uintmax_t disk_file_system::links(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t n = fs::hard_link_count(path, ec);
  return ec ? 0 : n;
}

bool disk_file_system::same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

}  // namespace velto
