#include "model/term_number.hpp"

#include "core/blank.hpp"
#include "core/error.hpp"

#include <cmath>
#include <cstdlib>

namespace velto {
namespace model {

bool read_number(const std::string& text, double& value) {
  const char* const end = text.data() + text.size();
  const char* begin = skip_blanks(text.data(), end);
  if (begin == end) return false;
  // strtod reads up to the first byte that cannot continue the number; the
  // whole text must be used, so "1b" or "nanny" are not numbers.
  char* stop = nullptr;
  const double v = std::strtod(begin, &stop);
  if (stop == begin || skip_blanks(stop, end) != end) return false;
  value = v;
  return true;
}

double start_value(const std::string& text, const std::string& term) {
  double value = 0.0;
  if (!read_number(text, value) || !std::isfinite(value)) {
    throw error("ERROR: Non-numeric given as starting value. Specificaiton : '" + term + "'");
  }
  return value;
}

bool fixed_value(const std::string& text, const std::string& term, double& value) {
  double v = 0.0;
  if (!read_number(text, v)) return false;
  value = finite_fixing(v, term);
  return true;
}

double finite_fixing(double value, const std::string& term) {
  if (!std::isfinite(value)) error_not_finite(term);
  return value;
}

void error_not_finite(const std::string& term) {
  throw error(
      "ERROR: Cannot fix a parameter to a value that is not a finite number.\n"
      "       Problem specification: '" + term + "'");
}

}  // namespace model
}  // namespace velto
