#ifndef VELTO_FUZZ_MODEL_STATEMENT_CHECK_HPP
#define VELTO_FUZZ_MODEL_STATEMENT_CHECK_HPP

// The MODEL statement reader (equations, loadings, correlations and the
// terms in them) on arbitrary text. The first byte of an input chooses the
// levels of the variable list (one to three), whether the statements are a
// WALDTEST command, and whether loadings are free; the rest is the command,
// statements separated by ";".

#include <string>
#include <vector>

#include "reader_contract.hpp"
#include "core/warning.hpp"
#include "model/model_reader_support.hpp"

namespace velto {
namespace fuzz {

inline std::string model_statement_check(const std::string& input) {
  const unsigned char first = input.empty() ? 0 : static_cast<unsigned char>(input[0]);
  const int levels = 1 + first % 3;
  const bool waldtest = (first / 3) % 2 == 1;
  const bool freeloadings = (first / 6) % 2 == 1;
  const std::string command = input.empty() ? std::string() : input.substr(1);

  std::vector<std::string> statements;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = command.find(';', start);
    statements.push_back(command.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }

  const model_test::switches cleanup(true, true, true, freeloadings);
  const std::string found = result_or_user_error([&]() -> std::string {
    model_test::variables v = model_test::with_levels(levels);
    model_test::read(v, statements, waldtest);
    return "";
  });
  // The reader's warnings are not checked; they would pile up from input to input.
  release(warning::buffer.messages);
  return found;
}

}  // namespace fuzz
}  // namespace velto

#endif
