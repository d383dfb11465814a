#ifndef VELTO_FUZZ_PARAMETER_STATEMENT_CHECK_HPP
#define VELTO_FUZZ_PARAMETER_STATEMENT_CHECK_HPP

// The PARAMETER statement reader on arbitrary text: the statements of the
// command, separated by ";", each read on its own as the script reader
// hands them over.

#include <string>

#include "reader_contract.hpp"
#include "model/model.hpp"

namespace velto {
namespace fuzz {

inline std::string parameter_statement_check(const std::string& input) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = input.find(';', start);
    const std::string statement = input.substr(start, end - start);
    const std::string found = result_or_user_error([&]() -> std::string {
      const Model parameter(statement);
      return "";
    });
    if (!found.empty()) return found;
    if (end == std::string::npos) return "";
    start = end + 1;
  }
}

}  // namespace fuzz
}  // namespace velto

#endif
