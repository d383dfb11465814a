/*
 * Holds the run's warning buffer and prints its messages, indenting continuation lines so that
 * they line up under the first.
 */
#include "core/warning.hpp"

namespace velto {
namespace warning {

warning_buffer buffer;

namespace {

std::string indent_lines(const std::string& text, const char* indent) {
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    out.push_back(c);
    if (c == '\n') out.append(indent);
  }
  return out;
}

}  // namespace

void message::print(FILE* out) const {
  static const std::string prefix = "WARNING: ";
  // Texts with the prefix already indent their further lines by nine blanks, so two more suffice;
  // other texts get all eleven, the width of the printed "  WARNING: ".
  if (text.compare(0, prefix.size(), prefix) == 0) {
    std::fprintf(out, "  %s", indent_lines(text, "  ").c_str());
  } else {
    std::fprintf(out, "  WARNING: %s", indent_lines(text, "           ").c_str());
  }
}

void warning_buffer::flush(FILE* out, bool clear, bool header) {
  if (header) std::fputs("\nWARNING MESSAGES:\n\n", out);
  if (messages.empty()) std::fputs("  No warning messages.\n", out);
  for (const auto& m : messages) {
    m.print(out);
    std::fputs("\n", out);
  }
  std::fputs("\n", out);
  std::fflush(out);
  if (clear) messages.clear();
}

}  // namespace warning
}  // namespace velto
