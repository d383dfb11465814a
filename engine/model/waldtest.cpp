#include "model/waldtest.hpp"

#include "core/blank.hpp"

namespace velto {
namespace model {

velto::error waldtest::error(const std::string& statement) {
  return velto::error(
      "ERROR: The WALDTEST command \"" + trim_blanks(statement) +
      "\" is not correctly specified.\n"
      "       Each equation must be separated by semicolon and take one of the following forms:\n"
      "           outcome ~ predictor1 predictor2;\n"
      "           parameter1 = parameter2 parameter3;\n"
      "           parameter1 = value;");
}

}  // namespace model
}  // namespace velto
