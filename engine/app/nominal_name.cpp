#include "app/nominal_name.hpp"

#include <armadillo>

#include "core/number_parse.hpp"

namespace velto {

nominal_name::nominal_name(const std::string& text) : reference(arma::datum::nan) {
  const std::size_t open = text.rfind('(');
  const std::size_t close = text.rfind(')');
  name = text.substr(0, open);
  if (name.empty()) throw error(text);
  if (open == std::string::npos && close == std::string::npos) return;
  if (open == std::string::npos || close < open) throw error(text);

  const std::size_t first = open + 1;
  const std::size_t last = close == std::string::npos ? text.size() : close;
  try {
    // toDouble allows blanks around the number; it trims like the default
    // locale for the blank characters a word can hold.
    reference = toDouble(text.data() + first, text.data() + last);
  } catch (...) {
    throw error(text);
  }
}

velto::error nominal_name::error(const std::string& text) {
  return velto::error(
      "ERROR: NOMINAL command not correctly specified.\n"
      "       Names must take on the following form:\n\n"
      "       NOMINAL: variable_name(reference_value);\n\n"
      "       Problem command: " + text);
}

}  // namespace velto
