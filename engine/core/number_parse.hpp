#ifndef VELTO_CORE_NUMBER_PARSE_HPP
#define VELTO_CORE_NUMBER_PARSE_HPP

#include <string>

namespace velto {

/// Reads [first, last) as one unsigned 32-bit decimal integer (digits only,
/// blanks around it allowed). Throws `error` "Not a positive integer = " + text.
unsigned toUint(const char* first, const char* last);

/// Reads [first, last) as one real number (blanks around it allowed; nan and
/// inf accepted). Throws `error` "Not a numeric value = " + text.
double toDouble(const char* first, const char* last);

/// True for a named constant of the expression language (`named_constants`),
/// and for a text that strtod reads whole unless its value is positive infinity.
bool isNumber(const std::string& text);

}  // namespace velto

#endif
