// libFuzzer target: see model_statement_check.hpp for the input and what is checked.
#include <cstddef>
#include <cstdint>

#include "model_statement_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return velto::fuzz::run_one(velto::fuzz::model_statement_check, data, size);
}
