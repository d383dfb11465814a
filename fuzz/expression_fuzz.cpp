// libFuzzer target: see expression_check.hpp for the input and what is checked.
#include <cstddef>
#include <cstdint>

#include "expression_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return velto::fuzz::run_one(velto::fuzz::expression_check, data, size);
}
