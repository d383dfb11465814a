// libFuzzer target: see parameter_statement_check.hpp for the input and what is checked.
#include <cstddef>
#include <cstdint>

#include "parameter_statement_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return velto::fuzz::run_one(velto::fuzz::parameter_statement_check, data, size);
}
