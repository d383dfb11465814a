#ifndef VELTO_CORE_LETTER_CASE_HPP
#define VELTO_CORE_LETTER_CASE_HPP

#include <string>
#include <vector>

namespace velto {

/// Copies with ASCII letters mapped to lower or upper case (classic locale).
std::string to_lower(std::string text);
std::string to_upper(std::string text);

/// The same mappings in place.
void to_lower_nocopy(std::string& text);
void to_upper_nocopy(std::string& text);

/// Equality ignoring the case of ASCII letters.
bool iequals(const std::string& a, const std::string& b);

/// True when an element of `list` equals `text` ignoring letter case.
bool in(const std::vector<std::string>& list, const std::string& text);

}  // namespace velto

#endif
