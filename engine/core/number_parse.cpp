/*
 * Turns text into numbers for two readers that throw an error quoting their whole range, and tests
 * without throwing whether a string would pass as a number.
 */
#include "core/number_parse.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/blank.hpp"
#include "core/error.hpp"
#include "core/named_constants.hpp"
#include "core/real_parser.hpp"

namespace velto {

unsigned toUint(const char* first, const char* last) {
  const char* p = skip_blanks(first, last);
  unsigned value = 0;
  // The parser stops at the first character it cannot use, so "12x" yields 12 and only the
  // remainder check rejects it.
  if (!boost::spirit::qi::parse(p, last, boost::spirit::qi::uint_, value) ||
      skip_blanks(p, last) != last)
    throw error("Not a positive integer = " + std::string(first, last));
  return value;
}

double toDouble(const char* first, const char* last) {
  double value = 0.0;
  if (!parse_whole_real(first, last, value))
    throw error("Not a numeric value = " + std::string(first, last));
  return value;
}

bool isNumber(const std::string& text) {
  if (named_constants.count(text)) return true;
  if (text.empty()) return false;
  const char* begin = text.c_str();
  char* end = nullptr;
  const double value = std::strtod(begin, &end);
  // Leading blanks pass, since strtod skips them, but a trailing one leaves end short.
  if (end == begin || end != begin + text.size()) return false;
  return !(std::isinf(value) && value > 0);
}

}  // namespace velto
