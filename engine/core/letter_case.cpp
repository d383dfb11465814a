/*
 * Maps and compares ASCII text without regard to the process locale. The copying functions take
 * their argument by value and run the in-place ones on it, and iequals folds both sides to upper
 * case, so bytes outside the ASCII letters must match exactly.
 */
#include "core/letter_case.hpp"

namespace velto {

namespace {

// Classic-locale mappings; bytes outside A-Z / a-z pass unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

}  // namespace

void to_lower_nocopy(std::string& text) {
  for (char& c : text) c = lower(c);
}

void to_upper_nocopy(std::string& text) {
  for (char& c : text) c = upper(c);
}

std::string to_lower(std::string text) {
  to_lower_nocopy(text);
  return text;
}

std::string to_upper(std::string text) {
  to_upper_nocopy(text);
  return text;
}

bool iequals(const std::string& a, const std::string& b) {
  // Unequal lengths end here, which also keeps b[i] within range below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

bool in(const std::vector<std::string>& list, const std::string& text) {
  for (const auto& s : list)
    if (iequals(s, text)) return true;
  return false;
}

}  // namespace velto
