#include "app/nominal_name.hpp"

#include <armadillo>

namespace velto {

nominal_name::nominal_name(const std::string& text) : name(text), reference(arma::datum::nan) {}

velto::error nominal_name::error(const std::string& text) {
  return velto::error(
      "ERROR: NOMINAL command not correctly specified.\n"
      "       Names must take on the following form:\n\n"
      "       NOMINAL: variable_name(reference_value);\n\n"
      "       Problem command: " + text);
}

}  // namespace velto
