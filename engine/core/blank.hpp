#ifndef VELTO_CORE_BLANK_HPP
#define VELTO_CORE_BLANK_HPP

#include <string>

namespace velto {

/// One of the six white-space characters of the classic locale. Bytes of 0x80
/// and above are never blanks, whatever the process locale says.
inline bool is_blank(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/// Advances `p` past blanks, stopping at `end`.
inline const char* skip_blanks(const char* p, const char* end) noexcept {
  while (p != end && is_blank(*p)) ++p;
  return p;
}

/// Moves `end` back over trailing blanks, stopping at `begin`.
inline const char* skip_blanks_back(const char* begin, const char* end) noexcept {
  while (end != begin && is_blank(end[-1])) --end;
  return end;
}

/// A copy of `text` without blanks at either end.
inline std::string trim_blanks(const std::string& text) {
  const char* begin = skip_blanks(text.data(), text.data() + text.size());
  return std::string(begin, skip_blanks_back(begin, text.data() + text.size()));
}

}  // namespace velto

#endif
