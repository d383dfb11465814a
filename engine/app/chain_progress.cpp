/*
 * Sends progress messages to standard output and, under some conditions, to the report stream
 * Application::fp. The two progress_line overloads take the time, format into a local buffer and
 * hand the result to emit, while progress_text writes its text unformatted.
 */
#include "app/chain_progress.hpp"

#include <cstdio>
#include <string>

#include "app/application.hpp"
#include "app/time_text.hpp"

namespace velto {
namespace {

void emit(const char* line) {
  std::fputs(line, stdout);
  std::fflush(stdout);
  // Without the comparison with stdout, a run that reports to standard output would show the line
  // twice.
  if (Application::print_iterations && Application::fp != nullptr && Application::fp != stdout) {
    std::fputs(line, Application::fp);
  }
}

}  // namespace

void progress_line(std::time_t& stamp, const char* format, const std::int32_t& chain) {
  stamp = std::time(nullptr);
  const std::string when = time_text(stamp);
  // snprintf cuts a longer line to 255 characters plus the terminator.
  char line[256];
  std::snprintf(line, sizeof line, format, static_cast<int>(chain), when.c_str());
  emit(line);
}

void progress_line(std::time_t& stamp, const char* format, const std::int32_t& chain,
                   const std::int64_t& count) {
  stamp = std::time(nullptr);
  const std::string when = time_text(stamp);
  char line[256];
  std::snprintf(line, sizeof line, format, static_cast<int>(chain), static_cast<int>(count),
                when.c_str());
  emit(line);
}

void progress_text(const char* text, const bool& always) {
  std::fputs(text, stdout);
  std::fflush(stdout);
  if ((always || Application::print_iterations) && Application::fp != nullptr &&
      Application::fp != stdout) {
    std::fputs(text, Application::fp);
  }
}

}  // namespace velto
